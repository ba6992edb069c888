// The components' pure display rules: initials, tag colours and the sizes that follow from a diameter.
#include "DesignSystemComponents/AuthorAvatar.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/IconTag.h"
#include "DesignSystemComponents/RepoTile.h"
#include "DesignSystemComponents/SeverityDot.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace display_rules_tests {

// Checks pure functions and value types from tables, without building a widget. Author and
// repository initials share the `InitialsCase` table type but follow different rules, so similar
// input can give different letters in the two suites. The diameter table gathers named sizes and
// derived lengths into a single comparison. A case's name becomes the suffix of its test, so it
// must be unique within its table and made of letters and digits.
struct InitialsCase {
  std::string name;
  QString input;
  QString expected;
};

class AuthorInitialsTest : public ::testing::TestWithParam<InitialsCase> {};

TEST_P(AuthorInitialsTest, FirstCharactersOfTheFirstTwoParts) {
  EXPECT_EQ(authorInitials(GetParam().input).toStdString(), GetParam().expected.toStdString());
}

// Blanks and full stops both separate parts, and empty parts are dropped: "a..b" still has just
// two, giving "AB". A letter is taken together with its combining mark, and upper-casing can
// lengthen the result, as "ß" becomes "SS" and the initials "SSB". When no part is left, the
// answer is "?".
INSTANTIATE_TEST_SUITE_P(
    Names, AuthorInitialsTest,
    ::testing::Values(InitialsCase{"twoWords", "alpha beta", "AB"},
                      InitialsCase{"fullStop", "alpha.beta", "AB"},
                      InitialsCase{"onlyTwoPartsCount", "alpha beta gamma", "AB"},
                      InitialsCase{"paddedSingleWord", "  delta  ", "D"},
                      InitialsCase{"runOfSeparators", "a..b", "AB"},
                      InitialsCase{"tabsAndNewlines", "\talpha\n beta\n", "AB"},
                      InitialsCase{"ideographicSpace", QString::fromUtf8("alpha\u3000beta"), "AB"},
                      InitialsCase{"leadingFullStop", ".alpha", "A"},
                      InitialsCase{"empty", "", "?"},
                      InitialsCase{"blanksOnly", "   ", "?"},
                      InitialsCase{"fullStopsOnly", "...", "?"},
                      InitialsCase{"sharpSUpperCasesToTwoLetters", QString::fromUtf8("\u00dfa beta"), "SSB"},
                      InitialsCase{"combiningMarkStaysWithItsLetter", QString::fromUtf8("e\u0301lan noir"),
                                   QString::fromUtf8("E\u0301N")},
                      InitialsCase{"alreadyUpper", "Ada Lovelace", "AL"}),
    [](const auto& info) { return info.param.name; });

class RepoTileInitialsTest : public ::testing::TestWithParam<InitialsCase> {};

TEST_P(RepoTileInitialsTest, FirstTwoCharactersOfTheTrimmedName) {
  EXPECT_EQ(repoTileInitials(GetParam().input).toStdString(), GetParam().expected.toStdString());
}

// Here the name is trimmed and its first two characters are taken, whatever they are: "a b" gives
// "A " with the blank kept, where the author rule would give "AB". An emoji and its skin-tone
// modifier count as one character, so the second is the "r" after them. Trimming comes first, so a
// name of blanks alone ends as "?".
INSTANTIATE_TEST_SUITE_P(
    Names, RepoTileInitialsTest,
    ::testing::Values(InitialsCase{"paddedName", "  my-repo  ", "MY"},
                      InitialsCase{"oneCharacter", "x", "X"},
                      InitialsCase{"spacesAndNewlines", " \n \n", "?"},
                      InitialsCase{"empty", "", "?"},
                      InitialsCase{"wordsAreNotConsidered", "a b", "A "},
                      InitialsCase{"emojiWithModifierIsOneCharacter", QString::fromUtf8("\U0001F44D\U0001F3FDrepo"),
                                   QString::fromUtf8("\U0001F44D\U0001F3FDR")},
                      InitialsCase{"sharpS", QString::fromUtf8("\u00dfx"), "SSX"}),
    [](const auto& info) { return info.param.name; });

