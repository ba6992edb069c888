// The resizable split: opening widths, drags through the divider band, drops that persist, window
// resizes and a changed default.
#include "DesignSystemComponents/ResizableSplit.h"
#include "PlatformFoundation/SettingsStore.h"
#include "InkLabel.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quorvex {
namespace resizable_split_tests {

constexpr const char* key = "AIReviewOverview.outlineWidth";
// In order: the default, minimum and maximum sidebar width, then the minimum content width.
constexpr SplitWidthLimits overview{320, 220, 420, 400};

// Each test drives a real split with mouse events and compares pane widths with what the settings
// store holds. The store belongs to the fixture and outlives the splits made from it, so making a
// second split after the first is destroyed stands for a relaunch.
class ResizableSplitTest : public testing::WidgetTest {
 protected:
  // The split reads the store when it opens, so a test that wants a stored width must set it
  // before this call.
  std::unique_ptr<ResizableSplit> makeSplit(SplitWidthLimits limits = overview, int width = 1000) {
    auto split = std::make_unique<ResizableSplit>(*store, key, limits, new QLabel("Outline"), new QLabel("Content"));
    split->resize(width, 400);
    split->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(split.get()));
    return split;
  }

  // Presses in the band's centre, moves by dx and releases there.
  static void drag(ResizableSplit& split, int dx) {
    QWidget* band = split.dividerBand();
    const QPoint start = band->rect().center();
    QTest::mousePress(band, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), band->mapToGlobal(QPointF(start + QPoint(dx, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(band, &move);
    // The band has followed the divider by now, so this local point lies a further dx away. The
    // tests expect the width reached by the move, 320 + 60 = 380, so the release itself must not
    // shift the divider again.
    QTest::mouseRelease(band, Qt::LeftButton, {}, start + QPoint(dx, 0));
  }

  // Made anew for every test and empty at first, so no width leaks from one test to the next.
  std::unique_ptr<SettingsStore> store = makeSettingsStoreMemory();
};

TEST_F(ResizableSplitTest, OpensAtTheDefaultAndAfterADropAtTheDroppedWidth) {
  {
    auto split = makeSplit();
    EXPECT_EQ(split->sidebar()->width(), 320);
    // The divider is one pixel wide: the content starts at 320 + 1 = 321 and gets 1000 − 321 =
    // 679.
    EXPECT_EQ(split->content()->geometry(), QRect(321, 0, 679, 400));
    EXPECT_FALSE(store->contains(key));
    drag(*split, 60);
    EXPECT_EQ(split->sidebar()->width(), 380);
    EXPECT_EQ(store->doubleValue(key), 380);
  }
  // The first split is gone with its scope, so 380 can only come from the store.
  auto relaunched = makeSplit();
  EXPECT_EQ(relaunched->sidebar()->width(), 380);
}

TEST_F(ResizableSplitTest, TheBandIsEightPointsCentredOnTheDividerWithTheResizeCursor) {
  auto split = makeSplit();
  // The divider covers pixel 320. An even width cannot be centred on a single pixel, so the band
  // reaches three pixels to its left and four to its right.
  EXPECT_EQ(split->dividerBand()->geometry(), QRect(317, 0, 8, 400));
  EXPECT_EQ(split->dividerBand()->cursor().shape(), Qt::SplitHCursor);
}

TEST_F(ResizableSplitTest, DragsStopAtTheLimitsAndAtTheContentMinimum) {
  auto split = makeSplit({320, 220, 640, 400}, 900);
  // 320 − 500 is negative, so the width stops at the minimum of 220. The next drag starts from
  // there and asks for 820, where the content minimum stops it before the maximum of 640 does.
  drag(*split, -500);
  EXPECT_EQ(split->sidebar()->width(), 220);
  EXPECT_EQ(store->doubleValue(key), 220);
  drag(*split, 600);
  EXPECT_EQ(split->sidebar()->width(), 499) << "900 − 400 − 1 leaves the content its minimum";
  EXPECT_EQ(store->doubleValue(key), 499);
}

TEST_F(ResizableSplitTest, NothingIsStoredUntilTheDrop) {
  auto split = makeSplit();
  QWidget* band = split->dividerBand();
  QTest::mousePress(band, Qt::LeftButton, {}, band->rect().center());
  QMouseEvent move(QEvent::MouseMove, QPointF(band->rect().center() + QPoint(40, 0)), QPointF(), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(band, &move);
  // The pane follows the move at once, 320 + 40 = 360, while the store stays untouched until the
  // release.
  EXPECT_EQ(split->sidebar()->width(), 360);
  EXPECT_FALSE(store->contains(key));
  QTest::mouseRelease(band, Qt::LeftButton, {}, band->rect().center());
  EXPECT_EQ(store->doubleValue(key), 360);
}

TEST_F(ResizableSplitTest, ShrinkingTheWindowKeepsTheSidebarAndNarrowsTheContentToZero) {
  store->setDouble(key, 400);
  auto split = makeSplit();
  split->resize(600, 400);
  QTest::qWait(0);
  EXPECT_EQ(split->sidebar()->width(), 400);
  // 600 − 400 − 1 = 199, well under the content minimum of 400. That minimum limits drags, not
  // window resizes.
  EXPECT_EQ(split->content()->width(), 199);
  split->resize(300, 400);
  EXPECT_EQ(split->sidebar()->width(), 400);
  // 300 − 400 − 1 would be negative, so the content width is held at zero.
  EXPECT_EQ(split->content()->width(), 0);
}

TEST_F(ResizableSplitTest, AChangedDefaultMovesTheDividerOnlyWithoutAStoredWidth) {
  auto split = makeSplit({300, 220, 640, 400});
  split->setLimits({360, 220, 640, 400});
  EXPECT_EQ(split->sidebar()->width(), 360);
  // The drop stores 360 − 100 = 260. From then on the stored width decides, and the new default of
  // 500 below moves nothing.
  drag(*split, -100);
  split->setLimits({500, 220, 640, 400});
  EXPECT_EQ(split->sidebar()->width(), 260);
}

TEST_F(ResizableSplitTest, Screenshots) {
  auto* sidebar = new testing::InkLabel("Outline");
  auto* content = new testing::InkLabel("Content");
  auto* split = new ResizableSplit(*store, key, overview, sidebar, content);
  split->setFixedSize(760, 200);
  testing::ScreenshotStage stage({split});
  testing::saveScreenshots(stage, "ResizableSplit", "default");
}

}  // namespace
}  // namespace quorvex
