// The diff document view on the offscreen platform: unified and split rows painted with their
// backgrounds, a comment row that grows, drag selection across rows with autoscroll and copy, the
// minimap's marks and click-through, scroll requests, and hosted comment widgets that keep focus and
// typed text while the document scrolls. Each state is saved as a light and a dark picture under
// <build>/screenshots for reading.
#include "PlatformDiffText/RowLayoutView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DiffTextFixtures.h"
#include "HighlightKit/HighlightTheme.h"
#include "PlatformDiffText/DiffItemRenderer.h"
#include "PlatformDiffText/MinimapView.h"
#include "UITestSupport/Screenshots.h"
#include "TestSupport/Waiting.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {
namespace row_layout_view_tests {

using fixtures::commentItem;
using fixtures::fileOf;
using fixtures::finding;
using fixtures::hunkAt;
using fixtures::lineItem;
using fixtures::note;
using Kind = AlignmentRow::Side::Kind;
using PlatformDiffText::Item;

// show() gives the window this fixed size. At about 21 pixels a row, the figure the autoscroll
// test divides by, 420 leaves room for some 20 rows, so documents of 60, 200 or 400 lines have to
// scroll.
constexpr int kWidth = 720;
constexpr int kHeight = 420;

// Fills in the item list alone and leaves the line-number indexes as default construction made
// them. Tests that build documents this way therefore address rows by item index, not through
// indexOfNewLine or indexOfOldLine.
DiffRenderedItems itemsOf(std::vector<Item> items) {
  DiffRenderedItems rendered;
  rendered.items = std::move(items);
  return rendered;
}

/// A C++ file of 60 lines with two hunks; keywords coloured as a highlighter would.
struct SampleDiff {
  DiffFile file = fileOf({hunkAt(4, 4, {" int main() {", "-  int total = 0;", "+  long total = 0;", "+  // sum",
                                        "   for (int i = 0; i < 10; ++i) {"}),
                          hunkAt(30, 31, {" void report() {", "-  print(total);", " }"})});
  // The text of the new side: head[n - 1] is line n, without a diff marker.
  std::vector<std::string> head;
  // Keyed by the 1-based line number, unlike head, which counts from 0.
  HighlightedLineMap syntax;
  IntraLineLookup intra;

  SampleDiff() {
    for (int i = 1; i <= 60; ++i) head.push_back("  value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");");
    head[3] = "int main() {";
    head[4] = "  long total = 0;";
    head[5] = "  // sum";
    head[6] = "  for (int i = 0; i < 10; ++i) {";
    for (int line = 1; line <= 60; ++line) {
      AttributedText text(head[static_cast<std::size_t>(line - 1)]);
      const auto at = text.text().find_first_not_of(' ');
      const auto end = text.text().find_first_of(" (", at);
      if (at != std::string::npos && end != std::string::npos && end > at) {
        text.setHighlightForegroundColor(at, end - at, HighlightColor{0.2, 0.45, 0.85, 1});
      }
      syntax.emplace(line, text);
    }
    // "int" became "long" in the changed pair.
    intra.perHunk[0][1] = {CharacterRange{2, 5}};
    // The keys are the hunk and the line's place in that hunk, both from 0, so [0][2] is the first
    // added line. Offsets leave out the diff marker and the end is exclusive: 2 to 6 in "  long
    // total = 0;" covers "long".
    intra.perHunk[0][2] = {CharacterRange{2, 6}};
  }

  // The mode given here has to be the one given to show() as well, because the items are built for
  // that mode. Null inputs render the diff without comment data.
  [[nodiscard]] DiffRenderedItems render(DiffRenderMode mode, const DiffCommentInputs* inputs = nullptr) const {
    return DiffItemRenderer::render(file, head, &intra, syntax, inputs, mode);
  }
};

/// A hosted comment thread whose height is set by the test, with an editor to type into.
class ThreadWidget : public QWidget, public CommentRowMeasuringView {
 public:
  // The stretch below the editor takes up spare height, so the editor stays at the top when the
  // row grows. The widget fills its own background, since a child widget would otherwise let what
  // lies behind it show through.
  explicit ThreadWidget(double need) : need_(need) {
    auto* layout = new QVBoxLayout(this);
    editor = new QLineEdit(this);
    editor->setPlaceholderText(QStringLiteral("Reply"));
    layout->addWidget(editor);
    layout->addStretch(1);
    setAutoFillBackground(true);
  }
  // Ignores the width, so the height of a comment row in these tests depends on need_ alone and
  // not on the window or the font.
  double measureHeight(double /*width*/) const override { return need_; }
  // updateGeometry only announces that the wanted size has changed. The parent hears of it through
  // a posted event, so a caller has to process events before looking at the row's new height.
  void grow(double need) {
    need_ = need;
    updateGeometry();
  }
  // Owned by this widget as its Qt parent, so the pointer is good only as long as the thread
  // widget lives.
  QLineEdit* editor = nullptr;

