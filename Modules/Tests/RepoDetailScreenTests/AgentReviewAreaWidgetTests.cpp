// The agent review area over the live review model and the scripted SDK agent: the tab content alone,
// a live run (transcript, then timeline, under the banner) cancelled back to the content with the
// drawer, a failed run's panel, and a transcript restored on another screen, with pictures.
#include "AIReviewScreenFixture.h"

#include "FeaturesAgentReview/AgentActivityDrawer.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailAgentReviewArea.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ScriptedAgent.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvex::testing {
namespace agent_review_area_widget_tests {

using Layout = AgentReviewAreaLayout;

/// A reply that is a review without findings, as a JSON string.
constexpr const char* readableReply = R"("{\"summary\": \"No findings.\"}")";

/// An agent turn: a pause, a thought and the reply (a JSON string), then the steps given.
std::string agentScript(const std::string& lastSteps, const std::string& reply = readableReply) {
  // The reply is pasted in unquoted, so it must already be a complete JSON string with its quotes
  // and escapes. The comma before the last steps is added only when there are some, since JSON
  // allows no trailing comma. During the 1500 ms pause no update has been sent, which gives a test
  // time to see the live layout with an empty feed.
  return R"({"prompt": [{"sleepMs": 1500},
    {"update": {"sessionUpdate": "agent_thought_chunk", "content": {"type": "text", "text": "Reading the diff"}}},
    {"update": {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": )" +
         reply + "}}}" + (lastSteps.empty() ? std::string() : ", " + lastSteps) + "]}";
}

// Holds one area over the fixture's model. A test that runs the agent scripts it first, then calls
// makeArea() and start(), and from there waits for the area to reach a layout.
class AgentReviewAreaTest : public WidgetTest {
 protected:
  // The area goes before the base class cleans up, and while the model it was built on still
  // exists.
  void TearDown() override {
    area.reset();
    WidgetTest::TearDown();
  }

  // Puts a new model with one agent reviewer behind a new area. The test sets the failure actions
  // afterwards, because the area must exist first.
  void makeArea() {
    screen.openScreen();
    screen.makeModel({screen.run.provider({"m1"})}, AIReviewScreenFixture::selectionOf({AIReviewScreenFixture::agentReviewer()}));
    auto* tab = new RepoDetailAIReviewTab(*screen.model, {screen.run.provider({"m1"})}, *screen.settings, {});
    area = std::make_unique<RepoDetailAgentReviewArea>(*screen.model, std::vector{screen.run.provider({"m1"})}, false, tab);
    area->resize(960, 680);
    area->show();
    // The tests check visibility, click buttons and take pictures, all of which need a window that
    // is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
  }

  // Waits until the model reports the start, by which time the first callback must have delivered
  // the review's id. ASSERT macros need a function that returns void, so the id is handed on
  // through reviewId.
  void start() {
    bool started = false;
    screen.model->startReview([&](const ReviewID& id) { reviewId = id; }, [&] { started = true; });
    ASSERT_TRUE(eventually([&] { return started; }));
    ASSERT_TRUE(reviewId);
  }

  // Declared before the area: members are destroyed in reverse order, so the model outlives the
  // widget here too.
  AIReviewScreenFixture screen;
  std::unique_ptr<RepoDetailAgentReviewArea> area;
  // Empty until start() has run. Tests use it afterwards to read the stored review or to restore
  // its transcript.
  std::optional<ReviewID> reviewId;
};

// No run is started, so this test needs no Node. The drawer and the banner must be null here, not
// merely hidden.
TEST_F(AgentReviewAreaTest, WithoutAgentProgressTheContentShowsAlone) {
  makeArea();
  EXPECT_EQ(area->layoutShown(), Layout::content);
  EXPECT_TRUE(area->phaseContent()->isVisible());
  EXPECT_EQ(area->drawer(), nullptr);
  EXPECT_EQ(area->banner(), nullptr);
}

TEST_F(AgentReviewAreaTest, ALiveRunShowsTheBannerAndGoesBackToTheContentWhenCancelled) {
  QUORVEX_REQUIRE_NODE();
  // Ending on a wait for cancel keeps the run open, so the later change of layout comes from the
  // click and not from a script that ran out.
  screen.scriptAgent(agentScript(R"({"waitForCancel": true})"));
  makeArea();
  start();
  ASSERT_TRUE(eventually([&] { return area->layoutShown() == Layout::live; }));
  EXPECT_FALSE(area->phaseContent()->isVisible());
  ASSERT_NE(area->banner(), nullptr);
  EXPECT_EQ(area->banner()->inputs().running->model, "External agent");
  // The banner must carry the model's own start time, not one taken when the banner was built.
  EXPECT_EQ(area->banner()->inputs().running->startedAt, *screen.model->reviewStartedAt());
  EXPECT_FALSE(area->banner()->inputs().running->currentReviewerIndex);
  // Until the feed has a node, the agent's transcript stands under the banner.
  if (!screen.model->agentActivity()->hasContent()) {
    // Checked only if the feed is still empty at this point; on a slow machine the first update
    // may already be in, and the test then goes straight to the timeline.
    EXPECT_NE(area->transcript(), nullptr);
    EXPECT_EQ(area->timeline(), nullptr);
    saveScreenshots(*area, "RepoDetailAgentReviewArea", "live-transcript");
  }
  // The timeline takes the transcript's place once the script's updates reach the feed, so exactly
  // one of the two stands under the banner.
  ASSERT_TRUE(eventually([&] { return area->timeline() != nullptr; }));
  EXPECT_EQ(area->transcript(), nullptr);
  ASSERT_NE(area->banner(), nullptr);
  // Lets pending layout and paint events run, so that the picture shows the settled widgets.
  QApplication::processEvents();
  saveScreenshots(*area, "RepoDetailAgentReviewArea", "live");

  ASSERT_NE(area->banner()->cancelButton(), nullptr);
  QTest::mouseClick(area->banner()->cancelButton(), Qt::LeftButton);
  // Cancelling has to travel to the agent and back, so the layout is awaited instead of checked
  // right after the click. The banner is gone by then, which is why the accessors are asked again
  // and no pointer is kept.
  ASSERT_TRUE(eventually([&] { return area->layoutShown() == Layout::contentWithDrawer; }));
  EXPECT_TRUE(area->phaseContent()->isVisible());
  ASSERT_NE(area->drawer(), nullptr);
  EXPECT_FALSE(area->drawer()->isExpanded());
  EXPECT_EQ(area->banner(), nullptr);
  QApplication::processEvents();
  saveScreenshots(*area, "RepoDetailAgentReviewArea", "finished");
}

TEST_F(AgentReviewAreaTest, AFailedRunShowsOnlyItsFailurePanel) {
  QUORVEX_REQUIRE_NODE();
  // The exit comes after a readable reply has been sent, so this also shows that a review already
  // received does not turn a failed run into a finished one.
  screen.scriptAgent(agentScript(R"({"exit": 3})"));
  makeArea();
  area->setFailureActions([] {}, [] {});
  start();
  ASSERT_TRUE(eventually([&] { return area->layoutShown() == Layout::failure; }));
  ASSERT_NE(area->failurePanel(), nullptr);
  EXPECT_FALSE(area->failureText().isEmpty());
  // The panel repeats the message of the controller's status word for word.
  EXPECT_EQ(area->failureText().toStdString(), screen.model->agentRunController()->status().message);
  EXPECT_EQ(area->banner(), nullptr);
  EXPECT_EQ(area->timeline(), nullptr);
  EXPECT_EQ(area->transcript(), nullptr);
  EXPECT_EQ(area->drawer(), nullptr);
  EXPECT_FALSE(area->phaseContent()->isVisible());
  saveScreenshots(*area, "RepoDetailAgentReviewArea", "failed");
}

TEST_F(AgentReviewAreaTest, AFailedRunShowsItsWholeMessageAndTheWaysOn) {
  QUORVEX_REQUIRE_NODE();
  screen.scriptAgent(agentScript(R"({"exit": 3})"));
  makeArea();
  int reruns = 0;
  // The first action only counts, so the panel stays up and the second button can still be
  // clicked. The second action clears the run in the model, and that is what brings the content
  // back.
  area->setFailureActions([&] { ++reruns; }, [&] { screen.model->clearAgentRun(); });
  start();
  ASSERT_TRUE(eventually([&] { return area->layoutShown() == Layout::failure; }));
  QApplication::processEvents();
  EXPECT_THAT(clippedWidgets(*area), ::testing::IsEmpty());
  // The first label found is only a starting value; the loop then picks the one whose text is the
  // failure message, as the panel may hold other labels.
  const auto* message = area->failurePanel()->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively);
  ASSERT_NE(message, nullptr);
  for (auto* label : area->failurePanel()->findChildren<QLabel*>()) {
    if (label->text() == area->failureText()) message = label;
  }
  // The message takes the panel's width (up to 480) and every line of it.
  EXPECT_GE(message->width(), 400);
  // For a wrapped label, heightForWidth() is the height its text needs at the present width;
  // anything lower would cut off lines.
  EXPECT_GE(message->height(), message->heightForWidth(message->width()));

  ASSERT_NE(area->failureRerunButton(), nullptr);
  ASSERT_NE(area->failureChooseButton(), nullptr);
  QTest::mouseClick(area->failureRerunButton(), Qt::LeftButton);
  EXPECT_EQ(reruns, 1);
  QTest::mouseClick(area->failureChooseButton(), Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return area->layoutShown() == Layout::content; }));
  EXPECT_TRUE(area->phaseContent()->isVisible());
}

