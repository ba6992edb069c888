/*
 * Runs each row of a table through one opened draft: build it from a stored repo, apply the row's
 * edit, then compare the glyph, tint and preview it holds with what saved() would write. The two
 * sides differ on purpose, since the draft keeps working forms such as a bare hex tint, while
 * saving yields the stored forms such as "#" plus hex. Two separate tests cover the tint preview,
 * which follows the name being edited, and the hex normalisation.
 */
#include "FeaturesRepos/RepoSettingsDraft.h"

#include "DesignSystemTokens/AvatarSwatch.h"
#include "LibraryFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvex {
namespace repo_settings_draft_tests {

using testing::at;

// Takes the glyph before the tint, while the Repo constructor takes the tint first. Both are
// optional strings, so a swap would compile unnoticed.
Repo repo(std::string name, std::optional<std::string> glyph, std::optional<std::string> tint) {
  return Repo(RepoID::random(), std::move(name), {7, 8}, "develop", at(), std::move(tint), std::move(glyph));
}

// One opened sheet: what it loads, what the user does, and what saving writes.
struct DraftCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters that GoogleTest accepts there.
  const char* label;
  std::string name;
  std::optional<std::string> storedGlyph;
  std::optional<std::string> storedTint;
  // Left empty when the row only loads and saves.
  std::function<void(RepoSettingsDraft&)> edit;
  GlyphChoice expectedGlyph;
  // Upper-case digits without "#", whereas savedTint carries the "#".
  std::optional<std::string> expectedTintHex;
  RepoTile::Glyph expectedPreview;
  std::optional<std::string> savedName;  // absent: cannot save
  std::optional<std::string> savedGlyph;
  std::optional<std::string> savedTint;
};

class RepoSettingsDraftCase : public ::testing::TestWithParam<DraftCase> {};

TEST_P(RepoSettingsDraftCase, loadsEditsAndWritesTheStoredForms) {
  const DraftCase& c = GetParam();
  const Repo initial = repo(c.name, c.storedGlyph, c.storedTint);
  RepoSettingsDraft draft(initial);
  // Calling an empty std::function throws, hence the check.
  if (c.edit) c.edit(draft);
  EXPECT_EQ(draft.glyph(), c.expectedGlyph);
  EXPECT_EQ(draft.tintHex(), c.expectedTintHex);
  EXPECT_EQ(draft.previewGlyph(), c.expectedPreview);
  const auto saved = draft.saved();
  // Must stop the test on a mismatch, because both optionals are dereferenced further down.
  ASSERT_EQ(saved.has_value(), c.savedName.has_value());
  EXPECT_EQ(draft.canSave(), c.savedName.has_value());
  // A row that cannot save ends here, so its savedGlyph and savedTint are not compared.
  if (!saved) return;
  EXPECT_EQ(saved->name, *c.savedName);
  EXPECT_EQ(saved->tileGlyph, c.savedGlyph);
  EXPECT_EQ(saved->tileTint, c.savedTint);
  // The fields the sheet does not edit have to come through unchanged.
  EXPECT_EQ(saved->id, initial.id);
  EXPECT_EQ(saved->bookmark, initial.bookmark);
  EXPECT_EQ(saved->defaultBranch, initial.defaultBranch);
  EXPECT_EQ(saved->addedAt, initial.addedAt);
}

// Initialised before main runs, so all() is called during static initialisation and must have a
// swatch at index 3 with a hex value.
const std::string swatchHex = *AvatarSwatch::all()[3].backgroundHex;
std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, so a plain char above 0x7F needs
  // the cast first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Values are positional, in field order. Typing "abc" keeps "ab", and the flag, two code points of