 private:
  // May be fractional: a need of 150.4 ends up as a row height of 151.
  double need_;
};

/// Saves <build>/screenshots/RowLayoutView-<state>-<light|dark>.png.
void saveScreenshots(RowLayoutView& view, std::string_view state) { testing::saveScreenshots(view, "RowLayoutView", state); }

// Fixture that owns one view at a time and drives it with hand-made mouse events. Tests name
// places by row and document position, and the helpers turn these into viewport points using the
// current scroll offset.
class RowLayoutViewTest : public testing::WidgetTest {
 protected:
  /// A shown window of the fixed size holding the view, drawn in the app's appearance as it changes, so
  /// that the hosted widgets and the scroll bar (in the application palette) match the rows.
  RowLayoutView& show(DiffRenderedItems items, DiffRenderMode mode) {
    // The pointer of an earlier test would otherwise hover a row of this one.
    QCursor::setPos(QPoint(-1000, -1000));
    // Assigning the new view destroys the one from an earlier call. A test that calls show() in a
    // loop must not keep references, row pointers or widgets from the round before.
    view = std::make_unique<RowLayoutView>(std::move(items), mode, AppearanceSource::shared().appearance());
    // The callback captures the view's own pointer rather than reading the fixture's member, which
    // a later show() points at a different view.
    AppearanceSource::shared().follow(view.get(), [v = view.get()](Appearance a) { v->setAppearance(a); });
    view->resize(kWidth, kHeight);
    view->show();
    // A view has no usable width until it is shown, and requests made before that are refused.
    // Waiting for the window and then handling the posted events lets the first layout finish
    // before a test reads offsets or row views.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QCoreApplication::processEvents();
    return *view;
  }

  /// The viewport point of a document point.
  [[nodiscard]] QPoint at(double x, double documentY) const {
    // Valid only for the scroll offset at the time of the call: document y 100 with an offset of
    // 40 gives viewport y 60. Compute the point again after scrolling.
    return QPoint(static_cast<int>(x), static_cast<int>(documentY - view->scrollOffset()));
  }
  /// The centre of item i's row at x.
  [[nodiscard]] QPoint rowPoint(std::int64_t i, double x) const {
    return at(x, view->itemOffset(i) + view->itemHeight(i) * 0.5);
  }

