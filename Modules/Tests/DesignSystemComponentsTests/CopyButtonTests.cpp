// The copy button: what a click puts on the clipboard, the two looks and the confirmation's timing.
#include "DesignSystemComponents/CopyButton.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/Timers.h"
#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvex {
namespace copy_button_tests {

using namespace std::chrono_literals;
using testing::WidgetTest;

// Clicks real copy buttons and looks at the clipboard, the symbol and title, and the timer that
// ends the confirmation. Tests of clipboard content first put rich data there, so that a
// replacement can be told from an untouched clipboard. The timing test drives the button's own
// timer instead of waiting for it, while the screenshots use a confirmation long enough to outlast
// them.
TEST(CopyButtonStyleTest, EqualityComparesTheLookAndTheTitle) {
  EXPECT_EQ(CopyButton::Style::icon(), CopyButton::Style::icon());
  EXPECT_EQ(CopyButton::Style::labeled("Copy"), CopyButton::Style::labeled("Copy"));
  EXPECT_NE(CopyButton::Style::labeled("Copy"), CopyButton::Style::labeled("Copy review"));
  // An empty title does not turn a labelled button into an icon one: the kind of look counts as
  // well as the text.
  EXPECT_NE(CopyButton::Style::labeled(""), CopyButton::Style::icon());
}

class CopyButtonTest : public WidgetTest {
 protected:
  // Leaves HTML and a private format but no plain text, so whatever survives a click can be
  // recognised. The clipboard takes ownership of the data object.
  static void putRichContentOnTheClipboard() {
    auto* data = new QMimeData;
    data->setHtml("<b>old</b>");
    data->setData("application/x-quorvex-test", "bytes");
    QApplication::clipboard()->setMimeData(data);
  }
};

TEST_F(CopyButtonTest, AClickReplacesEveryFormatByThePlainTextOfThatMoment) {
  int calls = 0;
  // The counter becomes part of the text, so the clipboard shows which call produced it: the first
  // click gives 1, the second 2.
  CopyButton button(CopyButton::Style::icon(), "Copy this finding", [&] { return QString("finding %1").arg(++calls); });
  putRichContentOnTheClipboard();
  EXPECT_EQ(calls, 0) << "the text is made at the click, not when the button is built";

  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "finding 1");
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->hasHtml());
  EXPECT_FALSE(data->hasFormat("application/x-quorvex-test"));
  EXPECT_TRUE(button.flashed());

  // The button is still confirming the first copy; a click in that state must copy again with
  // freshly made text.
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "finding 2");
}

TEST_F(CopyButtonTest, AnEmptyTextChangesNeitherTheClipboardNorTheLook) {
  CopyButton button(CopyButton::Style::labeled("Copy"), "Copy", [] { return QString(); });
  putRichContentOnTheClipboard();
  // Attached before the click, so that even a brief change to flashed and back would be counted.
  QSignalSpy changes(&button, &CopyButton::flashedChanged);
  QTest::mouseClick(&button, Qt::LeftButton);
  // The old HTML is still there, so the empty text did not clear the clipboard either.
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasHtml());
  EXPECT_FALSE(button.flashed());
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(button.currentTitle(), "Copy");
}

TEST_F(CopyButtonTest, TheLooksSwapSymbolAndTitleWhileFlashed) {
  CopyButton icon(CopyButton::Style::icon(), "Copy this finding", [] { return QString("x"); });
  EXPECT_EQ(icon.sizeHint(), QSize(22, 22));
  EXPECT_EQ(testing::shownToolTip(icon), "Copy this finding");
  EXPECT_STREQ(icon.symbolName(), "doc.on.doc");
  QTest::mouseClick(&icon, Qt::LeftButton, {}, QPoint(1, 1));  // the whole square is the target
  EXPECT_STREQ(icon.symbolName(), "checkmark");
  // The icon look shows no title even while confirming; the checkmark alone carries the message.
  EXPECT_EQ(icon.currentTitle(), "");

  CopyButton labeled(CopyButton::Style::labeled("Copy as Markdown"), "Copy the review", [] { return QString("x"); });
  // Taken before the click as the baseline for the width comparison below, since the hint changes
  // once the title does.
  const QSize resting = labeled.sizeHint();
  EXPECT_EQ(resting.height(), 26);
  EXPECT_EQ(labeled.currentTitle(), "Copy as Markdown");
  QTest::mouseClick(&labeled, Qt::LeftButton);
  EXPECT_EQ(labeled.currentTitle(), "Copied!");
  EXPECT_STREQ(labeled.symbolName(), "checkmark");
  // The hint shrinks gradually, so the test polls until it is more than 40 narrower. The 30
  // seconds are a ceiling, not a delay: the wait ends as soon as the condition holds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return labeled.sizeHint().width() < resting.width() - 40; }, 30000))
      << "the width eases to the shorter title";
}

TEST_F(CopyButtonTest, TheConfirmationLastsFromTheLatestCopy) {
  EXPECT_EQ(CopyButton::confirmationTime, 2000ms);
  // A confirmation no test outlasts: the test reads the reset's time left and fires it.
  constexpr std::chrono::milliseconds confirmation = 1h;
  CopyButton button(CopyButton::Style::icon(), "Copy", [] { return QString("x"); }, confirmation);
  // The search stops at direct children, so a timer belonging to some nested object cannot be
  // taken for the reset.
  auto* reset = button.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(reset, nullptr);
  QTest::mouseClick(&button, Qt::LeftButton);
  ASSERT_TRUE(reset->isActive());
  EXPECT_EQ(reset->intervalAsDuration(), confirmation);
  // A second of the first confirmation passes; the second copy then starts a whole one again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reset->remainingTimeAsDuration() <= confirmation - 1s; }, 30000));
  // At most 3599 of the 3600 seconds are left by now. A restarted timer goes back to nearly 3600,
  // whereas one left running could only show this value or less.
  const auto leftOfFirst = reset->remainingTimeAsDuration();
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_GT(reset->remainingTimeAsDuration(), leftOfFirst) << "the first copy's reset would cut the second short";
  EXPECT_TRUE(button.flashed());
  // Fires the reset at once, standing in for the hour passing. With a single timer for both
  // copies, nothing may still be running afterwards.
  ASSERT_TRUE(testing::fireNow(*reset));
  EXPECT_FALSE(button.flashed());
  EXPECT_FALSE(reset->isActive()) << "one reset for both copies";
}

TEST_F(CopyButtonTest, Screenshots) {
  auto make = [](CopyButton::Style style, bool flash) {
    // Sixty seconds keep the clicked buttons in their confirmed look until the pictures are taken.
    auto* button = new CopyButton(std::move(style), "Copy", [] { return QString("text"); }, 60s);
    if (flash) {
      QTest::mouseClick(button, Qt::LeftButton);
    }
    return button;
  };
  testing::ScreenshotStage stage({{make(CopyButton::Style::icon(), false), make(CopyButton::Style::icon(), true)},
                                  {make(CopyButton::Style::labeled("Copy as Markdown"), false),
                                   make(CopyButton::Style::labeled("Copy as Markdown"), true)}});
  ASSERT_TRUE(testing::animationsEnd(stage));  // the ease-out has finished
  testing::saveScreenshots(stage, "CopyButton", "restingAndFlashed");
}

}  // namespace
}  // namespace quorvex
