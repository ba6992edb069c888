// The fixed table of the external coding agents the application drives over the Agent Client
// Protocol: each agent's reviewer identity, launch specification, how a review's reasoning effort
// changes that launch, the programs it needs, the npm-distributed ACP adapter installed for it, and
// the hints shown when it is missing or not signed in. Lookups answer the first entry whose reviewer
// id matches exactly. The built-in catalogue is made once and never changes; safe from any thread.
//
// Agents run with the user's own rights: nothing here sandboxes them.
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderACP/ACPTransportError.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// A program that must be found before the agent is launched.
struct ExternalAgentExecutableRequirement {
  std::string command;
  std::string displayName;
  /// The environment variable that receives the found location.
  std::optional<std::string> environmentKey;
  std::optional<std::string> installHint;

  friend bool operator==(const ExternalAgentExecutableRequirement&, const ExternalAgentExecutableRequirement&) = default;
};

/// An ACP adapter installed privately with npm and launched in place of the agent's command.
struct ManagedACPAdapter {
  /// Folder name of its installation.
  std::string id;
  /// npm package specification, name and exact version ("@scope/name@1.2.3").
  std::string package;
  /// The program the package installs into node_modules/.bin.
  std::string executable;

  friend bool operator==(const ManagedACPAdapter&, const ManagedACPAdapter&) = default;
};

/// How to tell the user to make an agent usable.
struct AgentRemediation {
  std::string displayName;
  std::string command;
  std::optional<std::string> installHint;
  std::optional<std::string> signInHint;

  friend bool operator==(const AgentRemediation&, const AgentRemediation&) = default;
};

class ExternalAgentCatalog {
 public:
  using EffortArguments = std::function<std::vector<std::string>(ReasoningEffort)>;
  using EffortEnvironment = std::function<std::map<std::string, std::string>(ReasoningEffort)>;

  struct Entry {
    ExternalAgentDescriptor descriptor{ReviewerID(""), ""};
    ExternalAgentLaunchSpec launchSpec;
    std::optional<std::string> hostReadToolName;
    EffortArguments reasoningLaunchArguments;
    EffortEnvironment reasoningEnvironment;
    std::optional<std::string> installHint;
    std::optional<std::string> signInHint;
    std::optional<ManagedACPAdapter> managedAdapter;
    std::vector<ExternalAgentExecutableRequirement> requiredExecutables;
  };

  explicit ExternalAgentCatalog(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  /// Claude Code, Gemini CLI, Codex CLI, Cursor CLI, GitHub Copilot and opencode.
  [[nodiscard]] static const ExternalAgentCatalog& builtin();

  /// The base specification with the effort's extra arguments and environment applied over it.
  [[nodiscard]] std::optional<ExternalAgentLaunchSpec> launchSpec(const ReviewerID& reviewer, ReasoningEffort effort) const;
  [[nodiscard]] std::optional<ExternalAgentLaunchSpec> baseLaunchSpec(const ReviewerID& reviewer) const;
  [[nodiscard]] std::optional<std::string> hostReadToolName(const ReviewerID& reviewer) const;
  [[nodiscard]] std::optional<AgentRemediation> remediation(const ReviewerID& reviewer) const;
  [[nodiscard]] std::optional<ManagedACPAdapter> managedAdapter(const ReviewerID& reviewer) const;
  [[nodiscard]] std::vector<ExternalAgentExecutableRequirement> requiredExecutables(const ReviewerID& reviewer) const;
  [[nodiscard]] std::vector<ExternalAgentDescriptor> descriptors() const;
  [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

  /// "MAX_THINKING_TOKENS" 4096/8192/16384, and "CLAUDE_CODE_EXECUTABLE" when `claude` is found.
  [[nodiscard]] static std::map<std::string, std::string> claudeReasoningEnvironment(ReasoningEffort effort);
  /// "CODEX_CONFIG": compact JSON with sorted keys, the effort's "model_reasoning_effort" when given.
  [[nodiscard]] static std::map<std::string, std::string> codexEnvironment(std::optional<ReasoningEffort> effort);

 private:
  [[nodiscard]] const Entry* find(const ReviewerID& reviewer) const;
  std::vector<Entry> entries_;
};

}  // namespace quorvex
