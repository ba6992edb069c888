// The find_symbol tool: where declarations of a name live at the reviewed head. It walks the
// supported source files under a scope (at most 250 of them), extracts their declarations with the
// tree-sitter extractor, keeps those whose names match the query (exact, ignoring case, containing,
// containing ignoring case), ranks them best first and answers with a listing capped at 80 lines and
// 40 KB.
//
// The executor is made for one provider pass and answers every call with text (failures begin
// "ERROR: "), caching each answer by its trimmed arguments for the pass; calls may overlap (see
// ToolAnswerCache). findDefinitions() is the search alone, uncached and unlogged, which symbol_context
// uses. In a working-tree review files come from disk: the walk never enters a folder or reads a file
// that Git ignores or that lies inside ".git", and every file it reads passes the sandbox (links are
// listed as files and never followed as folders).
//
//   FindSymbolExecutor symbols(repoRoot, review.branchHead, git, search, repo, files);
//   std::string answer = symbols.execute(call);
#pragma once

#include "CoreCodeIntelligence/CodeIntelligenceValues.h"
#include "CoreReviewTools/RepoPathSandbox.h"
#include "CoreReviewTools/ToolExecutor.h"
#include "CoreReviewTools/ToolSupport.h"

#include "GitKit/RepoHandle.h"
#include "GitKit/RepoSearch.h"
#include "HighlightKit/SymbolExtractor.h"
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

struct FindSymbolTool {
  static constexpr std::string_view name = "find_symbol";
  static constexpr std::size_t maxNameLength = 128;
  static constexpr std::size_t maxFiles = 250;
  static constexpr std::size_t maxMatches = 80;
  static constexpr std::size_t maxOutputBytes = 40960;

  static constexpr std::string_view logCategory = "ReviewEngine.FindSymbol";

  /// Built on first use and shared.
  [[nodiscard]] static const ToolDef& definition();
};

using FindSymbolArguments = SymbolQueryArguments;

enum class FindSymbolProblemCase {
  nameTooLong,
  pathNotFound,
  refUnresolved,
  readFailed,
  searchFailed,
  emptyName,
  absolutePath,
  pathTraversal,
  outsideRepoRoot,
};

class FindSymbolProblem : public ToolProblemOf<FindSymbolProblem, FindSymbolProblemCase> {
 public:
  static FindSymbolProblem nameTooLong(std::int64_t count, std::int64_t cap);
  static FindSymbolProblem pathNotFound(std::string path);
  static FindSymbolProblem refUnresolved(std::string ref);
  static FindSymbolProblem readFailed(std::string path, std::string message);
  static FindSymbolProblem searchFailed(std::string message);
  static FindSymbolProblem emptyName();

 private:
  friend class ToolProblemOf<FindSymbolProblem, FindSymbolProblemCase>;
  FindSymbolProblem(Case kind, std::vector<ProblemField> fields, std::string message);
};

/// How well a declaration's name matches the query; lower is better.
enum class SymbolRank { exact = 0, caseInsensitiveExact = 1, partial = 2, caseInsensitivePartial = 3 };

/// The rank of a raw value; nullopt for any other integer.
[[nodiscard]] std::optional<SymbolRank> symbolRankFromRawValue(int rawValue) noexcept;

/// Grades names against one query: equal (canonical equivalence), equal ignoring case, containing
/// it, containing it ignoring case; nullopt when none holds.
class SymbolNameMatcher {
 public:
  explicit SymbolNameMatcher(std::string_view query);
  [[nodiscard]] std::optional<SymbolRank> rank(std::string_view candidate) const;

 private:
  std::string query_;
  std::string nfcQuery_;
  std::string foldedQuery_;
  bool asciiQuery_;
};

struct RankedSymbolMatch {
  SymbolRank rank = SymbolRank::exact;
  CodeSymbolDefinition symbol;
};

struct SymbolDefinitionSearchResult {
  /// The scope searched: the caller's path, or "" when it was absent or ".".
  std::string path;
  /// Every match, best first; not capped.
  std::vector<CodeSymbolDefinition> matches;
  /// Candidate files read and handed to the extractor.
  std::int64_t filesScanned = 0;
  /// Supported files beyond the file cap, not read.
  std::int64_t filesOmitted = 0;
  /// Candidate files of a folder scan that could not be read.
  std::int64_t readFailures = 0;
};

class FindSymbolExecutor final : public ToolExecutor<FindSymbolTool, FindSymbolArguments> {
 public:
  /// The services must outlive the executor.
  FindSymbolExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git, const RepoSearch& search,
                     RepoHandle repoHandle, const FileContentReader& fileReader);

  /// Throws FindSymbolProblem.
  void validate(const std::string& name, const std::optional<std::string>& path) const;
  /// The search for already trimmed arguments. Throws FindSymbolProblem, CancellationError.
  [[nodiscard]] SymbolDefinitionSearchResult findDefinitions(const std::string& name,
                                                             const std::optional<std::string>& path,
                                                             const CancelToken& token = {}) const;

  struct CandidateFiles {
    std::vector<std::string> paths;
    std::int64_t omitted = 0;
    bool singleFile = false;
  };
  /// The supported source files of a scope ("" for the whole repository), in scan order. Throws
  /// FindSymbolProblem.
  [[nodiscard]] CandidateFiles candidateFiles(const std::string& scope, const CancelToken& token = {}) const;
  /// One folder's entries. Throws FindSymbolProblem.
  [[nodiscard]] std::vector<RepoTreeEntry> listDirectory(const std::string& path,
                                                         const std::optional<std::string>& ref) const;

  [[nodiscard]] std::string render(const std::string& name, const SymbolDefinitionSearchResult& result) const;
  /// Whether `a` is listed before `b` (rank, then path, start line and name).
  [[nodiscard]] static bool precedes(const RankedSymbolMatch& a, const RankedSymbolMatch& b);
  [[nodiscard]] static std::string definitionLine(const CodeSymbolDefinition& definition);

  /// The languages whose files are candidates: go, javascript, python, rust, swift, tsx, typescript.
  [[nodiscard]] static bool isCandidateLanguage(std::string_view path);

 private:
  [[nodiscard]] ToolCallPlan plan(FindSymbolArguments& arguments) const override;
  [[nodiscard]] ToolOutcome run(const FindSymbolArguments& arguments, const CancelToken& token) override;

  struct WalkState {
    std::int64_t seen = 0;
    std::vector<std::string> collected;
    std::int64_t omitted = 0;
  };
  void collectSourceFiles(const std::string& directory, const std::optional<std::string>& ref, WalkState& state,
                          const CancelToken& token) const;

  ReviewedTree tree_;
  ReviewedFileReader reader_;
  SymbolExtractor extractor_;
};

}  // namespace quorvex
