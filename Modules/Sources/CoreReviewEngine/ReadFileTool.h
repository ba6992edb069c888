// The read_file tool: a file of the reviewed head, whole or as a slice of lines, numbered "[%4d] ",
// under a cap of 1500 lines per answer.
//
// The executor is made for one provider pass and answers every call with text (failures begin
// "ERROR: "), caching each answer by its trimmed arguments for the pass; calls may overlap (see
// ToolAnswerCache). A working-tree review reads from disk, tracked or not, except what Git ignores
// and anything inside ".git" (a link is judged by where it leads, too): those are refused.
//
//   ReadFileExecutor files(repoRoot, review.branchHead, git, search, repo, reader);
//   std::string answer = files.execute(call);
#pragma once

#include "CoreReviewTools/RepoPathSandbox.h"
#include "CoreReviewTools/ToolExecutor.h"
#include "CoreReviewTools/ToolSupport.h"

#include "GitKit/RepoHandle.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderKit/ChatTypes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class FileContentReader;
class GitService;
class RepoSearch;

struct ReadFileTool {
  static constexpr std::string_view name = "read_file";
  static constexpr std::int64_t maxLines = 1500;

  static constexpr std::string_view logCategory = "ReviewEngine.ReadFile";

  /// Built on first use and shared.
  [[nodiscard]] static const ToolDef& definition();
};

struct ReadFileArguments {
  std::string path;
  std::optional<std::int64_t> startLine;
  std::optional<std::int64_t> endLine;

  /// Throws JsonError unless the text is an object with a string "path" and, when present and not
  /// null, integer "start_line" and "end_line".
  [[nodiscard]] static ReadFileArguments decode(std::string_view argumentsJSON);
};

enum class ReadFileProblemCase {
  unknownTool,
  readFailed,
  malformedArguments,
  emptyPath,
  absolutePath,
  pathTraversal,
  outsideRepoRoot
};

class ReadFileProblem : public ToolProblemOf<ReadFileProblem, ReadFileProblemCase> {
 public:
  static ReadFileProblem unknownTool(std::string name);
  static ReadFileProblem readFailed(std::string message);
  static ReadFileProblem malformedArguments();
  static ReadFileProblem emptyPath();

 private:
  friend class ToolProblemOf<ReadFileProblem, ReadFileProblemCase>;
  ReadFileProblem(Case kind, std::vector<ProblemField> fields, std::string message);
};

class ReadFileExecutor final : public ToolExecutor<ReadFileTool, ReadFileArguments> {
 public:
  /// The services must outlive the executor. `search` answers which working-tree files Git ignores.
  ReadFileExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git, const RepoSearch& search,
                   RepoHandle repoHandle, const FileContentReader& fileReader);

  /// Throws ReadFileProblem.
  void validate(const std::string& path) const;
  /// The whole file's lines. Throws ReadFileProblem (readFailed).
  [[nodiscard]] std::vector<std::string> read(const std::string& path, const CancelToken& token = {}) const;

  /// The answer for the lines and the slice as the call gave it.
  [[nodiscard]] static std::string render(const std::string& path, const std::vector<std::string>& lines,
                                          std::optional<std::int64_t> startLine, std::optional<std::int64_t> endLine);
  /// The slice as the log shows it: "full", "1-E", "S-eof" or "S-E".
  [[nodiscard]] static std::string sliceLabel(std::optional<std::int64_t> startLine,
                                              std::optional<std::int64_t> endLine);

  [[nodiscard]] bool isWorkingTree() const noexcept { return reader_.isWorkingTree(); }

 private:
  [[nodiscard]] ToolCallPlan plan(ReadFileArguments& arguments) const override;
  [[nodiscard]] ToolOutcome run(const ReadFileArguments& arguments, const CancelToken& token) override;
  [[nodiscard]] std::string unknownTool(const std::string& called) const override;

  ReviewedTree tree_;
  ReviewedFileReader reader_;
};

}  // namespace quorvex
