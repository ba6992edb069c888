// The symbol_context tool: one planning summary of a name — its declarations (find_symbol's search),
// its uses grouped by file with likely tests apart (find_references' search), and hints on ambiguity,
// truncation and textual matches — under caps of 8 definitions, 8 file groups per section, 40
// reference and 12 test lines, and a 50 KB budget.
//
// It searches nothing itself: it runs both searches on private executors of those tools (whose
// caches stay empty) one after the other, definitions first. The executor is made for one provider
// pass and answers every call with text (failures begin "ERROR: "), caching each answer for the
// pass; calls may overlap (see ToolAnswerCache).
//
//   SymbolContextExecutor context(repoRoot, review.branchHead, git, search, repo, files);
//   std::string answer = context.execute(call);
#pragma once

#include "CoreReviewTools/FindReferencesTool.h"
#include "CoreReviewTools/FindSymbolTool.h"
#include "CoreReviewTools/ToolExecutor.h"
#include "CoreReviewTools/ToolSupport.h"

#include "GitKit/RepoHandle.h"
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

class FileContentReader;
class GitService;
class RepoSearch;

struct SymbolContextTool {
  static constexpr std::string_view name = "symbol_context";
  static constexpr std::size_t maxNameLength = 128;
  static constexpr std::size_t maxDefinitions = 8;
  static constexpr std::size_t maxReferenceGroups = 8;
  static constexpr std::size_t maxReferences = 40;
  static constexpr std::size_t maxLikelyTests = 12;
  static constexpr std::size_t maxOutputBytes = 51200;

  static constexpr std::string_view logCategory = "ReviewEngine.SymbolContext";

  /// Built on first use and shared.
  [[nodiscard]] static const ToolDef& definition();
};

using SymbolContextArguments = SymbolQueryArguments;

class SymbolContextExecutor final : public ToolExecutor<SymbolContextTool, SymbolContextArguments> {
 public:
  /// The services must outlive the executor.
  SymbolContextExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git, const RepoSearch& search,
                        RepoHandle repoHandle, const FileContentReader& fileReader);

  [[nodiscard]] static std::string render(const std::string& name, const SymbolDefinitionSearchResult& definitions,
                                          const ReferenceSearchResult& references);
  /// Appends one reference section (grouped by file, at most 8 groups and `cap` lines) to `answer`.
  [[nodiscard]] static std::string renderReferences(const std::vector<ReferenceSearchMatch>& matches, std::size_t cap,
                                                    std::string answer);
  /// Test files by their path's shape ("/test", "tests/", "_test.go", ".spec.ts", ...).
  [[nodiscard]] static bool isLikelyTest(std::string_view path);

 private:
  [[nodiscard]] ToolCallPlan plan(SymbolContextArguments& arguments) const override;
  [[nodiscard]] ToolOutcome run(const SymbolContextArguments& arguments, const CancelToken& token) override;

  FindSymbolExecutor definitions_;
  FindReferencesExecutor references_;
};

}  // namespace quorvex
