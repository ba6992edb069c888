// What the external agents pane shows for the model's values: the list order, each row's status text
// and ink, the switch's tooltip, and the add sheet's rules. Pure; tested as tables.
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "DesignSystemTokens/Palette.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class ExternalAgentsSettingsModel;

/// 0 available, 1 checking or no entry, 2 not installed, not signed in or failing.
[[nodiscard]] int availabilitySortKey(const std::optional<ExternalAgentAvailability>& availability) noexcept;
/// The model's agents by sort key, keeping the model's order among equal keys.
[[nodiscard]] std::vector<ExternalAgentDescriptor> orderedDescriptors(const ExternalAgentsSettingsModel& model);

struct AgentStatusText {
  std::string text;
  Palette::Role ink;
  friend bool operator==(const AgentStatusText&, const AgentStatusText&) = default;
};
[[nodiscard]] AgentStatusText agentStatusText(const std::optional<ExternalAgentAvailability>& availability);

/// The switch can be used when the agent is available or on (an agent that is on can always be turned off).
[[nodiscard]] bool agentSwitchEnabled(const std::optional<ExternalAgentAvailability>& availability, bool isOn) noexcept;
[[nodiscard]] std::string_view agentSwitchTooltip(bool switchEnabled) noexcept;

/// The arguments text split at white space, empty pieces dropped; no quoting.
[[nodiscard]] std::vector<std::string> splitAgentArguments(std::string_view text);
/// Name and command non-empty once spaces and tabs are trimmed (line breaks count), and no add under way.
[[nodiscard]] bool canSubmitAgent(std::string_view name, std::string_view command, bool isSaving) noexcept;

}  // namespace quorvex
