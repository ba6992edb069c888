// The report of a review by one reviewer, two and three, at the report's size in the window's least
// size (1020 × 420), in the default window (1280 × 800) and in a wide one (1600 × 1000): the run
// banner, the cockpit and the findings keep every widget whole, nothing overlaps the banner's actions,
// and once settled the screen goes idle.
#include "FeaturesAIReview/AIReviewOverviewView.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "PlatformFoundation/Time.h"
#include "PlatformQt/QtMainQueue.h"
#include "ReviewReportPresentation/ReviewCockpit.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ReviewRunPresentation/ReviewerChip.h"
#include "ReviewRunPresentation/RunWidgetKit.h"
#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"
#include "UITestSupport/IdleChecks.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WidgetTest.h"
#include "UITestSupport/WindowSizes.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace report_sizes_tests {

using testing::busyWork;
using testing::clippedWidgets;

const ReviewID kReview = ReviewID::random();

struct SizeCase {
  const char* name;
  std::size_t reviewers;
  QSize size;  // the report's share of the window: less the sidebar, the headers, the tab bar and the path bar
};

class ReportSizesTest : public testing::WidgetTestWithParam<SizeCase> {
 protected:
  AIReviewOverviewView::Inputs inputs(std::size_t reviewers) {
    // Three models of one local gateway, named alike: only their whole names tell them apart.
    const std::vector<Reviewer> all{Reviewer("nc", "nc-reviewer-large-2025-06", VendorID::unknown()),
                                    Reviewer("nc", "nc-reviewer-medium-2025-06", VendorID::unknown()),
                                    Reviewer("nc", "nc-reviewer-small-2025-06", VendorID::unknown())};
    AIReviewOverviewView::Inputs in;
    const Timestamp t0 = now();
    in.reviewerRoster.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(reviewers));
    in.catalog = {ProviderDescriptor{ProviderID("nc"), "NC Local Models"}};
    in.summary = ReviewSummary(kReview, "The change tightens the parser's limits and renames two helpers.",
                               reviewers == 1 ? "gpt-5" : "Panel", 12000, 900, ReviewReadiness::minorComments, t0);
    for (std::size_t i = 0; i < 3; ++i) {
      in.comments.emplace_back(CommentID::random(), kReview, i % 2 == 0 ? "src/parser.c" : "src/render.c",
                               static_cast<std::int64_t>(10 + i), CommentSeverity::warning, CommentKind::bug,
                               std::string("Limit is off by one"),
                               "The check reads `count <= capacity`; the buffer holds `capacity - 1` entries, so "
                               "the last write lands one past the end.",
                               std::nullopt, std::nullopt, in.reviewerRoster[i % reviewers].id(), std::nullopt, t0);
    }
    in.reviewerOutcomes.assign(reviewers, ReviewerOutcome::succeeded());
    // Of three, the last failed with a reason longer than its chip.
    if (reviewers == 3) {
      in.reviewerOutcomes.back() = ReviewerOutcome::failed(
          "The model nc-reviewer-small-2025-06 is not loaded on this gateway, so it cannot review the change.");
    }
    in.mode = ReviewMode::parallel;
    in.selection = ReviewerSelection{in.reviewerRoster, ReviewMode::parallel, ReasoningEffort::medium};
    in.reviewers = &panel;
    in.activity = &activity;
    in.onRerun = [] {};
    return in;
  }

  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  ReviewActivityModel activity{QtMainQueue::shared()};
  ReviewersPanelModel panel{{}, {}, ReviewerSelection{}};
};

