// The find_references tool: where a name is used at the reviewed head. One fixed-string text search
// finds the lines; those where the name stands as a whole word are kept, ordered by path and line,
// and the first 100 are classified with the tree-sitter extractor: a hit inside a declaration of the
// same name is a definition line (high confidence), any other a textual reference (fallback). The
// answer lists both sections under a 50 KB budget with notes on what was cut.
//
// The search streams: however many lines git prints, only the best 100 hits and the counts are
// kept, and git is ended after kSearchTimeout. The executor is made for one provider pass and answers
// every call with text (failures begin "ERROR: "), caching each answer for the pass; calls may
// overlap (see ToolAnswerCache). findReferences() is the search alone, uncached and unlogged, which
// symbol_context uses.
//
//   FindReferencesExecutor references(repoRoot, review.branchHead, git, search, repo, files);
//   std::string answer = references.execute(call);
#pragma once

#include "CoreCodeIntelligence/CodeIntelligenceValues.h"
#include "CoreReviewTools/RepoPathSandbox.h"
#include "CoreReviewTools/ToolExecutor.h"
#include "CoreReviewTools/ToolSupport.h"

#include "GitKit/RepoHandle.h"
#include "HighlightKit/SymbolExtractor.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderKit/ChatTypes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class FileContentReader;
class GitService;
class RepoSearch;

struct FindReferencesTool {
  static constexpr std::string_view name = "find_references";
  static constexpr std::size_t maxNameCharacters = 128;
  static constexpr std::size_t maxMatches = 100;
  static constexpr std::size_t maxOutputBytes = 51200;
  static constexpr std::size_t maxPreviewCharacters = 360;

  static constexpr std::string_view logCategory = "ReviewEngine.FindReferences";

  /// Built on first use and shared.
  [[nodiscard]] static const ToolDef& definition();
};

using FindReferencesArguments = SymbolQueryArguments;

enum class FindReferencesProblemCase {
  nameTooLong,
  pathNotFound,
  refUnresolved,
  searchFailed,
  emptyName,
  absolutePath,
  pathTraversal,
  outsideRepoRoot,
};

class FindReferencesProblem : public ToolProblemOf<FindReferencesProblem, FindReferencesProblemCase> {
 public:
  static FindReferencesProblem nameTooLong(std::int64_t count, std::int64_t cap);
  static FindReferencesProblem pathNotFound(std::string path);
  static FindReferencesProblem refUnresolved(std::string ref);
  static FindReferencesProblem searchFailed(std::string message);
  static FindReferencesProblem emptyName();

 private:
  friend class ToolProblemOf<FindReferencesProblem, FindReferencesProblemCase>;
  FindReferencesProblem(Case kind, std::vector<ProblemField> fields, std::string message);
};

/// One classified hit.
struct ReferenceSearchMatch {
  CodeSymbolReference reference;
  /// The hit's line, trimmed and cut to 360 characters.
  std::string preview;
  /// The declaration's signature for a definition line.
  std::optional<std::string> signature;
};

/// A code-intelligence diagnostic about one file.
struct ReferenceDiagnostic {
  std::string path;
  CodeIntelligenceDiagnostic diagnostic;
};

struct ReferenceSearchResult {
  /// The scope: the path argument, or "" for the whole repository (absent and "." alike).
  std::string path;
  /// The head ref searched; absent for the working tree.
  std::optional<std::string> ref;
  /// The kept hits, ordered, at most 100.
  std::vector<ReferenceSearchMatch> matches;
  std::vector<ReferenceDiagnostic> diagnostics;
  /// Whole-word hits before the cap.
  std::int64_t totalMatches = 0;
  std::int64_t omittedMatches = 0;
  /// Distinct files read and handed to the extractor.
  std::int64_t filesClassified = 0;
  /// Distinct files whose read failed.
  std::int64_t readFailures = 0;
};

struct ReferenceClassification {
  std::map<std::string, std::vector<CodeSymbolDefinition>> definitionsByPath;
  std::vector<ReferenceDiagnostic> diagnostics;
  std::int64_t filesClassified = 0;
  std::int64_t readFailures = 0;
};

class FindReferencesExecutor final : public ToolExecutor<FindReferencesTool, FindReferencesArguments> {
 public:
  /// The services must outlive the executor.
  FindReferencesExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git, const RepoSearch& search,
                         RepoHandle repoHandle, const FileContentReader& fileReader);

  /// The search for the arguments as given (not trimmed here). Throws FindReferencesProblem,
  /// CancellationError.
  [[nodiscard]] ReferenceSearchResult findReferences(const std::string& name, const std::optional<std::string>& path,
                                                     const CancelToken& token = {}) const;
  /// Throws FindReferencesProblem.
  void validate(const std::string& name, const std::optional<std::string>& path) const;
  /// The declarations of each file (read failures become diagnostics). Never throws but
  /// CancellationError.
  [[nodiscard]] ReferenceClassification classifyReferences(const std::vector<std::string>& paths,
                                                           const CancelToken& token = {}) const;
  [[nodiscard]] static std::string render(const std::string& name, const ReferenceSearchResult& result);

  /// Whether a line holds the name as a whole word: delimited by non-identifier characters (a name
  /// that itself holds a non-identifier character only needs to occur).
  [[nodiscard]] static bool containsWholeWord(std::string_view text, std::string_view name);
  /// The trimmed line, cut to 360 characters followed by " ... (line truncated)".
  [[nodiscard]] static std::string preview(std::string_view text, bool textTruncated = false);

 private:
  [[nodiscard]] ToolCallPlan plan(FindReferencesArguments& arguments) const override;
  [[nodiscard]] ToolOutcome run(const FindReferencesArguments& arguments, const CancelToken& token) override;

  ReviewedTree tree_;
  ReviewedFileReader reader_;
  SymbolExtractor extractor_;
};

}  // namespace quorvex
