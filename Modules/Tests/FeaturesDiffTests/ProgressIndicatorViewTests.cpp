// The spinning ring shown while a diff loads: what each of its frames repaints.
#include "FeaturesDiff/ContentUnavailableView.h"

#include "UITestSupport/Timers.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace quorvex::testing {
namespace progress_indicator_view_tests {

// Records the region of every paint event its watched widget gets.
class PaintRegions final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
  std::vector<QRegion> regions;
};

class ProgressIndicatorViewTest : public WidgetTest {};

// While a large diff loads the indicator fills the diff's whole pane; a frame of the ring repaints
// the ring's square only, not the pane, so the frames leave the loading its processor time.
TEST_F(ProgressIndicatorViewTest, AFrameOfTheSpinningRingRepaintsOnlyTheRing) {
  for (const QSize size : {QSize(1000, 700), QSize(300, 200)}) {
    ProgressIndicatorView view;
    view.resize(size);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.isSpinning());
    QApplication::processEvents();
    PaintRegions painted;
    view.installEventFilter(&painted);
    auto* timer = view.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(fireNow(*timer));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (painted.regions.empty() && std::chrono::steady_clock::now() < deadline) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_FALSE(painted.regions.empty()) << size.width() << "x" << size.height();
    const QRect ring = view.spinnerRect();
    // The ring (28 points across) with its pen, centred.
    EXPECT_LE(ring.width(), 40);
    EXPECT_LE(ring.height(), 40);
    EXPECT_TRUE(ring.contains(view.rect().center()));
    for (const QRegion& region : painted.regions) {
      EXPECT_TRUE(ring.contains(region.boundingRect())) << size.width() << "x" << size.height();
    }
    view.removeEventFilter(&painted);
  }
}

}  // namespace progress_indicator_view_tests
}  // namespace quorvex::testing
