// The number field of numbered prompt lines: "[" + printf("%4d", n) + "]", as the diff and the file
// contents of a review prompt show line numbers.
#pragma once

#include <cstdint>
#include <string>

namespace quorvex {

/// "[   7]", "[12345]", "[  -3]".
[[nodiscard]] std::string lineNumberField(std::int64_t lineNumber);
/// Appends the same field to `out`.
void appendLineNumberField(std::string& out, std::int64_t lineNumber);

}  // namespace quorvex
