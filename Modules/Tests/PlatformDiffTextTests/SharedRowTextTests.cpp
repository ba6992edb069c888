// The two sides of a split row that show the same text share one text layout, whether the row is laid
// out by the frame that paints it or ahead of the scroll in idle time; sides that differ keep their own.
#include "PlatformDiffText/RowLayoutView.h"

#include "DiffTextFixtures.h"
#include "PlatformDiffText/DiffItemRenderer.h"
#include "TestSupport/Waiting.h"
#include "UITestSupport/WidgetTest.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace shared_row_text_tests {

using fixtures::fileOf;
using fixtures::hunkAt;

class SharedRowTextTest : public testing::WidgetTest {
 protected:
  std::unique_ptr<RowLayoutView> view;
};

TEST_F(SharedRowTextTest, SplitSidesWithTheSameTextShareOneLayoutOnScreenAndAhead) {
  // Context lines with a changed pair every fifth line, coloured as a highlighter would.
  std::vector<std::string> head;
  std::vector<std::string> marked;
  HighlightedLineMap syntax;
  for (int i = 1; i <= 300; ++i) {
    head.push_back("  value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");");
    if (i % 5 == 0) {
      marked.push_back("-  old_" + std::to_string(i) + " = 0;");
      marked.push_back("+" + head.back());
    } else {
      marked.push_back(" " + head.back());
    }
    AttributedText text(head.back());
    text.setHighlightForegroundColor(2, 5, HighlightColor{0.2, 0.45, 0.85, 1});
    syntax.emplace(i, std::move(text));
  }
  const DiffFile file = fileOf({hunkAt(1, 1, marked)});
  view = std::make_unique<RowLayoutView>(
      DiffItemRenderer::render(file, head, nullptr, syntax, nullptr, DiffRenderMode::split), DiffRenderMode::split,
      Appearance::light);
  view->resize(720, 420);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  const auto idle = [&] {
    return testing::eventually([&] {
      QCoreApplication::processEvents();
      return !view->isShapingAhead();
    });
  };

  // Every row with both sides laid out: whether they share a layout, and whether their texts are equal.
  const auto check = [&](const char* when) {
    int shared = 0;
    int own = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(view->items().items.size()); ++i) {
      const AlignmentRowView* left = view->lineViewAt(i, DiffSide::old);
      const AlignmentRowView* right = view->lineViewAt(i, DiffSide::new_);
      if (left == nullptr || right == nullptr || !left->side() || !right->side()) continue;
      if (left->textLayout() == nullptr || right->textLayout() == nullptr) continue;
      const bool same = left->side()->body == right->side()->body;
      EXPECT_EQ(left->textLayout() == right->textLayout(), same) << "row " << i << " " << when;
      (same ? shared : own) += 1;
    }
    EXPECT_GT(shared, 5) << when;
    EXPECT_GT(own, 0) << when;
  };

  // Painted by the first frame.
  (void)view->grab();
  check("after the first frame");
  // Laid out ahead in idle time, then scrolled in.
  ASSERT_TRUE(idle());
  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(bar->value() + bar->pageStep());
  check("after a page shaped ahead");
  // Scrolled in back to back, painted by the frame.
  bar->setValue(bar->value() + 3 * bar->pageStep());
  (void)view->grab();
  check("after a jump");
}

}  // namespace shared_row_text_tests
}  // namespace quorvex
