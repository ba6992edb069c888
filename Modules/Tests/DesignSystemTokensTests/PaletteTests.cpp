// The palette: every role's light and dark value, the roles that share another's colour, the accent
// role, and the resolution of hex pairs.
#include "DesignSystemTokens/Palette.h"

#include "DesignSystemTokens/Tones.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace palette_tests {

using Role = Palette::Role;

// Fixes the palette's colours as a table of roles with their light and dark values, then checks
// the rules between roles. Each row is looked up with Palette::color() and resolved for both
// appearances, so a wrong value and a role wired to the wrong field both show up. In a row, a bare
// hex number stands for an opaque colour and a braced pair adds an opacity. The last tests leave
// the palette and check DynamicColor and SRGBColor, on which the table rests.
struct RoleCase {
  Role role;
  SRGBColor light;
  SRGBColor dark;
};

class PaletteRoleTest : public ::testing::TestWithParam<RoleCase> {};

TEST_P(PaletteRoleTest, ResolvesToItsPair) {
  const auto& c = GetParam();
  // Held by reference, since color() returns the shared palette's own field, as the address checks
  // further down require.
  const DynamicColor& color = Palette::standard().color(c.role);
  EXPECT_EQ(color.resolve(Appearance::light), c.light);
  EXPECT_EQ(color.resolve(Appearance::dark), c.dark);
}

// The standard colours are the system pairs of SystemColors at the table's opacity.
INSTANTIATE_TEST_SUITE_P(
    Roles, PaletteRoleTest,
    ::testing::Values(
        RoleCase{Role::canvas, 0xFFFFFF, 0x1E1E1E}, RoleCase{Role::surface, 0xF5F5F7, 0x252528},
        RoleCase{Role::surfaceMuted, 0xECECEF, 0x323236}, RoleCase{Role::selected, 0xE4E4E9, 0x3A3A3E},
        RoleCase{Role::border, 0xE2E2E7, 0x3A3A3D}, RoleCase{Role::cardBackground, 0xFFFFFF, 0x2C2C2E},
        RoleCase{Role::textPrimary, 0x1D1D1F, 0xF2F2F5}, RoleCase{Role::textSecondary, 0x48484A, 0xB0B0B5},
        RoleCase{Role::textTertiary, 0x86868B, 0x8E8E93}, RoleCase{Role::textQuaternary, 0xAEAEB2, 0x6C6C70},
        RoleCase{Role::inlineSeparator, 0xC7C7CC, 0x48484A}, RoleCase{Role::runningIndicator, 0x5A9CF0, 0x6FB0FF},
        RoleCase{Role::success, 0x248A3D, 0x30D158}, RoleCase{Role::danger, 0xD70015, 0xFF6961},
        RoleCase{Role::accent, 0x007AFF, 0x0A84FF}, RoleCase{Role::accentSoft, 0xD9E8FF, 0x0A3A66},
        RoleCase{Role::accentInk, 0x0040A0, 0x9CC5FF},
        RoleCase{Role::additionInk, {0x28CD41, 0.85}, {0x32D74B, 0.85}},
        RoleCase{Role::removalInk, {0xFF3B30, 0.85}, {0xFF453A, 0.85}},
        RoleCase{Role::additionRowFill, {0x28CD41, 0.18}, {0x32D74B, 0.18}},
        RoleCase{Role::removalRowFill, {0xFF3B30, 0.18}, {0xFF453A, 0.18}},
        RoleCase{Role::warningBannerFill, {0xFF9500, 0.14}, {0xFF9F0A, 0.14}},
        RoleCase{Role::mutedFill, {0x8E8E93, 0.08}, {0x98989D, 0.08}},
        RoleCase{Role::subtleFill, {0x8E8E93, 0.06}, {0x98989D, 0.06}},
        RoleCase{Role::faintFill, {0x8E8E93, 0.05}, {0x98989D, 0.05}},
        RoleCase{Role::hitTestScrim, {0xFFFFFF, 0.0001}, {0xFFFFFF, 0.0001}},
        RoleCase{Role::tint, 0x007AFF, 0x0A84FF}, RoleCase{Role::selectionInk, 0xFFFFFF, 0xFFFFFF},
        RoleCase{Role::severityError, 0xD70015, 0xFF6961}, RoleCase{Role::severityWarning, 0xD98300, 0xFF9F0A},
        RoleCase{Role::severitySuggestion, 0x248A3D, 0x30D158}, RoleCase{Role::severityInfo, 0x007AFF, 0x0A84FF},
        RoleCase{Role::statusSuccess, 0x248A3D, 0x30D158}, RoleCase{Role::statusWarning, 0xD98300, 0xFF9F0A}),
    [](const ::testing::TestParamInfo<RoleCase>& info) { return std::string(Palette::roleName(info.param.role)); });

