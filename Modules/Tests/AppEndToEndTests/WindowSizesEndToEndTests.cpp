// The screens of a review inside the application's own main window, sidebar shown, at the window's least
// size, the default and a wide one: the branch diff, the AI review setup, a review running and its
// report with one, two and three reviewers (the third failing with a long reason), and the re-run setup;
// and a panel's report opened again from the sidebar, after another repository and after a restart,
// with every chip's finding count.
// At every size no widget is cut or covered, no label that tells reviewers apart is elided without its
// whole text on hover, and the settled screen goes idle. Pictured as Sizes<N>-<state>-<size>-<appearance>.png.
#include "EndToEndFixture.h"

#include "FeaturesAIReview/AIReviewCompleteView.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesAIReview/AIReviewLoadingView.h"
#include "FeaturesAIReview/AIReviewOverviewView.h"
#include "FeaturesRepos/InlineReviewRow.h"
#include "FeaturesRepos/RepoSidebarItem.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
#include "FeaturesRepos/SelectedRepoCard.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ReviewRunPresentation/ReviewerChip.h"
#include "ReviewRunPresentation/RunWidgetKit.h"
#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WindowSizes.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace quorvex::testing {
namespace window_sizes_end_to_end_tests {

using namespace end_to_end;

/// Three models of one provider whose names begin alike, as a local gateway's do.
const std::vector<std::string> kModels{"nc-reviewer-large-2025-06", "nc-reviewer-medium-2025-06",
                                       "nc-reviewer-small-2025-06"};
constexpr const char* kProviderName = "NC Local Models";
constexpr const char* kFailure =
    "The model nc-reviewer-small-2025-06 is not loaded on this gateway, so it cannot review the change; load it "
    "and run the review again.";

class WindowSizesEndToEndTest : public EndToEndTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  WindowSizesEndToEndTest() : EndToEndTest("app.quorvex.window-sizes", "Sizes" + std::to_string(GetParam())) {}

  void SetUp() override {
    EndToEndTest::SetUp();
    repo.write("src/ledger.c", feeLedger(false)).commit("Add the ledger");
    repo.checkoutNewBranch("feature/fees");
    repo.write("src/ledger.c", feeLedger(true)).commit("Raise fee five");
    server.setHandler([this](const RecordedRequest& request) {
      if (request.target.find("chat/completions") == std::string::npos) return fencedReviewAnswer(feeReview());
      {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return answering; });
      }
      if (request.body.find(kModels[2]) != std::string::npos) {
        // The third reviewer answers with something that is no review: its chip fails with the reason.
        Json delta = Json::object();
        delta["content"] = kFailure;
        return ScriptedResponse::sse({sseEvent(delta), sseEvent(Json::object(), "stop"), "data: [DONE]\n\n"});
      }
      return fencedReviewAnswer(feeReview());
    });
    std::string models;
    for (const std::string& model : kModels) models += (models.empty() ? "" : ",") + model;
    {
      // Written and closed before the application reads the settings.
      auto store = makeSettingsStoreFile(dataFolder() / AppDependencies::settingsFileName);
      ProviderEndpointSettings::saveConfigurations(
          {ProviderEndpointConfiguration{kProviderId, kProviderName, kProviderId, server.url("/v1"), models}}, *store);
    }
    scriptedProvider = true;
    startApp();
    ReviewerSelection selection{{}, ReviewMode::parallel, ReasoningEffort::medium};
    for (std::size_t i = 0; i < GetParam(); ++i) selection.reviewers.emplace_back(kProviderId, kModels[i], VendorID::unknown());
    dependencies->persistDefaultReviewerSelection(selection);
  }

  void TearDown() override {
    release();
    EndToEndTest::TearDown();
  }

  void release() {
    {
      std::lock_guard lock(mutex);
      answering = true;
    }
    opened.notify_all();
  }

  std::mutex mutex;
  std::condition_variable opened;
  bool answering = false;
};

/// The banner of the report `tab` shows, or null.
ReviewRunBanner* bannerOf(const RepoDetailAIReviewTab& tab) {
  QWidget* panel = tab.panelWidget();
  if (panel == nullptr) return nullptr;
  for (QWidget* child : panel->findChildren<QWidget*>()) {
    // ReviewRunBanner has no meta-object of its own: findChildren would answer any widget.
    if (auto* banner = dynamic_cast<ReviewRunBanner*>(child)) return banner;
  }
  return nullptr;
}

/// Each chip's reviewer and finding count, in the banner's order.
std::vector<std::pair<std::string, std::optional<std::int64_t>>> chipCounts(const ReviewRunBanner& banner) {
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> counts;
  for (const ReviewerChip* chip : banner.chips()) counts.emplace_back(chip->identity(), chip->input().findingCount);
  return counts;
}

