// What the agent transcript, the activity drawer and the permission sheet write and which symbols they
// draw: pure rules over the progress model's values, shared by the views and tested as tables.
#pragma once

#include "CoreDomain/AgentSession.h"
#include "CoreReviewEngine/AgentSessionEvent.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The title, else the kind capitalised word by word, else the first location's path, else the id.
[[nodiscard]] std::string transcriptToolDisplayTitle(const AgentToolActivity& activity);
/// The first letter of every word upper case, the others lower case ("rEAD file" → "Read File").
[[nodiscard]] std::string capitalisedWords(std::string_view text);
/// The first location as "path" or "path:line"; none without locations.
[[nodiscard]] std::optional<std::string> toolLocationText(const AgentToolActivity& activity);

[[nodiscard]] std::string_view planStatusSymbol(AgentPlanStatus status) noexcept;
/// "circle" also for a call without status.
[[nodiscard]] std::string_view toolStatusSymbol(std::optional<AgentToolStatus> status) noexcept;

struct StopBanner {
  std::string_view symbol;
  std::string_view text;
  friend bool operator==(const StopBanner&, const StopBanner&) = default;
};
[[nodiscard]] StopBanner stopBanner(AgentStopReason reason) noexcept;

/// "Thoughts (3)".
[[nodiscard]] std::string thoughtsLabel(std::size_t burstCount);
/// The bursts joined with a blank line, white space trimmed from both ends.
[[nodiscard]] std::string thoughtsText(const std::vector<std::string>& bursts);

/// "Once", "Always", "Reject", "Reject always".
[[nodiscard]] std::string_view permissionKindLabel(AgentPermissionKind kind) noexcept;

}  // namespace quorvex
