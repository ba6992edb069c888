// The report of a review with findings settles and goes idle at every width it is shown at: its rows
// are measured at the width they are laid out at, so no answer asks for another measure.
#include "FeaturesAIReview/AIReviewOverviewView.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "PlatformFoundation/Time.h"
#include "PlatformQt/QtMainQueue.h"
#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"
#include "UITestSupport/IdleChecks.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex {
namespace report_idle_tests {

using testing::busyWork;
using testing::WidgetTest;

// The summary and its comments carry this one id, so they belong to the same review; it is drawn
// once per process.
const ReviewID kReview = ReviewID::random();

// Mixes a paragraph, six long list items and a fenced code block, so a row's height depends on how
// its text wraps at the width given.
std::string longBody() {
  std::string body = "The limit check reads `count <= capacity` where the buffer holds `capacity - 1` entries, "
                     "so the last write lands one past the end.\n\n";
  for (int i = 0; i < 6; ++i) {
    body += "- The caller in `parse_header` passes the size of the whole frame, not the size of the payload, "
            "and `render_row` trusts the count it is given; a frame of exactly the buffer's size overwrites "
            "the next field. Check the bound before the copy and keep one slot for the terminator.\n";
  }
  body += "\n```c\nif (count <= capacity) {\n  memcpy(dst, src, count);\n}\n```\n";
  return body;
}

class ReportIdleTest : public WidgetTest {
 protected:
  // The result points at the fixture's panel and activity members, so a view built from it must be
  // gone before the fixture is.
  AIReviewOverviewView::Inputs inputs() {
    AIReviewOverviewView::Inputs in;
    const Timestamp t0 = now();
    const Reviewer gpt("openai", "gpt-5", VendorID("openai"));
    in.summary = ReviewSummary(kReview, "The change tightens the parser's limits and renames two helpers.", "gpt-5",
                               1200, 300, ReviewReadiness::minorComments, t0);
    for (int i = 0; i < 4; ++i) {
      in.comments.emplace_back(CommentID::random(), kReview, i % 2 == 0 ? "src/parser.c" : "src/render.c", 10 + i,
                               CommentSeverity::warning, CommentKind::bug, std::string("Limit is off by one"),
                               longBody(), std::nullopt, std::nullopt, gpt.id(), std::nullopt, t0);
    }
    in.reviewerRoster = {gpt};
    in.reviewerOutcomes = {ReviewerOutcome::succeeded()};
    in.selection = ReviewerSelection{in.reviewerRoster, ReviewMode::sequential, ReasoningEffort::medium};
    in.reviewers = &panel;
    in.activity = &activity;
    return in;
  }

  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  ReviewActivityModel activity{QtMainQueue::shared()};
  ReviewersPanelModel panel{{}, {}, ReviewerSelection{}};
};

TEST_F(ReportIdleTest, AReportOfFindingsGoesIdleAtEveryWidth) {
  AIReviewOverviewView view(inputs(), *settings);
  view.resize(760, 360);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  std::vector<int> busyWidths;
  // One view is resized through 276 widths, 600, 604 and so on up to 1700, so each layout starts
  // from the one the previous width left.
  for (int width = 600; width <= 1700; width += 4) {
    view.resize(width, 700);
    const std::vector<std::string> busy = busyWork(view);
    if (busy.empty()) continue;
    // Only the first busy width prints what kept it busy. ADD_FAILURE doesn't end the test, so the
    // sweep goes on and collects the other widths.
    if (busyWidths.empty()) ADD_FAILURE() << "busy at " << width << " px: " << ::testing::PrintToString(busy);
    busyWidths.push_back(width);
  }
  // Comparing with an empty vector, rather than asking empty(), makes a failure print every busy
  // width.
  EXPECT_EQ(busyWidths, std::vector<int>{});
}

}  // namespace report_idle_tests
}  // namespace quorvex
