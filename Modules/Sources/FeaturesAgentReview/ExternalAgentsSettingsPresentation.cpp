/*
 * Turns the model's values into what the pane shows and interprets the add sheet's fields, holding
 * no state of its own. A missing availability entry is treated as still checking, both in the sort
 * order and in the status text. The view calls these functions while it builds rows, and the sheet
 * calls them as its fields change and on submit.
 */
#include "FeaturesAgentReview/ExternalAgentsSettingsPresentation.h"

#include "FeaturesAgentReview/ExternalAgentsSettingsModel.h"

#include <algorithm>

namespace quorvex {

int availabilitySortKey(const std::optional<ExternalAgentAvailability>& availability) noexcept {
  if (!availability) return 1;
  switch (availability->which) {
    case ExternalAgentAvailability::Case::available:
      return 0;
    case ExternalAgentAvailability::Case::checking:
      return 1;
    case ExternalAgentAvailability::Case::notInstalled:
    case ExternalAgentAvailability::Case::notLoggedIn:
    case ExternalAgentAvailability::Case::error:
      return 2;
  }
  // Reached only when `which` holds none of the listed cases; having no default label lets a
  // compiler warn when a case is added.
  return 1;
}

std::vector<ExternalAgentDescriptor> orderedDescriptors(const ExternalAgentsSettingsModel& model) {
  std::vector<ExternalAgentDescriptor> ordered = model.descriptors();
  // Stable, so equal keys do not trade places between rebuilds: keys 2, 0, 1, 0 list the second
  // and fourth agents, then the third, then the first.
  std::stable_sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
    return availabilitySortKey(model.availabilityOf(a.reviewerId)) < availabilitySortKey(model.availabilityOf(b.reviewerId));
  });
  return ordered;
}

AgentStatusText agentStatusText(const std::optional<ExternalAgentAvailability>& availability) {
  using Role = Palette::Role;
  if (!availability) return {"Checking\u2026", Role::textTertiary};
  switch (availability->which) {
    case ExternalAgentAvailability::Case::checking:
      return {"Checking\u2026", Role::textTertiary};
    case ExternalAgentAvailability::Case::available:
      return {"Available", Role::textSecondary};
    case ExternalAgentAvailability::Case::notInstalled:
      return {"Not installed", Role::textTertiary};
    case ExternalAgentAvailability::Case::notLoggedIn:
      return {availability->message.value_or("Not signed in"), Role::textTertiary};
    case ExternalAgentAvailability::Case::error:
      // Unlike notLoggedIn there is no fallback wording, so an error without a message gives an
      // empty status.
      return {availability->message.value_or(""), Role::textTertiary};
  }
  return {"Checking\u2026", Role::textTertiary};
}

bool agentSwitchEnabled(const std::optional<ExternalAgentAvailability>& availability, bool isOn) noexcept {
  return isOn || (availability && availability->which == ExternalAgentAvailability::Case::available);
}

std::string_view agentSwitchTooltip(bool switchEnabled) noexcept {
  return switchEnabled ? "Offer this agent as a reviewer"
                       : "Available to enable once this agent is installed and its check passes";
}

std::vector<std::string> splitAgentArguments(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // The exchange hands over the piece and leaves it empty for the next one; the test drops
      // runs of white space, so two spaces between --a and b still give two pieces.
      if (!piece.empty()) pieces.push_back(std::exchange(piece, {}));
    } else {
      piece += c;
    }
  }
  // Text that does not end in white space leaves its last piece unpushed by the loop.
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

bool canSubmitAgent(std::string_view name, std::string_view command, bool isSaving) noexcept {
  const auto filled = [](std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\t'; });
  };
  return filled(name) && filled(command) && !isSaving;
}

}  // namespace quorvex
