// Pages painted back to back, with no idle time between the frames (a held Page Down): what the
// recycled rows let go of stays bounded instead of waiting for an idle slice that never comes, and
// every frame still shows its rows' text.
#include "PlatformDiffText/RowLayoutView.h"

#include "DiffTextFixtures.h"
#include "PlatformDiffText/DiffItemRenderer.h"
#include "UITestSupport/WidgetTest.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace back_to_back_paging_tests {

using fixtures::fileOf;
using fixtures::hunkAt;

class BackToBackPagingTest : public testing::WidgetTest {
 protected:
  std::unique_ptr<RowLayoutView> view;
};

TEST_F(BackToBackPagingTest, WhatRecycledRowsLetGoOfStaysBoundedWithoutIdleTime) {
  std::vector<std::string> head;
  std::vector<std::string> marked;
  for (int i = 1; i <= 2000; ++i) {
    head.push_back("  value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");");
    marked.push_back((i % 4 == 0 ? "+" : " ") + head.back());
  }
  const DiffFile file = fileOf({hunkAt(1, 1, marked)});
  for (const DiffRenderMode mode : {DiffRenderMode::unified, DiffRenderMode::split}) {
    SCOPED_TRACE(mode == DiffRenderMode::split ? "split" : "unified");
    view = std::make_unique<RowLayoutView>(DiffItemRenderer::render(file, head, nullptr, {}, nullptr, mode), mode,
                                           Appearance::light);
    view->resize(720, 420);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QScrollBar* bar = view->verticalScrollBar();
    std::size_t mostRetired = 0;
    // Far more pages than the bound's worth of rows, each painted with no event processed between.
    for (int page = 0; page < 40 && bar->value() < bar->maximum(); ++page) {
      bar->setValue(bar->value() + bar->pageStep());
      (void)view->grab();
      mostRetired = std::max(mostRetired, view->counters().retiredItems);
      const std::int64_t top = static_cast<std::int64_t>(view->items().items.size()) * bar->value() /
                               std::max(bar->maximum() + bar->pageStep(), 1);
      bool shaped = false;
      for (std::int64_t i = std::max<std::int64_t>(top - 5, 0); i < top + 30 && !shaped; ++i) {
        for (const DiffSide side : {DiffSide::old, DiffSide::new_}) {
          const AlignmentRowView* row = view->lineViewAt(i, side);
          shaped = shaped || (row != nullptr && row->holdsTextLayout());
        }
      }
      EXPECT_TRUE(shaped) << "page " << page;
    }
    EXPECT_GT(bar->value(), 20 * bar->pageStep());
    EXPECT_LE(mostRetired, RowLayoutView::maxRetiredItems);
  }
}

}  // namespace back_to_back_paging_tests
}  // namespace quorvex