TEST(PaletteTest, EveryRoleIsCoveredInDeclarationOrder) {
  const auto& roles = Palette::allRoles();
  // Stops the test on a mismatch, so front() and back() below are not called on an empty list. A
  // role added before canvas or after statusWarning needs the names here changed too.
  ASSERT_EQ(roles.size(), Palette::roleCount);
  EXPECT_EQ(Palette::roleName(roles.front()), "canvas");
  EXPECT_EQ(Palette::roleName(roles.back()), "statusWarning");
  // color(role) reads the field of the same name.
  EXPECT_EQ(&Palette::standard().color(Role::hitTestScrim), &Palette::standard().hitTestScrim);
  EXPECT_EQ(&Palette::standard().color(Role::statusWarning), &Palette::standard().statusWarning);
}

// The pairs are compared with each other and not with numbers, so changing danger, for example,
// without severityError fails here even if the table's rows are edited to match.
TEST(PaletteTest, RolesNamedAfterAnotherShareItsColour) {
  const Palette& p = Palette::standard();
  EXPECT_EQ(p.severityError, p.danger);
  EXPECT_EQ(p.severitySuggestion, p.success);
  EXPECT_EQ(p.statusSuccess, p.success);
  EXPECT_EQ(p.severityInfo, p.accent);
  EXPECT_EQ(p.statusWarning, p.severityWarning);
}

// In the table tint has the same pair as accent, 0x007AFF and 0x0A84FF, so the flag is what tells
// them apart. The loop visits each role, so setting the flag on a second one fails with that
// role's name.
TEST(PaletteTest, OnlyTheTintFollowsTheDesktopAccent) {
  for (Role role : Palette::allRoles()) {
    EXPECT_EQ(Palette::standard().color(role).followsAccent, role == Role::tint) << Palette::roleName(role);
  }
}

// Code may keep references to the palette or to one of its colours, which works only if repeated
// calls return the same object.
TEST(PaletteTest, SharedPaletteIsBuiltOnce) {
  EXPECT_EQ(&Palette::standard(), &Palette::standard());
  EXPECT_EQ(&Palette::standard().border, &Palette::standard().border);
}

TEST(PaletteTest, ACopyHandedToASubtreeCanBeReplacedWithoutTouchingTheStandardOne) {
  // Declared as a value, so this copies the palette; the assignment below changes the copy, and
  // the standard border must still resolve to 0xE2E2E7.
  Palette replaced = Palette::standard();
  replaced.border = DynamicColor::dynamic(0x123456, 0x654321);
  EXPECT_EQ(replaced.border.resolve(Appearance::light), SRGBColor(0x123456));
  EXPECT_EQ(Palette::standard().border.resolve(Appearance::light), SRGBColor(0xE2E2E7));
}

// The first two numbers go into DynamicColor::dynamic(), the last two are what must come out once
// the bits above the low 24 are dropped.
struct DynamicCase {
  const char* name;
  std::uint32_t light;
  std::uint32_t dark;
  std::uint32_t resolvedLight;
  std::uint32_t resolvedDark;
};

class DynamicColorTest : public ::testing::TestWithParam<DynamicCase> {};

TEST_P(DynamicColorTest, ResolvesByLow24Bits) {
  const auto& c = GetParam();
  const DynamicColor color = DynamicColor::dynamic(c.light, c.dark);
  EXPECT_EQ(color.resolve(Appearance::light), SRGBColor(c.resolvedLight, 1.0));
  EXPECT_EQ(color.resolve(Appearance::dark), SRGBColor(c.resolvedDark, 1.0));
  // Checked on its own because a high byte could be taken for an alpha value: 0x7F00FF00 must
  // still give a fully opaque 0x00FF00.
  EXPECT_EQ(color.resolve(Appearance::dark).opacity, 1.0);
}

// The last row has a bit just above the low 24: 0x1000000 loses it and becomes plain black,
// 0x000000.
INSTANTIATE_TEST_SUITE_P(
    Values, DynamicColorTest,
    ::testing::Values(DynamicCase{"Plain", 0xFFFFFF, 0x1E1E1E, 0xFFFFFF, 0x1E1E1E},
                      DynamicCase{"HighBitsIgnored", 0xFF123456, 0x7F00FF00, 0x123456, 0x00FF00},
                      DynamicCase{"Black", 0x000000, 0x1000000, 0x000000, 0x000000}),
    [](const ::testing::TestParamInfo<DynamicCase>& info) { return std::string(info.param.name); });

// Red is the highest of the three bytes and blue the lowest, so 0xD98300 splits into 0xD9, 0x83
// and 0x00. Three different values make a swapped order visible.
TEST(DynamicColorTest, ComponentsAreTheBytes) {
  const SRGBColor c(0xD98300);
  EXPECT_EQ(c.red(), 0xD9);
  EXPECT_EQ(c.green(), 0x83);
  EXPECT_EQ(c.blue(), 0x00);
}

}  // namespace
}  // namespace quorvex
