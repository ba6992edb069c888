// Re-running a review from the AI review tab that generated it, against the live review model and the
// scripted model server: the review re-run keeps its findings and status whatever becomes of the new
// run; the re-run setup offers the review's own reviewers and mode; a stored panel tells which of its
// reviewers failed; the tab's badge names the reviewers of the review on screen.
#include "AIReviewScreenFixture.h"

#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesAIReview/AIReviewLoadingView.h"
#include "FeaturesAIReview/AIReviewOverviewView.h"
#include "PlatformFoundation/Json.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ReviewRunPresentation/ReviewerChip.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace review_rerun_tests {

using Panel = AIReviewTabPanel;
using Phase = RepoDetailModel::AIReviewPhase;

/// The start of an answer (some of its text streamed), then `ending`: the run has begun to write.
ScriptedResponse begunAnswer(ScriptedResponse::Ending ending) {
  Json choice = Json::object();
  choice["delta"] = Json::object();
  choice["delta"]["content"] = "```json\n{\"title\": \"Again\", \"findings\": [";
  Json chunk = Json::object();
  chunk["choices"] = Json::array();
  chunk["choices"].push_back(choice);
  ScriptedResponse response = ScriptedResponse::sse({"data: " + writeJson(chunk) + "\n\n"});
  response.ending = ending;
  return response;
}

class ReviewRerunTest : public WidgetTest {
 protected:
  void TearDown() override {
    gate->release();
    tab.reset();
    WidgetTest::TearDown();
  }

  /// The tab over the model, as wide as the report of a three-reviewer panel needs.
  void makeTab(std::vector<ProviderDescriptor> catalogue) {
    RepoDetailAIReviewTab::Actions actions;
    actions.selectActiveReview = [this](const ReviewID& id) {
      shownReviews.push_back(id);
      screen.model->followReview(id);
    };
    tab = std::make_unique<RepoDetailAIReviewTab>(*screen.model, std::move(catalogue), *screen.settings,
                                                  std::move(actions));
    tab->resize(1400, 760);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
  }

  void waitForPanel(Panel panel) {
    ASSERT_TRUE(eventually([&] { return tab->panel() == panel && !tab->context().isComputing(); }))
        << "shows panel " << static_cast<int>(tab->panel());
    QApplication::processEvents();
  }

  [[nodiscard]] std::vector<Comment> storedComments(const ReviewID& id) const { return screen.run.comments->comments(id); }

  AIReviewScreenFixture screen;
  std::shared_ptr<TurnGate> gate = std::make_shared<TurnGate>();
  std::unique_ptr<RepoDetailAIReviewTab> tab;
  std::vector<ReviewID> shownReviews;
};

struct EndCase {
  const char* name;
  /// How the re-run's answer ends once it has begun.
  ScriptedResponse::Ending ending;
  /// The user cancels the re-run from its banner.
  bool cancel;
};

class RerunEndTest : public ReviewRerunTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RerunEndTest, TheReviewReRunKeepsItsFindingsWhenTheReRunDoesNotComplete) {
  const EndCase& c = GetParam();
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  screen.run.script("m1", {[] { return textAnswer(reviewEnvelope("Kept")); },
                           [gate = gate, ending = c.ending] {
                             auto response = begunAnswer(ending);
                             if (ending == ScriptedResponse::Ending::cutOff) gate->wait();
                             return response;
                           }});
  makeTab({catalogue});
  waitForPanel(Panel::preRun);
  tab->startReview();
  ASSERT_TRUE(eventually([&] {
    return screen.model->activeReview() && screen.model->activeReview()->status == ReviewStatus::completed &&
           screen.model->reviewComments().size() == 1;
  }));
  const ReviewID first = screen.model->activeReview()->id;
  waitForPanel(Panel::overview);

  // Re-run from the report of the screen that generated it.
  ASSERT_NE(tab->overviewView()->rerunButton(), nullptr);
  QTest::mouseClick(tab->overviewView()->rerunButton(), Qt::LeftButton);
  waitForPanel(Panel::rerunSetup);
  QTest::mouseClick(tab->emptyView()->startButton(), Qt::LeftButton);
  waitForPanel(Panel::loading);
  ASSERT_TRUE(eventually([&] { return screen.run.requestsFor("m1").size() == 2; }));
  ASSERT_EQ(shownReviews.size(), 2U);
  EXPECT_NE(shownReviews[1], first) << "the re-run is a review of its own";
  // While it runs, stored as running, the review re-run is untouched.
  ASSERT_TRUE(eventually([&] {
    const auto rerun = screen.run.reviews->review(shownReviews[1]);
    return rerun && rerun->status == ReviewStatus::running;
  }));
  EXPECT_EQ(storedComments(first).size(), 1U);

  if (c.cancel) {
    AIReviewLoadingView* loading = tab->loadingView();
    QAbstractButton* cancel = loading->banner() ? loading->banner()->cancelButton() : loading->cancelButton();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
  } else {
    gate->release();
  }
  ASSERT_TRUE(eventually([&] {
    const auto rerun = screen.run.reviews->review(shownReviews[1]);
    return rerun && (rerun->status == ReviewStatus::cancelled || rerun->status == ReviewStatus::failed);
  }));
  ASSERT_TRUE(eventually([&] { return screen.model->aiReviewPhase().which == Phase::Case::complete; }));

  const auto kept = screen.run.reviews->review(first);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, ReviewStatus::completed);
  EXPECT_EQ(kept->title, std::optional<std::string>("Review"));
  const auto findings = storedComments(first);
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].title, std::optional<std::string>("Kept"));

  // Opened again on a new screen, the review re-run shows its report.
  tab.reset();
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  makeTab({catalogue});
  screen.model->followReview(first);
  waitForPanel(Panel::overview);
  EXPECT_EQ(screen.model->reviewComments().size(), 1U);
  EXPECT_TRUE(eventually([&] { return screen.model->reviewOverview().summary.has_value(); })) << "the summary stays";
}