  // Qt separates the button that caused an event from the buttons held during it. A move is caused
  // by no button, so it passes NoButton as the cause and tells a drag from a hover by the held
  // buttons alone.
  void mouse(QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
    QWidget* target = view->viewport();
    QMouseEvent event(type, QPointF(point), QPointF(target->mapToGlobal(point)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent delivers at once, without the event queue, so a test can check the view's state on
    // the very next line.
    QApplication::sendEvent(target, &event);
  }
  void press(QPoint p) { mouse(QEvent::MouseButtonPress, p, Qt::LeftButton); }
  void drag(QPoint p) { mouse(QEvent::MouseMove, p, Qt::LeftButton); }
  // The held buttons describe the state after the event, so the left button is already gone here.
  void release(QPoint p) { mouse(QEvent::MouseButtonRelease, p, Qt::NoButton); }

  // Renders the whole view for each call, then maps the point from the viewport to the view,
  // because the image starts at the view's corner and not at the viewport's. To read many pixels,
  // grab once and reuse the image.
  [[nodiscard]] QColor pixel(QPoint viewportPoint) const {
    const QImage image = view->grab().toImage();
    return image.pixelColor(view->viewport()->mapTo(view.get(), viewportPoint));
  }

  std::unique_ptr<RowLayoutView> view;
};

/// The colour of `over` painted on `under`.
QColor blend(const QColor& under, const QColor& over) {
  // Weighs each channel by the alpha of the upper colour: 1.0 under 0.0 at alpha 0.25 gives 0.75.
  // The row fills are translucent, so a painted pixel matches this mix and not the fill colour
  // itself.
  const double a = over.alphaF();
  const auto mix = [&](double u, double o) { return u * (1 - a) + o * a; };
  return QColor::fromRgbF(static_cast<float>(mix(under.redF(), over.redF())),
                          static_cast<float>(mix(under.greenF(), over.greenF())),
                          static_cast<float>(mix(under.blueF(), over.blueF())));
}

// Allows 3 of 255 steps per channel, since blending in 8 bits rounds differently from the
// floating-point mix in blend().
void expectColorNear(const QColor& actual, const QColor& expected, const char* what) {
  EXPECT_NEAR(actual.red(), expected.red(), 3) << what;
  EXPECT_NEAR(actual.green(), expected.green(), 3) << what;
  EXPECT_NEAR(actual.blue(), expected.blue(), 3) << what;
}

// Takes a 1-based line number of the new side. The line must be in the document, because the index
// has nothing to return for others. In split mode the item found can hold an old line as well.
std::int64_t indexOfNewLine(const DiffRenderedItems& items, std::int64_t line) { return items.itemIndexByNewLine.at(line); }
std::int64_t indexOfOldLine(const DiffRenderedItems& items, std::int64_t line) { return items.itemIndexByOldLine.at(line); }

TEST_F(RowLayoutViewTest, UnifiedRowsArePaintedWithTheirBackgroundsGutterAndText) {
  const SampleDiff diff;
  auto& v = show(diff.render(DiffRenderMode::unified), DiffRenderMode::unified);
  const auto& items = v.items();
  const std::int64_t removed = indexOfOldLine(items, 5);
  const std::int64_t added = indexOfNewLine(items, 5);
  const std::int64_t context = indexOfNewLine(items, 1);

  // Only the rows near the viewport have views; they sit full width at their offsets.
  const auto counters = v.counters();
  EXPECT_GT(counters.activeLineViews, 0u);
  EXPECT_LT(counters.activeLineViews, items.items.size());
  const AlignmentRowView* row = v.lineViewAt(added, DiffSide::new_);
  ASSERT_NE(row, nullptr);
  // The frame is in document coordinates, so it is compared with the item offset directly, without
  // subtracting the scroll position.
  EXPECT_EQ(row->frame, QRectF(0, v.itemOffset(added), v.viewport()->width(), v.itemHeight(added)));
  // The body holds the marker, one space and then the line with its own indent of two, hence three
  // spaces after the plus sign.
  EXPECT_EQ(row->side()->body.text(), "+   long total = 0;");
  // In unified mode a removed row answers only for the old side. Asking for its new side has to
  // give null, not the added row next to it.
  EXPECT_EQ(v.lineViewAt(removed, DiffSide::new_), nullptr);
  ASSERT_NE(v.lineViewAt(removed, DiffSide::old), nullptr);
  // One line of the body font plus 4 pt of padding.
  EXPECT_EQ(v.itemHeight(added), std::ceil(lineMetrics(v.style().fonts.body).lineHeight()) + 4);

  const auto& colors = v.style().colors;
  // x = 2 is close to the row's left edge, well before the text column at 54, so the sample shows
  // the fill and not a glyph.
  expectColorNear(pixel(rowPoint(added, 2)), blend(colors.canvas, colors.addedRow), "added row background");
  expectColorNear(pixel(rowPoint(removed, 2)), blend(colors.canvas, colors.removedRow), "removed row background");
  expectColorNear(pixel(rowPoint(context, 2)), colors.canvas, "context rows stay transparent");
  saveScreenshots(v, "unified");
}

TEST_F(RowLayoutViewTest, RowsAPageAwayAreShapedInIdleTimeSoAPageScrollBringsThemInShaped) {
  std::vector<std::string> head;
  std::vector<std::string> marked;
  for (int i = 1; i <= 400; ++i) {
    head.push_back("  value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");");
    marked.push_back(" " + head.back());
  }
  // Each line has a leading space, the marker for context, so the document is 400 unchanged rows
  // that differ only in their numbers.
  const DiffFile file = fileOf({hunkAt(1, 1, marked)});
  for (const DiffRenderMode mode : {DiffRenderMode::unified, DiffRenderMode::split}) {
    SCOPED_TRACE(mode == DiffRenderMode::split ? "split" : "unified");
    auto& v = show(DiffItemRenderer::render(file, head, nullptr, {}, nullptr, mode), mode);
    QScrollBar* bar = v.verticalScrollBar();
    // Shaping ahead goes on while the event loop runs, so each poll has to process events. The
    // result is false if the work never finishes, which the callers assert on.
    const auto idle = [&] {
      return testing::eventually([&] {
        QCoreApplication::processEvents();
        return !v.isShapingAhead();
      });
    };
    // The row sides on screen, with whether each holds its text layout.
    const auto onScreen = [&] {
      std::vector<std::pair<std::int64_t, bool>> rows;
      const double top = v.scrollOffset();
      const double bottom = top + v.viewport()->height();
      for (std::int64_t i = 0; i < static_cast<std::int64_t>(v.items().items.size()); ++i) {
        // Keeps rows that overlap the viewport by any amount and drops those that only touch its
        // edge. With the top at 42 and rows of 21, row 1 (21 to 42) is out and row 2 (42 to 63) is
        // in.
        if (v.itemOffset(i) + v.itemHeight(i) <= top || v.itemOffset(i) >= bottom) continue;
        for (const DiffSide side : {DiffSide::old, DiffSide::new_}) {
          // In split mode one row can add two entries, one for each side that has a view.
          if (const AlignmentRowView* row = v.lineViewAt(i, side)) rows.emplace_back(i, row->holdsTextLayout());
        }
      }
      return rows;
    };
    // Two pages down and one back up, so that rows above the viewport are tested for shaping as
    // well as rows below it.
    for (const int pages : {1, 1, -1}) {
      ASSERT_TRUE(idle());
      EXPECT_GT(v.counters().aheadLineViews, 0U);
      // No events are processed between this scroll and the check. Painting or idle work therefore
      // cannot shape the rows late and hide that they were missing.
      bar->setValue(bar->value() + pages * bar->pageStep());
      // Before the frame is painted, every row side now on screen already holds its text layout.
      const auto rows = onScreen();
      // Without a minimum count the loop below would pass on an empty list.
      EXPECT_GT(rows.size(), 10U);
      for (const auto& [index, shaped] : rows) EXPECT_TRUE(shaped) << "row " << index << " after " << pages;
    }
    // A jump beyond the page shaped ahead is shaped once the loop idles.
    bar->setValue(bar->value() + 4 * bar->pageStep());
    // The loop above ends one page down, so the jump lands on page five. At about 21 pixels a row,
    // 400 rows are far longer than that and the scroll bar does not cut the jump short.
    ASSERT_TRUE(idle());
    const auto rows = onScreen();
    EXPECT_GT(rows.size(), 10U);
    for (const auto& [index, shaped] : rows) EXPECT_TRUE(shaped) << "row " << index << " after the jump";
  }
}

TEST_F(RowLayoutViewTest, SplitRowsPutTheOldSideLeftAndTheNewSideRight) {
  const SampleDiff diff;
  auto& v = show(diff.render(DiffRenderMode::split), DiffRenderMode::split);
  const std::int64_t pair = indexOfOldLine(v.items(), 5);
  const AlignmentRowView* left = v.lineViewAt(pair, DiffSide::old);
  const AlignmentRowView* right = v.lineViewAt(pair, DiffSide::new_);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  // One pixel between the columns is left out before halving. For a viewport 701 wide each column
  // is 350, and the new side starts at 351.
  const double column = (v.viewport()->width() - 1) * 0.5;
  EXPECT_EQ(left->frame, QRectF(0, v.itemOffset(pair), column, v.itemHeight(pair)));
  EXPECT_EQ(right->frame, QRectF(column + 1, v.itemOffset(pair), column, v.itemHeight(pair)));
  EXPECT_EQ(left->side()->kind, Kind::removed);
  EXPECT_EQ(right->side()->kind, Kind::added);

  const auto& colors = v.style().colors;
  expectColorNear(pixel(rowPoint(pair, 2)), blend(colors.canvas, colors.removedRow), "left half removed");
  // The right column starts at column + 1, so column + 3 is 2 pixels into it, the same inset as
  // the sample on the left.
  expectColorNear(pixel(rowPoint(pair, column + 3)), blend(colors.canvas, colors.addedRow), "right half added");
  // Readiness waits for the widget's own layout in split mode, which has run by now.
  EXPECT_TRUE(v.isReadyToScroll());
  saveScreenshots(v, "split");
}

TEST_F(RowLayoutViewTest, HoverShowsTheAddCommentPlusAndItsClickIsRouted) {
  const SampleDiff diff;
  auto& v = show(diff.render(DiffRenderMode::unified), DiffRenderMode::unified);
  const std::int64_t added = indexOfNewLine(v.items(), 5);
  std::vector<std::string> calls;
  v.onAddComment = [&](std::int64_t i, DiffSide side, QRect anchor) {
    // Records the size of the anchor but not its position, so the expected text does not depend on
    // where the row lies.
    calls.push_back("add " + std::to_string(i) + " " + std::string(diffSideName(side)) + " " +
                    std::to_string(anchor.width()) + "x" + std::to_string(anchor.height()));
  };
  v.onRowClick = [&](std::int64_t i, DiffSide, bool shift) {
    calls.push_back("row " + std::to_string(i) + (shift ? " shift" : ""));
  };
  QTest::mouseMove(v.viewport(), rowPoint(added, 12));
  // Sent directly to the viewport so that the hover state is set before the next line, however the
  // platform delivers the pointer move. With no button held it counts as a hover, not a drag.
  mouse(QEvent::MouseMove, rowPoint(added, 12), Qt::NoButton);
  EXPECT_TRUE(v.lineViewAt(added, DiffSide::new_)->isHovered());
  saveScreenshots(v, "hover");
  press(rowPoint(added, 12));
  release(rowPoint(added, 12));
  press(rowPoint(added, 30));
  release(rowPoint(added, 30));
  // x = 12 hits the plus and x = 30 lies beside it, still left of the text at 54. The exact list
  // also proves that a click on the plus does not count as a row click too.
  EXPECT_EQ(calls, (std::vector<std::string>{"add " + std::to_string(added) + " new 16x14", "row " + std::to_string(added)}));
  EXPECT_FALSE(v.textSelection().anchor.has_value());
}

TEST_F(RowLayoutViewTest, AGrowingCommentRowMovesTheRowsBelowIt) {
  std::vector<Item> items;
  for (int i = 0; i < 6; ++i) items.push_back(lineItem("  line " + std::to_string(i)));
  // The comment becomes item 3, so items 0 to 2 are the lines above it and item 4 is the first one
  // that has to move.
  items.insert(items.begin() + 3, commentItem(3, DiffSide::new_, {finding(3, CommentSeverity::warning)}));
  ThreadWidget* hosted = nullptr;
  int builds = 0;
  // Starts with an empty document because the thread host has to be set before items with comments
  // arrive. They are measured and shown through widgets that this callback builds.
  auto& v = show(itemsOf({}), DiffRenderMode::unified);
  v.commentThreadHost = [&](const DiffCommentAttachmentPayload&) {
    ++builds;
    auto* widget = new ThreadWidget(60);
    // Overwritten on each build, so after layout it points at the widget built last, the one shown
    // in the row.
    hosted = widget;
    return widget;
  };
  int layoutChanges = 0;
  v.onLayoutChanged = [&] { ++layoutChanges; };
  v.setItems(itemsOf(items));
  QCoreApplication::processEvents();
  ASSERT_NE(v.commentViewAt(3), nullptr);
  EXPECT_EQ(v.itemHeight(3), 60);
  const double below = v.itemOffset(4);
  saveScreenshots(v, "comment");

  const int before = layoutChanges;
  hosted->grow(150.4);
  // Two rounds: the first delivers the announced size change, and the second handles events posted
  // in response to it.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(v.itemHeight(3), 151);
  // The need of 150.4 is rounded up to 151, and 151 less the earlier 60 moves the next row down by
  // 91.
  EXPECT_EQ(v.itemOffset(4), below + 91);
  EXPECT_EQ(v.commentViewAt(3)->height(), 151);
  EXPECT_GT(layoutChanges, before);
  // A smaller need changes nothing: comment rows do not shrink while their height is cached.
  hosted->grow(40);
  QCoreApplication::processEvents();
  EXPECT_EQ(v.itemHeight(3), 151);
  // One build to measure, one to show; growth rebuilt nothing.
  EXPECT_EQ(builds, 2);
  saveScreenshots(v, "comment-grown");
}

TEST_F(RowLayoutViewTest, DraggingAcrossRowsSelectsTheirTextAndCopyPutsItOnTheClipboard) {
  std::vector<Item> items;
  for (int i = 0; i < 40; ++i) items.push_back(lineItem("  row " + std::to_string(i) + " text"));
  auto& v = show(itemsOf(items), DiffRenderMode::unified);
  // One advance stands for every character, which is right only with a fixed-pitch font. The text
  // starts at 54, so character n begins at 54 + n * advance.
  const double advance = QFontMetricsF(v.style().fonts.body).horizontalAdvance(QLatin1Char('M'));
  EXPECT_FALSE(v.canCopy());
  // From before "row 1" (offset 2) to after "row 3" (offset 7).
  press(rowPoint(1, 54 + advance * 2 + 1));
  // The x on a row in the middle does not matter: once the drag has moved on to row 3, row 2 is
  // selected in full.
  drag(rowPoint(2, 200));
  drag(rowPoint(3, 54 + advance * 7 + 1));
  release(rowPoint(3, 54 + advance * 7 + 1));
  EXPECT_EQ(v.selectedText(), "row 1 text\n  row 2 text\n  row 3");
  // The range covers the whole of "  row 2 text", 12 characters with its two leading spaces.
  EXPECT_EQ(v.lineViewAt(2, DiffSide::new_)->selectedBodyRanges(), (std::vector<CharacterRange>{{0, 12}}));
  EXPECT_FALSE(v.isAutoscrolling());
  ASSERT_TRUE(v.canCopy());
  // Puts other text on the clipboard first, so the check below cannot pass on something left there
  // earlier.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "row 1 text\n  row 2 text\n  row 3");
  saveScreenshots(v, "selection");

  // A new press replaces the selection; pressing in the gutter leaves it alone.
  press(rowPoint(5, 30));
  release(rowPoint(5, 30));
  EXPECT_EQ(v.selectedText(), "row 1 text\n  row 2 text\n  row 3");
}

TEST_F(RowLayoutViewTest, DraggingPastTheBottomEdgeAutoscrollsUntilTheButtonIsReleased) {
  std::vector<Item> items;
  for (int i = 0; i < 400; ++i) items.push_back(lineItem("  row " + std::to_string(i)));
  auto& v = show(itemsOf(items), DiffRenderMode::unified);
  // Events made by the test do not change the real state of the mouse buttons, so the override
  // tells the view that the button is held. It has to be set before the drag, or autoscroll could
  // find the button up and stop.
  v.setAutoscrollButtonPressedOverride(true);
  press(rowPoint(2, 60));
  drag(QPoint(100, v.viewport()->height() + 10));
  EXPECT_TRUE(v.isAutoscrolling());
  // 28 pt a tick beyond the edge: three ticks, however late a loaded machine delivers them.
  EXPECT_TRUE(QTest::qWaitFor([&] { return v.scrollOffset() >= 28 * 3; }, 30000)) << v.scrollOffset();
  const double scrolled = v.scrollOffset();
  EXPECT_GE(scrolled, 28 * 3);
  // The extent has to follow the rows passing under a pointer that stays still, as no further move
  // event is sent.
  const std::int64_t extent = v.textSelection().extent->rowIndex;
  // With a viewport of 420 this asks for a row beyond 22, which the first screen of about 20 rows
  // cannot reach. After 84 points of scrolling the pointer is near row 24.
  EXPECT_GT(extent, 2 + v.viewport()->height() / 21);
  // This stands in for letting go of the button. No release event is sent, so the view has to
  // notice it by asking for the button state.
  v.setAutoscrollButtonPressedOverride(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !v.isAutoscrolling(); }, 30000));
  const double stopped = v.scrollOffset();
  // Gives a late timer tick the chance to show itself before the offset is compared.
  QTest::qWait(50);
  EXPECT_EQ(v.scrollOffset(), stopped);
  EXPECT_TRUE(v.textSelection().isActive());
}

TEST_F(RowLayoutViewTest, MinimapShowsTheChangeMarksAndLetsClicksThrough) {
  std::vector<Item> items;
  for (int i = 0; i < 30; ++i) items.push_back(lineItem("  same " + std::to_string(i)));
  items[2] = lineItem("+ added", Kind::added);
  items[10] = lineItem("- removed", Kind::removed);
  // Inserted after items 2 and 10, so their indexes stay valid for the checks on the bars below.
  items.insert(items.begin() + 20, commentItem(19, DiffSide::new_, {finding(19, CommentSeverity::error)}));
  auto& v = show(itemsOf(items), DiffRenderMode::unified);
  MinimapView* minimap = v.minimap();
  ASSERT_NE(minimap, nullptr);
  EXPECT_EQ(minimap->marks(), v.changeMarks());
  ASSERT_EQ(minimap->marks().size(), 3u);
  // Marks are in document order, so the comment is third, after the added and the removed row.
  EXPECT_EQ(minimap->marks()[2].severity, CommentSeverity::error);
  EXPECT_EQ(minimap->documentHeight(), v.totalHeight());
  const QRect area = v.viewport()->geometry();
  // QRect::right() is the last pixel inside, one less than left plus width. For a viewport 700
  // wide from 0, 699 + 1 - 12 puts the strip at 688, covering 688 to 699.
  EXPECT_EQ(minimap->geometry(), QRect(area.right() + 1 - 12, area.top(), 12, area.height()));

  // The strip takes no clicks: the point belongs to the viewport beneath it.
  const QPoint onStrip = minimap->geometry().center();
  // childAt passes over widgets that are transparent for mouse events, so it finds the viewport
  // although the strip lies on top.
  EXPECT_EQ(v.childAt(onStrip), v.viewport());
  // A bar where the added row lies, scaled to the strip.
  const double scale = area.height() / v.totalHeight();
  const QImage image = v.grab().toImage();
  const int barX = minimap->geometry().right() - 2;
  // Takes the middle of the row in the document and scales it to the strip. A centre at 52.5 in a
  // document of 1050 over a viewport of 420 has scale 0.4 and lands at 21.
  const int addedY = area.top() + static_cast<int>((v.itemOffset(2) + v.itemHeight(2) * 0.5) * scale);
  expectColorNear(image.pixelColor(barX, addedY), minimap->colors().added, "added bar");
  const int removedY = area.top() + static_cast<int>((v.itemOffset(10) + v.itemHeight(10) * 0.5) * scale);
  expectColorNear(image.pixelColor(barX, removedY), minimap->colors().removed, "removed bar");
  // The strip is rendered once, not on every scroll of the document beneath it.
  const int renders = minimap->renderCount();
  // The grab after this scroll forces a paint, so a strip that was rendered again would raise the
  // count.
  v.verticalScrollBar()->setValue(40);
  v.grab();
  EXPECT_EQ(minimap->renderCount(), renders);
  saveScreenshots(v, "minimap");
}

TEST_F(RowLayoutViewTest, ScrollRequestsPlaceTheLineAtTheCentreOrACommentAtTheTop) {
  const SampleDiff diff;
  auto inputs = DiffCommentInputs{DiffCommentsRuntimeKey{Uuid::random()}, "src/main.cpp", {{40, {finding(40, CommentSeverity::info)}}}, {}, {}};
  DiffRenderedItems items = diff.render(DiffRenderMode::unified, &inputs);
  const auto lineTarget = items.scrollTarget(50, DiffSide::new_);
  const auto commentTarget = items.scrollTarget(40, DiffSide::new_);
  ASSERT_TRUE(lineTarget && commentTarget);
  EXPECT_EQ(commentTarget->anchor, DiffScrollAnchor::top);

  // Not shown yet: no width, not ready, refused.
  RowLayoutView hidden(items, DiffRenderMode::unified, Appearance::light);
  // The same request succeeds further down on the shown view, so the refusal here comes from the
  // view's state and not from the target.
  EXPECT_FALSE(hidden.applyScrollRequest(DiffScrollRequest::fresh(*lineTarget)));

  auto& v = show(items, DiffRenderMode::unified);
  EXPECT_FALSE(v.applyScrollRequest(std::nullopt));
  // An item index beyond the end of the document has to be refused, not moved to the last row.
  EXPECT_FALSE(v.applyScrollRequest(DiffScrollRequest{Uuid::random(), 10'000, DiffScrollAnchor::top}));
  ASSERT_TRUE(v.applyScrollRequest(DiffScrollRequest::fresh(*lineTarget)));
  const double viewportHeight = v.viewport()->height();
  const double i = static_cast<double>(lineTarget->itemIndex);
  // Leaves equal space above and below the row. At offset 1050 with a viewport of 420 and a row of
  // 21, the scroll position is 1050 - 199.5 = 850.5.
  const double centred = v.itemOffset(lineTarget->itemIndex) - (viewportHeight - v.itemHeight(lineTarget->itemIndex)) * 0.5;
  EXPECT_NEAR(v.scrollOffset(), std::min(std::round(centred), v.totalHeight() - viewportHeight), 1) << i;
  EXPECT_NE(v.lineViewAt(lineTarget->itemIndex, DiffSide::new_), nullptr);
  saveScreenshots(v, "scrolled-to-line");

  ASSERT_TRUE(v.applyScrollRequest(DiffScrollRequest::fresh(*commentTarget)));
  // Exact, with no limit for the document's end, because the comment and the 20 lines after it
  // fill the viewport. A shorter sample or a taller window would break this check.
  EXPECT_EQ(v.scrollOffset(), std::round(v.itemOffset(commentTarget->itemIndex)));
  EXPECT_NE(v.commentViewAt(commentTarget->itemIndex), nullptr);
}

TEST_F(RowLayoutViewTest, AHostedCommentWidgetKeepsFocusAndTypedTextWhileTheDocumentScrolls) {
  std::vector<Item> items;
  for (int i = 0; i < 200; ++i) items.push_back(lineItem("  row " + std::to_string(i)));
  items.insert(items.begin() + 10, commentItem(10, DiffSide::new_, {}, {note(10, DiffSide::new_)}));
  auto& v = show(itemsOf({}), DiffRenderMode::unified);
  std::vector<ThreadWidget*> built;
  v.commentThreadHost = [&](const DiffCommentAttachmentPayload&) {
    // Keeps each widget in the order built, so the test can tell whether scrolling caused another
    // build.
    built.push_back(new ThreadWidget(90));
    return built.back();
  };
  v.setItems(itemsOf(items));
  QCoreApplication::processEvents();
  v.activateWindow();
  // A widget receives keyboard focus only in an active window, so the focus check below means
  // nothing without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
  CommentRowView* row = v.commentViewAt(10);
  ASSERT_NE(row, nullptr);
  auto* thread = dynamic_cast<ThreadWidget*>(row->host());
  ASSERT_NE(thread, nullptr);
  thread->editor->setFocus();
  QTest::keyClicks(thread->editor, "half typ");
  // Taken after the first layout, because measuring and showing the row may each build a widget.
  // Only builds caused by scrolling should count.
  const std::size_t builds = built.size();

  // Line by line and by a page, the comment row stays in the visible range.
  for (int step = 0; step < 12; ++step) {
    // Twelve steps of 21 scroll 252 pixels. With rows of about 21 the comment spans roughly 210 to
    // 300, so it is cut at the top but still partly in view at the last step.
    v.verticalScrollBar()->setValue(v.verticalScrollBar()->value() + 21);
    QCoreApplication::processEvents();
  }
  v.verticalScrollBar()->setValue(static_cast<int>(v.itemOffset(10)));
  QCoreApplication::processEvents();
  EXPECT_EQ(built.size(), builds);
  EXPECT_EQ(v.commentViewAt(10), row);
  // Equal pointers show that the very same widget was kept, not a new one with the text and focus
  // copied over.
  EXPECT_EQ(row->host(), thread);
  EXPECT_EQ(thread->editor->text(), "half typ");
  EXPECT_EQ(QApplication::focusWidget(), thread->editor);
  // The row is a real child widget placed in viewport coordinates, so the scroll offset is
  // subtracted, unlike for the line views' frames.
  EXPECT_EQ(row->geometry().top(), static_cast<int>(v.itemOffset(10) - v.scrollOffset()));
  saveScreenshots(v, "comment-kept");

  // Far away the row is recycled; back again it hosts a new widget.
  v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_EQ(v.commentViewAt(10), nullptr);
  v.verticalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  ASSERT_NE(v.commentViewAt(10), nullptr);
  EXPECT_NE(v.commentViewAt(10)->host(), thread);
}

TEST_F(RowLayoutViewTest, SyntaxColoursOnTheFillsAndIntraLineMarksAreDrawnReadable) {
  // A changed line in the colours of the built-in theme of each appearance, its call under a mark.
  const DiffFile file = fileOf({hunkAt(1, 1, {"-  return value; // old", "+  return compute(\"value\"); // new"})});
  const std::string line = "  return compute(\"value\"); // new";
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    AppearanceSource::shared().setSetting(appearance == Appearance::dark ? AppearanceSource::Setting::dark
                                                                         : AppearanceSource::Setting::light);
    const HighlightTheme& theme = appearance == Appearance::dark ? HighlightTheme::dark() : HighlightTheme::light();
    AttributedText text(line);
    const auto colour = [&](const char* token, const char* capture) {
      // Finds the token in the line to get its offset and colours its full length. Each capture
      // name must exist in the theme, since the result is dereferenced without a check.
      text.setHighlightForegroundColor(line.find(token), std::string_view(token).size(), *theme.color(capture));
    };
    colour("return", "keyword");
    colour("compute", "function");
    colour("\"value\"", "string");
    colour("// new", "comment");
    HighlightedLineMap syntax{{1, text}};
    IntraLineLookup intra;
    intra.perHunk[0][1] = {CharacterRange{9, 16}};  // "compute"
    // Built anew for each appearance, because the colours in the syntax map come from that
    // appearance's theme.
    auto& v = show(DiffItemRenderer::render(file, {line}, &intra, syntax, nullptr, DiffRenderMode::unified),
                   DiffRenderMode::unified);
    const AlignmentRowView* row = v.lineViewAt(indexOfNewLine(v.items(), 1), DiffSide::new_);
    ASSERT_NE(row, nullptr);
    // Without a marked range the pixel search below would have nothing to find, so this stops with
    // a clearer failure.
    ASSERT_FALSE(row->side()->intraLineRanges.empty());
    // The strongest ink inside the mark (the cores of the glyphs of "compute") reads on the mark's colour.
    const auto& colors = v.style().colors;
    // Layers from the inside out: the row fill over the canvas, then the mark over that. This is
    // the colour the glyphs of "compute" are drawn on.
    const QColor mark = composited(colors.addedIntraLine, composited(colors.addedRow, colors.canvas));
    const QImage image = v.grab().toImage();
    // The frame is in document coordinates: subtracting the scroll offset gives the viewport
    // position, and adding the viewport's place in the view gives the pixel in the grabbed image.
    const QRect rowRect = row->frame.translated(0, -v.scrollOffset()).toRect().translated(v.viewport()->mapTo(&v, QPoint()));
    QRect marked;
    for (int y = rowRect.top(); y <= rowRect.bottom(); ++y) {
      for (int x = rowRect.left(); x <= rowRect.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // A summed difference of up to 3 over the channels counts as bare mark colour. The union
        // of such pixels is a rectangle around the mark, with the glyph pixels inside it.
        if (std::abs(c.red() - mark.red()) + std::abs(c.green() - mark.green()) + std::abs(c.blue() - mark.blue()) <= 3) {
          marked |= QRect(x, y, 1, 1);
        }
      }
    }
    ASSERT_FALSE(marked.isEmpty());
    // 1 is the contrast of a colour with itself, the lowest there is, so any ink in the rectangle
    // raises it.
    double strongest = 1;
    for (int y = marked.top(); y <= marked.bottom(); ++y) {
      for (int x = marked.left(); x <= marked.right(); ++x) strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), mark));
    }
    EXPECT_GE(strongest, 4.4) << (appearance == Appearance::dark ? "dark" : "light");  // 4.5 less 8-bit rounding
    testing::saveScreenshot(v, "RowLayoutView", "syntax-on-marks", appearance);
  }
}

