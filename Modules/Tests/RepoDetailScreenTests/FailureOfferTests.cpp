// What a failed review offers besides its re-run, by the reviewers of its stored roster: the providers'
// settings, choosing other reviewers after an agent's failure, and nothing after a failure of an MCP
// client's model, which only that client changes; and the AI review tab's failure panel over it.
#include "AIReviewScreenFixture.h"

#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "FeaturesAIReview/AIReviewCompleteView.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace failure_offer_tests {

using Offer = RepoDetailModel::FailureOffer;

/// The model of a connected MCP client, as an MCP sampling review stores its reviewer.
Reviewer clientModel() { return Reviewer("mcp-sampling", "claude-sonnet-4", VendorID("anthropic")); }

class FailureOfferTest : public WidgetTest {
 protected:
  void TearDown() override {
    tab.reset();
    WidgetTest::TearDown();
  }

  /// A failed review with the roster, followed until its roster is loaded.
  void followFailedReview(const std::vector<Reviewer>& roster, const std::string& failure) {
    const Review stored = screen.storeReview(ReviewStatus::failed, failure);
    if (!roster.empty()) screen.reviewers->replaceReviewers(roster, stored.id);
    bool loaded = false;
    screen.model->followReview(stored.id, [&] { loaded = true; });
    ASSERT_TRUE(eventually([&] { return loaded && screen.model->activeReview(); }));
  }

  AIReviewScreenFixture screen;
  std::unique_ptr<RepoDetailAIReviewTab> tab;
};

TEST_F(FailureOfferTest, AFailureOffersWhatMendsItsReviewers) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  const Reviewer agent = AIReviewScreenFixture::agentReviewer();
  const struct {
    const char* name;
    std::vector<Reviewer> roster;
    Offer offer;
  } cases[] = {
      {"a provider's model", {scriptedReviewer("m1")}, Offer::providerSettings},
      {"no stored roster", {}, Offer::providerSettings},
      {"an agent", {agent}, Offer::chooseReviewers},
      {"an agent beside a provider's model", {agent, scriptedReviewer("m1")}, Offer::providerSettings},
      {"an MCP client's model", {clientModel()}, Offer::none},
      {"an MCP client's model beside a provider's model", {clientModel(), scriptedReviewer("m1")},
       Offer::providerSettings},
  };
  for (const auto& c : cases) {
    followFailedReview(c.roster, "The review failed before it finished.");
    EXPECT_EQ(screen.model->failureOffer(), c.offer) << c.name;
  }
}

// The answer of the client's model could not be read: the panel keeps the sentence naming the client
// and offers no provider settings, which cannot change another application's model.
TEST_F(FailureOfferTest, AFailedMCPSamplingReviewOffersNoProviderSettings) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  int settingsOpened = 0;
  int reviewersChosen = 0;
  tab = std::make_unique<RepoDetailAIReviewTab>(
      *screen.model, std::vector<ProviderDescriptor>{catalogue}, *screen.settings,
      RepoDetailAIReviewTab::Actions{.onOpenSettings = [&] { ++settingsOpened; },
                                     .chooseReviewers = [&] { ++reviewersChosen; }});
  tab->resize(960, 680);
  tab->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
  const std::string sentence = unreadableAnswerText({"Claude Code"}, false, UnreadableAnswerer::clientModel);
  followFailedReview({clientModel()}, sentence);
  ASSERT_TRUE(eventually([&] { return tab->panel() == AIReviewTabPanel::failure && tab->completeView(); }));
  QApplication::processEvents();

  AIReviewCompleteView* failed = tab->completeView();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->detailText().toStdString(), sentence);
  EXPECT_EQ(failed->settingsButton(), nullptr);
  EXPECT_EQ(failed->chooseReviewersButton(), nullptr);
  ASSERT_NE(failed->rerunButton(), nullptr);
  EXPECT_EQ(settingsOpened + reviewersChosen, 0);
}

}  // namespace failure_offer_tests
}  // namespace quorvex::testing
