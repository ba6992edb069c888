// Chip tones, severity tones and surface tints: their pairs, labels and the palette roles they read.
#include "DesignSystemTokens/Tones.h"

#include "DesignSystemTokens/Palette.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace quorvex {
namespace tones_tests {

struct ToneCase {
  const char* name;
  const ChipTone& (*tone)();
  std::uint32_t dot[2];
  std::uint32_t text[2];
  std::uint32_t background[2];
  std::uint32_t border[2];
};

// The array reference keeps the size of two in the type, so a single value cannot be passed by
// mistake. Index 0 is the light value and index 1 the dark one. `what` goes into the failure
// message, since one test checks several pairs.
void expectPair(const DynamicColor& color, const std::uint32_t (&pair)[2], const char* what) {
  EXPECT_EQ(color.resolve(Appearance::light), SRGBColor(pair[0])) << what;
  EXPECT_EQ(color.resolve(Appearance::dark), SRGBColor(pair[1])) << what;
}

class ChipToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ChipToneTest, ColoursAndEmptyLabel) {
  const auto& c = GetParam();
  const ChipTone& tone = c.tone();
  expectPair(tone.dot, c.dot, "dot");
  expectPair(tone.text, c.text, "text");
  expectPair(tone.background, c.background, "background");
  expectPair(tone.border, c.border, "border");
  EXPECT_EQ(tone.label, "");
  EXPECT_EQ(tone.withLabel(""), tone);
  // Comparing addresses pins that a second call hands out the same object, not just an equal one.
  EXPECT_EQ(&c.tone(), &tone);
}

