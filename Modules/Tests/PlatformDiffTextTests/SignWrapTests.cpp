// A wrapped diff line keeps its sign with its indentation and its first word: a removed (or added)
// line indented deeper than its column has room for beside its first word never leaves the sign alone
// on a row, and the layout keeps the text's offsets.
#include "PlatformDiffText/AlignmentRowText.h"
#include "PlatformDiffText/DiffItemRenderer.h"

#include "DesignSystemComponents/Fonts.h"
#include "UITestSupport/WidgetTest.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace quorvex {
namespace sign_wrap_tests {

class SignWrapTest : public testing::WidgetTest {};

TEST_F(SignWrapTest, TheSignStaysWithTheIndentationAndTheFirstWord) {
  const QFont font = quorvex::font(FontDescriptor{FontFamily::code, 12, FontWeight::regular});
  const double column = QFontMetricsF(font).horizontalAdvance(QString(30, QLatin1Char('x')));
  const std::string indent(12, ' ');
  const std::string word(40, 'w');
  for (auto kind : {AlignmentRow::Side::Kind::removed, AlignmentRow::Side::Kind::added}) {
    for (const std::string& line : {indent + word, indent + word + " and more", std::string("    ") + word}) {
      const AttributedText body = DiffItemRenderer::body(kind, line, std::nullopt, {});
      const DrawnText drawn = drawnText(body);
      auto layout = rowTextLayout(drawn, font, column);
      ASSERT_GE(layout->lineCount(), 2) << line;
      const QTextLine first = layout->lineAt(0);
      const QString firstText = drawn.string.mid(first.textStart(), first.textLength());
      EXPECT_FALSE(firstText.trimmed().size() <= 1) << "a row of only the sign: \"" << firstText.toStdString() << "\"";
      EXPECT_EQ(layout->text().size(), drawn.string.size());
    }
  }
}

}  // namespace sign_wrap_tests
}  // namespace quorvex
