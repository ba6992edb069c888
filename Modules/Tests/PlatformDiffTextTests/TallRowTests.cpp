// Rows taller than the viewport (long lines wrapped over hundreds of lines) draw each side where it
// belongs at any scroll position: in split view the empty old side of an added line keeps the empty
// background and the new side its added background, drawn directly or from pictures; a file whose last
// line has no line feed shows that line once, followed by its end-of-file marker.
#include "PlatformDiffText/ChangeMarks.h"
#include "PlatformDiffText/CommentRowView.h"
#include "PlatformDiffText/DiffCommentInputs.h"
#include "PlatformDiffText/DiffItemRenderer.h"
#include "PlatformDiffText/DiffTextStyle.h"
#include "PlatformDiffText/RowLayoutView.h"

#include "DiffTextFixtures.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/Waiting.h"
#include "UITestSupport/WidgetTest.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace tall_row_tests {

using fixtures::fileOf;
using fixtures::hunkAt;
using Kind = AlignmentRow::Side::Kind;

// The diff area of the application's window at 1280×800.
constexpr int kWidth = 699;
constexpr int kHeight = 555;

class TallRowTest : public testing::WidgetTest {
 protected:
  std::unique_ptr<RowLayoutView> shown(DiffRenderedItems items, DiffRenderMode mode) {
    QCursor::setPos(QPoint(-1000, -1000));
    auto v = std::make_unique<RowLayoutView>(std::move(items), mode, Appearance::light);
    v->resize(kWidth, kHeight);
    v->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(v.get()));
    idle(*v);
    return v;
  }

  static void idle(RowLayoutView& v) {
    EXPECT_TRUE(testing::eventually([&] {
      QCoreApplication::processEvents();
      return !v.isShapingAhead();
    }));
  }

  static QImage frame(RowLayoutView& v) {
    QImage image(v.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    v.viewport()->render(&painter);
    return image;
  }

  // Scrolled to `value`, drawn once, pictures made in idle time, drawn again (from them): what each line
  // row's sides show where they are in the viewport. An empty side (split) shows only the canvas; an
  // added or removed side's text column shows its fill between the glyphs, never the canvas.
  static void expectSidesDrawnRight(RowLayoutView& v, int value, const std::string& where) {
    SCOPED_TRACE(where);
    v.verticalScrollBar()->setValue(value);
    (void)frame(v);
    idle(v);
    const QImage image = frame(v);
    const DiffTextStyle style = DiffTextStyle::make(Appearance::light);
    const QRgb canvas = style.colors.canvas.rgb();
    const bool split = v.mode() == DiffRenderMode::split;
    const int width = v.viewport()->width();
    const int column = split ? static_cast<int>(std::floor((width - DiffTextMetrics::splitDivider) * 0.5)) : width;
    const int rightStart = split ? static_cast<int>(std::ceil(column + DiffTextMetrics::splitDivider)) : 0;
    // Clear of the minimap strip at the right edge.
    const int rightEnd = width - static_cast<int>(std::ceil(MinimapMetrics::stripWidth)) - 2;
    const double top = v.scrollOffset();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(v.items().items.size()); ++i) {
      const auto* row = alignmentRow(v.items().items[static_cast<std::size_t>(i)]);
      if (row == nullptr) continue;
      const int from = std::max(static_cast<int>(std::ceil(v.itemOffset(i) - top)) + 1, 0);
      const int to = std::min(static_cast<int>(std::floor(v.itemOffset(i) + v.itemHeight(i) - top)) - 1, image.height());
      if (from >= to) continue;
      int emptyInk = 0;
      int fillGaps = 0;
      const bool emptyLeft = split && row->left && row->left->body.text().empty();
      const auto changed = [](const std::optional<AlignmentRow::Side>& side) { return side && side->kind != Kind::context; };
      // The text columns of the changed sides: both columns in split view, the whole width in unified.
      std::vector<std::pair<int, int>> filled;
      const int gutter = static_cast<int>(DiffTextMetrics::gutterWidth);
      if (changed(row->left)) filled.emplace_back(gutter, split ? column - 1 : rightEnd);
      if (changed(row->right)) filled.emplace_back(rightStart + gutter, rightEnd);
      for (int y = from; y < to; ++y) {
        if (emptyLeft) {
          for (int x = 0; x < column; ++x) emptyInk += image.pixel(x, y) != canvas ? 1 : 0;
        }
        for (const auto& [left, right] : filled) {
          for (int x = left; x < right; ++x) fillGaps += image.pixel(x, y) == canvas ? 1 : 0;
        }
      }
      EXPECT_EQ(emptyInk, 0) << "row " << i << ": the empty old side draws nothing, lines " << from << "-" << to;
      EXPECT_EQ(fillGaps, 0) << "row " << i << ": the changed side keeps its fill, lines " << from << "-" << to;
    }
  }
};