INSTANTIATE_TEST_SUITE_P(Ends, RerunEndTest,
                         ::testing::Values(EndCase{"Cancelled", ScriptedResponse::Ending::stall, true},
                                           EndCase{"Failed", ScriptedResponse::Ending::cutOff, false}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A stored panel opened later: its Re-run offers the panel's reviewers and mode, not the default reviewer;
// its banner says which reviewer failed; the badge names the panel.
TEST_F(ReviewRerunTest, AStoredPanelOffersItsOwnReviewersForTheReRunAndShowsWhichFailed) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1", "m2", "m3"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  makeTab({catalogue});
  EXPECT_EQ(screen.model->reviewersSummary(), "[First] m1") << "no review on screen: the selection";
  const std::string failure =
      "The answer of [First] m2 could not be read; the other reviewers\u2019 findings are kept. Re-run the review, "
      "or choose another reviewer.";
  Review stored(ReviewID::random(), screen.repo.id, "main", "feature", std::nullopt, std::nullopt, ReviewStatus::draft,
                now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::parallel);
  screen.run.reviews->create(stored, {});
  static_cast<ReviewsRepository&>(*screen.run.reviews).updateStatus(ReviewStatus::failed, std::nullopt, failure, stored.id);
  const std::vector<Reviewer> panel{scriptedReviewer("m1"), scriptedReviewer("m2"), scriptedReviewer("m3")};
  screen.reviewers->replaceReviewers(panel, stored.id);
  screen.run.comments->insert({Comment(CommentID::random(), stored.id, "src/app.c", 5, CommentSeverity::warning,
                                       CommentKind::nit, "Name 500", "A constant reads better.", std::nullopt,
                                       std::nullopt, panel[0].id(), std::nullopt, now())});
  screen.run.overview->appendAnnotation(*unreadableAnswerNote("Looks fine to me.", stored.id, panel[1].id()));
  screen.model->followReview(stored.id);
  waitForPanel(Panel::overview);
  ASSERT_TRUE(eventually([&] { return screen.model->reviewerRoster().size() == 3; }));

  const std::vector<ReviewerOutcome> outcomes{ReviewerOutcome::succeeded(), ReviewerOutcome::failed(failure),
                                              ReviewerOutcome::succeeded()};
  ASSERT_TRUE(eventually([&] { return screen.model->reviewerOutcomes() == outcomes; }));
  EXPECT_EQ(screen.model->reviewersSummary(), "3 models");
  ASSERT_TRUE(eventually([&] { return tab->overviewView() && tab->overviewView()->banner(); }));
  ReviewRunBanner* banner = tab->overviewView()->banner();
  EXPECT_EQ(banner->titleText(), "2 of 3 reviewers");
  EXPECT_EQ(banner->badgeText(), "1 failed");
  ASSERT_EQ(banner->chips().size(), 3U);
  EXPECT_EQ(banner->chips()[1]->input().outcome, std::optional(outcomes[1]));
  saveScreenshots(*tab, "ReviewRerun", "storedPanelWithAFailure");

  QTest::mouseClick(tab->overviewView()->rerunButton(), Qt::LeftButton);
  waitForPanel(Panel::rerunSetup);
  const ReviewerSelection offered = screen.model->reviewerSelection();
  ASSERT_EQ(offered.reviewers.size(), 3U);
  for (std::size_t i = 0; i < panel.size(); ++i) EXPECT_EQ(offered.reviewers[i].id(), panel[i].id());
  EXPECT_EQ(offered.mode, ReviewMode::parallel);
  saveScreenshots(*tab, "ReviewRerun", "setupOfAPanel");
}

// An agent's review on screen: the badge names the agent, whatever the selection holds.
TEST_F(ReviewRerunTest, TheBadgeNamesTheReviewerOfTheReviewOnScreen) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  const Review stored = screen.storeReview(ReviewStatus::completed);
  screen.reviewers->replaceReviewers({AIReviewScreenFixture::agentReviewer()}, stored.id);
  screen.model->followReview(stored.id);
  ASSERT_TRUE(eventually([&] { return screen.model->reviewerRoster().size() == 1 && screen.model->activeReview(); }));
  EXPECT_EQ(screen.model->reviewersSummary(), "Scripted");
  screen.model->followReview(std::nullopt);
  EXPECT_EQ(screen.model->reviewersSummary(), "[First] m1");
}

// A review an MCP client wrote (its findings carry the client, it has no reviewers): the badge names the
// client, not the screen's selection.
TEST_F(ReviewRerunTest, TheBadgeOfAReviewAnMCPClientWroteNamesTheClient) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  const Review stored = screen.storeReview(ReviewStatus::completed);
  screen.run.comments->insert({Comment(CommentID::random(), stored.id, "src/app.c", 5, CommentSeverity::warning,
                                       CommentKind::nit, "Name 500", "A constant reads better.", std::nullopt,
                                       ClientID::random(), std::nullopt, std::nullopt, now())});
  screen.model->followReview(stored.id);
  ASSERT_TRUE(eventually([&] { return screen.model->activeReview() && screen.model->reviewComments().size() == 1; }));
  EXPECT_EQ(screen.model->reviewersSummary(), "MCP client");
  screen.model->followReview(std::nullopt);
  EXPECT_EQ(screen.model->reviewersSummary(), "[First] m1");
}

}  // namespace review_rerun_tests
}  // namespace quorvex::testing
