// Masks what looks like a secret before an agent's command line, environment or standard error reaches
// the log: the value of any key or flag whose name holds KEY, TOKEN, SECRET, PASSWORD or AUTH (in any
// case), written as NAME=value, NAME: value, --name=value or --name value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::acp {

inline constexpr std::string_view redactedValue = "<redacted>";

/// True when the name holds one of the secret words, ignoring case.
[[nodiscard]] bool looksSecret(std::string_view name);
/// Arguments with the values of secret flags masked: "--api-key=v", and "--token" "v" (the next
/// argument, unless it is itself a flag).
[[nodiscard]] std::vector<std::string> redactArguments(const std::vector<std::string>& arguments);
/// Free text (a line of standard error) with every secret value masked; "Bearer" and "Basic" take the
/// credential after them along.
[[nodiscard]] std::string redactSecrets(std::string_view text);

}  // namespace quorvex::acp
