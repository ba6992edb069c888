// The type scale's shared fonts: families, sizes, separate members and weighted variants.
#include "DesignSystemTokens/Metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace metrics_tests {

// Checks the type scale by calling its accessors through function pointers, so one test body
// serves the numbered sizes and the settings fonts. Each accessor must return a reference to one
// lasting object, and equal fonts may still be separate objects.
struct FontCase {
  const char* name;
  const FontDescriptor& (*font)();
  double size;
};

class TypographyFontTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(TypographyFontTest, UIFamilyRegularAtItsSize) {
  const auto& c = GetParam();
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(c.font(), (FontDescriptor{FontFamily::ui, c.size, FontWeight::regular}));
  // Two calls must give the same address, which fails if an accessor builds a new descriptor each
  // time.
  EXPECT_EQ(&c.font(), &c.font());
}

INSTANTIATE_TEST_SUITE_P(
    Scale, TypographyFontTest,
    ::testing::Values(FontCase{"size8", &Typography::size8, 8}, FontCase{"size9", &Typography::size9, 9},
                      FontCase{"size10", &Typography::size10, 10}, FontCase{"size11", &Typography::size11, 11},
                      FontCase{"size12", &Typography::size12, 12}, FontCase{"size13", &Typography::size13, 13},
                      FontCase{"size14", &Typography::size14, 14}, FontCase{"size15", &Typography::size15, 15},
                      FontCase{"size16", &Typography::size16, 16}, FontCase{"size17", &Typography::size17, 17},
                      FontCase{"size22", &Typography::size22, 22}, FontCase{"size24", &Typography::size24, 24},
                      FontCase{"settings16", &Typography::settings16, 16},
                      FontCase{"settings15", &Typography::settings15, 15},
                      FontCase{"settings13", &Typography::settings13, 13}),
    [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// The values match, but the addresses differ, so the settings font is its own object and not an
// alias of the general size.
TEST(TypographyTest, SettingsFontsAreEqualButSeparateMembers) {
  EXPECT_EQ(Typography::size13(), Typography::settings13());
  EXPECT_NE(&Typography::size13(), &Typography::settings13());
}

TEST(TypographyTest, AWeightedVariantIsANewValue) {
  const FontDescriptor semibold = Typography::size11().withWeight(FontWeight::semibold);
  EXPECT_EQ(semibold.weight, FontWeight::semibold);
  EXPECT_EQ(semibold.pointSize, 11);
  // Read after the variant was made: withWeight() must return a changed copy and leave the shared
  // descriptor regular.
  EXPECT_EQ(Typography::size11().weight, FontWeight::regular);
}

TEST(TypographyTest, FamilyNames) {
  EXPECT_EQ(familyName(FontFamily::ui), "Inter");
  EXPECT_EQ(familyName(FontFamily::code), "JetBrains Mono");
  // The code font is built for a size passed in, unlike the UI sizes, which have an accessor each.
  EXPECT_EQ(Typography::code(13).family, FontFamily::code);
}

}  // namespace
}  // namespace quorvex
