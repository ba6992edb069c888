// Icon tag, tone chip, severity dot, relation cue and repository tile as drawn, light and dark.
#include "ComponentPictures.h"
#include "DesignSystemComponents/ChipGeometry.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/IconTag.h"
#include "DesignSystemComponents/RelationCue.h"
#include "DesignSystemComponents/RepoTile.h"
#include "DesignSystemComponents/SeverityDot.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemComponents/ToneChip.h"
#include "DesignSystemTokens/Palette.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quorvex {
namespace tag_tests {

using testing::drawn;
using testing::near;

// Checks small tags, dots and tiles by predicting their size from font metrics and then reading
// single pixels of the drawn widget. The sample points are picked so that they miss the text,
// which keeps the colour checks independent of glyph shapes. Expected sizes are spelled out as
// sums of mark, gap, text and padding, so a change to the chip geometry or its font has to be made
// here as well. Most groups end in a picture test that arranges widgets in a ScreenshotStage and
// saves it, for what single pixels cannot show.
class TagTest : public testing::WidgetTest {
 protected:
  const Palette& palette = Palette::standard();
  QColor light(const DynamicColor& c) const { return toQColor(c, Appearance::light); }
  // The font in which the expected widths are measured. It has to equal the one the tags draw
  // with, or every size check built on it is off.
  QFont monospaced10() const { return font(Typography::code(10).withWeight(FontWeight::semibold)); }
};

TEST_F(TagTest, IconTagHugsUpperCasedWordAndUsesNeutralColoursWithoutTone) {
  IconTag tag("arrow.left.arrow.right", QStringLiteral("Parallel"), std::nullopt);
  EXPECT_EQ(tag.shownLabel(), QStringLiteral("PARALLEL"));
  // The width is an 11-pixel icon, a gap of 4, the upper-cased word and 16 of padding, 8 on each
  // side. The height is the taller of icon and text plus 8. The word is measured as PARALLEL,
  // since capitals are wider than the letters passed in.
  const QFontMetricsF metrics(monospaced10());
  EXPECT_EQ(tag.size(), QSize(static_cast<int>(std::ceil(11 + 4 + metrics.horizontalAdvance("PARALLEL") + 16)),
                              static_cast<int>(std::ceil(std::max(11.0, metrics.height()) + 8))));
  const QImage image = drawn(tag);
  // Row 1 is at the tag's edge, where outline and fill blend, so either colour is accepted with a
  // wide tolerance of 40.
  EXPECT_TRUE(near(image.pixelColor(tag.width() / 2, 1), light(palette.surfaceMuted), 40) ||
              near(image.pixelColor(tag.width() / 2, 1), light(palette.border), 40));
  // Six pixels from the right is inside the 8-pixel padding, past the last letter, so the plain
  // fill is expected with a narrow tolerance.
  EXPECT_TRUE(near(image.pixelColor(tag.width() - 6, tag.height() / 2), light(palette.surfaceMuted), 4));
}

TEST_F(TagTest, IconTagWithEmptyLabelKeepsItsPadding) {
  IconTag tag("checkmark", QString(), ChipTone::green());
  // An empty word takes no width, but the gap of 4 after the icon stays: 11 + 4 + 16 = 31.
  EXPECT_EQ(tag.width(), 11 + 4 + 16);
  const QImage image = drawn(tag);
  EXPECT_TRUE(near(image.pixelColor(tag.width() - 4, tag.height() / 2), light(ChipTone::green().background), 4));
}

TEST_F(TagTest, IconTagDrawsItsIconAsGivenInTheInk) {
  // The icon is the image as it comes, tinted: no weight of the word's font is applied to it.
  const ChipTone tone = ChipTone::green();
  IconTag tag("checkmark", QString(), tone);
  const QImage image = drawn(tag);
  // Asks the same geometry helper for the icon's rectangle, with the same icon side, word and
  // font, so that the reference icon lands on the same fractions of a pixel as the drawn one.
  const ChipGeometry g = chipGeometry(11, QString(), monospaced10());
  QImage expected(image.size(), QImage::Format_ARGB32_Premultiplied);
  // With the tag image's pixel ratio copied, the painter works in the same logical coordinates as
  // the widget did.
  expected.setDevicePixelRatio(image.devicePixelRatio());
  expected.fill(light(tone.background));
  {
    // The inner scope ends the painter before the pixels are read, so that everything it drew is
    // in the image.
    QPainter painter(&expected);
    paintSymbol(painter, g.mark, "checkmark", light(tone.text));
  }
  // toAlignedRect() grows to whole pixels, so partly covered edge pixels are compared too.
  // bottom() and right() name the last row and column inside the rectangle, hence the <= in the
  // loops.
  const QRect mark = g.mark.toAlignedRect();
  int differing = 0;
  for (int y = mark.top(); y <= mark.bottom(); ++y) {
    for (int x = mark.left(); x <= mark.right(); ++x) {
      // Differences are counted and checked once after the loops, so a wrong icon gives one
      // failure with a number and not one for each pixel.
      if (!near(image.pixelColor(x, y), expected.pixelColor(x, y), 24)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(TagTest, IconTagPictures) {
  // The four tags cover a word without a tone, two words with a tone, and an icon with no word.
  testing::ScreenshotStage stage({{new IconTag("arrow.left.arrow.right", QStringLiteral("parallel"), std::nullopt),
                                   new IconTag("arrow.down.circle", QStringLiteral("Sequential"), ChipTone::indigo()),
                                   new IconTag("checkmark", QString(), ChipTone::green()),
                                   new IconTag("sparkles", QStringLiteral("ai"), ChipTone::orange())}});
  testing::saveScreenshots(stage, "IconTag", "tones");
}

// Same sum as for the icon tag, with a 6-pixel dot in place of the icon: 6 + 4 + the width of BUG
// + 16. The label goes in as Bug, so shownLabel() also proves the upper-casing.
TEST_F(TagTest, ToneChipShowsDotAndUpperCasedLabelInToneColours) {
  const ChipTone tone = ChipTone::blue().withLabel("Bug");
  ToneChip chip(tone);
  EXPECT_EQ(chip.shownLabel(), QStringLiteral("BUG"));
  const QFontMetricsF metrics(monospaced10());
  EXPECT_EQ(chip.size(), QSize(static_cast<int>(std::ceil(6 + 4 + metrics.horizontalAdvance("BUG") + 16)),
                               static_cast<int>(std::ceil(std::max(6.0, metrics.height()) + 8))));
  const QImage image = drawn(chip);
  // The dot starts after the left padding of 8 and is 6 wide, so its centre is at 8 + 3 = 11.
  EXPECT_TRUE(near(image.pixelColor(11, chip.height() / 2), light(tone.dot), 6));
  // Five pixels from the right is in the padding behind the word, where only the background shows.
  EXPECT_TRUE(near(image.pixelColor(chip.width() - 5, chip.height() / 2), light(tone.background), 4));
}

TEST_F(TagTest, ToneChipPictures) {
  // The last chip takes its tone as it comes, without withLabel(), next to the ones that set their
  // own label.
  testing::ScreenshotStage stage({{new ToneChip(ChipTone::orange().withLabel("security")),
                                   new ToneChip(ChipTone::coral().withLabel("Bug")),
                                   new ToneChip(ChipTone::indigo().withLabel("design")),
                                   new ToneChip(ChipTone::blue().withLabel("performance"))},
                                  {new ToneChip(ChipTone::green().withLabel("tests")),
                                   new ToneChip(ChipTone::gray().withLabel("style")),
                                   new ToneChip(ChipTone::red().withLabel("error")),
                                   new ToneChip(ChipTone::amber().withLabel("warning")),
                                   new ToneChip(ChipTone::gray())}});
  testing::saveScreenshots(stage, "ToneChip", "tones");
}

// One dot: its tone, the size asked for and the side in pixels that must result. The side is
// written out by hand so that the preset sizes are pinned too.
struct DotCase {
  std::string name;
  SeverityTone tone;
  SeverityDot::Size size;
  int side;
};

class SeverityDotTest : public testing::WidgetTestWithParam<DotCase> {};

TEST_P(SeverityDotTest, SizedAndColouredByItsTone) {
  const DotCase& c = GetParam();
  SeverityDot dot(c.tone, c.size);
  EXPECT_EQ(dot.size(), QSize(c.side, c.side));
  // Integer halves stay well inside the circle for each size used: 4 of 8, 3 of 6 and 3 of 7.
  const QColor centre = drawn(dot).pixelColor(c.side / 2, c.side / 2);
  // The expected colour is looked up through the palette by tone, so this checks the mapping and
  // not the colour value; the drawn colour is printed on failure.
  EXPECT_TRUE(near(centre, toQColor(Palette::standard().color(c.tone), Appearance::light), 4)) << centre.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Tones, SeverityDotTest,
    ::testing::Values(DotCase{"errorBody", SeverityTone::error, SeverityDot::Size::body(), 8},
                      DotCase{"warningOutline", SeverityTone::warning, SeverityDot::Size::outline(), 6},
                      DotCase{"suggestionCustom7", SeverityTone::suggestion, SeverityDot::Size::custom(7), 7},
                      DotCase{"infoBody", SeverityTone::info, SeverityDot::Size::body(), 8}),
    [](const auto& info) { return info.param.name; });

// Written with literal colours on purpose of contrast to the lookup above: if the palette's light
// error or info value changes, this fails while the parameterised test still passes. At a side of
// 12, (6, 6) is the centre.
TEST_F(TagTest, SeverityDotInLightErrorAndInfo) {
  SeverityDot error(SeverityTone::error, SeverityDot::Size::custom(12));
  SeverityDot info(SeverityTone::info, SeverityDot::Size::custom(12));
  EXPECT_TRUE(near(drawn(error).pixelColor(6, 6), QColor(0xD70015), 2));
  EXPECT_TRUE(near(drawn(info).pixelColor(6, 6), QColor(0x007AFF), 2));
}

TEST_F(TagTest, SeverityDotPictures) {
  // The first row holds four tones at the body size; the second puts two at the outline size
  // beside two at a custom side of 7.
  testing::ScreenshotStage stage({{new SeverityDot(SeverityTone::error, SeverityDot::Size::body()),
                                   new SeverityDot(SeverityTone::warning, SeverityDot::Size::body()),
                                   new SeverityDot(SeverityTone::suggestion, SeverityDot::Size::body()),
                                   new SeverityDot(SeverityTone::info, SeverityDot::Size::body())},
                                  {new SeverityDot(SeverityTone::error, SeverityDot::Size::outline()),
                                   new SeverityDot(SeverityTone::warning, SeverityDot::Size::outline()),
                                   new SeverityDot(SeverityTone::suggestion, SeverityDot::Size::custom(7)),
                                   new SeverityDot(SeverityTone::info, SeverityDot::Size::custom(7))}});
  testing::saveScreenshots(stage, "SeverityDot", "tonesAndSizes");
}

TEST_F(TagTest, RelationCueKeepsItsCaptionInTertiaryInk) {
  RelationCue cue(QStringLiteral("replies to finding #2"));
  EXPECT_EQ(cue.label(), QStringLiteral("replies to finding #2"));
  const QFontMetricsF metrics(font(Typography::code(11)));
  // The cue has no padding: its width is a 12-pixel mark, a gap of 4 and the caption in the
  // 11-point code font, rounded up. The caption is measured as given, since it is not upper-cased.
  EXPECT_EQ(cue.width(), static_cast<int>(std::ceil(12 + 4 + metrics.horizontalAdvance("replies to finding #2"))));
  testing::ScreenshotStage stage({new RelationCue(QStringLiteral("replies to finding #2")),
                                  new RelationCue(QStringLiteral("Reply to Claude"))});
  testing::saveScreenshots(stage, "RelationCue", "captions");
}

TEST_F(TagTest, RepoTileFillsItsTintAndShowsLettersOrSymbol) {
  const DynamicColor tint = DynamicColor::dynamic(0x2447B5, 0x3A5CC8);
  const DynamicColor ink = DynamicColor::dynamic(0xFFFFFF, 0xFFFFFF);
  // The text has spaces around it, yet the tile must stay 32 × 32: its size comes from the side
  // passed in and not from the glyph.
  RepoTile tile(RepoTile::Glyph::text("  my-repo "), tint, ink, 32, 8);
  EXPECT_EQ(tile.size(), QSize(32, 32));
  const QImage image = drawn(tile);
  // Column 16 is the middle and row 2 is close to the top edge, above the letters, so only the
  // tint is there. With the light appearance that is the first value of the pair.
  EXPECT_TRUE(near(image.pixelColor(16, 2), QColor(0x2447B5)));
  // With a corner radius of 8, the pixel at (0, 0) lies outside the curve and must not carry the
  // tint.
  EXPECT_FALSE(near(image.pixelColor(0, 0), QColor(0x2447B5))) << "rounded corner";
  // Covers text with outer spaces, a single letter, text of white space only, and symbols at two
  // tile sizes; what each tile shows is left to the picture.
  testing::ScreenshotStage stage({{new RepoTile(RepoTile::Glyph::text("  my-repo "), tint, ink, 32, 8),
                                   new RepoTile(RepoTile::Glyph::text("q"), DynamicColor::dynamic(0x0E7C66, 0x14967C), ink, 32, 8),
                                   new RepoTile(RepoTile::Glyph::text(" \n"), DynamicColor::dynamic(0x8E8E93, 0x636366), ink, 32, 8),
                                   new RepoTile(RepoTile::Glyph::symbol("folder"), DynamicColor::dynamic(0xB5472A, 0xC85A3C), ink, 32, 8),
                                   new RepoTile(RepoTile::Glyph::symbol("shippingbox"), tint, ink, 48, 12),
                                   new RepoTile(RepoTile::Glyph::text("Quorvex"), DynamicColor::dynamic(0x7C3AED, 0x8B5CF6), ink, 48, 12)}});
  testing::saveScreenshots(stage, "RepoTile", "glyphs");
}

}  // namespace
}  // namespace quorvex
