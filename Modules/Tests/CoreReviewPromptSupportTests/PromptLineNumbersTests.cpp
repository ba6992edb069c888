/*
 * Checks the bracketed line-number field: numbers are right-aligned to four columns, longer ones
 * widen the field uncut, and the appending form adds exactly what the returning form gives.
 */
#include "CoreReviewPromptSupport/PromptLineNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {
namespace prompt_line_numbers_tests {

TEST(PromptLineNumbers, RightAlignsInFourColumns) {
  EXPECT_EQ(lineNumberField(7), "[   7]");
  EXPECT_EQ(lineNumberField(12345), "[12345]");
  // The minus sign takes one of the four columns, so -999 fills the field exactly.
  EXPECT_EQ(lineNumberField(-3), "[  -3]");
  // Every width, and appended after what the text holds.
  for (const auto& [number, field] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "[   0]"}, {42, "[  42]"}, {999, "[ 999]"}, {1000, "[1000]"}, {-999, "[-999]"},
           {INT64_MAX, "[9223372036854775807]"}, {INT64_MIN, "[-9223372036854775808]"}}) {
    EXPECT_EQ(lineNumberField(number), field);
    std::string out = "x ";
    appendLineNumberField(out, number);
    EXPECT_EQ(out, "x " + field);
  }
}

}  // namespace
}  // namespace quorvex