TEST_F(TallRowTest, AOneLineBundleWithoutALineFeedDrawsOnlyOnItsNewSideAndOnce) {
  const std::string line(300'000, 'x');
  GitRepoBuilder repo;
  repo.write("fee.rs", "fn fee() -> u32 { 1 }\n");
  repo.commit("base");
  repo.checkoutNewBranch("feature");
  repo.write("bundle.min.js", line);
  repo.commit("bundle");
  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());
  const Diff diff = git.diff(handle, "main", "feature", 3);
  ASSERT_EQ(diff.files.size(), 1U);
  const DiffFile& file = diff.files[0];
  const auto head = git.fileLines(handle, "feature", "bundle.min.js");
  ASSERT_EQ(head, std::vector<std::string>{line});
  // The highlighted head file, as the diff screen passes it.
  AttributedText highlighted(line);
  highlighted.setHighlightForegroundColor(0, line.size(), HighlightColor{0.1, 0.3, 0.8, 1});
  const HighlightedLineMap syntax{{1, highlighted}};

  for (const DiffRenderMode mode : {DiffRenderMode::split, DiffRenderMode::unified}) {
    SCOPED_TRACE(mode == DiffRenderMode::split ? "split" : "unified");
    auto v = shown(DiffItemRenderer::render(file, head, nullptr, syntax, nullptr, mode), mode);
    // The line is drawn in one row; the end-of-file marker after it is a row of its own text.
    int longRows = 0;
    for (const auto& item : v->items().items) {
      const auto* row = alignmentRow(item);
      ASSERT_NE(row, nullptr);
      for (const auto* side : {&row->left, &row->right}) {
        if (*side && (*side)->body.text().size() > DiffTextMetrics::maxDrawnBodyBytes) ++longRows;
      }
    }
    EXPECT_EQ(longRows, 1);
    const std::int64_t added = v->items().itemIndexByNewLine.at(1);
    const double rowHeight = v->itemHeight(added);
    ASSERT_GT(rowHeight, 4 * kHeight) << "the row is many viewports high";
    EXPECT_LT(v->totalHeight(), rowHeight + 3 * 22) << "the marker below it is one line high";

    QScrollBar* bar = v->verticalScrollBar();
    expectSidesDrawnRight(*v, 0, "top");
    expectSidesDrawnRight(*v, static_cast<int>(v->itemOffset(added) + rowHeight / 2), "the row's middle");
    expectSidesDrawnRight(*v, bar->maximum(), "bottom");
    // At the bottom the line's end is in view above the marker, and the old column shows the marker only.
    EXPECT_GT(v->itemOffset(added) + rowHeight, v->scrollOffset() + 22);
    if (mode == DiffRenderMode::split) {
      const QImage image = frame(*v);
      const QRgb canvas = DiffTextStyle::make(Appearance::light).colors.canvas.rgb();
      int inkedLines = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < kWidth / 2 - 20; ++x) {
          if (image.pixel(x, y) != canvas) {
            ++inkedLines;
            break;
          }
        }
      }
      EXPECT_LE(inkedLines, 22) << "the old column holds one line of text, the marker's";
    }
    expectSidesDrawnRight(*v, bar->maximum() - 3 * bar->singleStep(), "up three steps from the bottom");
    expectSidesDrawnRight(*v, bar->maximum() / 3, "a third down");
  }
}

/// A hosted comment thread of a fixed height that paints itself in a colour of its own.
class TallThread : public QWidget {
 public:
  static constexpr QRgb colour = 0xFFFA14C8;

  TallThread() { setMinimumHeight(1500); }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(colour));
  }
};

QWidget* tallThread(const DiffCommentAttachmentPayload& /*payload*/) { return new TallThread; }

