/*
 * Builds the set of tools a review can call, offers their definitions, runs calls by name and
 * turns calls into activity records for display. `make` fills both the named fields and one
 * ordered list that share the same executors; definitions and execution work from that list. A
 * single flag hides the two code intelligence tools, and both paths apply it, so a tool that is
 * not offered cannot be run either. Activity records are built from the call alone and need no
 * bundle state.
 */
#include "CoreReviewEngine/ReviewToolBundle.h"

#include "PlatformFoundation/Json.h"

#include <utility>

namespace quorvex {

ReviewToolBundle ReviewToolBundle::make(const std::filesystem::path& repoRoot, const std::string& headRef,
                                        GitService& git, const RepoSearch& search, const RepoHandle& repoHandle,
                                        const FileContentReader& fileReader, bool codeIntelligenceToolsEnabled) {
  ReviewToolBundle bundle;
  bundle.readFile = std::make_shared<ReadFileExecutor>(repoRoot, headRef, git, search, repoHandle, fileReader);
  bundle.listDir = std::make_shared<ListDirExecutor>(repoRoot, headRef, search, repoHandle);
  bundle.listSymbols = std::make_shared<ListSymbolsExecutor>(repoRoot, headRef, git, search, repoHandle, fileReader);
  bundle.findSymbol = std::make_shared<FindSymbolExecutor>(repoRoot, headRef, git, search, repoHandle, fileReader);
  bundle.findReferences =
      std::make_shared<FindReferencesExecutor>(repoRoot, headRef, git, search, repoHandle, fileReader);
  bundle.symbolContext =
      std::make_shared<SymbolContextExecutor>(repoRoot, headRef, git, search, repoHandle, fileReader);
  bundle.grep = std::make_shared<GrepExecutor>(repoRoot, headRef, search, repoHandle);
  bundle.codeIntelligenceToolsEnabled = codeIntelligenceToolsEnabled;
  // The order here is the order in which tools are offered and named in error texts. Each loop
  // variable is a copy of the shared pointer, so moving it into the list leaves the named fields
  // set.
  for (std::shared_ptr<ReviewToolExecutor> executor : std::initializer_list<std::shared_ptr<ReviewToolExecutor>>{
           bundle.readFile, bundle.listDir, bundle.listSymbols, bundle.findSymbol, bundle.findReferences,
           bundle.symbolContext, bundle.grep}) {
    bundle.executors.emplace_back(executor->name(), std::move(executor));
  }
  return bundle;
}

namespace {

// The tools governed by the flag. A further one has to be added here to be hidden from both the
// definitions and execution.
bool isCodeIntelligenceTool(std::string_view name) {
  return name == FindReferencesTool::name || name == SymbolContextTool::name;
}

}  // namespace

std::vector<ToolDef> ReviewToolBundle::toolDefinitions() const {
  std::vector<ToolDef> definitions;
  for (const auto& [name, executor] : executors) {
    if (codeIntelligenceToolsEnabled || !isCodeIntelligenceTool(name)) definitions.push_back(executor->definition());
  }
  return definitions;
}

// A call that cannot be matched is answered with an error text instead of an exception, so the
// caller gets a string in that case too.
std::string ReviewToolBundle::execute(const ToolCall& call, const CancelToken& token) const {
  for (const auto& [name, executor] : executors) {
    if (name != call.name) continue;
    if (codeIntelligenceToolsEnabled || !isCodeIntelligenceTool(name)) return executor->execute(call, token);
    // A disabled tool leaves the loop here and gets the same answer as a name that does not exist.
    break;
  }
  std::string names;
  // Names come from the filtered definitions, so the text never suggests a disabled tool.
  for (const ToolDef& definition : toolDefinitions()) {
    if (!names.empty()) names += ", ";
    names += definition.name;
  }
  return std::string(kToolErrorPrefix) + "Unknown tool '" + call.name + "'. Available tools: " + names + ".";
}

// Keeps only top-level string members: `{"path":"a.cpp","line":3}` yields just `path`. Malformed
// JSON, or JSON that is not an object, yields an empty map, so a bad call can still be displayed.
std::map<std::string, std::string> ReviewToolBundle::activityArguments(std::string_view argumentsJSON) {
  std::map<std::string, std::string> members;
  const std::optional<Json> parsed = tryParseJson(argumentsJSON);
  if (!parsed || !parsed->is_object()) return members;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    if (it.value().is_string()) members.insert_or_assign(it.key(), it.value().get<std::string>());
  }
  return members;
}

// Reads nothing but the call, so a record can be made for any status, whether or not the tool is
// known or enabled.
AgentToolActivity ReviewToolBundle::activity(const ToolCall& call, AgentToolStatus status) {
  const std::map<std::string, std::string> arguments = activityArguments(call.argumentsJSON);
  // A missing argument and an empty one look the same to the code below.
  auto member = [&arguments](const char* key) {
    const auto it = arguments.find(key);
    return it == arguments.end() ? std::string() : it->second;
  };
  auto locationOfPath = [&]() {
    std::vector<AgentToolLocation> locations;
    const std::string path = member("path");
    if (!path.empty()) locations.emplace_back(path, std::nullopt);
    return locations;
  };
  // With the name `parse` the title becomes "Found parse"; with no name it is the fallback "Found
  // symbol", which avoids a prefix left dangling.
  auto titled = [](const std::string& prefix, const std::string& value, const char* fallback) {
    return value.empty() ? std::string(fallback) : prefix + value;
  };

  AgentToolActivity record;
  record.id = call.id;
  record.status = status;
  if (call.name == ReadFileTool::name) {
    record.title = "Read";
    record.kind = "read";
    record.locations = locationOfPath();
  } else if (call.name == ListDirTool::name) {
    record.title = "Listed";
    record.kind = "list";
    record.locations = locationOfPath();
  } else if (call.name == ListSymbolsTool::name) {
    record.title = "Listed symbols";
    record.kind = "symbols";
    record.locations = locationOfPath();
  } else if (call.name == FindSymbolTool::name) {
    record.title = titled("Found ", member("name"), "Found symbol");
    record.kind = "symbol-search";
    record.locations = locationOfPath();
  } else if (call.name == FindReferencesTool::name) {
    record.title = titled("Found references to ", member("name"), "Found references");
    record.kind = "reference-search";
    record.locations = locationOfPath();
  } else if (call.name == SymbolContextTool::name) {
    record.title = titled("Summarized ", member("name"), "Summarized symbol");
    record.kind = "symbol-context";
    record.locations = locationOfPath();
  } else if (call.name == GrepTool::name) {
    // The search record sets no locations, even if the call carries a path.
    record.title = titled("Searched ", member("query"), "Searched");
    record.kind = "search";
  } else {
    // An unrecognised tool is shown under the name the call used, so it still has a title and a
    // kind.
    record.title = call.name;
    record.kind = call.name;
  }
  return record;
}

}  // namespace quorvex