// four bytes each, counts as one character, so "z" still fits and "q" is dropped. Two spaces stay
// in the draft and preview but save as no glyph. A tint that is no colour survives: "  #zq " is
// held as "ZQ" and written as "#ZQ". A blank edited name previews the stored name's letter, "S",
// and cannot be saved.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepoSettingsDraftCase,
    ::testing::Values(
        DraftCase{"automaticEverything", "quorvex", std::nullopt, std::nullopt, {}, GlyphChoice::automatic(),
                  std::nullopt, RepoTile::Glyph::text("Q"), "quorvex", std::nullopt, std::nullopt},
        DraftCase{"symbolWithSpaces", "app", "  sf:star.fill ", std::nullopt, {}, GlyphChoice::symbol("star.fill"),
                  std::nullopt, RepoTile::Glyph::symbol("star.fill"), "app", "sf:star.fill", std::nullopt},
        DraftCase{"barePrefix", "app", "sf:", std::nullopt, {}, GlyphChoice::text("sf:"), std::nullopt,
                  RepoTile::Glyph::text("sf:"), "app", "sf:", std::nullopt},
        DraftCase{"threeLettersTyped", "app", std::nullopt, std::nullopt,
                  [](RepoSettingsDraft& d) { d.editGlyphText("abc"); }, GlyphChoice::text("ab"), std::nullopt,
                  RepoTile::Glyph::text("ab"), "app", "ab", std::nullopt},
        DraftCase{"fieldCleared", "app", "xy", std::nullopt, [](RepoSettingsDraft& d) { d.editGlyphText(""); },
                  GlyphChoice::automatic(), std::nullopt, RepoTile::Glyph::text("A"), "app", std::nullopt, std::nullopt},
        DraftCase{"twoSpaces", "app", std::nullopt, std::nullopt, [](RepoSettingsDraft& d) { d.editGlyphText("  "); },
                  GlyphChoice::text("  "), std::nullopt, RepoTile::Glyph::text("  "), "app", std::nullopt,
                  std::nullopt},
        DraftCase{"emojiCountsAsOne", "app", std::nullopt, std::nullopt,
                  [](RepoSettingsDraft& d) { d.editGlyphText(QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7zq")); },
                  GlyphChoice::text("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7z"), std::nullopt,
                  RepoTile::Glyph::text("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7z"), "app",
                  "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7z", std::nullopt},
        DraftCase{"swatchInLowerCase", "app", std::nullopt, "#" + lower(swatchHex), {}, GlyphChoice::automatic(),
                  swatchHex, RepoTile::Glyph::text("A"), "app", std::nullopt, "#" + swatchHex},
        DraftCase{"unreadableTint", "app", std::nullopt, "  #zq ", {}, GlyphChoice::automatic(), "ZQ",
                  RepoTile::Glyph::text("A"), "app", std::nullopt, "#ZQ"},
        DraftCase{"autoTintChosen", "app", std::nullopt, "#112233",
                  [](RepoSettingsDraft& d) { d.setTintHex(std::nullopt); }, GlyphChoice::automatic(), std::nullopt,
                  RepoTile::Glyph::text("A"), "app", std::nullopt, std::nullopt},
        DraftCase{"blankNameCannotSave", "stored", std::nullopt, std::nullopt,
                  [](RepoSettingsDraft& d) { d.setDraftName("   "); }, GlyphChoice::automatic(), std::nullopt,
                  RepoTile::Glyph::text("S"), std::nullopt, std::nullopt, std::nullopt},
        DraftCase{"nameTrimmed", "old", std::nullopt, std::nullopt,
                  [](RepoSettingsDraft& d) { d.setDraftName("  new name \n"); }, GlyphChoice::automatic(),
                  std::nullopt, RepoTile::Glyph::text("N"), "new name", std::nullopt, std::nullopt},
        DraftCase{"emptyNameEverywhere", "", std::nullopt, std::nullopt, {}, GlyphChoice::automatic(), std::nullopt,
                  RepoTile::Glyph::text("?"), std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// The stored "#zz" is not a colour, so the preview falls back to the swatch for the current draft
// name and changes with it until a readable tint is set.
TEST(RepoSettingsDraft, previewsTheAutomaticTintOfTheNameBeingEdited) {
  RepoSettingsDraft draft(repo("alpha", std::nullopt, "#zz"));
  EXPECT_EQ(draft.previewTint(), AvatarSwatch::forIdentity("alpha").background);
  draft.setDraftName("beta");
  EXPECT_EQ(draft.previewTint(), AvatarSwatch::forIdentity("beta").background);
  draft.setTintHex("FF0000");
  EXPECT_EQ(draft.previewTint().light, SRGBColor(0xFF0000, 1.0));
}

TEST(NormalizedTintHex, trimsDropsOneHashAndUpperCases) {
  EXPECT_EQ(normalizedTintHex(" #ab12cd\n"), "AB12CD");
  // Only the first hash goes, so "##ab" keeps one and becomes "#AB".
  EXPECT_EQ(normalizedTintHex("##ab"), "#AB");
}

}  // namespace
}  // namespace quorvex
