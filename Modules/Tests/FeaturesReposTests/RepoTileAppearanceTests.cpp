/*
 * Checks how a tile's stored strings turn into what is drawn, and back. A stored glyph or tint is
 * used when it reads, otherwise the repository's name supplies a letter or a swatch. Two tables
 * cover the glyph and hex parsing, and the single tests cover initials, the tint fallback, the
 * written tint form and symbols that have no icon.
 */
#include "FeaturesRepos/RepoTileAppearance.h"

#include "DesignSystemTokens/AvatarSwatch.h"
#include "FeaturesRepos/RepoLibraryPainting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvex {
namespace repo_tile_appearance_tests {

struct GlyphCase {
  const char* label;
  // Absent and blank both lead to the name's letter.
  std::optional<std::string> stored;
  std::string name;
  RepoTile::Glyph expected;
};

class ResolvedTileGlyph : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(ResolvedTileGlyph, readsTheStoredGlyphOrFallsBackToTheName) {
  const GlyphCase& c = GetParam();
  EXPECT_EQ(resolvedTileGlyph(c.stored, c.name), c.expected);
}

// The whole string is trimmed before the "sf:" prefix is looked for, and what follows the prefix
// is not trimmed again: "sf: star" gives " star", while "  sf:  " shrinks to a bare "sf:" and
// counts as text. The name's first letter is a full character, upper-cased beyond ASCII too, so
// the eight-byte flag stays in one piece. A name with nothing but white space gives "?".
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvedTileGlyph,
    ::testing::Values(
        GlyphCase{"symbolWithSpacesAround", "  sf:star.fill \n", "repo", RepoTile::Glyph::symbol("star.fill")},
        GlyphCase{"symbolNameKeepsItsLeadingSpace", "sf: star", "repo", RepoTile::Glyph::symbol(" star")},
        GlyphCase{"bareSymbolPrefixIsText", "sf:", "repo", RepoTile::Glyph::text("sf:")},
        GlyphCase{"bareSymbolPrefixWithSpacesIsText", "  sf:  ", "repo", RepoTile::Glyph::text("sf:")},
        GlyphCase{"blankGlyphIsAutomatic", "   ", "quorvex", RepoTile::Glyph::text("Q")},
        GlyphCase{"absentGlyphIsAutomatic", std::nullopt, "quorvex", RepoTile::Glyph::text("Q")},
        GlyphCase{"longTextKeptWhole", "abcd", "repo", RepoTile::Glyph::text("abcd")},
        GlyphCase{"nameWithLeadingSpaces", std::nullopt, "   widget", RepoTile::Glyph::text("W")},
        GlyphCase{"emptyName", std::nullopt, "", RepoTile::Glyph::text("?")},
        GlyphCase{"blankName", std::nullopt, " \n ", RepoTile::Glyph::text("?")},
        GlyphCase{"accentedName", std::nullopt, "\xC3\xA9t\xC3\xA9", RepoTile::Glyph::text("\xC3\x89")},
        GlyphCase{"flagName", std::nullopt, "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7x",
                  RepoTile::Glyph::text("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7")}),
    [](const auto& info) { return std::string(info.param.label); });

// Resolving keeps "abcd" whole; cutting to two letters happens only in repoTileInitials. The colon
// of "sf:" falls to the same cut.
TEST(RepoTileInitials, showsTheFirstTwoLettersOfALongTextGlyphUpperCased) {
  EXPECT_EQ(repoTileInitials(resolvedTileGlyph(std::string("abcd"), "repo").value), "AB");
  EXPECT_EQ(repoTileInitials(resolvedTileGlyph(std::string("sf:"), "repo").value), "SF");
}

struct TintCase {
  const char* label;
  std::string text;
  // Absent means the text is not a colour, which lets callers fall back.
  std::optional<SRGBColor> expected;
};

class HexColor : public ::testing::TestWithParam<TintCase> {};

TEST_P(HexColor, readsSixHexDigits) {
  const TintCase& c = GetParam();
  EXPECT_EQ(hexColor(c.text), c.expected);
}

// One hash is dropped after trimming, then exactly six hex digits must remain. "##2447b5" still
// has a hash left, and "#2447b5ff" leaves eight digits, so neither reads.
INSTANTIATE_TEST_SUITE_P(Cases, HexColor,
                         ::testing::Values(TintCase{"lowerCase", "2447b5", SRGBColor(0x2447B5, 1.0)},
                                           TintCase{"upperCase", "2447B5", SRGBColor(0x2447B5, 1.0)},
                                           TintCase{"hashAndSpaces", "  #2447b5\n", SRGBColor(0x2447B5, 1.0)},
                                           TintCase{"twoHashes", "##2447b5", std::nullopt},
                                           TintCase{"threeDigits", "#abc", std::nullopt},
                                           TintCase{"eightDigits", "#2447b5ff", std::nullopt},
                                           TintCase{"notHex", "zzzzzz", std::nullopt},
                                           TintCase{"empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ResolvedTileTint, fallsBackToTheNamesSwatchWhenTheStoredTintDoesNotRead) {
  const DynamicColor automatic = AvatarSwatch::forIdentity("quorvex").background;
  EXPECT_EQ(resolvedTileTint(std::nullopt, "quorvex"), automatic);
  // Three-digit shorthand does not read, so it acts like no stored tint.
  EXPECT_EQ(resolvedTileTint(std::string("#abc"), "quorvex"), automatic);
  // Case and outer spaces do not affect the automatic swatch, so such a rename keeps the colour.
  EXPECT_EQ(resolvedTileTint(std::nullopt, "  QUORVEX "), resolvedTileTint(std::nullopt, "quorvex"));
  EXPECT_EQ(resolvedTileTint(std::string("ff0000"), "quorvex").light, SRGBColor(0xFF0000, 1.0));
}

TEST(StoredTileTint, writesHashAndUpperCaseDigitsThatReadBack) {
  // The leading zero has to be written, because a five-digit string would not read back.
  EXPECT_EQ(storedTileTint(SRGBColor(0x0a1b2c)), "#0A1B2C");
  EXPECT_EQ(hexColor(storedTileTint(SRGBColor(0x0a1b2c))), SRGBColor(0x0A1B2C, 1.0));
}

TEST(DrawableGlyph, aSymbolWithoutIconFallsBackToTheNamesLetter) {
  // The fallback takes the letter from the name, not from the symbol's own name, which would give
  // "N".
  EXPECT_EQ(drawableGlyph(RepoTile::Glyph::symbol("no.such.symbol"), "quorvex"), RepoTile::Glyph::text("Q"));
  EXPECT_EQ(drawableGlyph(RepoTile::Glyph::symbol("star.fill"), "quorvex"), RepoTile::Glyph::symbol("star.fill"));
  // Text needs no icon and passes through as it is, without upper-casing.
  EXPECT_EQ(drawableGlyph(RepoTile::Glyph::text("ab"), "quorvex"), RepoTile::Glyph::text("ab"));
}

}  // namespace
}  // namespace quorvex