TEST_F(TallRowTest, RowsManyViewportsHighDrawRightWhereverTheViewStopsInThem) {
  // 2,000 lines, most of 5,000 characters: pairs of a removed and an added line, lines added or removed
  // alone, context between them, every fifth line short; and a comment thread three viewports high.
  std::vector<std::string> head;
  std::vector<std::string> marked;
  for (int i = 0; i < 2'000; ++i) {
    std::string text = std::to_string(i) + " ";
    while (i % 5 != 4 && text.size() < 5'000) text += "word" + std::to_string(text.size() % 97) + " ";
    switch (i % 5) {
      case 1: marked.push_back("-" + text + "old"); break;
      case 2: marked.push_back("+" + text); break;
      case 3: marked.push_back("-" + text + "gone"); break;
      default: marked.push_back(" " + text); break;
    }
    if (marked.back()[0] != '-') head.push_back(marked.back().substr(1));
  }
  const DiffFile file = fileOf({hunkAt(1, 1, marked)});
  DiffCommentInputs inputs;
  inputs.runtimeKey = DiffCommentsRuntimeKey{Uuid::random()};
  inputs.filePath = "src/main.cpp";
  inputs.userCommentsByAnchor[DiffCommentInputs::AnchorKey{3, DiffSide::new_}] = {fixtures::note(3, DiffSide::new_)};

  for (const DiffRenderMode mode : {DiffRenderMode::split, DiffRenderMode::unified}) {
    SCOPED_TRACE(mode == DiffRenderMode::split ? "split" : "unified");
    auto v = shown(DiffRenderedItems::empty(), mode);
    v->commentThreadHost = tallThread;
    v->setItems(DiffItemRenderer::render(file, head, nullptr, {}, &inputs, mode), DocumentChange::newDocument);
    idle(*v);
    const auto& items = v->items().items;
    std::int64_t comment = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (commentRow(items[i]) != nullptr) comment = static_cast<std::int64_t>(i);
    }
    ASSERT_GE(comment, 0);
    // Down through the first rows half a viewport at a time: into each row, across each boundary.
    for (int value = 0; value < v->itemOffset(6); value += kHeight / 2) {
      expectSidesDrawnRight(*v, value, "at " + std::to_string(value));
    }
    // Short rows let the view check its pictures, so the tall ones are drawn from pictures too.
    EXPECT_GT(v->counters().pictureBytes, 0U);
    for (std::int64_t i = 0; i < 12; ++i) {
      const auto* row = alignmentRow(items[static_cast<std::size_t>(i)]);
      if (row == nullptr) continue;
      const auto& side = row->right ? row->right : row->left;
      if (side->body.text().size() > 4'000) {
        EXPECT_GT(v->itemHeight(i), 2 * kHeight) << "row " << i << " is taller than the viewport";
      }
    }
    // The comment thread stopped at its middle: its widget covers the viewport where the row is.
    const double middle = v->itemOffset(comment) + v->itemHeight(comment) / 2 - kHeight / 2.0;
    expectSidesDrawnRight(*v, static_cast<int>(middle), "the comment's middle");
    const CommentRowView* thread = v->commentViewAt(comment);
    ASSERT_NE(thread, nullptr);
    EXPECT_GE(v->itemHeight(comment), 1500);
    const QRect expected = QRectF(0, v->itemOffset(comment) - v->scrollOffset(), 1, v->itemHeight(comment)).toAlignedRect();
    EXPECT_EQ(thread->geometry().top(), expected.top());
    EXPECT_EQ(thread->geometry().height(), expected.height());
    const QImage image = frame(*v);
    const int x = thread->geometry().center().x();
    EXPECT_EQ(image.pixel(x, 5), TallThread::colour);
    EXPECT_EQ(image.pixel(x, kHeight - 5), TallThread::colour);
    // Then up again from the end, and back to the top.
    QScrollBar* bar = v->verticalScrollBar();
    for (int value = bar->maximum(); value > bar->maximum() - 6 * kHeight; value -= kHeight / 3) {
      expectSidesDrawnRight(*v, value, "up at " + std::to_string(value));
    }
    expectSidesDrawnRight(*v, 0, "back at the top");
  }
}

}  // namespace tall_row_tests
}  // namespace quorvex