TEST_F(AgentReviewAreaTest, AReplyThatHoldsNoReviewShowsTheFailureNamingTheAgentAndTheWaysOn) {
  QUORVEX_REQUIRE_NODE();
  // With no last steps the turn ends normally. The failure comes from the reply alone: a valid
  // JSON string, but one that holds prose where a review object is expected.
  screen.scriptAgent(agentScript("", R"("No findings, looks fine to me.")"));
  makeArea();
  area->setFailureActions([] {}, [] {});
  start();
  ASSERT_TRUE(eventually([&] { return area->layoutShown() == Layout::failure; }));
  const std::string sentence =
      "The answer of Scripted could not be read, so this review has no verdict. Re-run the review, or choose another "
      "agent.";
  EXPECT_EQ(area->failureText().toStdString(), sentence);
  EXPECT_NE(area->failureRerunButton(), nullptr);
  EXPECT_NE(area->failureChooseButton(), nullptr);
  // The same sentence must be in storage, so that the reason for the failure does not depend on
  // this screen staying open.
  const auto stored = screen.run.reviews->review(*reviewId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, ReviewStatus::failed);
  EXPECT_EQ(stored->failureMessage, sentence);
}

TEST_F(AgentReviewAreaTest, ATranscriptRestoredOnAnotherScreenShowsTheContentAboveACollapsedDrawer) {
  QUORVEX_REQUIRE_NODE();
  screen.scriptAgent(agentScript(""));
  makeArea();
  start();
  // The run must be over before the model is dropped below, and the drawer shows that the finished
  // progress has reached the area.
  ASSERT_TRUE(eventually([&] { return !screen.model->agentRunController()->isRunning(); }));
  ASSERT_TRUE(eventually([&] { return area->layoutShown() == Layout::contentWithDrawer; }));

  // The next screen for the review has no run: it rebuilds the progress from storage.
  area.reset();
  // Dropped after the area that was built on it. The fixture's run part stays, and with it the
  // stored review that the new model reads.
  screen.model.reset();
  screen.makeModel({screen.run.provider({"m1"})}, AIReviewScreenFixture::selectionOf({AIReviewScreenFixture::agentReviewer()}));
  auto* tab = new RepoDetailAIReviewTab(*screen.model, {screen.run.provider({"m1"})}, *screen.settings, {});
  area = std::make_unique<RepoDetailAgentReviewArea>(*screen.model, std::vector{screen.run.provider({"m1"})}, false, tab);
  area->resize(960, 680);
  area->show();
  // A new model has no progress yet, so the drawer seen later can only come from the restore.
  EXPECT_EQ(area->layoutShown(), Layout::content);
  bool restored = false;
  screen.model->followReview(reviewId);
  screen.model->restoreAgentTranscript(reviewId, [&] { restored = true; });
  // Waits for the callback and the layout together, so the test relies on neither coming first.
  ASSERT_TRUE(eventually([&] { return restored && area->layoutShown() == Layout::contentWithDrawer; }));
  // No controller means no run status: this is the "Restored" row of the layout rules, reached
  // through the real widgets.
  EXPECT_EQ(screen.model->agentRunController(), nullptr);
  ASSERT_NE(area->drawer(), nullptr);
  EXPECT_FALSE(area->drawer()->isExpanded());
  EXPECT_TRUE(area->phaseContent()->isVisible());
  QApplication::processEvents();
  saveScreenshots(*area, "RepoDetailAgentReviewArea", "restored");

  // Cancel without an agent run does nothing.
  area->cancelAgentRun();
  EXPECT_EQ(area->layoutShown(), Layout::contentWithDrawer);
}

}  // namespace
}  // namespace quorvex::testing
