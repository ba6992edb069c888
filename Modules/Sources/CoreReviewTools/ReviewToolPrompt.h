// The system-prompt section that tells a reviewing model which repository tools it has, what each is
// for, which to call first for which question, when a finding needs a tool call, and where project
// conventions may be written down. It names exactly the tools the bundle offers: five, or seven when
// the code-intelligence tools (find_references, symbol_context) are switched on.
//
//   messages.push_back(systemMessage(ReviewToolPrompt::section(bundle.codeIntelligenceToolsEnabled())));
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

struct ReviewToolPrompt {
  /// The section: two line feeds, then the text, without a final line feed. Pure.
  [[nodiscard]] static std::string section(bool codeIntelligenceToolsEnabled);
};

}  // namespace quorvex
