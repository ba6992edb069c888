#include "CoreReviewPromptSupport/PromptLineNumbers.h"

#include <charconv>
#include <cstring>

namespace quorvex {

void appendLineNumberField(std::string& out, std::int64_t lineNumber) {
  // printf "%4d": right-aligned in four columns, wider numbers in full. The field is made here and
  // appended at once: prompts hold one per line.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, lineNumber);
  (void)ec;  // 24 bytes hold any 64-bit number
  const auto length = static_cast<std::size_t>(end - digits);
  const std::size_t padding = length < 4 ? 4 - length : 0;
  char field[30] = {'[', ' ', ' ', ' '};
  std::memcpy(field + 1 + padding, digits, length);
  field[1 + padding + length] = ']';
  out.append(field, padding + length + 2);
}

std::string lineNumberField(std::int64_t lineNumber) {
  std::string out;
  appendLineNumberField(out, lineNumber);
  return out;
}

}  // namespace quorvex