// The Sets prefix registers the rows under Sets/ChipToneTest, apart from the plain ChipToneTest
// tests below, which run on another fixture; gtest fails a suite that mixes fixtures.
INSTANTIATE_TEST_SUITE_P(
    Sets, ChipToneTest,
    ::testing::Values(
        ToneCase{"orange", &ChipTone::orange, {0xFF9500, 0xFF9F0A}, {0x8A5A00, 0xF5B860}, {0xFFF2E0, 0x3A2E18}, {0xF2DDB8, 0x4D3D1F}},
        ToneCase{"coral", &ChipTone::coral, {0xE0492B, 0xFF7A5C}, {0x9A2E1A, 0xF5A28A}, {0xFCEAE5, 0x3A241C}, {0xF3D2C8, 0x4D2F24}},
        ToneCase{"indigo", &ChipTone::indigo, {0x5856D6, 0x7D7AFF}, {0x3A3A8C, 0xB6B4FF}, {0xEAEAFB, 0x26264A}, {0xD6D6F2, 0x35356B}},
        ToneCase{"blue", &ChipTone::blue, {0x0A84FF, 0x64D2FF}, {0x0040A0, 0x9CC5FF}, {0xE9F1FF, 0x1C2A40}, {0xC9DCFF, 0x294466}},
        ToneCase{"green", &ChipTone::green, {0x248A3D, 0x30D158}, {0x1B6B2E, 0x86E0A0}, {0xE7F6EC, 0x16331F}, {0xCDE9D5, 0x244D30}},
        ToneCase{"gray", &ChipTone::gray, {0x8E8E93, 0x9E9EA3}, {0x48484A, 0xC4C4C9}, {0xF0F0F3, 0x303033}, {0xE2E2E7, 0x404044}},
        ToneCase{"red", &ChipTone::red, {0xFF6B3D, 0xFF8A66}, {0x9A3A1F, 0xF5A98E}, {0xFFEBE3, 0x3A2620}, {0xF7D5C6, 0x4D332A}},
        ToneCase{"amber", &ChipTone::amber, {0xE0A000, 0xFFC940}, {0x8A6A00, 0xF5CE70}, {0xFCF1D6, 0x3A3118}, {0xF0E2B5, 0x4D421F}}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

TEST(ChipToneTest, LabelTakesPartInEqualityAndHash) {
  const ChipTone bug = ChipTone::coral().withLabel("Bug");
  const ChipTone nit = ChipTone::coral().withLabel("Nit");
  EXPECT_NE(bug, nit);
  // The dots still match, so it is the label that makes the two tones differ.
  EXPECT_EQ(bug.dot, nit.dot);
  // withLabel returns a labelled copy; the shared coral tone must come out of the calls above
  // unchanged.
  EXPECT_EQ(ChipTone::coral().label, "");
  // Three insertions, two members: the second "Bug" tone is a separate object, so it has to hash
  // and compare equal to the first to be dropped.
  std::unordered_set<ChipTone> set{bug, nit, ChipTone::coral().withLabel("Bug")};
  EXPECT_EQ(set.size(), 2u);
}

// Ties tones to tokens that are defined elsewhere, so changing one side alone fails here. Green
// shares mint's ink but not its background, which is 0xE7F6EC against 0xE9F6EE in light, so just
// the ink is compared.
TEST(ChipToneTest, TonesThatEqualOtherTokens) {
  const Palette& p = Palette::standard();
  EXPECT_EQ(ChipTone::blue().text, p.accentInk);
  EXPECT_EQ(ChipTone::blue().background, background(SurfaceTint::sky));
  EXPECT_EQ(ChipTone::green().dot, p.success);
  EXPECT_EQ(ChipTone::green().text, ink(SurfaceTint::mint));
  EXPECT_EQ(ChipTone::gray().text, ink(SurfaceTint::parchment));
  // The red tone is not the palette's danger colour.
  EXPECT_NE(ChipTone::red().dot, p.danger);
}

struct SeverityCase {
  SeverityTone tone;
  Palette::Role role;
  std::uint32_t light;
  std::uint32_t dark;
};

class SeverityToneTest : public ::testing::TestWithParam<SeverityCase> {};

TEST_P(SeverityToneTest, RoleOfTheStandardPalette) {
  const auto& c = GetParam();
  // Addresses are compared because two roles can hold equal colours: suggestion and success match
  // in the standard palette, so comparing values could not tell a wrong role from the right one.
  EXPECT_EQ(&Palette::standard().color(c.tone), &Palette::standard().color(c.role));
  EXPECT_EQ(color(c.tone).resolve(Appearance::light), SRGBColor(c.light));
  EXPECT_EQ(color(c.tone).resolve(Appearance::dark), SRGBColor(c.dark));
}

INSTANTIATE_TEST_SUITE_P(
    Tones, SeverityToneTest,
    ::testing::Values(SeverityCase{SeverityTone::error, Palette::Role::severityError, 0xD70015, 0xFF6961},
                      SeverityCase{SeverityTone::warning, Palette::Role::severityWarning, 0xD98300, 0xFF9F0A},
                      SeverityCase{SeverityTone::suggestion, Palette::Role::severitySuggestion, 0x248A3D, 0x30D158},
                      SeverityCase{SeverityTone::info, Palette::Role::severityInfo, 0x007AFF, 0x0A84FF}));

TEST(SeverityToneTest, AnotherPaletteApplies) {
  // A copy, so the change below stays out of the shared standard palette.
  Palette custom = Palette::standard();
  custom.severityWarning = DynamicColor::dynamic(0x111111, 0x222222);
  // Getting 0x222222 instead of the standard 0xFF9F0A shows that color() reads the palette it is
  // called on.
  EXPECT_EQ(custom.color(SeverityTone::warning).resolve(Appearance::dark), SRGBColor(0x222222));
  // Roles that were not overridden keep the standard colours, where suggestion equals success and
  // info equals accent.
  EXPECT_EQ(custom.color(SeverityTone::suggestion), Palette::standard().success);
  EXPECT_EQ(custom.color(SeverityTone::info), Palette::standard().accent);
}

struct TintCase {
  SurfaceTint tint;
  std::uint32_t background[2];
  std::uint32_t ink[2];
};

class SurfaceTintTest : public ::testing::TestWithParam<TintCase> {};

TEST_P(SurfaceTintTest, BackgroundAndInk) {
  const auto& c = GetParam();
  expectPair(background(c.tint), c.background, "background");
  expectPair(ink(c.tint), c.ink, "ink");
}

// The sky row repeats the background pair of the blue chip tone, which TonesThatEqualOtherTokens
// requires to stay equal.
INSTANTIATE_TEST_SUITE_P(Tints, SurfaceTintTest,
                         ::testing::Values(TintCase{SurfaceTint::peach, {0xFCEAE7, 0x3A2420}, {0xB23A2A, 0xF5A28A}},
                                           TintCase{SurfaceTint::parchment, {0xF2F2F5, 0x2C2C2E}, {0x48484A, 0xC4C4C9}},
                                           TintCase{SurfaceTint::sky, {0xE9F1FF, 0x1C2A40}, {0x0040A0, 0x9CC5FF}},
                                           TintCase{SurfaceTint::mint, {0xE9F6EE, 0x16331F}, {0x1B6B2E, 0x86E0A0}}));

}  // namespace
}  // namespace quorvex
