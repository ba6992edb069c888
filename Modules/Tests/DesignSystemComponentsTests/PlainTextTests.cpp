// Text from outside shown by labels and message boxes stays literal: markup in it is text.
#include "DesignSystemComponents/PlainText.h"

#include "UITestSupport/WidgetTest.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace quorvex {
namespace {

class PlainTextTest : public testing::WidgetTest {};

const QStringList& hostileTexts() {
  static const QStringList texts{QStringLiteral("<h1>Big</h1>"), QStringLiteral("<img src=\"http://tracker.example/p.png\">"),
                                 QStringLiteral("<b>bold</b> & <a href=\"https://e.example\">link</a>"),
                                 QStringLiteral("feature/<i>x</i>")};
  return texts;
}

/// What a rich-text reading of `text` would show; differs from `text` when it holds markup.
QString renderedAsRichText(const QString& text) {
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

TEST_F(PlainTextTest, ALabelShowsItsTextLiterally) {
  for (const QString& text : hostileTexts()) {
    std::unique_ptr<QLabel> label(plainLabel(text));
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
    EXPECT_EQ(label->text(), text);
    // The label is as wide as the literal text, markup included.
    EXPECT_NE(renderedAsRichText(text), text);
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(text));
  }
}

TEST_F(PlainTextTest, AMessageBoxShowsItsTextAndInformativeTextLiterally) {
  for (const QString& text : hostileTexts()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Title"), text, QMessageBox::Ok);
    box.setInformativeText(text);
    showAsPlainText(box);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    const QList<QLabel*> labels = box.findChildren<QLabel*>();
    int shown = 0;
    for (const QLabel* label : labels) {
      if (label->text() != text) continue;
      ++shown;
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    EXPECT_EQ(shown, 2) << "the text and the informative text";
  }
}

}  // namespace
}  // namespace quorvex
