// The row layout's arithmetic: estimated then measured offsets, the visible range with overscan (and
// none without a viewport), the width check, frames, scroll readiness and requests, growing comment
// rows, which hosted comment widgets a pass keeps, reloads, click routing, drag hit tests and
// autoscroll.
#include "PlatformDiffText/RowLayoutModel.h"

#include "DiffTextFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace row_layout_model_tests {

using fixtures::commentItem;
using fixtures::finding;
using fixtures::lineItem;
using fixtures::note;
using Kind = AlignmentRow::Side::Kind;
using PlatformDiffText::Item;

// Estimates: line rows 20 (16 + 4), comment rows 80. Measured: line rows 30, comment rows 120.
constexpr LineMetrics kFont{12, -3.5, 0.5};

// Sets only the item list and leaves the other members of the rendered result at their defaults.
DiffRenderedItems itemsOf(std::vector<Item> items) {
  DiffRenderedItems rendered;
  rendered.items = std::move(items);
  return rendered;
}

// The number in each text keeps the rows distinct. Equal texts would share one cache entry, and
// the measurement counts below would no longer follow the number of rows. With `split` both sides
// of a row are filled.
std::vector<Item> lines(int count, bool split = false) {
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) items.push_back(lineItem("  line " + std::to_string(i), Kind::context, split));
  return items;
}

struct Fixture {
  // Counts sides, not rows: a row with both sides present adds two when it is measured.
  int measuredLines = 0;
  int measuredComments = 0;
  // Its callbacks write to the counters through `this`, so the fixture must not be copied or moved
  // once built.
  RowLayoutModel model;

  explicit Fixture(std::vector<Item> items, DiffRenderMode mode = DiffRenderMode::unified)
      : model(itemsOf(std::move(items)), mode, kFont,
              [this](const PlatformDiffText::CommentRow&, double) {
                ++measuredComments;
                return 120.0;
              },
              [this](const AlignmentRow::Side&, double) {
                ++measuredLines;
                // 26 pt of text plus 4 pt of padding give the 30 pt of a measured line row, 10
                // more than its estimate, which makes measured rows visible in the offsets.
                return 26.0;
              }) {}

  /// A 400 pt wide view showing `height` pt from `top`, laid out once.
  LayoutPass show(double top, double height, double width = 400) {
    (void)model.setBoundsWidth(width);
    // The width goes in before the layout, because rows are measured at the current column width.
    // The pass returned is the one that measured whatever newly entered the range.
    model.setViewport(Viewport{top, height});
    return model.layoutVisibleRows();
  }
};

// Knowing the width alone is not enough to measure anything. Offsets and the total height still
// answer, from 20 pt estimates, while a scroll request is refused.
TEST(RowLayoutModelTest, WithoutAViewportNothingIsLaidOutButOffsetsHold) {
  Fixture f(lines(1000));
  EXPECT_TRUE(f.model.setBoundsWidth(400));
  const LayoutPass pass = f.model.layoutVisibleRows();
  EXPECT_TRUE(pass.visible.isEmpty());
  EXPECT_TRUE(pass.rows.empty());
  EXPECT_EQ(pass.measuredCount, 0);
  EXPECT_EQ(f.measuredLines, 0);
  EXPECT_EQ(f.model.totalHeight(), 1000 * 20);
  EXPECT_EQ(f.model.offset(500), 500 * 20);
  EXPECT_FALSE(f.model.applyScrollRequest(DiffScrollRequest{Uuid::random(), 10, DiffScrollAnchor::top}));
}

TEST(RowLayoutModelTest, NoItems) {
  Fixture f({});
  const LayoutPass pass = f.show(0, 600);
  EXPECT_TRUE(pass.visible.isEmpty());
  EXPECT_EQ(f.model.totalHeight(), 0);
  // Index 0 comes back even though no item 0 exists, so a caller has to check the item count
  // before using the result.
  EXPECT_EQ(f.model.itemIndexAt(100), 0);
  EXPECT_TRUE(f.model.changeMarks().empty());
  (void)f.model.scrollReadinessStep();
  EXPECT_FALSE(f.model.applyScrollRequest(DiffScrollRequest{Uuid::random(), 0, DiffScrollAnchor::top}));
}

struct IndexCase {
  const char* name;
  double y;
  std::int64_t index;
};

class RowLayoutItemIndexTest : public ::testing::TestWithParam<IndexCase> {};

