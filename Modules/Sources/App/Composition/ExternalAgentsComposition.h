// External agents as the screens need them: the agents the user switched on, a new connection factory
// for each repository screen, and the external-agents pane's model with its flows. Nothing here keeps
// state: every call reads the user defaults and the agents file again.
//
// A change of the switched-on agents is announced by the settings store itself: listeners observe
// `enabledAgentsKey` (SettingsStore::observe) and rebuild what depends on it.
#pragma once

#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "PlatformFoundation/SettingsStore.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class ExternalAgentsSettingsModel;
class MainQueue;

struct ExternalAgentsComposition {
  /// Reviewer ids of the switched-on agents, sorted, without duplicates; absent when none.
  static constexpr std::string_view enabledAgentsKey = "agents.external.enabledIDs";
  /// true switches speculative warming of agent connections off.
  static constexpr std::string_view warmDisabledKey = "reviewers.warmDisabled";

  /// The built-in and user agents (in the catalogue's order) whose ids are switched on; ids no agent
  /// has are ignored. Empty when the agents file cannot be located. Never fails.
  [[nodiscard]] static std::vector<ExternalAgentDescriptor> enabledExternalAgents(const std::string& bundleID,
                                                                                  const SettingsStore& settings);
  /// A new factory with its warm pool; its lines (and those of launch preparation and the adapter
  /// installer) go to the "ACP" log. Never fails.
  [[nodiscard]] static std::shared_ptr<AgentReviewConnectionFactory> makeAgentConnectionFactory(
      const std::string& bundleID, const SettingsStore& settings);
  /// Switches one agent on or off, storing the sorted list or removing the key when it is empty.
  static void setExternalAgentEnabled(const ReviewerID& reviewer, bool enabled, SettingsStore& settings);
  /// The external-agents pane's model: built-in agents, and the user's with the sentence of the agents
  /// file's store read on a worker at each refresh (built-in alone, with no add, remove and read, when
  /// the agents file cannot be located), its enable flow writing `settings`. Reads no file. Main thread.
  [[nodiscard]] static std::unique_ptr<ExternalAgentsSettingsModel> makeExternalAgentsSettingsModel(
      const std::string& bundleID, std::shared_ptr<SettingsStore> settings, MainQueue& mainQueue);
};

}  // namespace quorvex
