// The measurement cache: quantised keys, the line-row arithmetic around the text system's answer,
// comment rows through their callback, monotone comment heights, estimates, invalidation and the
// least-recently-used bound.
#include "PlatformDiffText/MeasurementCache.h"

#include "DiffTextFixtures.h"

#include "PlatformFoundation/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvex {
namespace measurement_cache_tests {

using fixtures::commentItem;
using fixtures::lineItem;
using fixtures::note;
using PlatformDiffText::Item;

// One line is 12 + 3.5 + 0.5 = 16 pt; estimates are 16 + 4.
constexpr LineMetrics kFont{12, -3.5, 0.5};

/// A cache whose text system wraps 8 pt characters at the text width, counting its calls.
struct Fixture {
  int textCalls = 0;
  int commentCalls = 0;
  std::vector<double> textWidths;
  // The callbacks handed to this cache capture `this`, so a Fixture has to stay where it was
  // built: in a copied or moved one the cache would still count into the old object.
  MeasurementCache cache;

  explicit Fixture(std::size_t capacity = MeasurementCache::defaultCapacity)
      : cache(kFont, 4, 80,
              [this](const PlatformDiffText::CommentRow& row, double width) {
                ++commentCalls;
                // 55 pt plus 30 for each user comment, so a row with one note is 85. `width * 0`
                // uses the parameter without letting it affect the height.
                return 55.0 + static_cast<double>(row.payload.userComments.size()) * 30 + width * 0;
              },
              [this](const AlignmentRow::Side& side, double textWidth) {
                ++textCalls;
                textWidths.push_back(textWidth);
                const double characters = static_cast<double>(text::graphemeCount(side.body.text()));
                // Taking off 0.3 pt makes the answer fractional, so the expected heights hold only
                // if the cache rounds up before it adds the padding: 12 characters at width 54
                // need 2 lines, 31.7 pt, which becomes 32 + 4 = 36.
                return std::ceil(characters * 8 / textWidth) * kFont.lineHeight() - 0.3;
              },
              capacity) {}
};

struct WidthCase {
  const char* name;
  double columnWidth;
  // The column width rounded down to a multiple of 4 and held at 0 or above: 57.5 gives 56, -8
  // gives 0.
  double keyWidth;
  // In this table the text width is the key width less a 54 pt gutter: 56 leaves 2, 200 leaves
  // 146.
  std::optional<double> textWidth;  // what the text system is asked with; none when it is not asked
  double height;
};

class MeasurementCacheWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(MeasurementCacheWidthTest, LineRowHeight) {
  const auto& c = GetParam();
  Fixture f;
  const Item row = lineItem("  0123456789");  // 12 characters, 96 pt of text
  EXPECT_EQ(MeasurementCache::quantizedWidth(c.columnWidth), c.keyWidth);
  EXPECT_EQ(f.cache.height(row, c.columnWidth), c.height);
  if (c.textWidth) {
    // Comparing the whole vector checks the width asked for and also that there was exactly one
    // call.
    EXPECT_EQ(f.textWidths, std::vector<double>{*c.textWidth});
  } else {
    // At these key widths nothing is left beside the gutter, so the row gets one line plus
    // padding, 16 + 4 = 20, without a call.
    EXPECT_EQ(f.textCalls, 0);
  }
  // Looks up by the key width, not the column width: a quantised width quantises to itself, so
  // both reach the entry just stored.
  EXPECT_EQ(f.cache.cachedHeight(row, c.keyWidth), c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, MeasurementCacheWidthTest,
    ::testing::Values(WidthCase{"Zero", 0, 0, std::nullopt, 20}, WidthCase{"Negative", -8, 0, std::nullopt, 20},
                      WidthCase{"UnderOneStep", 3.9, 0, std::nullopt, 20},
                      WidthCase{"KeyWidthBelowTheGutter", 55, 52, std::nullopt, 20},
                      // Text width 2: 48 lines of 16 pt, less 0.3, rounded up, plus padding.
                      WidthCase{"TextWidthTwo", 57.5, 56, 2, 772},
                      // Wide enough for one line: the one-line minimum holds (15.7 -> 16).
                      WidthCase{"OneLine", 200, 200, 146, 20},
                      WidthCase{"TwoLines", 110, 108, 54, 36}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

// 100 and 103 both round down to 100, while 104 begins the next step and needs its own
// measurement.
TEST(MeasurementCacheTest, WidthsInOneStepShareAnEntry) {
  Fixture f;
  const Item row = lineItem("  text");
  (void)f.cache.height(row, 100);
  (void)f.cache.height(row, 103);
  EXPECT_EQ(f.textCalls, 1);
  (void)f.cache.height(row, 104);
  EXPECT_EQ(f.textCalls, 2);
  EXPECT_EQ(f.cache.entryCount(), 2u);
}

TEST(MeasurementCacheTest, KeysHoldPlainTextOnly) {
  Fixture f;
  Item plain = lineItem("  int x;");
  Item coloured = plain;
  std::get<AlignmentRow>(coloured).right->body.setHighlightForegroundColor(2, 3, HighlightColor{1, 0, 0, 1});
  std::get<AlignmentRow>(coloured).id = AlignmentRowID{4, 9};
  (void)f.cache.height(plain, 300);
  // The coloured row was never measured itself. It hits the entry of the plain one because neither
  // its highlight nor its row id is part of the key.
  EXPECT_EQ(f.cache.cachedHeight(coloured, 300), f.cache.cachedHeight(plain, 300));
  EXPECT_EQ(f.textCalls, 1);
  // The same text in the other column is another identity.
  AlignmentRow moved;
  moved.left = std::get<AlignmentRow>(plain).right;
  EXPECT_FALSE(f.cache.cachedHeight(moved, 300));
}

TEST(MeasurementCacheTest, TallerSideSetsTheRowAndAbsentSidesAreSkipped) {
  Fixture f;
  Item both = lineItem("  short", AlignmentRow::Side::Kind::context, true);
  std::get<AlignmentRow>(both).left->body = AttributedText("- a much longer line of text");  // 28 characters
  // 224 / 102 is about 2.2, so the left side takes 3 lines and its 48 pt outweigh the 16 pt of the
  // right side. The padding is added once for the row, not once per side.
  EXPECT_EQ(f.cache.measureAlignmentRow(std::get<AlignmentRow>(both), 156), 3 * 16 + 4);  // 224 pt at 102
  AlignmentRow rightOnly;
  rightOnly.right = std::get<AlignmentRow>(both).right;
  EXPECT_EQ(f.cache.measureAlignmentRow(rightOnly, 156), 20);
  // With no side present only the padding is left: the one-line minimum applies to a side, not to
  // the row.
  EXPECT_EQ(f.cache.measureAlignmentRow(AlignmentRow{}, 156), 4);
}

TEST(MeasurementCacheTest, CommentRowsGoThroughTheirCallbackAndTheirWholeValue) {
  Fixture f;
  const Item one = commentItem(3, DiffSide::new_, {}, {note(3, DiffSide::new_)});
  Item edited = one;
  std::get<PlatformDiffText::CommentRow>(edited).payload.userComments[0].body = "edited";
  EXPECT_EQ(f.cache.height(one, 300), 85);
  EXPECT_EQ(f.cache.height(one, 301), 85);
  EXPECT_EQ(f.commentCalls, 1);
  (void)f.cache.height(edited, 300);
  // The edited row still has one user comment, so its height would be 85 again. Only the call
  // count shows that the new body made a different key.
  EXPECT_EQ(f.commentCalls, 2);
}

// Heights reported from outside are stored without running the comment callback. They are raised
// to at least 0, rounded up (120.2 becomes 121) and kept only when larger than the stored one, so
// the later 90 has no effect.
TEST(MeasurementCacheTest, RecordedCommentHeightsNeverShrink) {
  Fixture f;
  const Item row = commentItem(3, DiffSide::new_);
  f.cache.recordCommentHeight(row, -5, 300);
  EXPECT_EQ(f.cache.cachedHeight(row, 300), 0);
  f.cache.recordCommentHeight(row, 100, 300);
  f.cache.recordCommentHeight(row, 120.2, 300);
  EXPECT_EQ(f.cache.cachedHeight(row, 300), 121);
  f.cache.recordCommentHeight(row, 90, 300);
  EXPECT_EQ(f.cache.cachedHeight(row, 301), 121);
  EXPECT_EQ(f.commentCalls, 0);
}

TEST(MeasurementCacheTest, EstimatesIgnoreTheStore) {
  Fixture f;
  const Item comment = commentItem(3, DiffSide::new_);
  (void)f.cache.height(comment, 300);
  // The row has just been measured at 55, yet its estimate stays at the configured 80.
  EXPECT_EQ(f.cache.estimatedHeight(comment), 80);
  EXPECT_EQ(f.cache.estimatedHeight(lineItem("  x")), 20);
  f.cache.setVerticalPadding(6);
  EXPECT_EQ(f.cache.estimatedHeight(lineItem("  x")), 22);
  // The one entry is the measured comment row: estimating stores nothing, and changing the padding
  // leaves the store in place.
  EXPECT_EQ(f.cache.entryCount(), 1u);
}

TEST(MeasurementCacheTest, RemeasureOverwrites) {
  Fixture f;
  const Item row = lineItem("  text");
  (void)f.cache.height(row, 300);
  f.cache.setFont(LineMetrics{20, -4, 0});
  EXPECT_EQ(f.cache.remeasure(row, 300), 28);
  EXPECT_EQ(f.cache.cachedHeight(row, 300), 28);
  EXPECT_EQ(f.cache.entryCount(), 1u);
}

TEST(MeasurementCacheTest, InvalidateEmptiesAndMeasuresAgain) {
  Fixture f;
  const Item row = lineItem("  text");
  EXPECT_FALSE(f.cache.cachedHeight(row, 300));
  (void)f.cache.height(row, 300);
  f.cache.invalidate();
  EXPECT_EQ(f.cache.entryCount(), 0u);
  EXPECT_FALSE(f.cache.cachedHeight(row, 300));
  (void)f.cache.height(row, 300);
  // Two calls for two `height` requests: `cachedHeight` reports a miss without measuring.
  EXPECT_EQ(f.textCalls, 2);
}

// A hit through `cachedHeight` counts as a use. Without the lookup of a before d is added, a would
// be the oldest entry and would go instead of b.
TEST(MeasurementCacheTest, BoundedByCapacityEvictingTheLeastRecentlyUsed) {
  Fixture f(3);
  const Item a = lineItem("  a");
  const Item b = lineItem("  b");
  const Item c = lineItem("  c");
  const Item d = lineItem("  d");
  (void)f.cache.height(a, 300);
  (void)f.cache.height(b, 300);
  (void)f.cache.height(c, 300);
  (void)f.cache.cachedHeight(a, 300);  // a is now the most recently used
  (void)f.cache.height(d, 300);        // evicts b
  EXPECT_EQ(f.cache.entryCount(), 3u);
  EXPECT_TRUE(f.cache.cachedHeight(a, 300));
  EXPECT_FALSE(f.cache.cachedHeight(b, 300));
  EXPECT_TRUE(f.cache.cachedHeight(c, 300));
  EXPECT_TRUE(f.cache.cachedHeight(d, 300));
  // Widths are entries too: a resize through many widths stays within the bound.
  for (double width = 100; width < 2000; width += 4) (void)f.cache.height(a, width);
  EXPECT_EQ(f.cache.entryCount(), 3u);
}

TEST(MeasurementCacheTest, KeysHashAlikeFromItemsAndFromIdentities) {
  const Item row = lineItem("  text");
  const CacheKey key{MeasurementCache::identity(row), 300};
  EXPECT_EQ(key, (CacheKey{MeasurementCache::identity(lineItem("  text")), 300}));
  // -0.0 == 0.0 holds for doubles, so keys that differ only in the sign of zero compare equal and
  // must hash alike, or a hash lookup could miss an equal key.
  EXPECT_EQ(hashValue(CacheKey{key.itemIdentity, -0.0}), hashValue(CacheKey{key.itemIdentity, 0.0}));
}

}  // namespace
}  // namespace quorvex
