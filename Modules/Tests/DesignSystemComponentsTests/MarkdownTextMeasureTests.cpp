// A Markdown view measures the height of a width without touching what it shows: no new size is
// announced and no layout asked for, so a layout that measures it is not asked to measure again; and
// its size hint does not follow the width it was given.
#include "DesignSystemComponents/MarkdownText.h"

#include "UITestSupport/IdleChecks.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace quorvex {
namespace markdown_text_measure_tests {

class MarkdownTextMeasureTest : public testing::WidgetTest {};

const char* const kTexts[] = {
    "One short line.",
    ("A paragraph that wraps at any narrow width, with `code spans`, *emphasis* and a [link](https://e.co).\n\n"
     "- a list item that wraps as well when the view is narrow\n- another\n\n> a quote\n\n```c\nint x = 1;\n```\n"),
    "| a | b |\n|---|---|\n| one | two |\n",
};

TEST_F(MarkdownTextMeasureTest, MeasuringAWidthLeavesTheShownTextAndItsLayoutAlone) {
  for (const char* markdown : kTexts) {
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* text = new MarkdownText(QString::fromUtf8(markdown), 13);
    column->addWidget(text);
    host.resize(500, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(testing::busyWork(host).empty()) << markdown;
    const QSize hint = text->sizeHint();
    int announced = 0;
    QObject::connect(text->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                     [&announced] { ++announced; });
    const qreal shownWidth = text->document()->textWidth();
    for (int width : {97, 234, 320, 517, 549, 1200}) {
      const int measured = text->heightForWidth(width);
      EXPECT_EQ(text->document()->textWidth(), shownWidth) << markdown;
      // What was measured is what the text shows at that width.
      std::unique_ptr<QTextDocument> copy(text->document()->clone());
      copy->setTextWidth(width);
      EXPECT_EQ(measured, static_cast<int>(std::ceil(copy->size().height()))) << markdown << " at " << width;
    }
    EXPECT_EQ(announced, 0) << markdown;
    EXPECT_EQ(testing::busyWork(host), std::vector<std::string>{}) << markdown;
    // The hint is the same at any width the text is given.
    host.resize(900, 400);
    ASSERT_TRUE(testing::busyWork(host).empty()) << markdown;
    EXPECT_EQ(text->sizeHint(), hint) << markdown;
  }
}

}  // namespace markdown_text_measure_tests
}  // namespace quorvex
