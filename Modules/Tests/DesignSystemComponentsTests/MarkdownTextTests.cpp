// The Markdown view: clicks on links reach the opener only for allowed links, its height follows
// its text, inline code wraps only between words, and appearance changes restyle it.
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/LinkPolicy.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {
namespace markdown_text_tests {

// Drives real MarkdownText views and checks what a user would notice: opened links, height,
// colours, line breaks, copied text and drawn pixels. The click cases hand the view a recording
// opener, aim at a word with pointOf and compare what was recorded. The appearance cases switch
// the shared AppearanceSource, which is state outside the view, and then read or render the view
// again. The wrapping case sets codeSpans against lineBreaks; both report document positions, so
// they can be compared directly once the document is laid out at a width.
class RecordingOpener : public LinkOpener {
 public:
  // Only notes the target, so a click in a test starts no browser or mail program.
  void open(const QUrl& url) override { opened.push_back(url.toString().toStdString()); }
  // Keeps the order and any repeats, so a click that opened its link twice would fail the
  // comparison.
  std::vector<std::string> opened;
};

struct ClickCase {
  const char* name;
  std::string markdown;  // the clicked word is "here"
  // Empty when the click must not reach the opener at all.
  std::vector<std::string> opened;
};

class MarkdownTextLinkClickTest : public testing::WidgetTestWithParam<ClickCase> {};

// Uses the first occurrence of the word. One position past its start lies between the first two
// letters, so the point falls inside the word and not on its border with the text before it. The
// result is in viewport coordinates, which is why the mouse events go to the viewport. A missing
// word is recorded as a failure but does not stop the test.
QPoint pointOf(MarkdownText& view, const QString& word) {
  const int at = view.document()->toPlainText().indexOf(word);
  EXPECT_GE(at, 0);
  QTextCursor cursor(view.document());
  cursor.setPosition(at + 1);
  return view.cursorRect(cursor).center();
}

TEST_P(MarkdownTextLinkClickTest, OpensOnlyAllowedLinksAndOnlyOnClick) {
  // Declared before the view, which receives only its address, so that it is destroyed after the
  // view.
  RecordingOpener opener;
  MarkdownText view(MarkdownDocument::parse(GetParam().markdown), 13, std::nullopt, Palette::standard(), &opener);
  view.resize(400, 100);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QPoint here = pointOf(view, "here");
  // Hovering comes first, while the record is still empty; after the click it could no longer be
  // told apart from it.
  QTest::mouseMove(view.viewport(), here);
  EXPECT_TRUE(opener.opened.empty()) << "hovering opened a link";
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, here);
  EXPECT_EQ(opener.opened, GetParam().opened);
  EXPECT_EQ(view.source(), QUrl()) << "the view never navigates";
  // Asked directly, because none of these cases puts an image into the document that would trigger
  // a load.
  EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl("http://tracker.example/p.png")).isValid());
}