TEST_F(RowLayoutViewTest, AnAppearanceChangeRecoloursTheSyntaxAtOnce) {
  // A context line coloured by the light theme, as the rows hold it until a dark highlight lands.
  AppearanceSource::shared().setSetting(AppearanceSource::Setting::light);
  const std::string line = "return;";
  const DiffFile file = fileOf({hunkAt(1, 1, {" return;"})});
  for (const char* capture : {"keyword", "string", "function"}) {
    // The round before ended in dark, so each one has to go back to light before its view is
    // created.
    AppearanceSource::shared().setSetting(AppearanceSource::Setting::light);
    AttributedText text(line);
    // The line keeps this light colour for the whole round and no new syntax map is supplied. A
    // dark result can therefore come only from the view recolouring what it holds.
    text.setHighlightForegroundColor(0, line.size(), *HighlightTheme::light().color(capture));
    HighlightedLineMap syntax{{1, text}};
    auto& v = show(DiffItemRenderer::render(file, {line}, nullptr, syntax, nullptr, DiffRenderMode::unified),
                   DiffRenderMode::unified);
    // Finds the pixel of the row that differs most from the canvas, which is the core of a glyph
    // and not its soft edge.
    const auto inkOfRow = [&] {
      const AlignmentRowView* row = v.lineViewAt(indexOfNewLine(v.items(), 1), DiffSide::new_);
      EXPECT_NE(row, nullptr);
      const QImage image = v.grab().toImage();
      const QRect rowRect =
          row->frame.translated(0, -v.scrollOffset()).toRect().translated(v.viewport()->mapTo(&v, QPoint()));
      const QColor canvas = v.style().colors.canvas;
      const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
      };
      // Starting from the canvas gives distance 0, so the first pixel that differs replaces it. A
      // row without ink returns the canvas colour.
      QColor inked = canvas;
      for (int y = rowRect.top(); y <= rowRect.bottom(); ++y) {
        // Starts after the gutter so that the line number, drawn in a colour of its own, cannot be
        // taken for the syntax colour.
        for (int x = rowRect.left() + static_cast<int>(DiffTextMetrics::gutterWidth); x <= rowRect.right(); ++x) {
          if (distance(image.pixelColor(x, y), canvas) > distance(inked, canvas)) inked = image.pixelColor(x, y);
        }
      }
      return std::pair{inked, distance};
    };
    // Changed after the view is shown, so this goes through the callback set in show() and not
    // through the appearance given to the constructor.
    AppearanceSource::shared().setSetting(AppearanceSource::Setting::dark);
    QCoreApplication::processEvents();
    const auto [inked, distance] = inkOfRow();
    const QColor dark = toQColor(*HighlightTheme::dark().color(capture));
    const QColor light = toQColor(*HighlightTheme::light().color(capture));
    EXPECT_LT(distance(inked, dark), 60) << capture << ": drawn " << inked.name().toStdString() << ", dark theme "
                                         << dark.name().toStdString();
    // The limit of 60 alone could also be met by the light colour if the two themes are close, so
    // the ink has to be nearer to the dark one as well.
    EXPECT_LT(distance(inked, dark), distance(inked, light)) << capture;
    if (std::string_view(capture) == "keyword") testing::saveScreenshot(v, "RowLayoutView", "recoloured-dark", Appearance::dark);
  }
}

