/*
 * Builds the table of built-in agents once and answers lookups over it. Every by-reviewer query
 * goes through find, so an unknown id yields nullopt or an empty list rather than an exception.
 * launchSpec is the one lookup that computes: it copies an entry's base launch and lays the
 * effort's arguments and environment over the copy, using the functions stored in that entry, so
 * the table itself stays unchanged.
 */
#include "ProviderACP/ExternalAgentCatalog.h"

#include "ProviderACP/ExternalAgentExecutableResolver.h"
#include "PlatformFoundation/Json.h"

#include <exception>

namespace quorvex {
namespace {

// Sets only identity, command and arguments; hints, adapter, requirements and effort functions
// stay empty unless builtinEntries fills them, and the lookups treat empty as absent.
ExternalAgentCatalog::Entry entry(std::string id, std::string name, std::string command, std::vector<std::string> arguments) {
  ExternalAgentCatalog::Entry made;
  made.descriptor = ExternalAgentDescriptor{ReviewerID(std::move(id)), std::move(name)};
  made.launchSpec.command = std::move(command);
  made.launchSpec.arguments = std::move(arguments);
  return made;
}

std::vector<ExternalAgentCatalog::Entry> builtinEntries() {
  std::vector<ExternalAgentCatalog::Entry> entries;

  // The command names the program the adapter package installs; preparation replaces it with the
  // installed location, while `claude` itself is only a required program.
  auto claude = entry("acp/claude-code", "Claude Code", "claude-agent-acp", {});
  claude.installHint = "Install Claude Code's CLI and confirm `claude` runs in your terminal.";
  claude.signInHint = "Run `claude auth logout && claude auth login`, then verify `claude -p \"Respond with OK\"` succeeds.";
  claude.reasoningEnvironment = ExternalAgentCatalog::claudeReasoningEnvironment;
  claude.managedAdapter = ManagedACPAdapter{"claude-code", "@agentclientprotocol/claude-agent-acp@0.56.0", "claude-agent-acp"};
  // Copies installHint, so the hint has to be set before this line or the requirement would carry
  // none.
  claude.requiredExecutables = {{"claude", "Claude Code CLI", "CLAUDE_CODE_EXECUTABLE", claude.installHint}};
  entries.push_back(std::move(claude));

  entries.push_back(entry("acp/gemini", "Gemini CLI", "gemini", {"--acp"}));

  auto codex = entry("acp/codex", "Codex CLI", "codex-acp", {});
  // The base launch already carries CODEX_CONFIG without an effort, so baseLaunchSpec alone still
  // asks for no history persistence.
  codex.launchSpec.environment = ExternalAgentCatalog::codexEnvironment(std::nullopt);
  codex.launchSpec.sessionCleanup = ExternalAgentSessionCleanup::deleteSession;
  codex.launchSpec.allowsSpeculativeWarm = false;
  codex.installHint = "Install Codex CLI and confirm `codex` runs in your terminal.";
  codex.reasoningEnvironment = [](ReasoningEffort effort) { return ExternalAgentCatalog::codexEnvironment(effort); };
  codex.managedAdapter = ManagedACPAdapter{"codex", "@agentclientprotocol/codex-acp@1.1.0", "codex-acp"};
  codex.requiredExecutables = {{"codex", "Codex CLI", "CODEX_PATH", codex.installHint}};
  entries.push_back(std::move(codex));

  auto cursor = entry("acp/cursor", "Cursor CLI", "cursor-agent", {"acp"});
  cursor.installHint = "Install Cursor\u2019s CLI from https://cursor.com/cli (it lands in `~/.local/bin`).";
  cursor.signInHint = "Run `cursor-agent login` in your terminal (or set `CURSOR_API_KEY`).";
  entries.push_back(std::move(cursor));

  auto copilot = entry("acp/copilot", "GitHub Copilot", "copilot", {"--acp"});
  copilot.installHint = "Install with `npm i -g @github/copilot` (needs a Copilot subscription).";
  copilot.signInHint = "Run `copilot` and use `/login` (or set `GH_TOKEN` / `COPILOT_GITHUB_TOKEN`).";
  entries.push_back(std::move(copilot));

  auto opencode = entry("acp/opencode", "opencode", "opencode", {"acp"});
  opencode.installHint = "Install with `npm i -g opencode-ai` (or opencode\u2019s own install script from https://opencode.ai).";
  opencode.signInHint = "Run `opencode auth login` in your terminal.";
  entries.push_back(std::move(opencode));
  return entries;
}

}  // namespace

const ExternalAgentCatalog& ExternalAgentCatalog::builtin() {
  // Initialised on the first call; the language makes concurrent first callers wait for that one
  // construction.
  static const ExternalAgentCatalog catalog(builtinEntries());
  return catalog;
}

const ExternalAgentCatalog::Entry* ExternalAgentCatalog::find(const ReviewerID& reviewer) const {
  for (const auto& candidate : entries_) {
    if (candidate.descriptor.reviewerId.rawValue == reviewer.rawValue) return &candidate;
  }
  return nullptr;
}

std::optional<ExternalAgentLaunchSpec> ExternalAgentCatalog::launchSpec(const ReviewerID& reviewer,
                                                                        ReasoningEffort effort) const {
  const auto* found = find(reviewer);
  if (found == nullptr) return std::nullopt;
  // Calling an empty std::function throws, so an entry without one contributes an empty result
  // instead.
  auto arguments = found->reasoningLaunchArguments ? found->reasoningLaunchArguments(effort) : std::vector<std::string>{};
  auto environment = found->reasoningEnvironment ? found->reasoningEnvironment(effort) : std::map<std::string, std::string>{};
  // Gemini, Cursor, Copilot and opencode have neither function, so they get the same launch at
  // every effort.
  if (arguments.empty() && environment.empty()) return found->launchSpec;
  auto launch = found->launchSpec;
  launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
  // Replaces instead of only inserting: Codex's base CODEX_CONFIG has no effort, and a plain
  // insert would keep that value and lose the effort chosen for the review.
  for (auto& [key, value] : environment) launch.environment.insert_or_assign(key, std::move(value));
  return launch;
}

std::optional<ExternalAgentLaunchSpec> ExternalAgentCatalog::baseLaunchSpec(const ReviewerID& reviewer) const {
  const auto* found = find(reviewer);
  return found ? std::optional(found->launchSpec) : std::nullopt;
}

std::optional<std::string> ExternalAgentCatalog::hostReadToolName(const ReviewerID& reviewer) const {
  const auto* found = find(reviewer);
  return found ? found->hostReadToolName : std::nullopt;
}

std::optional<AgentRemediation> ExternalAgentCatalog::remediation(const ReviewerID& reviewer) const {
  const auto* found = find(reviewer);
  if (found == nullptr) return std::nullopt;
  return AgentRemediation{found->descriptor.displayName, found->launchSpec.command, found->installHint, found->signInHint};
}

std::optional<ManagedACPAdapter> ExternalAgentCatalog::managedAdapter(const ReviewerID& reviewer) const {
  const auto* found = find(reviewer);
  return found ? found->managedAdapter : std::nullopt;
}

std::vector<ExternalAgentExecutableRequirement> ExternalAgentCatalog::requiredExecutables(const ReviewerID& reviewer) const {
  const auto* found = find(reviewer);
  return found ? found->requiredExecutables : std::vector<ExternalAgentExecutableRequirement>{};
}

std::vector<ExternalAgentDescriptor> ExternalAgentCatalog::descriptors() const {
  std::vector<ExternalAgentDescriptor> all;
  all.reserve(entries_.size());
  for (const auto& candidate : entries_) all.push_back(candidate.descriptor);
  return all;
}

// Each effort step doubles the budget. The switch has no default, so a new ReasoningEffort value
// gets no MAX_THINKING_TOKENS until it is added here.
std::map<std::string, std::string> ExternalAgentCatalog::claudeReasoningEnvironment(ReasoningEffort effort) {
  std::map<std::string, std::string> environment;
  switch (effort) {
    case ReasoningEffort::low:
      environment["MAX_THINKING_TOKENS"] = "4096";
      break;
    case ReasoningEffort::medium:
      environment["MAX_THINKING_TOKENS"] = "8192";
      break;
    case ReasoningEffort::high:
      environment["MAX_THINKING_TOKENS"] = "16384";
      break;
  }
  // Searches the file system on every call, so launchSpec for Claude Code does too. When `claude`
  // is absent the key is left out, and preparation reports the missing program.
  if (auto claude = ExternalAgentExecutableResolver::findExecutable("claude")) environment["CLAUDE_CODE_EXECUTABLE"] = *claude;
  return environment;
}

std::map<std::string, std::string> ExternalAgentCatalog::codexEnvironment(std::optional<ReasoningEffort> effort) {
  Json config = Json::object();
  config["history"] = Json{{"persistence", "none"}};
  if (effort) config["model_reasoning_effort"] = std::string(enumName(*effort));
  config["model_reasoning_summary"] = "detailed";
  std::string text;
  try {
    // With no effort the text is
    // {"history":{"persistence":"none"},"model_reasoning_summary":"detailed"}; an effort adds its
    // key between the two. Sorting keeps the text the same for the same input.
    text = writeJson(config, {.sortKeys = true});
  } catch (const std::exception&) {
    // A failed serialisation still yields a valid JSON object, so the caller gets CODEX_CONFIG
    // instead of an exception.
    text = "{}";
  }
  return {{"CODEX_CONFIG", text}};
}

}  // namespace quorvex
