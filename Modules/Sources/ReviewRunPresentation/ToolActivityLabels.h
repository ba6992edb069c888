// The symbol and the label of a tool call's timeline row, derived from its activity alone.
//
//   ToolRowLabel l = toolRowLabel(activity);   // kind "read", docs/intro.md:42 → {"Read", "intro.md:42", true}
#pragma once

#include "CoreReviewEngine/AgentSessionEvent.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

/// A row's leading text, what the tool worked on, and whether that came from its first location.
struct ToolRowLabel {
  std::string label;
  std::optional<std::string> detail;
  bool detailIsPath = false;

  friend bool operator==(const ToolRowLabel&, const ToolRowLabel&) = default;
};

/// The symbol of a tool kind (exact, case-sensitive); "wrench.and.screwdriver" for any other or none.
[[nodiscard]] std::string_view toolSymbolName(const std::optional<std::string>& kind);
/// The title when not empty, else the capitalised kind when not empty, else "Tool".
[[nodiscard]] std::string toolDisplayTitle(const AgentToolActivity& activity);
/// The last non-empty "/"-separated component; the path itself when there is none.
[[nodiscard]] std::string lastPathComponent(std::string_view path);
/// Every blank-separated word with its first letter upper case and the others lower case.
[[nodiscard]] std::string capitalized(std::string_view text);
[[nodiscard]] ToolRowLabel toolRowLabel(const AgentToolActivity& activity);

}  // namespace quorvex
