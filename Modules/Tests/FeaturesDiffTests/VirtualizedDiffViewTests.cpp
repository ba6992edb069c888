#include "FeaturesDiff/VirtualizedDiffView.h"

#include "PlatformDiffText/DiffItemRenderer.h"
#include "PlatformDiffText/MinimapView.h"
#include "PlatformDiffText/RowLayoutView.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace virtualized_diff_view_tests {

Uuid idNumber(int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

DiffScrollRequest request(int n) { return DiffScrollRequest{idNumber(n), n, DiffScrollAnchor::top}; }

struct Step {
  enum class Kind { take, retry };
  Kind kind = Kind::take;
  /// The request handed in (take only); none hands in no request.
  std::optional<int> request;
  /// What the layout view answers when asked to scroll.
  bool ready = true;
};

Step take(std::optional<int> n, bool ready) { return Step{Step::Kind::take, n, ready}; }
Step retry(bool ready) { return Step{Step::Kind::retry, std::nullopt, ready}; }

struct CoordinatorCase {
  std::string name;
  std::vector<Step> steps;
  /// Item indexes the layout view was asked to scroll to, in order.
  std::vector<int> attempts;
  std::vector<int> applied;
  std::optional<int> pendingAfter;
};

class ScrollRequestCoordinator : public ::testing::TestWithParam<CoordinatorCase> {};

TEST_P(ScrollRequestCoordinator, CarriesEachRequestOutOnce) {
  DiffScrollRequestCoordinator coordinator;
  std::vector<int> attempts;
  std::vector<int> applied;
  coordinator.onApplied = [&](const Uuid& id) { applied.push_back(id.bytes()[15]); };
  for (const Step& step : GetParam().steps) {
    auto apply = [&](const DiffScrollRequest& r) {
      attempts.push_back(static_cast<int>(r.itemIndex));
      return step.ready;
    };
    if (step.kind == Step::Kind::take) {
      coordinator.take(step.request ? std::optional(request(*step.request)) : std::nullopt, apply);
    } else {
      coordinator.applyPending(apply);
    }
  }
  EXPECT_EQ(attempts, GetParam().attempts);
  EXPECT_EQ(applied, GetParam().applied);
  std::optional<int> pending;
  if (coordinator.pending()) pending = static_cast<int>(coordinator.pending()->itemIndex);
  EXPECT_EQ(pending, GetParam().pendingAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollRequestCoordinator,
    ::testing::Values(
        CoordinatorCase{"TheSameIdAgainDoesNotScrollAgain", {take(1, true), take(1, true), retry(true)}, {1}, {1}, {}},
        CoordinatorCase{"WaitsUntilTheViewIsReady",
                        {take(1, false), retry(false), retry(true), retry(true)},
                        {1, 1, 1},
                        {1},
                        {}},
        CoordinatorCase{"ReplacedBeforeItCouldScroll", {take(1, false), take(2, true), retry(true)}, {1, 2}, {2}, {}},
        CoordinatorCase{"NoRequestDropsTheWaitingOne", {take(1, false), take(std::nullopt, true), retry(true)}, {1}, {}, {}},
        CoordinatorCase{"AWaitingRequestHandedInAgainStaysWaiting", {take(3, false), take(3, false)}, {3, 3}, {}, 3},
        CoordinatorCase{"AnOutOfRangeIndexWaitsUntilReplaced",
                        {take(9, false), retry(false), take(4, true)},
                        {9, 9, 4},
                        {4},
                        {}}),
    [](const auto& info) { return info.param.name; });

DiffRenderedItems itemsOfLines(int count) {
  std::vector<DiffLine> lines;
  std::vector<std::string> head;
  for (int i = 1; i <= count; ++i) {
    head.push_back("line " + std::to_string(i));
    lines.emplace_back(i % 7 == 0 ? DiffLine::Kind::added : DiffLine::Kind::context, head.back(),
                       i % 7 == 0 ? std::nullopt : std::optional<std::int64_t>(i), i);
  }
  DiffFile file("a.txt", std::nullopt, {Hunk(1, 1, lines)}, DiffFile::Status::modified, false);
  return DiffItemRenderer::render(file, head, nullptr, {}, nullptr, DiffRenderMode::unified);
}

class VirtualizedDiffViewTest : public testing::WidgetTest {};

TEST_F(VirtualizedDiffViewTest, ARequestBeforeTheViewHasAWidthIsAppliedOnceWhenItIsReady) {
  VirtualizedDiffView view(DiffRenderMode::unified, Appearance::light);
  std::vector<Uuid> applied;
  view.onScrollRequestApplied = [&](const Uuid& id) { applied.push_back(id); };
  const DiffScrollRequest jump{idNumber(7), 150, DiffScrollAnchor::top};
  view.update(itemsOfLines(400), DiffRenderMode::unified, {}, jump);
  EXPECT_TRUE(applied.empty());
  ASSERT_TRUE(view.coordinator().pending().has_value());

  view.resize(600, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !applied.empty(); }, 30000));
  EXPECT_EQ(applied, std::vector<Uuid>{jump.id});
  RowLayoutView& layout = view.layoutView();
  EXPECT_DOUBLE_EQ(layout.scrollOffset(), std::min(layout.itemOffset(150), double(layout.verticalScrollBar()->maximum())));

  // The user scrolls away; the same request handed in again stays done.
  layout.verticalScrollBar()->setValue(0);
  view.update(std::nullopt, DiffRenderMode::unified, {}, jump);
  QApplication::processEvents();
  EXPECT_EQ(layout.scrollOffset(), 0);
  EXPECT_EQ(applied.size(), 1u);
}

TEST_F(VirtualizedDiffViewTest, TheMinimapFollowsNewItemsOnTheNextLayoutPass) {
  VirtualizedDiffView view(DiffRenderMode::split, Appearance::dark);
  view.resize(600, 400);
  view.show();
  view.update(itemsOfLines(50), DiffRenderMode::split, {}, std::nullopt);
  QApplication::processEvents();
  const double shortHeight = view.layoutView().minimap()->documentHeight();
  view.update(itemsOfLines(300), DiffRenderMode::split, {}, std::nullopt);
  QApplication::processEvents();
  EXPECT_GT(view.layoutView().minimap()->documentHeight(), shortHeight);
  EXPECT_DOUBLE_EQ(view.layoutView().minimap()->documentHeight(), view.layoutView().totalHeight());
  EXPECT_FALSE(view.layoutView().minimap()->marks().empty());
  EXPECT_EQ(view.layoutView().minimap()->colors(), MinimapView::Colors::standard(Appearance::dark));
}

TEST_F(VirtualizedDiffViewTest, AHostedThreadMeasuresZeroWithoutWidthAndWholePointsOtherwise) {
  auto* label = new QLabel(QString("A finding whose text wraps over several lines when the column is narrow. ").repeated(6));
  label->setWordWrap(true);
  CommentThreadHostingView host(label);
  for (double width : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) EXPECT_EQ(host.measureHeight(width), 0);
  const double narrow = host.measureHeight(180.5);
  EXPECT_GT(narrow, 0);
  EXPECT_EQ(narrow, std::ceil(narrow));
  EXPECT_EQ(host.measureHeight(180.5), narrow);
  EXPECT_LT(host.measureHeight(900), narrow);
}

}  // namespace
}  // namespace quorvex
