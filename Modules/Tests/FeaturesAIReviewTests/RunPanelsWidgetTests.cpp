// The panels of a running and a finished review run: the loading view (own header or banner, waiting
// state, then the live timeline of a scripted run) and the activity drawer, with pictures of each state.
#include "RunControllerFixture.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "FeaturesAIReview/AIReviewLoadingView.h"
#include "FeaturesAIReview/ReviewActivityDrawer.h"
#include "ReviewRunPresentation/ActivityGroupView.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvex::testing {
namespace run_panels_widget_tests {

using namespace std::chrono_literals;

struct ElapsedCase {
  std::chrono::seconds ago;
  std::string text;
};

TEST(LoadingViewRules, ElapsedTimeCountsWholeSecondsWithoutHours) {
  const Timestamp t0 = now();
  for (const ElapsedCase& c : {ElapsedCase{59s, "0:59 elapsed"}, ElapsedCase{61s, "1:01 elapsed"},
                               ElapsedCase{-30s, "0:00 elapsed"}, ElapsedCase{75min + 3s, "75:03 elapsed"},
                               ElapsedCase{0s, "0:00 elapsed"}}) {
    EXPECT_EQ(loadingElapsedText(t0 - c.ago, t0), c.text) << c.ago.count();
  }
  EXPECT_EQ(loadingElapsedText(t0, t0 + 1999ms), "0:01 elapsed");
}

TEST(LoadingViewRules, HeadlineAndDetailFollowTheCounts) {
  EXPECT_EQ(loadingProgressHeadline(0), "Scanning the diff\u2026");
  EXPECT_EQ(loadingProgressHeadline(1), "1 finding so far");
  EXPECT_EQ(loadingProgressHeadline(2), "2 findings so far");
  EXPECT_EQ(loadingProgressDetail(1), "Reading 1 file \u00B7 thoughts compressed");
  EXPECT_EQ(loadingProgressDetail(0), "Reading 0 files \u00B7 thoughts compressed");
}

class RunPanelsTest : public WidgetTest {
 protected:
  void flush() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity.pendingCount() == 0; }, 30000));
    QApplication::processEvents();
  }
  void recordSomeActivity() {
    activity.reset(ReviewMode::sequential);
    const ReviewerID gpt("openai/gpt-5");
    activity.record({gpt, AgentSessionEvent::progressPreamble("Reviewing the changed files")});
    activity.record({gpt, AgentSessionEvent::thought("The change makes **v5** five hundred.")});
    for (int i = 0; i < 30; ++i) {
      activity.record({gpt, AgentSessionEvent::toolActivity(AgentToolActivity{
                                "t" + std::to_string(i), "Read src/file" + std::to_string(i) + ".c", "read",
                                AgentToolStatus::completed, {}, std::nullopt})});
    }
    activity.record({gpt, AgentSessionEvent::stopped(AgentStopReason::endTurn)});
    flush();
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  ReviewActivityModel activity{mainQueue};
};

TEST_F(RunPanelsTest, ASingleProviderRunShowsItsOwnHeaderAndTheWaitingState) {
  int cancels = 0;
  const Timestamp startedAt = now() - 61s;
  AIReviewLoadingView view({.model = "gpt-5.4-mini",
                            .startedAt = startedAt,
                            .findingCount = 2,
                            .changedFileCount = 1,
                            .onCancel = [&] { ++cancels; },
                            .activity = &activity});
  view.resize(720, 420);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  EXPECT_EQ(view.banner(), nullptr);
  ASSERT_NE(view.ownHeader(), nullptr);
  // The view reads the clock when it is made and every second after: a loaded machine may have taken
  // it past 1:01 by now, never back, nor past the time read after it.
  const std::string elapsed = view.elapsedText().toStdString();
  const auto secondsUpToNow = std::chrono::duration_cast<std::chrono::seconds>(now() - startedAt).count();
  std::vector<std::string> elapsedTexts;
  for (auto s = 61; s <= secondsUpToNow; ++s) {
    elapsedTexts.push_back(loadingElapsedText(startedAt, startedAt + std::chrono::seconds(s)));
  }
  ASSERT_FALSE(elapsedTexts.empty());
  EXPECT_EQ(elapsedTexts.front(), "1:01 elapsed");
  EXPECT_THAT(elapsed, ::testing::AnyOfArray(elapsedTexts));
  EXPECT_EQ(view.headlineText(), "2 findings so far");
  EXPECT_EQ(view.detailText(), "Reading 1 file \u00B7 thoughts compressed");
  EXPECT_FALSE(view.isShowingTimeline());
  saveScreenshots(view, "AIReviewLoadingView", "waiting");

  ASSERT_NE(view.cancelButton(), nullptr);
  QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(cancels, 2);

  // The waiting state gives way to the timeline with the first activity.
  recordSomeActivity();
  EXPECT_TRUE(view.isShowingTimeline());
  saveScreenshots(view, "AIReviewLoadingView", "timeline");
}