TEST_P(ReportSizesTest, EveryPartFitsWholeAndTheScreenGoesIdle) {
  const SizeCase& c = GetParam();
  AIReviewOverviewView view(inputs(c.reviewers), *settings);
  view.resize(c.size);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(busyWork(view), std::vector<std::string>{});
  EXPECT_EQ(clippedWidgets(*view.banner()), std::vector<std::string>{});
  EXPECT_EQ(clippedWidgets(*view.cockpit()->widget()), std::vector<std::string>{});
  EXPECT_EQ(clippedWidgets(*view.report()->widget()), std::vector<std::string>{});
  // The banner is laid out at least as wide as it can be drawn, and its actions and chips stand apart.
  ReviewRunBanner& banner = *view.banner();
  EXPECT_GE(banner.width(), banner.minimumSizeHint().width());
  std::vector<QRect> actions;
  for (QAbstractButton* button : {banner.copyButton(), banner.rerunButton()}) {
    ASSERT_NE(button, nullptr);
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->accessibleName().toStdString();
    actions.emplace_back(button->mapTo(&banner, QPoint(0, 0)), button->size());
    EXPECT_TRUE(banner.rect().contains(actions.back())) << button->accessibleName().toStdString();
  }
  for (const QWidget* widget : banner.findChildren<QWidget*>()) {
    // ReviewerChip has no meta-object of its own: findChildren would answer any widget.
    const auto* chip = dynamic_cast<const ReviewerChip*>(widget);
    if (chip == nullptr || !chip->isVisible()) continue;
    const QRect onBanner(chip->mapTo(&banner, QPoint(0, 0)), chip->size());
    EXPECT_GE(chip->width(), chip->minimumSizeHint().width()) << chip->identity();
    // Beyond the least window every reviewer's maker and model are drawn whole, so that reviewers of
    // one maker are told apart at a glance; at the least they are whole on hover.
    for (const QWidget* part : chip->findChildren<QWidget*>()) {
      const auto* text = dynamic_cast<const ElidedText*>(part);
      if (text == nullptr || text->text() == chip->statusText()) continue;
      if (c.size != testing::windowSizes[0].reviewTab) {
        EXPECT_EQ(text->shownText(), text->text()) << chip->identity();
      } else if (text->shownText() != text->text()) {
        EXPECT_EQ(testing::shownToolTip(*text), text->text()) << chip->identity();
      }
    }
    EXPECT_TRUE(banner.rect().contains(onBanner)) << chip->identity();
    for (const QRect& action : actions) EXPECT_FALSE(onBanner.intersects(action)) << chip->identity();
  }
  testing::saveScreenshots(view, "AIReviewReportSizes", c.name);
}

// A review with nothing to surface shows the reviewer panel in its place: whole, and idle once settled.
TEST_P(ReportSizesTest, TheReviewerPanelFitsWholeAndTheScreenGoesIdle) {
  const SizeCase& c = GetParam();
  AIReviewOverviewView::Inputs in = inputs(c.reviewers);
  in.summary.reset();
  in.comments.clear();
  ReviewersPanelModel reviewers(in.catalog, {}, in.selection);
  in.reviewers = &reviewers;
  AIReviewOverviewView view(std::move(in), *settings);
  view.resize(c.size);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const auto* shown = view.findChild<ReviewersPanelView*>();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(busyWork(view), std::vector<std::string>{});
  EXPECT_EQ(clippedWidgets(*view.report()->widget()), std::vector<std::string>{});
  EXPECT_EQ(clippedWidgets(*shown), std::vector<std::string>{});
  testing::saveScreenshots(view, "AIReviewReportSizes", std::string(c.name) + "-panel");
}

// The sizes the main window gives the report's tab (sidebar shown), at its least, default and wide sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, ReportSizesTest,
                         ::testing::Values(SizeCase{"one-least", 1, testing::windowSizes[0].reviewTab},
                                           SizeCase{"two-least", 2, testing::windowSizes[0].reviewTab},
                                           SizeCase{"three-least", 3, testing::windowSizes[0].reviewTab},
                                           SizeCase{"one-default", 1, testing::windowSizes[1].reviewTab},
                                           SizeCase{"two-default", 2, testing::windowSizes[1].reviewTab},
                                           SizeCase{"three-default", 3, testing::windowSizes[1].reviewTab},
                                           SizeCase{"one-wide", 1, testing::windowSizes[2].reviewTab},
                                           SizeCase{"two-wide", 2, testing::windowSizes[2].reviewTab},
                                           SizeCase{"three-wide", 3, testing::windowSizes[2].reviewTab}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace report_sizes_tests
}  // namespace quorvex
