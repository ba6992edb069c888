#include "CoreReviewPromptSupport/PromptLineNumbers.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(PromptLineNumbers, RightAlignsInFourColumns) {
  EXPECT_EQ(lineNumberField(7), "[   7]");
  EXPECT_EQ(lineNumberField(12345), "[12345]");
  EXPECT_EQ(lineNumberField(-3), "[  -3]");
}

}  // namespace
}  // namespace quorvex
