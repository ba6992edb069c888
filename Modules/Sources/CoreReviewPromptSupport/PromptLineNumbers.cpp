#include "CoreReviewPromptSupport/PromptLineNumbers.h"

#include <charconv>

namespace quorvex {

void appendLineNumberField(std::string& out, std::int64_t lineNumber) {
  // printf "%4d": right-aligned in four columns, wider numbers in full.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, lineNumber);
  (void)ec;  // 24 bytes hold any 64-bit number
  const auto length = static_cast<std::size_t>(end - digits);
  out += '[';
  if (length < 4) out.append(4 - length, ' ');
  out.append(digits, length);
  out += ']';
}

std::string lineNumberField(std::int64_t lineNumber) {
  std::string out;
  appendLineNumberField(out, lineNumber);
  return out;
}

}  // namespace quorvex
