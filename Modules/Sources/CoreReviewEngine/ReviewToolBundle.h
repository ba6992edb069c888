// The reviewer tools of one provider pass as the one object the engine talks to: which tools are
// offered (read_file, list_dir, list_symbols, find_symbol, [find_references, symbol_context,] grep),
// which executor answers a call (by its name; an unknown or switched-off name gets a fixed answer),
// and what the activity feed shows for a call.
//
// A bundle is a value; copies share the same seven executors and so the same answer caches. It adds
// no caching, validation or logging of its own and may be used from several threads at once (the
// engine runs the calls of one round side by side).
//
//   ReviewToolBundle tools = ReviewToolBundle::make(root, review.branchHead, git, search, repo, files, true);
//   request.tools = tools.toolDefinitions();
//   std::string reply = tools.execute(call, token);
#pragma once

#include "CoreReviewEngine/AgentSessionEvent.h"
#include "CoreReviewEngine/GrepTool.h"
#include "CoreReviewEngine/ListDirTool.h"
#include "CoreReviewEngine/ReadFileTool.h"
#include "CoreReviewTools/FindReferencesTool.h"
#include "CoreReviewTools/FindSymbolTool.h"
#include "CoreReviewTools/ListSymbolsTool.h"
#include "CoreReviewTools/SymbolContextTool.h"

#include "GitKit/RepoHandle.h"
#include "PlatformFoundation/Cancellation.h"
#include "ProviderKit/ChatTypes.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

class FileContentReader;
class GitService;
class RepoSearch;

struct ReviewToolBundle {
  std::shared_ptr<ReadFileExecutor> readFile;
  std::shared_ptr<ListDirExecutor> listDir;
  std::shared_ptr<ListSymbolsExecutor> listSymbols;
  std::shared_ptr<FindSymbolExecutor> findSymbol;
  std::shared_ptr<FindReferencesExecutor> findReferences;
  std::shared_ptr<SymbolContextExecutor> symbolContext;
  std::shared_ptr<GrepExecutor> grep;
  /// Whether find_references and symbol_context are offered and answered.
  bool codeIntelligenceToolsEnabled = false;
  /// The seven executors by tool name, in the order the definitions are offered.
  std::vector<std::pair<std::string_view, std::shared_ptr<ReviewToolExecutor>>> executors;

  /// Seven new executors (empty caches) over the pass's repository folder and head ref. A head ref
  /// of "working tree" reads the files on disk. The services must outlive the bundle.
  [[nodiscard]] static ReviewToolBundle make(const std::filesystem::path& repoRoot, const std::string& headRef,
                                             GitService& git, const RepoSearch& search, const RepoHandle& repoHandle,
                                             const FileContentReader& fileReader, bool codeIntelligenceToolsEnabled);

  /// The definitions to offer, in their fixed order, built anew on every call.
  [[nodiscard]] std::vector<ToolDef> toolDefinitions() const;

  /// The answer to one tool call. Never fails: a failure is an answer beginning "ERROR: "; only
  /// cancellation throws (CancellationError).
  [[nodiscard]] std::string execute(const ToolCall& call, const CancelToken& token = {}) const;

  /// The activity-feed record of a call: its id, a title and kind per tool, the path argument as its
  /// location, and the given status.
  [[nodiscard]] static AgentToolActivity activity(const ToolCall& call, AgentToolStatus status);

  /// The arguments object's top-level string members; empty when the text is no JSON object.
  [[nodiscard]] static std::map<std::string, std::string> activityArguments(std::string_view argumentsJSON);
};

}  // namespace quorvex