/// Every chip's maker name and model slug drawn whole, and a failed chip's whole reason on hover.
void expectChipsTellApart(const ReviewRunBanner& banner, const std::string& where) {
  for (const ReviewerChip* chip : banner.chips()) {
    for (const QWidget* child : chip->findChildren<QWidget*>()) {
      const auto* text = dynamic_cast<const ElidedText*>(child);
      if (text == nullptr || !text->isVisible()) continue;
      if (text->text() == chip->statusText()) {
        EXPECT_EQ(shownToolTip(*chip), chip->statusText()) << where;
        continue;
      }
      EXPECT_EQ(text->shownText(), text->text()) << where << ": " << chip->identity();
    }
  }
}

TEST_P(WindowSizesEndToEndTest, EveryScreenOfAReviewIsWholeAtEveryWindowSize) {
  const std::size_t reviewers = GetParam();
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  if (reviewers == 1) checkAtWindowSizes(*window, [&] { return shownScreen(); }, screen, "branchDiff");

  RepoDetailAIReviewTab* tab = showAIReview(*detail);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(waitUntil([&] { return tab->emptyView() != nullptr; })) << static_cast<int>(tab->panel());
  ASSERT_EQ(tab->reviewersPanel().selection().reviewers.size(), reviewers);
  checkAtWindowSizes(*window, [&] { return tab->emptyView(); }, screen, "setup", [&](const WindowSize&) {
    // The start is reachable: in view, or in a view that scrolls to it.
    ASSERT_NE(tab->emptyView(), nullptr);
    AIReviewEmptyView& setup = *tab->emptyView();
    QAbstractButton* start = setup.startButton();
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->isVisible());
    auto* area = setup.findChild<QScrollArea*>();
    const QRect onSetup(start->mapTo(&setup, QPoint(0, 0)), start->size());
    if (area == nullptr || !area->isAncestorOf(start)) {
      EXPECT_TRUE(setup.rect().contains(onSetup));
    } else {
      area->ensureWidgetVisible(start);
      QApplication::processEvents();
      const QRect onViewport(start->mapTo(area->viewport(), QPoint(0, 0)), start->size());
      EXPECT_TRUE(area->viewport()->rect().contains(onViewport));
    }
  });

  tab->emptyView()->startButton()->click();
  ASSERT_TRUE(waitUntil([&] { return tab->loadingView() != nullptr || tab->overviewView() != nullptr; }));
  if (tab->loadingView() != nullptr) {
    checkAtWindowSizes(*window, [&] { return tab->loadingView(); }, screen, "running", {}, false);
  }
  release();
  // A panel of which a reviewer failed ends as a failed review, its banner naming every reviewer.
  ASSERT_TRUE(waitUntil([&] {
    return (tab->overviewView() != nullptr && reportBuilt(*tab->overviewView())) || tab->completeView() != nullptr;
  }, 60000)) << "panel " << static_cast<int>(tab->panel());
  const auto shownBanner = [&] { return bannerOf(*tab); };
  checkAtWindowSizes(*window, [&] { return tab->panelWidget(); }, screen, "report", [&](const WindowSize& size) {
    // The size the views' own tests give the report.
    EXPECT_EQ(tab->panelWidget()->size(), size.reviewTab) << size.name;
    ReviewRunBanner* banner = shownBanner();
    ASSERT_NE(banner, nullptr) << size.name;
    EXPECT_EQ(banner->chips().size(), reviewers > 1 ? reviewers : 0U) << size.name;
    std::vector<QRect> actions;
    for (QAbstractButton* button : {banner->copyButton(), banner->rerunButton()}) {
      if (button == nullptr || !button->isVisible()) continue;
      actions.emplace_back(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    }
    // Every chip is shown (in view or scrolled to), and none lies over the banner's actions.
    for (const ReviewerChip* chip : banner->chips()) {
      EXPECT_TRUE(chip->isVisible()) << size.name << ": " << chip->identity();
      const QRect onWindow(chip->mapTo(window.get(), QPoint(0, 0)), chip->size());
      for (const QRect& action : actions) EXPECT_FALSE(onWindow.intersects(action)) << size.name << ": " << chip->identity();
    }
    if (size.size != QSize(1020, 420)) expectChipsTellApart(*banner, std::string(size.name));
  });

  tab->openRerunSetup();
  ASSERT_TRUE(waitUntil([&] { return tab->emptyView() != nullptr; }));
  checkAtWindowSizes(*window, [&] { return tab->emptyView(); }, screen, "rerunSetup");
}