// New inputs while the view is shown (the diff's file count, the run's roster arriving) rebuild the
// header. The old header is never left showing outside the layout while it waits to be deleted.
TEST_F(RunPanelsTest, NewInputsSwapTheHeaderInPlace) {
  struct Case {
    const char* name;
    std::vector<Reviewer> rosterBefore;
    std::vector<Reviewer> rosterAfter;
  };
  const std::vector<Reviewer> roster{scriptedReviewer("m1")};
  for (const Case& c : {Case{"own header, new counts", {}, {}}, Case{"own header, then the roster's banner", {}, roster},
                        Case{"banner, then the own header", roster, {}}}) {
    SCOPED_TRACE(c.name);
    AIReviewLoadingView::Inputs inputs{
        .model = "gpt-5.4-mini", .reviewerRoster = c.rosterBefore, .startedAt = now(), .onCancel = [] {}};
    AIReviewLoadingView view(inputs);
    view.resize(720, 420);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto header = [&]() -> QWidget* {
      if (view.banner() != nullptr) return view.banner();
      return view.ownHeader();
    };
    ASSERT_TRUE(layoutsSettleUnclipped(view));
    QWidget* before = header();
    ASSERT_NE(before, nullptr);

    inputs.changedFileCount = 3;
    inputs.reviewerRoster = c.rosterAfter;
    view.setInputs(inputs);
    // The new header and its Cancel are shown with the old one's going, not a turn later.
    QWidget* after = header();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    const auto cancel = [&] { return view.banner() != nullptr ? view.banner()->cancelButton() : view.cancelButton(); };
    EXPECT_TRUE(after->isVisible());
    ASSERT_NE(cancel(), nullptr);
    EXPECT_TRUE(cancel()->isVisible());
    // Turns of the event loop, without the deferred deletes that only the loop's own turn runs.
    for (int turn = 0; turn < 3; ++turn) {
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      EXPECT_FALSE(before->isVisible()) << turn;
      EXPECT_TRUE(after->isVisible()) << turn;
      EXPECT_THAT(clippedWidgets(view), ::testing::IsEmpty()) << turn;
    }
    EXPECT_EQ(header(), after);
    EXPECT_TRUE(layoutsSettleUnclipped(view));
    EXPECT_TRUE(after->isVisible());
  }
}

TEST_F(RunPanelsTest, WithoutCancelThereIsNoButtonAndEscapeDoesNothing) {
  AIReviewLoadingView view({.model = "gpt-5.4-mini", .startedAt = now() + 30s});
  view.resize(520, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.cancelButton(), nullptr);
  EXPECT_EQ(view.elapsedText(), "0:00 elapsed");
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(view.headlineText(), "Scanning the diff\u2026");
  EXPECT_FALSE(view.isShowingTimeline());
}

