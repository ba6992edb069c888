// Overlay scrollers: marking content in a scroll area, content outside one, moving it to another
// area, and showing on scroll.
#include "DesignSystemComponents/OverlayScrollers.h"
#include "InkLabel.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvex {
namespace overlay_scrollers_tests {

// Tests mark the content rather than the area. They build an area and a tall content widget, mark
// the content, and then read the style, the scroll bar policy and the scroller children of the
// area around it. Marking can come before or after the content enters the area, and both orders
// are covered.
class OverlayScrollersTest : public testing::WidgetTest {
 protected:
  // Returns a widget without a parent. Each test hands it on, to setWidget or to a parent, which
  // then owns it. Forty rows are far taller than the 200 pixel area, so there is always something
  // to scroll.
  static QWidget* tallContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (int i = 0; i < 40; ++i) {
      column->addWidget(new QLabel(QString("Row %1 of a long list that scrolls").arg(i + 1)));
    }
    return content;
  }

  // The area is not shown here. Style and policy can be read without a window, so only a test that
  // needs real geometry shows it.
  static std::unique_ptr<QScrollArea> area() {
    auto scroll = std::make_unique<QScrollArea>();
    scroll->resize(300, 200);
    return scroll;
  }

  // Collects the scrollers of both orientations, so a marked area gives two and a legacy one gives
  // none.
  static std::vector<OverlayScroller*> scrollers(QAbstractScrollArea& area) {
    std::vector<OverlayScroller*> out;
    for (auto* s : area.findChildren<OverlayScroller*>()) out.push_back(s);
    return out;
  }
};

TEST_F(OverlayScrollersTest, ContentInAScrollAreaGetsOverlayScrollersAtOnce) {
  auto scroll = area();
  QWidget* content = tallContent();
  scroll->setWidget(content);
  EXPECT_EQ(enclosingScrollArea(content), scroll.get());
  overlayScrollers(content);
  EXPECT_EQ(scrollerStyle(*scroll), ScrollerStyle::overlay);
  EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(scrollers(*scroll).size(), 2u);
  overlayScrollers(content);
  EXPECT_EQ(scrollers(*scroll).size(), 2u) << "applying twice adds nothing";
}

TEST_F(OverlayScrollersTest, MarkingBeforeTheContentEntersTheAreaAppliesWhenItEnters) {
  auto scroll = area();
  QWidget* content = tallContent();
  overlayScrollers(content);
  // The content has no parent yet, so the mark has no area to act on. The setWidget call below
  // reparents the content, and that alone must apply the style, without a second call to
  // overlayScrollers.
  EXPECT_EQ(scrollerStyle(*scroll), ScrollerStyle::legacy);
  scroll->setWidget(content);
  EXPECT_EQ(scrollerStyle(*scroll), ScrollerStyle::overlay);
}

TEST_F(OverlayScrollersTest, ContentOutsideAnyScrollAreaIsLeftAlone) {
  QWidget window;
  QWidget* content = tallContent();
  content->setParent(&window);
  overlayScrollers(content);
  EXPECT_EQ(enclosingScrollArea(content), nullptr);
  EXPECT_TRUE(window.findChildren<OverlayScroller*>().isEmpty());
  // The scroll area's own widgets around the viewport do not count as being inside it.
  QScrollArea scroll;
  // A scroll bar is a descendant of the area but not of its viewport, so a search that merely
  // walked up to the nearest scroll area would get this wrong.
  EXPECT_EQ(enclosingScrollArea(scroll.verticalScrollBar()), nullptr);
}

TEST_F(OverlayScrollersTest, MovingTheContentToAnotherAreaReappliesTheStyleThere) {
  auto first = area();
  auto second = area();
  QWidget* content = tallContent();
  first->setWidget(content);
  overlayScrollers(content);
  // takeWidget gives up ownership and unparents the content, and setWidget passes it to the second
  // area. The content was marked once, so the mark has to travel with it.
  second->setWidget(first->takeWidget());
  EXPECT_EQ(scrollerStyle(*second), ScrollerStyle::overlay);
  EXPECT_EQ(scrollerStyle(*first), ScrollerStyle::overlay) << "the previous style is not restored";
}

TEST_F(OverlayScrollersTest, LegacyGivesBackOrdinaryScrollBars) {
  auto scroll = area();
  QWidget* content = tallContent();
  scroll->setWidget(content);
  overlayScrollers(content);
  legacyScrollers(content);
  EXPECT_EQ(scrollerStyle(*scroll), ScrollerStyle::legacy);
  EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_TRUE(scrollers(*scroll).empty());
}

TEST_F(OverlayScrollersTest, AScrollShowsTheScrollerOverTheViewportEdge) {
  auto scroll = area();
  QWidget* content = tallContent();
  scroll->setWidget(content);
  overlayScrollers(content);
  scroll->show();
  // Positions and sizes are settled only once the window is on screen, and the checks below
  // compare them.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
  OverlayScroller* vertical = nullptr;
  for (auto* s : scrollers(*scroll)) {
    if (s->orientation() == Qt::Vertical) vertical = s;
  }
  ASSERT_TRUE(vertical);
  // The right edges coincide, so the scroller lies over the viewport's last pixels instead of
  // beside it.
  EXPECT_EQ(vertical->geometry().right(), scroll->viewport()->geometry().right());
  EXPECT_EQ(scroll->viewport()->width(), scroll->contentsRect().width()) << "no room is taken for scroll bars";
  // Changing the value in code counts as a scroll, so the scroller must show at once, before any
  // events are processed.
  scroll->verticalScrollBar()->setValue(120);
  EXPECT_TRUE(vertical->shown());
  EXPECT_FALSE(vertical->knobRect().isEmpty());
  // The wait ends as soon as the scroller hides. The 30 seconds are only an upper bound for slow
  // machines.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !vertical->shown(); }, 30000));

  // A drag on the knob scrolls the area.
  scroll->verticalScrollBar()->setValue(0);
  const QPoint knob = vertical->knobRect().center().toPoint();
  QTest::mousePress(vertical, Qt::LeftButton, {}, knob);
  // In a move event no button has just changed, so the button is NoButton, while the set of held
  // buttons still contains the left one. That combination is what marks the move as part of a
  // drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(knob + QPoint(0, 60)), QPointF(), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(vertical, &move);
  QTest::mouseRelease(vertical, Qt::LeftButton, {}, knob + QPoint(0, 60));
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
}

TEST_F(OverlayScrollersTest, Screenshots) {
  auto* scroll = new QScrollArea;
  scroll->setFixedSize(300, 200);
  scroll->setFrameShape(QFrame::NoFrame);
  // Without its own fill the viewport lets the stage's background show behind the rows in both
  // appearances.
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  for (int i = 0; i < 40; ++i) {
    column->addWidget(new testing::InkLabel(QString("Row %1 of a long list that scrolls").arg(i + 1)));
  }
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turned it on
  overlayScrollers(content);
  testing::ScreenshotStage stage({scroll});
  stage.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    // A scroll bar reports a change only when the value differs. Setting 200 twice would not count
    // as a scroll the second time, so the dark picture uses 201.
    scroll->verticalScrollBar()->setValue(appearance == Appearance::light ? 200 : 201);  // shows the scroller
    testing::saveScreenshot(stage, "OverlayScrollers", "scrolled", appearance);
  }
}

}  // namespace
}  // namespace quorvex