// The cases without an opened link cover three ways to fail: a scheme that is not allowed, an
// anchor written as raw HTML, and an image's alt text outside a link.
INSTANTIATE_TEST_SUITE_P(
    Links, MarkdownTextLinkClickTest,
    ::testing::Values(ClickCase{"Https", "see [here](https://example.com/a)", {"https://example.com/a"}},
                      ClickCase{"Mailto", "mail [here](mailto:dev@example.com)", {"mailto:dev@example.com"}},
                      ClickCase{"MailtoOpensOnlyTheAddress",
                                "mail [here](mailto:dev@example.com?attach=/etc/passwd&subject=hi)",
                                {"mailto:dev@example.com"}},
                      ClickCase{"Javascript", "see [here](javascript:alert(1))", {}},
                      ClickCase{"File", "see [here](file:///etc/passwd)", {}},
                      ClickCase{"InlineHtmlAnchor", "see <a href=\"https://example.com\">here</a>", {}},
                      ClickCase{"RemoteImageInsideNoLink", "see ![here](http://tracker.example/p.png)", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class MarkdownTextTest : public testing::WidgetTest {};

TEST_F(MarkdownTextTest, IsAsTallAsItsTextAndNothingWhenEmpty) {
  MarkdownText empty(QString(), 13);
  // Has to be exactly 0, although an empty QTextDocument still has one block, which would take up
  // a line's height.
  EXPECT_EQ(empty.heightForWidth(300), 0);
  MarkdownText one(QString("one line"), 13);
  MarkdownText three(QString("one line\n\nsecond\n\nthird"), 13);
  EXPECT_GT(one.heightForWidth(300), 10);
  // Three paragraphs must exceed twice the height of one, so each of them has to count.
  EXPECT_GT(three.heightForWidth(300), 2 * one.heightForWidth(300));
  EXPECT_GT(one.heightForWidth(40), 0);
  // Turns 200 letters into 50 groups of three letters and a space, because an unbroken run would
  // offer no place between words to wrap.
  MarkdownText longText(QString(200, QChar('w')).replace("wwww", "www "), 13);
  EXPECT_GT(longText.heightForWidth(100), longText.heightForWidth(600)) << "text wraps at the width";
  EXPECT_TRUE(one.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_FALSE(one.textInteractionFlags().testFlag(Qt::LinksAccessibleByKeyboard));
}

TEST_F(MarkdownTextTest, AnAppearanceChangeRestylesWithoutReparsing) {
  MarkdownText view(QString("body **bold**"), 13);
  // The address is compared after the change: replacing the content's object with another would
  // show up as a different pointer.
  const MarkdownDocument* before = &view.content();
  const QColor light = view.document()->begin().begin().fragment().charFormat().foreground().color();
  AppearanceSource::shared().setSetting(AppearanceSource::Setting::dark);
  // Read straight after the setting changes, with no events processed in between, so the view has
  // to restyle its document within that call.
  const QColor dark = view.document()->begin().begin().fragment().charFormat().foreground().color();
  EXPECT_NE(light, dark);
  EXPECT_EQ(&view.content(), before);
  EXPECT_EQ(view.document()->toPlainText(), "body bold");
}

// A thematic break shows as a line across the view in both appearances, also after a change of
// appearance.
TEST_F(MarkdownTextTest, AThematicBreakIsDrawnInBothAppearances) {
  MarkdownText view(QString("above\n\n---\n\nbelow"), 13);
  view.resize(300, view.heightForWidth(300));
  // Goes back to light at the end, so that something left over from the dark pass would be
  // noticed.
  for (const auto setting : {AppearanceSource::Setting::light, AppearanceSource::Setting::dark,
                             AppearanceSource::Setting::light}) {
    AppearanceSource::shared().setSetting(setting);
    QCoreApplication::processEvents();  // the application palette reaches the view
    // Drawn over the window's colour, as the view is shown.
    const QColor background = view.palette().color(QPalette::Window);
    QImage picture(view.size(), QImage::Format_ARGB32);
    picture.fill(background);
    view.render(&picture);
    bool ruled = false;
    for (int y = 0; y < picture.height() && !ruled; ++y) {
      int marked = 0;
      for (int x = 0; x < picture.width(); ++x) {
        const QColor pixel = picture.pixelColor(x, y);
        // The absolute difference counts a line that is lighter than the background as well as one
        // that is darker.
        if (std::abs(pixel.lightness() - background.lightness()) >= 24) ++marked;
      }
      // A row counts as the rule when three quarters of it stand out, 225 of 300 pixels. The short
      // words above and below cannot fill a row that far.
      ruled = marked >= picture.width() * 3 / 4;
    }
    EXPECT_TRUE(ruled) << (setting == AppearanceSource::Setting::dark ? "dark" : "light");
  }
}

// The document positions [start, end) of the inline code spans (monospaced runs) of `document`, and
// the widest span's width.
std::pair<std::vector<std::pair<int, int>>, double> codeSpans(const QTextDocument& document) {
  std::vector<std::pair<int, int>> spans;
  double widest = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // The fixed pitch flag is what marks a run as code. One span per fragment holds only while a
      // code span keeps a single format from end to end.
      if (!fragment.charFormat().fontFixedPitch()) continue;
      spans.emplace_back(fragment.position(), fragment.position() + fragment.length());
      // Measured in the fragment's own font and on one line, which gives the narrowest width at
      // which the span fits unbroken.
      widest = std::max(widest, QFontMetricsF(fragment.charFormat().font()).horizontalAdvance(fragment.text()));
    }
  }
  return {spans, widest};
}

// The document positions at which a line other than a block's first starts.
std::vector<int> lineBreaks(const QTextDocument& document) {
  std::vector<int> breaks;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 1; layout != nullptr && i < layout->lineCount(); ++i)
      breaks.push_back(block.position() + layout->lineAt(i).textStart());
  }
  return breaks;
}