TEST_F(RunPanelsTest, APanelRunFollowsALiveScriptedRunInTheBannerAndTimeline) {
  RunControllerFixture run;
  run.script("m1", {[] { return textAnswer(reviewEnvelope("First")); }});
  run.script("m2", {[] {
               ScriptedResponse response = ScriptedResponse::sse({});
               response.ending = ScriptedResponse::Ending::stall;
               return response;
             }});
  const std::vector<Reviewer> roster{scriptedReviewer("m1"), scriptedReviewer("m2")};
  RunDiffReviewController controller(run.dependencies(roster, ReviewMode::sequential, {"m1", "m2"}), run.mainQueue);
  const Timestamp started = now();
  bool ended = false;
  controller.start(run.diff, std::nullopt, [&] { ended = true; });

  const auto inputs = [&] {
    return AIReviewLoadingView::Inputs{.model = "2 reviewers",
                                       .reviewerRoster = roster,
                                       .catalog = {run.provider({"m1", "m2"})},
                                       .currentReviewerIndex = controller.currentReviewerIndex(),
                                       .startedAt = started,
                                       .changedFileCount = 1,
                                       .onCancel = [&] { controller.cancel(); },
                                       .activity = &controller.activity()};
  };
  AIReviewLoadingView view(inputs());
  QObject::connect(&controller, &RunDiffReviewController::changed, &view, [&] { view.setInputs(inputs()); });
  view.resize(760, 480);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.ownHeader(), nullptr);
  ASSERT_NE(view.banner(), nullptr);

  // The second reviewer's group comes with its first activity, which may be recorded after the run
  // has moved on to it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return controller.currentReviewerIndex() == 1 && view.isShowingTimeline() &&
               view.timeline()->groupViews().size() >= 2;
      },
      30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.activity().pendingCount() == 0; }, 30000));
  QApplication::processEvents();
  ASSERT_EQ(view.banner()->chips().size(), 2u);
  // The first reviewer has ended: its header no longer says "queued".
  EXPECT_EQ(view.timeline()->groupViews()[0]->phase(), ReviewActivityPhase::finished);
  EXPECT_NE(view.timeline()->groupViews()[0]->stateText(), "queued");
  saveScreenshots(view, "AIReviewLoadingView", "panel-live");

  // The banner's Cancel stops the run.
  ASSERT_NE(view.banner()->cancelButton(), nullptr);
  QTest::mouseClick(view.banner()->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(controller.status(), RunDiffReviewStatus::idle());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
}

TEST_F(RunPanelsTest, TheDrawerHidesWithoutContentAndTogglesFromAnywhereInItsHeader) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  column->addStretch(1);
  auto* drawer = new ReviewActivityDrawer(activity, {Reviewer("openai", "gpt-5", VendorID("openai"))}, {});
  column->addWidget(drawer);
  window.resize(640, 460);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(drawer->isVisible());

  recordSomeActivity();
  ASSERT_TRUE(drawer->isVisible());
  EXPECT_FALSE(drawer->isExpanded());
  EXPECT_EQ(drawer->timeline(), nullptr);
  saveScreenshots(window, "ReviewActivityDrawer", "collapsed");

  // A click in the empty space right of "Activity" toggles it; the margins around the row do not.
  QAbstractButton* header = drawer->header();
  const QPoint header0 = header->mapTo(drawer, QPoint(0, 0));
  EXPECT_EQ(header0.x(), 16);
  QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(8, header0.y() + header->height() / 2));
  EXPECT_FALSE(drawer->isExpanded());
  QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() - 4, header->height() / 2));
  EXPECT_TRUE(drawer->isExpanded());
  ASSERT_NE(drawer->timeline(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawer->chevronRotation() == 90.0; }, 30000));
  // The opened band reaches the timeline through layouts over later turns, and its rows are measured
  // a few milliseconds' worth per turn: how many turns that takes depends on the machine's speed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawer->timeline()->height() > 100; }, 30000))
      << drawer->timeline()->height();
  QApplication::processEvents();
  EXPECT_LE(drawer->timeline()->height(), ReviewActivityDrawer::maximumTimelineHeight);
  EXPECT_GT(drawer->timeline()->height(), 100);
  saveScreenshots(window, "ReviewActivityDrawer", "expanded");

  QTest::mouseClick(header, Qt::LeftButton);
  EXPECT_FALSE(drawer->isExpanded());
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawer->chevronRotation() == 0.0; }, 30000));
  QApplication::processEvents();
  EXPECT_EQ(drawer->timeline(), nullptr);

  // A reset run has no content: the whole drawer goes.
  activity.reset();
  EXPECT_FALSE(drawer->isVisible());
}

}  // namespace
}  // namespace quorvex::testing
