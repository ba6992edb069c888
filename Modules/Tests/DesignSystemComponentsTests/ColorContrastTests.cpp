// Text contrast as WCAG 2 measures it, and the readable ink that keeps a colour or moves it just far
// enough towards white or black.

#include "DesignSystemComponents/Colors.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace color_contrast_tests {

// Checks `contrastRatio` against known pairs, then `readableInk` against the ratio it has to
// reach. Each `ContrastCase` becomes one `Contrast` test whose suffix is the case's name, so names
// must be unique and valid in gtest. The ink test judges its results with `contrastRatio`, so it
// relies on what the first suite establishes.
struct ContrastCase {
  const char* name;
  QColor text;
  QColor background;
  double ratio;
};

class Contrast : public ::testing::TestWithParam<ContrastCase> {};

TEST_P(Contrast, FollowsTheRelativeLuminanceOfBothColours) {
  EXPECT_NEAR(contrastRatio(GetParam().text, GetParam().background), GetParam().ratio, 0.01);
}

// Black on white gives the ceiling, (1 + 0.05) / (0 + 0.05) = 21. For half-transparent white the
// expected ratio comes from `contrastRatio` itself, so that case checks the blending alone: alpha
// 128 over black gives grey 128.
INSTANTIATE_TEST_SUITE_P(
    Pairs, Contrast,
    ::testing::Values(ContrastCase{"BlackOnWhite", QColor(0, 0, 0), QColor(255, 255, 255), 21.0},
                      ContrastCase{"Same", QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), 1.0},
                      ContrastCase{"GreyOnWhite", QColor(0x76, 0x76, 0x76), QColor(255, 255, 255), 4.54},
                      ContrastCase{"WhiteOnGrey", QColor(255, 255, 255), QColor(0x76, 0x76, 0x76), 4.54},
                      ContrastCase{"HalfWhiteOnBlackIsItsMix", QColor(255, 255, 255, 128), QColor(0, 0, 0),
                                   contrastRatio(QColor(128, 128, 128), QColor(0, 0, 0))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadableInk, KeepsAColourThatReadsAndMovesOneThatDoesNotJustFarEnough) {
  const QColor white(255, 255, 255);
  const QColor black(0, 0, 0);
  EXPECT_EQ(readableInk(QColor(0x76, 0x76, 0x76), white), QColor(0x76, 0x76, 0x76));
  const QColor darkened = readableInk(QColor(0xAA, 0xAA, 0xAA), white);
  EXPECT_GE(contrastRatio(darkened, white), readableContrast);
  // The upper bound catches an ink moved further than it needs to be.
  EXPECT_LT(contrastRatio(darkened, white), readableContrast + 0.05);
  EXPECT_LT(darkened.lightness(), 0xAA);
  const QColor lightened = readableInk(QColor(0x40, 0x40, 0x40), black);
  EXPECT_GE(contrastRatio(lightened, black), readableContrast);
  EXPECT_GT(lightened.lightness(), 0x40);
}

}  // namespace
}  // namespace quorvex
