// Text from outside shown by labels, message boxes and tooltips stays literal: markup in it is text.
#include "DesignSystemComponents/PlainText.h"

#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace quorvex {
namespace plain_text_tests {

// The tests compare two readings of the same string: the literal characters, and what a rich-text
// document would make of them. Labels and message boxes must be set to plain text. Tooltips take
// the other way: the text is turned into markup whose rendering gives back the original
// characters.
class PlainTextTest : public testing::WidgetTest {};

// Each text must contain markup that a rich-text reading changes, because the label test asserts
// that difference. A text without markup would fail there.
const QStringList& hostileTexts() {
  static const QStringList texts{QStringLiteral("<h1>Big</h1>"), QStringLiteral("<img src=\"http://tracker.example/p.png\">"),
                                 QStringLiteral("<b>bold</b> & <a href=\"https://e.example\">link</a>"),
                                 QStringLiteral("feature/<i>x</i>")};
  return texts;
}

/// What a rich-text reading of `text` would show; differs from `text` when it holds markup.
QString renderedAsRichText(const QString& text) {
  // Parsing drops the tags and keeps their content, so "feature/<i>x</i>" comes back as
  // "feature/x".
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

TEST_F(PlainTextTest, ALabelShowsItsTextLiterally) {
  for (const QString& text : hostileTexts()) {
    // The label is made without a parent, so the test has to own it.
    std::unique_ptr<QLabel> label(plainLabel(text));
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
    EXPECT_EQ(label->text(), text);
    // The label is as wide as the literal text, markup included.
    EXPECT_NE(renderedAsRichText(text), text);
    // A label that took the text for markup could ask for only the width of what is left after
    // parsing.
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(text));
  }
}

TEST_F(PlainTextTest, AMessageBoxShowsItsTextAndInformativeTextLiterally) {
  for (const QString& text : hostileTexts()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Title"), text, QMessageBox::Ok);
    box.setInformativeText(text);
    // Called after both texts are set, because the box creates the label for the informative text
    // only when that text is given.
    showAsPlainText(box);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    const QList<QLabel*> labels = box.findChildren<QLabel*>();
    int shown = 0;
    for (const QLabel* label : labels) {
      // A message box may hold other labels, such as the one for its icon, so the two of interest
      // are found by their text.
      if (label->text() != text) continue;
      ++shown;
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    // Without this count the loop would also pass if no label matched at all.
    EXPECT_EQ(shown, 2) << "the text and the informative text";
  }
}

struct ToolTipCase {
  const char* name;
  QString text;
};

class PlainToolTipTest : public testing::WidgetTestWithParam<ToolTipCase> {};

// The tooltip is taken for rich text, so Qt wraps it, and what it renders is the text itself.
TEST_P(PlainToolTipTest, showsItsTextLiterally) {
  const QString& text = GetParam().text;
  const QString tip = plainToolTip(text);
  EXPECT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
  // Whatever escaping the tooltip uses must cancel out when rendered, down to line breaks and runs
  // of spaces.
  EXPECT_EQ(renderedAsRichText(tip), text) << tip.toStdString();
  QWidget widget;
  setPlainToolTip(widget, text);
  EXPECT_EQ(widget.toolTip(), tip);
  EXPECT_EQ(testing::shownToolTip(widget), text);
  EXPECT_EQ(widget.accessibleDescription(), text) << "read out without the tooltip's markup";
}

// Rich text normally decodes entities and collapses white space, so these cases cover more than
// tags. A typed "&amp;" must show as those five characters, not as a single ampersand, and leading
// breaks, blank lines, double spaces and a tab must survive.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlainToolTipTest,
    ::testing::Values(ToolTipCase{"heading", QStringLiteral("<h1>Big</h1>")},
                      ToolTipCase{"image", QStringLiteral("<img src=x>")},
                      ToolTipCase{"trackingImage", QStringLiteral("<img src=\"http://tracker.example/p.png\">")},
                      ToolTipCase{"ampersandsAndEntities", QStringLiteral("Tom & Jerry &amp; &lt;b&gt; &#60;")},
                      ToolTipCase{"branchName", QStringLiteral("feature/<i>x</i>")},
                      ToolTipCase{"lineBreaks", QStringLiteral("first line\nsecond line")},
                      ToolTipCase{"blankLine", QStringLiteral("subject\n\nbody <b>after</b> a blank line")},
                      ToolTipCase{"edgeLineBreaks", QStringLiteral("\nbetween breaks\n")},
                      ToolTipCase{"spacesAndTab", QStringLiteral("  indented  twice\tand a tab")},
                      ToolTipCase{"quotes", QStringLiteral("\"quoted\" and 'single'")},
                      ToolTipCase{"plain", QStringLiteral("Copy this finding")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlainTextTest, AnEmptyTextIsNoToolTip) {
  EXPECT_EQ(plainToolTip(QString()), QString());
  QWidget widget;
  // An earlier tooltip is set first, so the test shows that an empty text clears it rather than
  // leaving it in place.
  widget.setToolTip(QStringLiteral("before"));
  setPlainToolTip(widget, QString());
  EXPECT_TRUE(widget.toolTip().isEmpty());
  EXPECT_TRUE(widget.accessibleDescription().isEmpty());
}

// Shown by Qt, a long tooltip stays literal and wraps over lines narrower than the text.
TEST_F(PlainTextTest, ALongToolTipWrapsWhenShown) {
  QString text = QStringLiteral("<h1>The provider answered 500</h1>");
  // Forty repeats of 21 characters add 840, far too much for one line, so the tooltip has to wrap.
  for (int i = 0; i < 40; ++i) text += QStringLiteral(" and the body goes on");
  QWidget anchor;
  anchor.show();
  QToolTip::showText(QPoint(10, 10), plainToolTip(text), &anchor);
  const QLabel* tip = nullptr;
  // Qt keeps its tooltip label private, so it is looked up among the top-level windows by object
  // name. The visibility check passes over a hidden one.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QStringLiteral("qtooltip_label") && window->isVisible()) tip = qobject_cast<QLabel*>(window);
  }
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(testing::shownToolTipText(tip->text()), text);
  EXPECT_TRUE(tip->wordWrap());
  // A width below a quarter of the single-line width forces more than four lines, which the height
  // check then confirms.
  EXPECT_LT(tip->width(), tip->fontMetrics().horizontalAdvance(text) / 4);
  EXPECT_GT(tip->height(), 4 * tip->fontMetrics().lineSpacing());
  QToolTip::hideText();
}

}  // namespace
}  // namespace quorvex