TEST_F(MarkdownTextTest, InlineCodeWrapsOnlyBetweenWordsAtEveryWidthAndCopiesAsWritten) {
  const QString path = QStringLiteral("~/.local/share/app.quorvex.Quorvex/bin/quorvex-mcp");
  MarkdownText view(QStringLiteral("Link the launcher `%1` into `~/.local/bin` with `ln -sf` (see `git log -p -- "
                                   "src/a-b.cpp`), then name `quorvex-mcp` as the client's server command.")
                        .arg(path),
                    13);
  QTextDocument& document = *view.document();
  const auto [spans, widest] = codeSpans(document);
  // One for each pair of backticks in the text. A span split into several fragments would raise
  // the count, and breaks between its pieces would then go unnoticed below.
  ASSERT_EQ(spans.size(), 5u);
  // From the widest span's width (narrower, a span must break to fit at all) up to one line.
  for (int width = static_cast<int>(std::ceil(widest)) + 1; width <= 900; width += 2) {
    // Lays the paragraph out again, so the breaks have to be collected anew for each width while
    // the spans stay valid.
    document.setTextWidth(width);
    const std::vector<int> breaks = lineBreaks(document);
    for (const auto& [start, end] : spans) {
      for (int at : breaks) {
        // Both ends are allowed: for a span [10, 20) a break at 10 or 20 is fine, and one at 15
        // fails.
        EXPECT_FALSE(at > start && at < end)
            << width << " wide: broken inside \"" << document.toPlainText().mid(start, end - start).toStdString()
            << "\"";
      }
    }
    // The opposite check: text that never wrapped would pass the loop above. Three breaks mean at
    // least four lines.
    if (width < 300) {
      EXPECT_GE(breaks.size(), 3u) << "the paragraph still wraps between words, " << width << " wide";
    }
  }
  // What is copied is the code as written.
  view.selectAll();
  view.copy();
  const QString copied = QGuiApplication::clipboard()->text();
  // The path must be found as one uninterrupted string, so any character added inside it would
  // fail this.
  EXPECT_TRUE(copied.contains(path)) << copied.toStdString();
  EXPECT_TRUE(copied.contains(QStringLiteral("ln -sf"))) << copied.toStdString();
  // Covers the entire copied text, not just the two code spans looked up above.
  EXPECT_FALSE(copied.contains(QChar(0x2060)));
}

// Makes no checks of its own; it renders one sample with the supported elements next to a blocked
// link, a remote image and raw HTML, for looking at.
TEST_F(MarkdownTextTest, Screenshots) {
  const char* sample =
      "# Heading one\n\nA paragraph with **strong**, *emphasis*, ~~struck~~, `inline code` and a "
      "[link](https://example.com). A [blocked link](javascript:alert(1)) and an image "
      "![alt text of a remote image](http://tracker.example/p.png).\n\n"
      "## Heading two `code`\n\n### Heading three\n\n#### Heading four\n\n##### Heading five\n\n###### Heading six\n\n"
      "- first item\n- [x] done task\n- [ ] open task\n  1. nested one\n  2. nested two\n\n"
      "> A quoted remark that wraps over more than one line when the view is narrow enough to wrap it.\n\n"
      "```swift\nlet answer = 42\nprint(answer)\n```\n\n"
      "| Column | Right |\n|:--|--:|\n| a | 1 |\n| b | 22 |\n\n---\n\n"
      "<div onclick=\"steal()\">raw HTML block</div>\n\ninline <b>html</b> stays text";
  auto* view = new MarkdownText(QString(sample), 13);
  view->setFixedWidth(520);
  // Measured at the same 520 as the fixed width, so that the picture holds the whole text without
  // scrolling. Changing one width means changing the other.
  view->setFixedHeight(view->heightForWidth(520));
  testing::ScreenshotStage stage({view});
  testing::saveScreenshots(stage, "MarkdownText", "allElements");
}

}  // namespace
}  // namespace quorvex
