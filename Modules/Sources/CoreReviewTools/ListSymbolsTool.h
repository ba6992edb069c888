// The list_symbols tool: the outline of one source file at the reviewed head, one line per declaration
// (line range, kind, name, signature) and the extraction's diagnostics, under a cap of 120 declarations
// and a 40 KB budget.
//
// The executor is made for one provider pass and answers every call with text (failures begin
// "ERROR: "), caching each answer by the trimmed path for the pass. Calls may overlap; see
// ToolAnswerCache. A working-tree review reads the file from disk and refuses paths inside ".git"
// and paths Git ignores.
//
//   ListSymbolsExecutor symbols(repoRoot, review.branchHead, git, search, repo, files);
//   std::string answer = symbols.execute(call);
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
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex {

class FileContentReader;
class GitService;
class RepoSearch;

struct ListSymbolsTool {
  static constexpr std::string_view name = "list_symbols";
  static constexpr std::size_t maxSymbols = 120;
  static constexpr std::size_t maxOutputBytes = 40960;

  static constexpr std::string_view logCategory = "ReviewEngine.ListSymbols";

  /// Built on first use and shared.
  [[nodiscard]] static const ToolDef& definition();
};

struct ListSymbolsArguments {
  std::string path;

  /// Throws JsonError unless the text is an object whose "path" is a string.
  [[nodiscard]] static ListSymbolsArguments decode(std::string_view argumentsJSON);
};

enum class ListSymbolsProblemCase { readFailed, emptyPath, absolutePath, pathTraversal, outsideRepoRoot };

class ListSymbolsProblem : public ToolProblemOf<ListSymbolsProblem, ListSymbolsProblemCase> {
 public:
  static ListSymbolsProblem readFailed(std::string message);
  static ListSymbolsProblem emptyPath();

 private:
  friend class ToolProblemOf<ListSymbolsProblem, ListSymbolsProblemCase>;
  ListSymbolsProblem(Case kind, std::vector<ProblemField> fields, std::string message);
};

class ListSymbolsExecutor final : public ToolExecutor<ListSymbolsTool, ListSymbolsArguments> {
 public:
  /// The services must outlive the executor.
  ListSymbolsExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git, const RepoSearch& search,
                      RepoHandle repoHandle, const FileContentReader& fileReader);

  /// Throws ListSymbolsProblem.
  void validate(const std::string& path) const;
  /// The extractor's result for the file. Throws ListSymbolsProblem (readFailed).
  [[nodiscard]] BoundedCodeIntelligenceResult<CodeSymbolDefinition> symbols(const std::string& path,
                                                                            const CancelToken& token = {}) const;
  [[nodiscard]] std::string render(const std::string& path,
                                   const BoundedCodeIntelligenceResult<CodeSymbolDefinition>& result) const;
  [[nodiscard]] static std::string symbolLine(const CodeSymbolDefinition& definition);

  [[nodiscard]] const RepoPathSandbox& sandbox() const noexcept { return tree_.sandbox; }
  [[nodiscard]] bool isWorkingTree() const noexcept { return reader_.isWorkingTree(); }

 private:
  [[nodiscard]] ToolCallPlan plan(ListSymbolsArguments& arguments) const override;
  [[nodiscard]] ToolOutcome run(const ListSymbolsArguments& arguments, const CancelToken& token) override;

  ReviewedTree tree_;
  ReviewedFileReader reader_;
  SymbolExtractor extractor_;
};

}  // namespace quorvex
