// The list_dir tool: one folder of the reviewed head, one level deep or as a whole subtree: folders
// first ("D name/"), then files with their sizes ("F      512 name"), each group in file-manager
// order, indented two blanks per level, at most 200 entries.
//
// The executor is made for one provider pass and answers every call with text (failures begin
// "ERROR: "), caching each answer by its trimmed arguments for the pass; calls may overlap (see
// ToolAnswerCache). In a working-tree review the folders come from disk: links are listed as files
// and never entered, every folder entered passes the sandbox, and ".git" is neither listed nor
// listable.
//
//   ListDirExecutor folders(repoRoot, review.branchHead, search, repo);
//   std::string answer = folders.execute(call);
#pragma once

#include "CoreReviewTools/RepoPathSandbox.h"
#include "CoreReviewTools/ToolExecutor.h"
#include "CoreReviewTools/ToolSupport.h"

#include "GitKit/RepoHandle.h"
#include "GitKit/RepoSearch.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderKit/ChatTypes.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct ListDirTool {
  static constexpr std::string_view name = "list_dir";
  static constexpr std::size_t maxEntries = 200;

  static constexpr std::string_view logCategory = "ReviewEngine.ListDir";

  /// Built on first use and shared.
  [[nodiscard]] static const ToolDef& definition();
};

struct ListDirArguments {
  std::string path;
  std::optional<bool> recursive;

  /// Throws JsonError unless the text is an object with a string "path" and, when present and not
  /// null, a boolean "recursive".
  [[nodiscard]] static ListDirArguments decode(std::string_view argumentsJSON);
};

enum class ListDirProblemCase { pathNotFound, refUnresolved, readFailed, absolutePath, pathTraversal, outsideRepoRoot };

class ListDirProblem : public ToolProblemOf<ListDirProblem, ListDirProblemCase> {
 public:
  static ListDirProblem pathNotFound(std::string path);
  static ListDirProblem refUnresolved(std::string reference);
  static ListDirProblem readFailed(std::string message);

 private:
  friend class ToolProblemOf<ListDirProblem, ListDirProblemCase>;
  ListDirProblem(Case kind, std::vector<ProblemField> fields, std::string message);
};

class ListDirExecutor final : public ToolExecutor<ListDirTool, ListDirArguments> {
 public:
  /// The services must outlive the executor.
  ListDirExecutor(std::filesystem::path repoRoot, std::string headRef, const RepoSearch& search, RepoHandle repoHandle);

  /// Throws ListDirProblem.
  void validate(const std::string& path) const;

  struct Listing {
    std::string answer;
    std::size_t entriesWritten = 0;
  };
  /// The walk and the answer. Throws ListDirProblem when the top folder cannot be listed.
  [[nodiscard]] Listing list(const std::string& path, bool recursive, const CancelToken& token = {}) const;
  /// One folder's entries. Throws ListDirProblem.
  [[nodiscard]] std::vector<RepoTreeEntry> entries(const std::string& path) const;

  [[nodiscard]] bool isWorkingTree() const noexcept { return tree_.isWorkingTree; }

 private:
  [[nodiscard]] ToolCallPlan plan(ListDirArguments& arguments) const override;
  [[nodiscard]] ToolOutcome run(const ListDirArguments& arguments, const CancelToken& token) override;

  struct Walk;
  void walk(const std::string& path, std::vector<RepoTreeEntry> entries, std::size_t depth, bool recursive, Walk& state,
            const CancelToken& token) const;

  ReviewedTree tree_;
};

}  // namespace quorvex