// The result is the last item whose top lies strictly above y, clamped to the first and last item.
// With 20 pt rows, 20 is the top of item 1 and so still gives 0, while 21 gives 1.
TEST_P(RowLayoutItemIndexTest, ItemAtOffset) {
  Fixture f(lines(10));  // rows of 20 pt, estimated
  EXPECT_EQ(f.model.itemIndexAt(GetParam().y), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Offsets, RowLayoutItemIndexTest,
                         ::testing::Values(IndexCase{"Negative", -50, 0}, IndexCase{"Zero", 0, 0},
                                           // The top of item 1 yields item 0.
                                           IndexCase{"TopOfSecondItem", 20, 0}, IndexCase{"InsideSecondItem", 21, 1},
                                           IndexCase{"TopOfLastItem", 180, 8}, IndexCase{"PastTheEnd", 5000, 9}),
                         [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// Overscan is 400 pt on both sides: a viewport from 1000 to 1500 asks for 600 to 1900. At 20 pt a
// row that is items 29 to 94, and the upper bound of the range is exclusive, hence 95 and 66 rows.
TEST(RowLayoutModelTest, VisibleRangeHasOverscanAndMeasuresOnlyWhatEnters) {
  Fixture f(lines(1000));
  const LayoutPass pass = f.show(1000, 500);
  // 600 is the top of item 30, which yields 29; 1900 the top of item 95, which yields 94.
  EXPECT_EQ(pass.visible, (ItemRange{29, 95}));
  EXPECT_EQ(pass.measuredCount, 66);
  EXPECT_EQ(f.measuredLines, 66);
  EXPECT_EQ(pass.rows.size(), 66u);
  EXPECT_EQ(pass.rows.front().index, 29);
  // Measured rows are 30 pt, the rest still estimated.
  EXPECT_EQ(f.model.offset(95), 29 * 20 + 66 * 30);
  EXPECT_EQ(f.model.totalHeight(), 934 * 20 + 66 * 30);
  EXPECT_TRUE(f.model.isMeasured(94));
  // Row 95 is the exclusive end of the range, so it keeps its estimate.
  EXPECT_FALSE(f.model.isMeasured(95));
  // A pass over the same rows measures nothing and rebuilds nothing.
  const auto rebuilds = f.model.offsetRebuildCount();
  // The measured rows are taller than their estimates, so the same window now ends among rows
  // already measured. With no height changed there is no reason to rebuild the offsets.
  EXPECT_EQ(f.model.layoutVisibleRows().measuredCount, 0);
  EXPECT_EQ(f.model.offsetRebuildCount(), rebuilds);
}

struct WidthStep {
  double width;
  // The expected result of `setBoundsWidth`: true when the quantised column width differs from the
  // one before.
  bool rebuilds;
};

struct WidthCase {
  const char* name;
  DiffRenderMode mode;
  // Applied in order to one model, so each expectation depends on the width set by the step before
  // it.
  std::vector<WidthStep> steps;
};

class RowLayoutWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(RowLayoutWidthTest, OffsetsFollowTheQuantisedColumnWidth) {
  const auto& c = GetParam();
  Fixture f(lines(5, c.mode == DiffRenderMode::split), c.mode);
  // In unified mode the column is the whole width; in split mode it is half of what remains after
  // a 1 pt divider. The quantising applies to the column, which is why a split view can widen from
  // 801 to 808 without a rebuild.
  for (const auto& step : c.steps) EXPECT_EQ(f.model.setBoundsWidth(step.width), step.rebuilds) << step.width;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, RowLayoutWidthTest,
    ::testing::Values(WidthCase{"UnifiedWithinAStep", DiffRenderMode::unified, {{401, true}, {403, false}, {404, true}}},
                      // The view is created at width 0; a width under 4 pt stays at quantised 0.
                      WidthCase{"UnderOneStep", DiffRenderMode::unified, {{3, false}, {4, true}}},
                      // (w - 1) / 2: 801 and 808 give 400 and 403.5, one step; 809 gives 404.
                      WidthCase{"SplitColumns", DiffRenderMode::split, {{801, true}, {808, false}, {809, true}}}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

TEST(RowLayoutModelTest, ANewWidthUsesHeightsMeasuredAtThatWidth) {
  Fixture f(lines(100));
  (void)f.show(0, 300, 400);
  const int measured = f.measuredLines;
  (void)f.model.setBoundsWidth(600);
  // Heights belong to a width: at 600 the cache has none yet, so the rows return to estimates
  // until the next pass.
  EXPECT_FALSE(f.model.isMeasured(0));
  (void)f.model.layoutVisibleRows();
  // Both passes start from estimates and cover the same 700 pt (300 and the overscan below), so
  // they measure the same number of rows.
  EXPECT_EQ(f.measuredLines, 2 * measured);
  // Back at 400 every height comes from the cache.
  EXPECT_TRUE(f.model.setBoundsWidth(402));
  // True before any layout pass: the width change itself picked up the heights stored for the 400
  // step, which 402 shares.
  EXPECT_TRUE(f.model.isMeasured(0));
  EXPECT_EQ(f.model.layoutVisibleRows().measuredCount, 0);
}

// At 801 wide each split column is (801 - 1) / 2 = 400, and the right one starts at 401, after the
// divider. The tops add up from measured heights: 30 for the first row, then 120 for each comment
// row, giving 30, 150 and 270.
TEST(RowLayoutModelTest, Frames) {
  std::vector<Item> items{lineItem("  a", Kind::context, true), commentItem(1, DiffSide::new_),
                          commentItem(1, DiffSide::old)};
  AlignmentRow removedOnly;
  // Takes over only the left side, so the right side is absent and its frame has to be missing
  // rather than empty.
  removedOnly.left = std::get<AlignmentRow>(lineItem("- b", Kind::removed)).left;
  items.emplace_back(removedOnly);
  Fixture split(items, DiffRenderMode::split);
  (void)split.show(0, 1000, 801);
  EXPECT_EQ(split.model.placement(0), (RowPlacement{0, Rect{0, 0, 400, 30}, Rect{401, 0, 400, 30}, std::nullopt}));
  // In split mode a comment row sits in the column of its own side: new on the right, old on the
  // left.
  EXPECT_EQ(split.model.placement(1), (RowPlacement{1, std::nullopt, std::nullopt, Rect{401, 30, 400, 120}}));
  EXPECT_EQ(split.model.placement(2), (RowPlacement{2, std::nullopt, std::nullopt, Rect{0, 150, 400, 120}}));
  EXPECT_EQ(split.model.placement(3), (RowPlacement{3, Rect{0, 270, 400, 30}, std::nullopt, std::nullopt}));
  Fixture unified(items, DiffRenderMode::unified);
  (void)unified.show(0, 1000, 801);
  // Unified mode gives both sides the same full-width frame, and a comment row spans the width
  // whichever side it belongs to.
  EXPECT_EQ(unified.model.placement(0), (RowPlacement{0, Rect{0, 0, 801, 30}, Rect{0, 0, 801, 30}, std::nullopt}));
  EXPECT_EQ(unified.model.placement(2), (RowPlacement{2, std::nullopt, std::nullopt, Rect{0, 150, 801, 120}}));
}

// A step returns true once for each new quantised width and false until the width moves on.
// Readiness also needs a non-zero column width and a viewport with some height, so it can be lost
// after it was reported.
TEST(RowLayoutModelTest, ScrollReadinessOncePerWidth) {
  Fixture f(lines(50));
  (void)f.model.setBoundsWidth(2);  // quantised 0
  f.model.setViewport(Viewport{0, 300});
  EXPECT_FALSE(f.model.scrollReadinessStep());
  EXPECT_FALSE(f.model.isReadyToScroll());
  (void)f.model.setBoundsWidth(400);
  EXPECT_TRUE(f.model.scrollReadinessStep());
  EXPECT_TRUE(f.model.isReadyToScroll());
  EXPECT_FALSE(f.model.scrollReadinessStep());
  (void)f.model.setBoundsWidth(402);  // same step: still ready, no new report
  EXPECT_FALSE(f.model.scrollReadinessStep());
  (void)f.model.setBoundsWidth(500);
  // Readiness is withdrawn by the width change itself, before any further step runs.
  EXPECT_FALSE(f.model.isReadyToScroll());
  EXPECT_TRUE(f.model.scrollReadinessStep());
  f.model.setViewport(Viewport{0, 0});
  EXPECT_FALSE(f.model.isReadyToScroll());
}

// After a reload in unified mode the result already carries the new readiness. In split mode
// readiness is lost, and scroll requests have to wait for another `scrollReadinessStep`.
TEST(RowLayoutModelTest, AReloadReportsReadinessAtOnceInUnifiedModeOnly) {
  Fixture unified(lines(50));
  (void)unified.show(0, 300);
  (void)unified.model.scrollReadinessStep();
  auto reload = unified.model.setItems(itemsOf(lines(60)));
  ASSERT_TRUE(reload);
  EXPECT_TRUE(reload->scrollReadinessChanged);
  Fixture split(lines(50, true), DiffRenderMode::split);
  (void)split.show(0, 300, 801);
  (void)split.model.scrollReadinessStep();
  reload = split.model.setItems(itemsOf(lines(60, true)));
  ASSERT_TRUE(reload);
  EXPECT_FALSE(reload->scrollReadinessChanged);
  EXPECT_FALSE(split.model.isReadyToScroll());
  EXPECT_TRUE(split.model.scrollReadinessStep());
}

struct ScrollCase {
  const char* name;
  std::int64_t index;
  DiffScrollAnchor anchor;
  // The expected top of the viewport; none when the request is refused because its index lies
  // outside the items.
  std::optional<double> top;
};

class RowLayoutScrollTest : public ::testing::TestWithParam<ScrollCase> {};

// Centring puts the middle of the row at the middle of the 300 pt viewport. Row 40 is 1200 + 15 -
// 150 = 1065; the comment row is 1500 + 60 - 150 = 1410; row 0 would be -135 and is clamped to 0.
TEST_P(RowLayoutScrollTest, Target) {
  const auto& c = GetParam();
  // 100 line rows; row 50 is a comment row (120 pt measured).
  std::vector<Item> items = lines(100);
  items[50] = commentItem(50, DiffSide::new_);
  Fixture f(items);
  (void)f.show(0, 300);
  (void)f.model.scrollReadinessStep();
  EXPECT_EQ(f.model.applyScrollRequest(DiffScrollRequest{Uuid::random(), c.index, c.anchor}), c.top);
  if (c.top) {
    // The first pass reaches only about 700 pt down. The request has to measure the remaining rows
    // up to and including the target, or its offset would still mix in estimates and shift once
    // they were replaced.
    for (std::int64_t i = 0; i <= c.index; ++i) ASSERT_TRUE(f.model.isMeasured(i)) << i;
  }
}

// Once every row up to the target is measured, row k < 50 sits at 30k and row k > 50 at 30k + 90.
INSTANTIATE_TEST_SUITE_P(
    Requests, RowLayoutScrollTest,
    ::testing::Values(ScrollCase{"Top", 40, DiffScrollAnchor::top, 1200},
                      ScrollCase{"Centre", 40, DiffScrollAnchor::center, 1200 - 135},
                      ScrollCase{"CentreOfATallComment", 50, DiffScrollAnchor::center, 1500 - 90},
                      ScrollCase{"FirstRow", 0, DiffScrollAnchor::center, 0},
                      // The rows below 95 are still estimated at 20 pt: the document is 2940 + 30 + 4 * 20
                      // high, so the viewport stops 300 pt above its end.
                      ScrollCase{"NearTheEndIsClamped", 95, DiffScrollAnchor::top, 3050 - 300},
                      ScrollCase{"OutsideTheItems", 100, DiffScrollAnchor::top, std::nullopt},
                      ScrollCase{"Negative", -1, DiffScrollAnchor::top, std::nullopt}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

TEST(RowLayoutModelTest, ScrollRequestsWaitForReadiness) {
  Fixture f(lines(100));
  (void)f.show(0, 300);
  const DiffScrollRequest request{Uuid::random(), 10, DiffScrollAnchor::top};
  // A refused request is not used up: the same one, with the same id, succeeds below once
  // readiness has been reported, and lands at 10 * 30 = 300.
  EXPECT_FALSE(f.model.applyScrollRequest(request));
  EXPECT_FALSE(f.model.applyScrollRequest(std::nullopt));
  (void)f.model.scrollReadinessStep();
  EXPECT_EQ(f.model.applyScrollRequest(request), 300);
}

// Three measured rows are 90 pt in a 600 pt viewport, so the furthest possible top would be
// negative. It is held at 0.
TEST(RowLayoutModelTest, AShortDocumentAlwaysScrollsToTheTop) {
  Fixture f(lines(3));
  (void)f.show(0, 600);
  (void)f.model.scrollReadinessStep();
  EXPECT_EQ(f.model.applyScrollRequest(DiffScrollRequest{Uuid::random(), 2, DiffScrollAnchor::top}), 0);
}

TEST(RowLayoutModelTest, CommentRowsOnlyGrow) {
  std::vector<Item> items = lines(20);
  items[5] = commentItem(5, DiffSide::new_);
  Fixture f(items);
  (void)f.show(0, 2000);
  ASSERT_EQ(f.model.itemHeight(5), 120);
  // Half a point more than the current 120 does not count as growth, although rounding up would
  // make it 121. Small differences like this cause no new layout.
  EXPECT_FALSE(f.model.commentHeightChanged(5, 120.5));
  EXPECT_FALSE(f.model.commentHeightChanged(5, 100));
  EXPECT_FALSE(f.model.commentHeightChanged(4, 500));   // a line row
  EXPECT_FALSE(f.model.commentHeightChanged(99, 500));  // outside
  const double below = f.model.offset(6);
  EXPECT_TRUE(f.model.commentHeightChanged(5, 200.3));
  // 200.3 is rounded up to 201, so the rows below move by 201 - 120 = 81.
  EXPECT_EQ(f.model.itemHeight(5), 201);
  EXPECT_EQ(f.model.offset(6), below + 81);
  // The cache keeps the larger height for this width: a rebuild at the same width does not shrink it.
  (void)f.model.setBoundsWidth(500);
  (void)f.model.setBoundsWidth(400);
  EXPECT_EQ(f.model.itemHeight(5), 201);
}

// Expected decisions in index order. They are compared as vectors, so the order counts as well as
// the actions.
std::vector<CommentHostDecision> hosts(std::initializer_list<std::pair<std::int64_t, CommentHostAction>> list) {
  std::vector<CommentHostDecision> out;
  for (const auto& [index, action] : list) out.push_back(CommentHostDecision{index, action});
  return out;
}

// Each pass compares the comment rows now in range with those hosted by the pass before: `build`
// for a new one, `keep` for an equal row, `rebuild` for a changed one, `drop` for one that left or
// stopped being a comment row. The steps below build on each other, so their order matters.
TEST(RowLayoutModelTest, HostedCommentWidgetsAreRebuiltOnlyWhenTheirRowChanges) {
  std::vector<Item> items = lines(200);
  items[2] = commentItem(2, DiffSide::new_, {finding(2, CommentSeverity::info)});
  items[4] = commentItem(4, DiffSide::new_, {}, {note(4, DiffSide::new_)});
  items[150] = commentItem(150, DiffSide::new_);
  Fixture f(items);
  using enum CommentHostAction;
  EXPECT_EQ(f.show(0, 300).commentHosts, hosts({{2, build}, {4, build}}));
  EXPECT_EQ(f.model.layoutVisibleRows().commentHosts, hosts({{2, keep}, {4, keep}}));

  // A re-render that changes a line row but neither comment row keeps both hosted widgets.
  items[10] = lineItem("+ changed", Kind::added);
  auto reload = f.model.setItems(itemsOf(items));
  ASSERT_TRUE(reload);
  // `setItems` runs a layout pass of its own and returns it, so the decisions are read from the
  // reload.
  EXPECT_EQ(reload->pass.commentHosts, hosts({{2, keep}, {4, keep}}));
  EXPECT_FALSE(reload->pass.recycleAll);

  // A new user note on row 4 rebuilds that one only.
  std::get<PlatformDiffText::CommentRow>(items[4]).payload.userComments.push_back(note(4, DiffSide::new_, "more"));
  reload = f.model.setItems(itemsOf(items));
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->pass.commentHosts, hosts({{2, keep}, {4, rebuild}}));

  // Row 2 turns into a line row; scrolled away, the others are dropped and row 150 is built.
  items[2] = lineItem("  plain");
  reload = f.model.setItems(itemsOf(items));
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->pass.commentHosts, hosts({{2, drop}, {4, keep}}));
  f.model.setViewport(Viewport{f.model.offset(150), 300});
  EXPECT_EQ(f.model.layoutVisibleRows().commentHosts, hosts({{4, drop}, {150, build}}));

  // A mode change recycles every view: the hosts start over.
  f.model.setViewport(Viewport{0, 300});
  reload = f.model.setMode(DiffRenderMode::split);
  ASSERT_TRUE(reload);
  EXPECT_TRUE(reload->pass.recycleAll);
  // Row 150 was hosted by the last pass but gets no `drop`. With `recycleAll` set, the view has to
  // discard its hosts itself, and the decisions list only what to build. Row 2 is missing because
  // it is a line row by now.
  EXPECT_EQ(reload->pass.commentHosts, hosts({{4, build}}));
}

// Offset 2 in row 3 skips the two leading spaces, and offset 4 in row 4 ends after "li". Equal
// items return no reload at all, which is how the selection survives.
TEST(RowLayoutModelTest, EqualItemsKeepTheSelectionAndOthersClearIt) {
  Fixture f(lines(20));
  (void)f.show(0, 300);
  ASSERT_TRUE(f.model.beginTextSelection(3, DiffSide::new_, 2).changed);
  (void)f.model.setTextSelection(DiffTextSelection{DiffTextSelection::Pane::unified(),
                                                   DiffTextSelection::Endpoint{3, DiffSide::new_, 2},
                                                   DiffTextSelection::Endpoint{4, DiffSide::new_, 4}});
  EXPECT_EQ(f.model.selectedText(), "line 3\n  li");
  EXPECT_FALSE(f.model.setItems(itemsOf(lines(20))));
  EXPECT_EQ(f.model.selectedText(), "line 3\n  li");
  auto reload = f.model.setItems(itemsOf(lines(21)));
  ASSERT_TRUE(reload);
  EXPECT_EQ(f.model.selectedText(), "");
  EXPECT_TRUE(reload->selection.changed);
  // Both rows that showed the selection need repainting so that the old highlight disappears.
  EXPECT_EQ(reload->selection.repaint.size(), 2u);
  EXPECT_TRUE(f.model.selectedRanges(3, DiffSide::new_).empty());
}

// All 20 rows are in range, so each reload measures exactly what the cache lacks: one changed row
// for the same document, and all 20 again for a new one.
TEST(RowLayoutModelTest, AnotherFileDropsMeasuredHeightsAndTheSameFileKeepsThem) {
  Fixture f(lines(20));
  (void)f.show(0, 1000);
  const int measured = f.measuredLines;
  auto changed = lines(20);
  changed[19] = lineItem("+ new", Kind::added);
  (void)f.model.setItems(itemsOf(changed), DocumentChange::sameDocument);
  EXPECT_EQ(f.measuredLines, measured + 1);
  (void)f.model.setItems(itemsOf(lines(20)), DocumentChange::newDocument);
  EXPECT_EQ(f.measuredLines, 2 * measured + 1);
  // The entry for "+ new" is gone too. Had the old heights been kept, there would be 21.
  EXPECT_EQ(f.model.cache().entryCount(), 20u);
}

// Setting the current mode again does nothing. A real change moves the column from 400 to 800 and
// empties the cache first; otherwise the entries of both widths would add up to 40.
TEST(RowLayoutModelTest, AModeChangeDropsMeasuredHeights) {
  Fixture f(lines(20, true), DiffRenderMode::split);
  (void)f.show(0, 1000, 801);
  EXPECT_EQ(f.model.cache().entryCount(), 20u);
  EXPECT_FALSE(f.model.setMode(DiffRenderMode::split));
  EXPECT_EQ(f.model.cache().entryCount(), 20u);
  (void)f.model.setMode(DiffRenderMode::unified);
  EXPECT_EQ(f.model.cache().entryCount(), 20u);  // measured again at the new column width
  EXPECT_EQ(f.measuredLines, 2 * 40);             // two sides a row, twice
}

struct ClickCase {
  const char* name;
  std::int64_t index;
  DiffSide side;
  double x;
  ClickRoute::Action action;
};

class RowLayoutClickTest : public ::testing::TestWithParam<ClickCase> {};

// In a line row the x position picks the action: 10 hits the comment strip, 40 the line numbers,
// and the text starts at 54. The strip falls back to a row click when the side is absent or not
// anchorable, whereas the text area ignores a click without any text.
TEST_P(RowLayoutClickTest, Route) {
  const auto& c = GetParam();
  std::vector<Item> items{lineItem("  text"), lineItem("+ added", Kind::added), commentItem(2, DiffSide::new_),
                          lineItem("")};
  std::get<AlignmentRow>(items[1]).right->isAnchorable = false;
  Fixture f(items);
  (void)f.show(0, 600);
  const auto route = f.model.routeClick(c.index, c.side, Point{c.x, 10});
  EXPECT_EQ(route.action, c.action);
  if (c.action == ClickRoute::Action::addComment) {
    // The 14 pt high anchor is centred in the 30 pt row: (30 - 14) / 2 = 8.
    EXPECT_EQ(route.anchorRect, (Rect{4, 8, 16, 14}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, RowLayoutClickTest,
    ::testing::Values(ClickCase{"AddComment", 0, DiffSide::new_, 10, ClickRoute::Action::addComment},
                      ClickCase{"NotAnchorableIsARowClick", 1, DiffSide::new_, 10, ClickRoute::Action::rowClick},
                      ClickCase{"AbsentSideIsARowClick", 0, DiffSide::old, 10, ClickRoute::Action::rowClick},
                      ClickCase{"LineNumberGutter", 0, DiffSide::new_, 40, ClickRoute::Action::rowClick},
                      ClickCase{"Text", 0, DiffSide::new_, 54, ClickRoute::Action::beginTextSelection},
                      ClickCase{"TextOfAnAbsentSide", 0, DiffSide::old, 80, ClickRoute::Action::ignore},
                      ClickCase{"EmptyLine", 3, DiffSide::new_, 80, ClickRoute::Action::ignore},
                      ClickCase{"CommentRow", 2, DiffSide::new_, 10, ClickRoute::Action::ignore},
                      ClickCase{"Outside", 9, DiffSide::new_, 10, ClickRoute::Action::ignore}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// The text system stand-in: 8 pt characters on one line.
std::optional<std::int64_t> monospaced(const AlignmentRow::Side&, double, Point local) {
  // Adding 0.5 before the cast rounds to the nearest character boundary: x 16 gives 2, and x 6
  // gives 0.75 + 0.5, cut to 1.
  return static_cast<std::int64_t>(local.x / 8 + 0.5);
}

TEST(RowLayoutModelTest, DragOverACommentRowLandsOnTheNearestLineRowTowardsTheAnchor) {
  // Rows measure 30 pt, the comment rows 120 pt: row 3 spans 90-210, row 5 spans 240-360.
  std::vector<Item> items{lineItem("  zero"), lineItem("  one"), lineItem("  two"), commentItem(2, DiffSide::new_),
                          lineItem("  four"), commentItem(4, DiffSide::new_)};
  Fixture f(items);
  (void)f.show(0, 1000);
  (void)f.model.beginTextSelection(0, DiffSide::new_, 1);
  auto hit = f.model.hitTest(Point{54 + 16, 150}, monospaced);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rowIndex, 4);  // below the anchor: the next line row
  EXPECT_EQ(hit->characterOffset, 2);
  // The last comment row has no line row after it: the one before.
  EXPECT_EQ(f.model.hitTest(Point{60, 300}, monospaced)->rowIndex, 4);
  // Past the end clamps to the last row; above the top to the first.
  EXPECT_EQ(f.model.hitTest(Point{60, 9000}, monospaced)->rowIndex, 4);
  EXPECT_EQ(f.model.hitTest(Point{60, -50}, monospaced)->rowIndex, 0);
  // With the anchor below, the search goes upwards first.
  (void)f.model.beginTextSelection(4, DiffSide::new_, 1);
  // The same y as the first hit, but the anchor is now at row 4, so the search runs up to row 2.
  EXPECT_EQ(f.model.hitTest(Point{60, 150}, monospaced)->rowIndex, 2);
}

// The side comes from the anchor, not from the pointer. At y 100 the point is 10 pt into row 3;
// its x of 600 less the 54 pt gutter is beyond the 400 - 54 = 346 pt of text and is clamped to
// that.
TEST(RowLayoutModelTest, DragInSplitModeStaysInTheAnchorsColumn) {
  Fixture f(lines(10, true), DiffRenderMode::split);
  (void)f.show(0, 1000, 801);
  (void)f.model.beginTextSelection(1, DiffSide::old, 0);
  // Over the right column (x 401 onwards): the old column's text, x clamped into its text column.
  const auto target = f.model.selectionHitTarget(Point{600, 100});
  ASSERT_TRUE(target);
  EXPECT_EQ(target->side, DiffSide::old);
  EXPECT_EQ(target->rowIndex, 3);
  EXPECT_EQ(target->textWidth, 346);
  EXPECT_EQ(target->local, (Point{346, 10}));
  const auto update = f.model.dragTo(Point{54 + 24, 100}, monospaced);
  EXPECT_TRUE(update.changed);
  // Local x 24 is character 3, so the selection runs from the start of row 1 through "  l" in row
  // 3. Those three rows are repainted.
  EXPECT_EQ(f.model.selectedText(), "  line 1\n  line 2\n  l");
  EXPECT_EQ(update.repaint.size(), 3u);
}

// A 52 pt column is narrower than the 54 pt gutter. Without text to hit there is no endpoint, and
// the drag leaves the selection as it was.
TEST(RowLayoutModelTest, NoTextColumnNoEndpoint) {
  Fixture f(lines(10));
  (void)f.show(0, 1000, 55);  // quantised 52: no text column
  (void)f.model.beginTextSelection(1, DiffSide::new_, 0);
  EXPECT_FALSE(f.model.selectionHitTarget(Point{30, 45}));
  EXPECT_FALSE(f.model.dragTo(Point{30, 45}, monospaced).changed);
}

struct StepCase {
  const char* name;
  double y;
  std::optional<double> step;
};

class AutoscrollStepTest : public ::testing::TestWithParam<StepCase> {};

// The viewport spans 1000 to 1500, with a 36 pt zone inside each end. The step is 28 at the edge
// and beyond, 16 halfway in, and absent from the inner border on; negative steps scroll up.
TEST_P(AutoscrollStepTest, Step) {
  EXPECT_EQ(RowLayoutModel::autoscrollStep(Viewport{1000, 500}, GetParam().y), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Edges, AutoscrollStepTest,
                         ::testing::Values(StepCase{"AtTheTopEdge", 1000, -28}, StepCase{"AboveTheTop", 900, -28},
                                           StepCase{"HalfwayIntoTheTopZone", 1018, -16},
                                           StepCase{"AtTheZonesInnerBorder", 1036, std::nullopt},
                                           StepCase{"Middle", 1250, std::nullopt},
                                           StepCase{"EighteenInsideTheBottom", 1482, 16},
                                           StepCase{"BelowTheBottom", 1600, 28}),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST(RowLayoutModelTest, AutoscrollTicksStopAtTheDocumentsEnds) {
  Fixture f(lines(100));  // 2000 pt estimated
  (void)f.model.setBoundsWidth(400);
  f.model.setViewport(Viewport{0, 500});
  EXPECT_FALSE(f.model.autoscrollTick(Point{80, -10}));  // at the top already
  const auto down = f.model.autoscrollTick(Point{80, 520});
  ASSERT_TRUE(down);
  EXPECT_EQ(down->newTop, 28);
  // The pointer moves by the same 28 pt as the viewport. It stays at the same place on screen, and
  // the next drag update hits the rows that have scrolled under it.
  EXPECT_EQ(down->movedPoint, (Point{80, 548}));
  f.model.setViewport(Viewport{f.model.totalHeight() - 500.1, 500});
  // The pointer is far below the viewport, so only the document's end stops this tick.
  EXPECT_FALSE(f.model.autoscrollTick(Point{80, 5000}));  // 0.1 pt left: not worth a tick
  f.model.setViewport(std::nullopt);
  EXPECT_FALSE(f.model.autoscrollTick(Point{80, 520}));
}

TEST(RowLayoutModelTest, ALongDocumentLaysOutOnlyWhatIsOnScreen) {
  std::vector<Item> items;
  items.reserve(200'000);
  const Item row = lineItem("  a line of code");
  for (int i = 0; i < 200'000; ++i) items.push_back(row);
  Fixture f(std::move(items));
  EXPECT_EQ(f.model.totalHeight(), 4'000'000);
  const LayoutPass pass = f.show(2'000'000, 800);
  // 800 pt and the overscan at both ends make 1600 pt, or 80 rows. The range starts exactly on a
  // row's top, which takes in the row before it as well, so 81.
  EXPECT_EQ(pass.visible.upper - pass.visible.lower, 81);
  // Equal texts share one cache entry, so the text system is asked once.
  EXPECT_EQ(f.measuredLines, 1);
  // Only the 81 rows laid out have grown by 10 pt. The others have the same text and so share the
  // measured cache entry, but they keep their estimate until a pass reaches them.
  EXPECT_EQ(f.model.offset(f.model.itemCount() - 1), 199'999 * 20.0 + 81 * 10);
}

}  // namespace
}  // namespace quorvex