// x counts characters from the start of the text, not pixels, and a negative value asks for a
// point left of the text. offset is the character boundary expected there.
struct OffsetCase {
  const char* name;
  double x;
  std::int64_t offset;
};

class RowLayoutViewOffsetTest : public RowLayoutViewTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(RowLayoutViewOffsetTest, APointOfTheTextMapsToTheNearestCharacterBoundary) {
  auto& v = show(itemsOf({lineItem("  abcdef")}), DiffRenderMode::unified);
  const double advance = QFontMetricsF(v.style().fonts.body).horizontalAdvance(QLatin1Char('M'));
  const AlignmentRowView* row = v.lineViewAt(0, DiffSide::new_);
  ASSERT_NE(row, nullptr);
  // A negative case uses x = 10, inside the gutter. Otherwise 2.4 becomes 54 + 2.4 * advance,
  // which is nearer to boundary 2 than to 3, while 2.6 goes to 3.
  const double x = GetParam().x < 0 ? 10 : 54 + GetParam().x * advance;
  EXPECT_EQ(row->characterOffset(QPointF(x, 8), v.style()), GetParam().offset);
}

// At 40 characters the point is far beyond the text, and the offset stops at 8, the length of "
// abcdef". The names become part of the test names, so GoogleTest needs them unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(Points, RowLayoutViewOffsetTest,
                         ::testing::Values(OffsetCase{"LeftOfTheColumn", -1, 0}, OffsetCase{"Start", 0, 0},
                                           OffsetCase{"BeforeTheMiddleOfAChar", 2.4, 2},
                                           OffsetCase{"AfterTheMiddleOfAChar", 2.6, 3},
                                           OffsetCase{"PastTheEnd", 40, 8}),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
