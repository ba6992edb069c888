// The grep tool: the lines of the reviewed head's tracked files that contain a substring or match an
// extended regular expression, as "path:line: text", at most 100 of them, lines cut at 400
// characters, the answer held to 50 KB.
//
// The search streams: only the matches that can be shown are kept, the rest are counted so the
// totals stay exact, and git is ended after kSearchTimeout (a runaway expression is answered as a
// failure). The path argument is a literal path, never a pattern. The executor is made for one
// provider pass and answers every call with text (failures begin "ERROR: "), caching each answer for
// the pass; calls may overlap (see ToolAnswerCache).
//
//   GrepExecutor grep(repoRoot, review.branchHead, search, repo);
//   std::string answer = grep.execute(call);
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
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct GrepTool {
  static constexpr std::string_view name = "grep";
  static constexpr std::size_t maxMatches = 100;
  static constexpr std::size_t maxOutputBytes = 51200;
  static constexpr std::size_t maxQueryLength = 256;
  static constexpr std::size_t maxLineLength = 400;

  static constexpr std::string_view logCategory = "ReviewEngine.Grep";

  /// Built on first use and shared.
  [[nodiscard]] static const ToolDef& definition();
};

struct GrepArguments {
  std::string query;
  std::optional<std::string> path;
  std::optional<bool> regex;

  /// Throws JsonError unless the text is an object with a string "query" and, when present and not
  /// null, a string "path" and a boolean "regex".
  [[nodiscard]] static GrepArguments decode(std::string_view argumentsJSON);
};

enum class GrepProblemCase {
  queryTooLong,
  pathNotFound,
  refUnresolved,
  searchFailed,
  emptyQuery,
  queryHasLineBreak,
  absolutePath,
  pathTraversal,
  outsideRepoRoot,
};

class GrepProblem : public ToolProblemOf<GrepProblem, GrepProblemCase> {
 public:
  static GrepProblem queryTooLong(std::int64_t count, std::int64_t cap);
  static GrepProblem pathNotFound(std::string path);
  static GrepProblem refUnresolved(std::string reference);
  static GrepProblem searchFailed(std::string message);
  static GrepProblem emptyQuery();
  static GrepProblem queryHasLineBreak();

 private:
  friend class ToolProblemOf<GrepProblem, GrepProblemCase>;
  GrepProblem(Case kind, std::vector<ProblemField> fields, std::string message);
};

class GrepExecutor final : public ToolExecutor<GrepTool, GrepArguments> {
 public:
  /// The services must outlive the executor.
  GrepExecutor(std::filesystem::path repoRoot, std::string headRef, const RepoSearch& search, RepoHandle repoHandle);

  /// Throws GrepProblem.
  void validate(const std::string& query, const std::optional<std::string>& path) const;

  struct Search {
    std::string answer;
    std::size_t shown = 0;
    std::int64_t total = 0;
  };
  /// Runs the search and renders it. Throws GrepProblem, CancellationError.
  [[nodiscard]] Search search(const std::string& query, const std::optional<std::string>& path, bool regex,
                              const CancelToken& token = {}) const;

  /// One match as a line: "path:line: text", the text cut at 400 characters.
  [[nodiscard]] static std::string matchLine(const GrepMatch& match);

  [[nodiscard]] bool isWorkingTree() const noexcept { return tree_.isWorkingTree; }

 private:
  [[nodiscard]] ToolCallPlan plan(GrepArguments& arguments) const override;
  [[nodiscard]] ToolOutcome run(const GrepArguments& arguments, const CancelToken& token) override;

  ReviewedTree tree_;
};

}  // namespace quorvex
