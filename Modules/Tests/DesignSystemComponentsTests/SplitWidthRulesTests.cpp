// The resizable split's widths: the stored width and its clamping, drag bounds, pane frames and a
// changed default.
#include "DesignSystemComponents/SplitWidthRules.h"

#include "PlatformFoundation/SettingsStore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvex {
namespace split_width_rules_tests {

constexpr const char* key = "AIReviewOverview.outlineWidth";
// In order: the default, minimum and maximum sidebar width, then the minimum width left to the
// content.
constexpr SplitWidthLimits overview{320, 220, 420, 400};

struct PreferredCase {
  const char* name;
  // An absent value means that the key is never written. That differs from a stored 0, which is
  // present in the store but still leads to the default.
  std::optional<double> stored;
  SplitWidthLimits limits;
  double expected;
};

class PreferredWidthTest : public ::testing::TestWithParam<PreferredCase> {};

TEST_P(PreferredWidthTest, ReadsTheStoredWidthOrTheDefaultClamped) {
  const auto& c = GetParam();
  auto store = makeSettingsStoreMemory();
  if (c.stored) {
    store->setDouble(key, *c.stored);
  }
  SidebarWidthCoordinator widths(*store, key, c.limits);
  // The stored value is compared as an optional, so this also proves that falling back to the
  // default writes nothing: an absent key stays absent.
  EXPECT_EQ(widths.preferredSidebarWidth(), c.expected);
  // Reading never rewrites the stored value.
  EXPECT_EQ(store->doubleValue(key), c.stored);
}

// Zero and negative widths count as no width and give the default, while a positive one such as
// 100 is raised to the minimum of 220. In the last case the minimum of 500 exceeds the maximum of
// 400; the stored 300 ends at 400, so the maximum has the last word.
INSTANTIATE_TEST_SUITE_P(
    Widths, PreferredWidthTest,
    ::testing::Values(PreferredCase{"FirstLaunchTakesTheDefault", std::nullopt, overview, 320},
                      PreferredCase{"StoredWidthWins", 380, overview, 380},
                      PreferredCase{"StoredAboveTheMaximum", 500, overview, 420},
                      PreferredCase{"StoredBelowTheMinimum", 100, overview, 220},
                      PreferredCase{"StoredZeroTakesTheDefault", 0, overview, 320},
                      PreferredCase{"StoredNegativeTakesTheDefault", -40, overview, 320},
                      PreferredCase{"DefaultAboveTheMaximumIsClamped", std::nullopt, {900, 220, 640, 400}, 640},
                      PreferredCase{"DefaultBelowTheMinimumIsClamped", std::nullopt, {100, 220, 640, 400}, 220},
                      PreferredCase{"MinimumAboveMaximumTheMaximumWins", 300, {320, 500, 400, 0}, 400}),
    [](const auto& info) { return std::string(info.param.name); });

// Widths are clamped before they are written, not only when read: 9000 is stored as 420 and 3 as
// 220. The second coordinator shares nothing with the first but the store.
TEST(SidebarWidthCoordinatorTest, PersistsTheDroppedWidthClampedAndReadsItBackNextLaunch) {
  auto store = makeSettingsStoreMemory();
  {
    SidebarWidthCoordinator widths(*store, key, overview);
    widths.persistSidebarWidth(380);
  }
  EXPECT_EQ(store->doubleValue(key), 380);
  SidebarWidthCoordinator relaunched(*store, key, overview);
  EXPECT_EQ(relaunched.preferredSidebarWidth(), 380);

  relaunched.persistSidebarWidth(9000);
  EXPECT_EQ(store->doubleValue(key), 420);
  relaunched.persistSidebarWidth(3);
  EXPECT_EQ(store->doubleValue(key), 220);
}

// Several splits can share one store, so persisting one width must not touch another split's key.
TEST(SidebarWidthCoordinatorTest, KeepsItsKeyAndLeavesOtherKeysAlone) {
  auto store = makeSettingsStoreMemory();
  store->setDouble("RepoDetailView.diffFileListWidth.v3", 600);
  SidebarWidthCoordinator widths(*store, key, overview);
  widths.persistSidebarWidth(300);
  EXPECT_EQ(widths.storageKey(), key);
  EXPECT_EQ(store->doubleValue("RepoDetailView.diffFileListWidth.v3"), 600);
  EXPECT_EQ(store->doubleValue(key), 300);
}

// The divider field is the thickness of the divider, while proposed is the position the drag asks
// for.
struct DragCase {
  const char* name;
  SplitWidthLimits limits;
  double splitWidth;
  double divider;
  double proposed;
  double expected;
};

class DividerDragTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(DividerDragTest, KeepsTheDividerWithinItsBounds) {
  const auto& c = GetParam();
  auto store = makeSettingsStoreMemory();
  SidebarWidthCoordinator widths(*store, key, c.limits);
  // The call takes the proposed position first, then the split width and the divider, which is not
  // the order of the fields in DragCase.
  EXPECT_EQ(widths.constrainDividerPosition(c.proposed, c.splitWidth, c.divider), c.expected);
  // The lower bound depends on the limits alone and ignores the width of the split.
  EXPECT_EQ(widths.minDividerPosition(), c.limits.minSidebarWidth);
}

// The upper bound is the smaller of the maximum and what remains after the content minimum and the
// divider, but never less than the sidebar minimum. At 1400 the remainder is 999, so the maximum
// of 420 decides. At 500 only 99 would remain, so 220 holds even for a proposal of 0. A divider of
// 9 leaves 900 − 400 − 9 = 491.
INSTANTIATE_TEST_SUITE_P(
    Drags, DividerDragTest,
    ::testing::Values(DragCase{"WithinTheLimits", overview, 1400, 1, 300, 300},
                      DragCase{"LeftOfTheMinimum", overview, 1400, 1, 50, 220},
                      DragCase{"RightOfTheMaximum", overview, 1400, 1, 800, 420},
                      // 900 − 400 − 1 = 499 is below a maximum of 640.
                      DragCase{"ContentKeepsItsMinimum", {320, 220, 640, 400}, 900, 1, 600, 499},
                      DragCase{"ContentMinimumNeverBelowSidebarMinimum", {320, 220, 640, 400}, 500, 1, 400, 220},
                      DragCase{"ContentMinimumNeverBelowSidebarMinimumFromTheLeft", {320, 220, 640, 400}, 500, 1, 0, 220},
                      DragCase{"ThickDividerCounts", {320, 220, 640, 400}, 900, 9, 600, 491}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SidebarWidthCoordinatorTest, PaneFramesKeepTheSidebarAndNarrowTheContentToZero) {
  auto store = makeSettingsStoreMemory();
  store->setDouble(key, 380);
  SidebarWidthCoordinator widths(*store, key, overview);
  // The content starts after the sidebar and the divider, at 381, and gets the remaining 619.
  EXPECT_EQ(widths.paneFrames(1000, 600, 1), (PaneFrames{{0, 0, 380, 600}, {381, 0, 619, 600}}));
  // Resizing does not apply the content minimum: the content shrinks, the sidebar stays.
  EXPECT_EQ(widths.paneFrames(500, 300, 1), (PaneFrames{{0, 0, 380, 300}, {381, 0, 119, 300}}));
  // 300 − 381 is negative, so the content width becomes zero while its origin stays at 381,
  // outside the split.
  EXPECT_EQ(widths.paneFrames(300, 300, 1), (PaneFrames{{0, 0, 380, 300}, {381, 0, 0, 300}}));
}

// The result of updateLimits tells the caller whether to move the divider. It is true only when
// the default differs from the previous one and no positive width is stored.
TEST(SidebarWidthCoordinatorTest, AChangedDefaultMovesTheDividerOnlyWhileNothingPositiveIsStored) {
  auto store = makeSettingsStoreMemory();
  SidebarWidthCoordinator widths(*store, key, {300, 220, 640, 400});

  EXPECT_FALSE(widths.updateLimits({300, 220, 640, 400})) << "same default";
  EXPECT_TRUE(widths.updateLimits({360, 220, 640, 400}));
  EXPECT_EQ(widths.preferredSidebarWidth(), 360);
  EXPECT_FALSE(widths.updateLimits({360, 200, 600, 300})) << "only the limits changed";
  // A false result does not mean that the call was ignored: the new limits are kept and apply from
  // then on.
  EXPECT_EQ(widths.limits(), (SplitWidthLimits{360, 200, 600, 300}));

  widths.persistSidebarWidth(250);
  // The default does change here, from 360 to 400, but the stored 250 takes precedence.
  EXPECT_FALSE(widths.updateLimits({400, 200, 600, 300}));
  EXPECT_EQ(widths.preferredSidebarWidth(), 250);

  // A stored zero counts as nothing stored, so the next change of default moves the divider again.
  store->setDouble(key, 0);
  EXPECT_TRUE(widths.updateLimits({420, 200, 600, 300}));
  EXPECT_EQ(widths.preferredSidebarWidth(), 420);
}

TEST(SidebarWidthCoordinatorTest, AStoredWidthOutsideNewLimitsIsClampedOnReadAndRewrittenOnlyOnPersist) {
  auto store = makeSettingsStoreMemory();
  store->setDouble(key, 600);
  SidebarWidthCoordinator widths(*store, key, {320, 220, 640, 400});
  EXPECT_EQ(widths.preferredSidebarWidth(), 600);
  (void)widths.updateLimits(overview);
  // The stored 600 is still positive, so it is cut to the new maximum of 420 rather than replaced
  // by the default of 320.
  EXPECT_EQ(widths.preferredSidebarWidth(), 420);
  EXPECT_EQ(store->doubleValue(key), 600);
  // Only this explicit write brings the store into line. Until then the 600 stays, so going back
  // to wider limits would restore it.
  widths.persistSidebarWidth(widths.preferredSidebarWidth());
  EXPECT_EQ(store->doubleValue(key), 420);
}

}  // namespace
}  // namespace quorvex
