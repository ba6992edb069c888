// A screen built while its agents are still being read holds the stored selection, a user agent of it
// too, until the first list of agents arrives, and reconciles it with that list once.
#include "RepoDetailScreen/RepoDetailScreenModel.h"

#include "FeaturesDiff/RepoDetailController.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "RepoDetailScreen/ReviewIdBinding.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/WidgetTest.h"

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace held_selection_tests {

const Reviewer model{"openai", "gpt-5", VendorID("openai")};
const Reviewer mine{"acp", "mine", VendorID::unknown()};
// The listed id joins the provider and model of the reviewer above, "acp" and "mine", with a
// slash. Reconciling finds the agent by it, so the two constants must change together.
const ExternalAgentDescriptor mineListed{ReviewerID("acp/mine"), "Mine"};

// The provider id equals that of the stored model, so whether the model survives depends only on
// the model ids passed in. Each id also serves as the model's display name.
ProviderDescriptor openAI(std::vector<std::string> models) {
  ProviderDescriptor descriptor{ProviderID("openai"), "OpenAI", "", {}, std::nullopt};
  for (auto& id : models) descriptor.models.push_back(ModelInfo{id, id, std::nullopt, true});
  return descriptor;
}

// Mode and effort are the same everywhere, so comparing whole selections comes down to the
// reviewers and their order.
ReviewerSelection selectionOf(std::vector<Reviewer> reviewers) {
  return ReviewerSelection{std::move(reviewers), ReviewMode::parallel, ReasoningEffort::high};
}

class HeldSelectionTest : public ::testing::Test {
 protected:
  // The fixture derives from the plain test class, not WidgetTest, so it has to make sure the Qt
  // application exists before a screen is built on the main queue.
  void SetUp() override { (void)widgetTestApplication(); }

  /// The screen as the window builds it: the agents still being read, none listed yet.
  void open() {
    RepoDetailScreenArguments a{.repo = Repo(RepoID::random(), "fixture", bookmarks->makeBookmark(folder.path()),
                                             "main", now(), std::nullopt, std::nullopt)};
    a.bookmarks = bookmarks;
    a.git = std::make_shared<GitServiceLibgit2>();
    a.fileReader = std::make_shared<FileContentReaderLive>();
    a.providerCatalog = {openAI({"gpt-5"})};
    // This flag makes the screen hold its selection. Without it, the agent in the selection below
    // would be checked against a list that does not have it yet.
    a.agentDescriptorsPending = true;
    a.initialSelection = selectionOf({model, mine});
    // The screen gets plain pointers to these two members. They are declared before the screen, so
    // they are destroyed after it; keep that order.
    a.initialReviewId = &initialReviewId;
    a.activeReviewId = &activeReviewId;
    screen = std::make_unique<RepoDetailScreenModel>(std::move(a), QtMainQueue::shared());
  }
  [[nodiscard]] const ReviewerSelection& selection() const { return screen->model().reviewerSelection(); }

  TemporaryDirectory folder{"quorvex-held-selection"};
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  StoredReviewIdBinding initialReviewId;
  StoredReviewIdBinding activeReviewId;
  std::unique_ptr<RepoDetailScreenModel> screen;
};

TEST_F(HeldSelectionTest, AUserAgentOfTheStoredSelectionOutlastsACatalogueChangeWhileTheAgentsAreRead) {
  open();
  EXPECT_EQ(selection(), selectionOf({model, mine}));
  // The stored model is in the new catalogue too, so only the agent is at stake: no list names it
  // yet, and reconciling now would drop it.
  screen->updateProviderCatalog({openAI({"gpt-5", "gpt-5-mini"})});
  EXPECT_EQ(selection(), selectionOf({model, mine})) << "reconciled before the agents were read";

  // The first list ends the waiting. It names the agent, so the selection comes through unchanged
  // and the default agrees with it.
  screen->updateAgentDescriptors({mineListed});
  EXPECT_EQ(selection(), selectionOf({model, mine}));
  EXPECT_EQ(screen->model().defaultSelection(), selectionOf({model, mine}));
  EXPECT_TRUE(screen->model().isCurrentDefault());
  EXPECT_EQ(screen->model().agentDescriptors(), std::vector<ExternalAgentDescriptor>{mineListed});
}

// One expected selection serves for both the current selection and the default, since the first
// list must treat them alike.
struct FirstListCase {
  const char* name;
  std::vector<ProviderDescriptor> catalogue;
  std::vector<ExternalAgentDescriptor> agents;
  ReviewerSelection expected;
};

class FirstListTest : public HeldSelectionTest, public ::testing::WithParamInterface<FirstListCase> {};

// The first list reconciles the held selection and the stored default alike, even when it is the empty
// list the screen started with.
TEST_P(FirstListTest, ReconcilesOnce) {
  open();
  // The catalogue changes while the agents are still awaited, so the list that follows has to be
  // reconciled against this catalogue and not the one the screen was opened with.
  screen->updateProviderCatalog(GetParam().catalogue);
  screen->updateAgentDescriptors(GetParam().agents);
  EXPECT_EQ(selection(), GetParam().expected);
  EXPECT_EQ(screen->model().defaultSelection(), GetParam().expected);
  EXPECT_TRUE(screen->model().isCurrentDefault());
  // Later lists reconcile as they come.
  screen->updateAgentDescriptors({});
  // The agents are now gone. For the case that kept model and agent this leaves the model alone,
  // as in the first case; the expected value comes from the same reconciling function, so a
  // selection left with no listed reviewer follows its rule too.
  EXPECT_EQ(selection(), (ReviewerSelection::reconciled(GetParam().expected, GetParam().catalogue, {})));
}

// Each case starts from the stored pair of gpt-5 and the agent. An empty agent list leaves gpt-5,
// a list naming the agent leaves both, and a catalogue offering only o3 leaves the agent, without
// putting o3 in the place of the lost model.
INSTANTIATE_TEST_SUITE_P(
    HeldSelection, FirstListTest,
    ::testing::Values(FirstListCase{"NoAgentsDropsTheAgent", {openAI({"gpt-5"})}, {}, selectionOf({model})},
                      FirstListCase{"TheAgentListedKeepsIt", {openAI({"gpt-5"})}, {mineListed},
                                    selectionOf({model, mine})},
                      FirstListCase{"AGoneModelIsDroppedWithTheAgentsKept", {openAI({"o3"})}, {mineListed},
                                    selectionOf({mine})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace held_selection_tests
}  // namespace quorvex::testing