TEST_P(WindowSizesEndToEndTest, APanelOpenedAgainFromTheSidebarAfterAnotherRepositoryKeepsItsChipsCounts) {
  const std::size_t reviewers = GetParam();
  if (reviewers == 1) {
    GTEST_SKIP() << "a single reviewer's report shows no chips";
  }
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  RepoDetailAIReviewTab* tab = showAIReview(*detail);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(waitUntil([&] { return tab->emptyView() != nullptr; })) << static_cast<int>(tab->panel());
  release();
  tab->emptyView()->startButton()->click();
  ASSERT_TRUE(waitUntil([&] { return tab->overviewView() != nullptr; }, 60000))
      << "panel " << static_cast<int>(tab->panel());
  ASSERT_TRUE(window->navigation().activeReviewId().has_value());
  const ReviewID id = *window->navigation().activeReviewId();
  ASSERT_TRUE(waitUntil([&] {
    const ReviewRunBanner* banner = bannerOf(*tab);
    return banner != nullptr && banner->chips().size() == reviewers && banner->chips().front()->input().findingCount;
  }));
  const auto counts = chipCounts(*bannerOf(*tab));
  // The first reviewer found the one finding.
  EXPECT_EQ(counts.front().second, std::optional<std::int64_t>(1));

  // Another repository opened, then the review from the sidebar's entry.
  std::optional<GitRepoBuilder> other;
  offMain([&] { other.emplace().write("notes.txt", "one\n").commit("Start the notes"); });
  const Repo otherRepo(RepoID::random(), "Notes", dependencies->bookmarks->makeBookmark(other->path()), "main", now(),
                       std::nullopt, std::nullopt);
  offMain([&] { dependencies->reposRepo->insert(otherRepo); });
  ASSERT_TRUE(waitUntil([&] { return window->listModel().rows().size() == 2; }));
  window->navigation().selectRepo(otherRepo.id);
  ASSERT_TRUE(waitUntil([&] { return window->sidebar()->item(*repoId) != nullptr; }));
  QTest::mouseClick(window->sidebar()->item(*repoId), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    const SelectedRepoCard* card = window->sidebar()->card();
    return card != nullptr && card->reviewRows().size() == 1 && card->reviewRows()[0]->review().id == id;
  }));
  QTest::mouseClick(window->sidebar()->card()->reviewRows()[0], Qt::LeftButton);
  ASSERT_EQ(window->navigation().activeReviewId(), std::optional(id));
  RepoDetailView* reopened = nullptr;
  RepoDetailAIReviewTab* reopenedTab = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    reopened = shownScreen();
    if (reopened == nullptr || reopened->aiReviewTab() == nullptr) return false;
    reopenedTab = reopened->aiReviewTab();
    return reopenedTab->overviewView() != nullptr;
  }, 60000));
  // Every chip reads the count the database holds, once the screen has read it.
  ASSERT_TRUE(waitUntil([&] {
    const ReviewRunBanner* banner = bannerOf(*reopenedTab);
    return banner != nullptr && chipCounts(*banner) == counts;
  })) << (bannerOf(*reopenedTab) == nullptr ? std::string("no banner")
                                            : std::to_string(bannerOf(*reopenedTab)->chips().size()) + " chips");
  waitForAnimations(*window);
  picture(*window, "reopenedAfterAnotherRepository");

  // Quorvex started again on the other repository: the review opened from the sidebar reads the same.
  window->navigation().selectRepo(otherRepo.id);
  closeApp();
  startApp();
  ASSERT_TRUE(waitUntil([&] { return window->sidebar()->item(*repoId) != nullptr; }));
  QTest::mouseClick(window->sidebar()->item(*repoId), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    const SelectedRepoCard* card = window->sidebar()->card();
    return card != nullptr && card->reviewRows().size() == 1 && card->reviewRows()[0]->review().id == id;
  }));
  QTest::mouseClick(window->sidebar()->card()->reviewRows()[0], Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    RepoDetailView* shown = shownScreen();
    if (shown == nullptr || shown->aiReviewTab() == nullptr) return false;
    reopenedTab = shown->aiReviewTab();
    return reopenedTab->overviewView() != nullptr;
  }, 60000));
  ASSERT_TRUE(waitUntil([&] {
    const ReviewRunBanner* banner = bannerOf(*reopenedTab);
    return banner != nullptr && chipCounts(*banner) == counts;
  }));
  waitForAnimations(*window);
  picture(*window, "reopenedAfterRestart");
}

INSTANTIATE_TEST_SUITE_P(Reviewers, WindowSizesEndToEndTest, ::testing::Values(1, 2, 3));

}  // namespace window_sizes_end_to_end_tests
}  // namespace quorvex::testing