TEST(RepoTileGlyphTest, EqualOnlyForTheSameKindAndString) {
  EXPECT_EQ(RepoTile::Glyph::text("alpha"), RepoTile::Glyph::text("alpha"));
  EXPECT_NE(RepoTile::Glyph::text("alpha"), RepoTile::Glyph::text("alpine"));  // both show "AL"
  // The kind is compared as well as the string, so a symbol and a text of the same spelling stay
  // distinct.
  EXPECT_NE(RepoTile::Glyph::symbol("folder"), RepoTile::Glyph::text("folder"));
}

TEST(IconTagColorsTest, ToneColoursOrTheNeutralPaletteTrio) {
  const Palette& palette = Palette::standard();
  // The label plays no part in the result; a tag takes three colours from its tone. Without a tone
  // it takes them from the palette instead.
  const ChipTone tone = ChipTone::indigo().withLabel("ignored");
  EXPECT_EQ(iconTagColors(tone, palette), (IconTagColors{tone.text, tone.background, tone.border}));
  EXPECT_EQ(iconTagColors(std::nullopt, palette),
            (IconTagColors{palette.textSecondary, palette.surfaceMuted, palette.border}));
}

struct DiameterCase {
  std::string name;
  // The measured value, already computed when the case is made; the test body only compares it
  // with `expected`.
  double diameter;
  double expected;
};

class DiameterTest : public ::testing::TestWithParam<DiameterCase> {};

// The small tolerance is needed because results such as 13.2 or 5.28 have no exact double.
TEST_P(DiameterTest, Matches) { EXPECT_NEAR(GetParam().diameter, GetParam().expected, 1e-9); }

// The derived lengths are shares of the size passed in: a glyph of 13.2 at 24 and 22 at 40 are
// both 0.55, the dot 5.28 / 24 = 0.22, repository letters 12.8 / 32 = 0.4 and symbols 11.52 / 32 =
// 0.36.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DiameterTest,
    ::testing::Values(DiameterCase{"brandS", BrandAvatar::Size::s().diameter(), 18},
                      DiameterCase{"brandM", BrandAvatar::Size::m().diameter(), 24},
                      DiameterCase{"brandL", BrandAvatar::Size::l().diameter(), 28},
                      DiameterCase{"brandXl", BrandAvatar::Size::xl().diameter(), 32},
                      DiameterCase{"brandCustom", BrandAvatar::Size::custom(40).diameter(), 40},
                      DiameterCase{"brandGlyphAtM", BrandAvatar::glyphSide(24), 13.2},
                      DiameterCase{"brandDotAtM", BrandAvatar::dotDiameter(24), 5.28},
                      DiameterCase{"brandGlyphAt40", BrandAvatar::glyphSide(40), 22},
                      DiameterCase{"severityBody", SeverityDot::Size::body().diameter(), 8},
                      DiameterCase{"severityOutline", SeverityDot::Size::outline().diameter(), 6},
                      DiameterCase{"severityCustom", SeverityDot::Size::custom(7).diameter(), 7},
                      DiameterCase{"repoLetters32", RepoTile::letterSize(32), 12.8},
                      DiameterCase{"repoSymbol32", RepoTile::symbolSize(32), 11.52}),
    [](const auto& info) { return info.param.name; });

// A custom size stays custom even when its diameter equals a named one: 18 is also the diameter of
// `s()`, and 8 that of `body()`. Code that looks at the kind must therefore not expect a number to
// be turned into its named case.
TEST(BrandAvatarSizeTest, CasesAreKept) {
  EXPECT_EQ(BrandAvatar::Size::xl().kind(), BrandAvatar::Size::Case::xl);
  EXPECT_EQ(BrandAvatar::Size::custom(18).kind(), BrandAvatar::Size::Case::custom);
  EXPECT_EQ(SeverityDot::Size::custom(8).kind(), SeverityDot::Size::Case::custom);
}

}  // namespace
}  // namespace quorvex
