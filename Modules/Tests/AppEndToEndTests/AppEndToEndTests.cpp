// The application as the executable assembles it, with a custom OpenAI-compatible provider pointed at
// the scripted model server. One user's road through it: add the fixture repository through the
// folder picker, open it, compare its branch, read a file, leave a note, run an AI review and read the
// report, open the settings; then the database file is read back. Every state is pictured, light and
// dark, as EndToEnd-NN-<state>-<appearance>.png.
#include "EndToEndFixture.h"

#include "App/Composition/AppDependencies.h"
#include "App/Settings/SettingsWindowPresenter.h"
#include "App/Windows/MainWindow.h"
#include "App/Windows/RepoDetailScreenFactory.h"
#include "App/Windows/RootNavigationModel.h"
#include "FeaturesAIReview/AIReviewCompleteView.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesAIReview/AIReviewLoadingView.h"
#include "FeaturesAIReview/AIReviewOverviewView.h"
#include "FeaturesDiff/AIFindingRowView.h"
#include "FeaturesDiff/ComposerPopover.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "FeaturesDiff/DiffFileListView.h"
#include "FeaturesDiff/DiffSurfaceView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesDiff/SingleFileDiffView.h"
#include "FeaturesDiff/UserCommentComposerView.h"
#include "FeaturesDiff/VirtualizedDiffView.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/InlineReviewRow.h"
#include "FeaturesRepos/RepoCommitsOverviewSection.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "FeaturesRepos/RepoSettingsSheet.h"
#include "FeaturesRepos/RepoSidebarItem.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
#include "FeaturesRepos/SelectedRepoCard.h"
#include "FeaturesSettings/ProvidersSettingsView.h"
#include "FeaturesSettingsMCP/MCPScopeViewModel.h"
#include "FeaturesSettingsMCP/MCPSettingsView.h"
#include "FeaturesSelfReview/SelfReviewView.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PlatformDiffText/RowLayoutView.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "PlatformQt/QtMainQueue.h"
#include "PlatformUpdates/UpdateService.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "RepoDetailScreen/DiffViewTabBar.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "RepoDetailScreen/ReviewRunKeeper.h"
#include "ReviewReportPresentation/FindingCards.h"
#include "ReviewReportPresentation/FindingsSection.h"
#include "ReviewReportPresentation/ReviewCockpit.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/IdleChecks.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::testing {
namespace app_end_to_end_tests {

using namespace end_to_end;

constexpr const char* kRepoName = "Payments Service";
constexpr const char* kNote = "Check the total against the invoice.";

/// The fixture repository's file under review: twelve numbered lines; the feature branch changes
/// line 5 and adds line 13.
std::string ledger(bool feature) {
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    text += (feature && i == 5) ? std::string("int fee5 = 500;\n")
                                : "int fee" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  }
  if (feature) text += "int total = fee5 * 2;\n";
  return text;
}

/// The model's whole answer, streamed: a fenced review with one finding on src/ledger.c line 5.
ScriptedResponse reviewAnswer() {
  Json finding = Json::object();
  finding["kind"] = "proposal";
  finding["path"] = "src/ledger.c";
  finding["line"] = 5;
  finding["severity"] = "warning";
  finding["title"] = "Fee jumps a hundredfold";
  finding["body"] = "fee5 went from 5 to 500; the total doubles it again.";
  finding["targetCode"] = "int fee5 = 500;";
  finding["impact"] = "Every payment is charged a hundred times the fee.";
  Json answer = Json::object();
  answer["title"] = "Fee change";
  answer["summary"] = "One fee changes and a total is added.";
  answer["findings"] = Json::array();
  answer["findings"].push_back(finding);
  answer["readiness"] = "minorComments";
  Json delta = Json::object();
  delta["content"] = "```json\n" + writeJson(answer) + "\n```";
  return ScriptedResponse::sse({sseEvent(delta), sseEvent(Json::object(), "stop"), "data: [DONE]\n\n"});
}

class AppEndToEndTest : public EndToEndTest {
 protected:
  AppEndToEndTest() : EndToEndTest("app.quorvex.end-to-end", "EndToEnd") {}

  void SetUp() override {
    EndToEndTest::SetUp();
    repo.write("src/ledger.c", ledger(false)).write("README.md", "# Payments\n").commit("Add the ledger");
    repo.checkoutNewBranch("feature/fees");
    repo.write("src/ledger.c", ledger(true)).commit("Raise fee five");
    repo.write("docs/fees.md", "Fees are in cents.\n").commit("Document the fees");

    server.setHandler([this](const RecordedRequest& request) {
      std::lock_guard lock(mutex);
      modelRequests.push_back(request.body);
      return answer();
    });
    configureScriptedProvider();
    startApp();
  }

  std::mutex mutex;
  std::vector<std::string> modelRequests;
  /// What the scripted model server answers; called under `mutex`.
  std::function<ScriptedResponse()> answer = reviewAnswer;
};

TEST_F(AppEndToEndTest, AddOpenReviewAndReadBack) {
  EXPECT_TRUE(window->placeholder()->isVisible());
  picture(*window, "empty");

  // Add: the folder picker answers with the fixture; the new repository's settings sheet opens.
  picker.folder = repo.path();
  ASSERT_NE(window->sidebar()->emptyStateButton(), nullptr);
  window->sidebar()->emptyStateButton()->click();
  ASSERT_TRUE(waitUntil([&] { return window->settingsSheet() != nullptr; }));
  EXPECT_EQ(picker.asked, 1);
  RepoSettingsSheet* sheet = window->settingsSheet();
  sheet->nameField()->selectAll();
  QTest::keyClicks(sheet->nameField(), kRepoName);
  picture(*sheet, "addedSettingsSheet");
  sheet->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] {
    return window->settingsSheet() == nullptr && window->listModel().rows().size() == 1 &&
           window->listModel().rows()[0].repo.name == kRepoName;
  }));
  const Repo added = window->listModel().rows()[0].repo;
  picture(*window, "library");

  // Open: a click on its sidebar row shows the overview of the checked-out branch and its commits.
  RepoSidebarItem* item = window->sidebar()->item(added.id);
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(item, Qt::LeftButton);
  ASSERT_NE(window->host(), nullptr);
  RepoOverviewView* overview = window->host()->overview();
  ASSERT_TRUE(waitUntil([&] { return overview->commitsSection().rows().size() == 2; }))
      << overview->commitsSection().rows().size();
  EXPECT_TRUE(overview->headerText().contains("feature/fees")) << overview->headerText().toStdString();
  picture(*window, "overview");

  // The branch diff against the repository's default branch opens the detail screen.
  auto* branchDiff = overview->commitsSection().findChild<QAbstractButton*>(QStringLiteral("showBranchDiff"));
  ASSERT_NE(branchDiff, nullptr);
  ASSERT_TRUE(waitUntil([&] { return overview->commitsSection().showsBranchDiffButton(); }));
  branchDiff->click();
  ASSERT_EQ(window->navigation().path().size(), 1U);
  EXPECT_EQ(window->navigation().path()[0], RepoRoute::branchAgainstBase("feature/fees", "main"));
  ASSERT_NE(window->host()->detailScreen(), nullptr);
  // The detail screen of the branch against its base: the diff loads, its two files are listed.
  auto* detail = qobject_cast<RepoDetailView*>(window->host()->detailScreen());
  ASSERT_NE(detail, nullptr);
  RepoDetailController& controller = detail->screenModel().controller();
  ASSERT_TRUE(waitUntil([&] { return controller.diff() != nullptr && !controller.isLoadingDiff(); }, 60000));
  ASSERT_EQ(controller.diff()->files.size(), 2U);
  DiffSurfaceView* surface = detail->diffSurface();
  ASSERT_NE(surface, nullptr);
  picture(*window, "branchDiff");

  // A file: a click in the list shows it, read and coloured.
  const auto ledgerRow = surface->fileList()->fileRowRect("src/ledger.c");
  ASSERT_TRUE(ledgerRow.has_value());
  QTest::mouseClick(surface->fileList()->viewport(), Qt::LeftButton, {}, ledgerRow->center());
  ASSERT_EQ(controller.selectedFilePath(), "src/ledger.c");
  ASSERT_TRUE(waitUntil([&] { return controller.fileLinesSettled("src/ledger.c"); }));
  EXPECT_TRUE(waitUntil([&] { return controller.highlightedByFile().contains("src/ledger.c"); }));
  SingleFileDiffView* fileView = surface->singleFileView();
  ASSERT_NE(fileView, nullptr);
  EXPECT_EQ(fileView->pathText(), "src/ledger.c");
  picture(*window, "file");

  // A note through the "+" in the gutter of new line 13.
  ASSERT_TRUE(waitUntil([&] { return detail->screenModel().commentsController() != nullptr; }));
  DiffCommentsController* notes = detail->screenModel().commentsController();
  RowLayoutView& rows = fileView->diffText()->layoutView();
  const std::int64_t row13 = rows.items().itemIndexByNewLine.at(13);
  rows.applyScrollRequest(DiffScrollRequest{Uuid::random(), row13, DiffScrollAnchor::center});
  QApplication::processEvents();
  const AlignmentRowView* line13 = rows.lineViewAt(row13, DiffSide::new_);
  ASSERT_NE(line13, nullptr);
  QTest::mouseClick(rows.viewport(), Qt::LeftButton, {},
                    QPoint(static_cast<int>(line13->frame.left() + 10),
                           static_cast<int>(line13->frame.center().y() - rows.scrollOffset())));
  ComposerPopover* popover = fileView->composerPresenter().popover();
  ASSERT_NE(popover, nullptr);
  QTest::keyClicks(popover->composer()->textField(), kNote);
  picture(*popover, "noteComposer");
  QTest::mouseClick(popover->composer()->submitButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return notes->comments().size() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return fileView->composerPresenter().popover() == nullptr; }));
  picture(*window, "note");

  // The Self Review tab lists it.
  auto* tabs = qobject_cast<DiffViewTabBar*>(detail->tabBar());
  ASSERT_NE(tabs, nullptr);
  tabs->button(DiffViewTab::selfReview)->click();
  ASSERT_EQ(detail->screenModel().activeTab(), DiffViewTab::selfReview);
  ASSERT_NE(detail->selfReview(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return detail->selfReview()->visibleComments().size() == 1; }));
  picture(*window, "selfReview");

  // The AI review tab: the scripted provider's model is the default reviewer; the run goes to the
  // scripted server and ends with its one finding in the report.
  tabs->button(DiffViewTab::aiReview)->click();
  auto* aiTab = detail->findChild<RepoDetailAIReviewTab*>();
  ASSERT_NE(aiTab, nullptr);
  ASSERT_TRUE(waitUntil([&] { return aiTab->emptyView() != nullptr; }));
  picture(*window, "aiReviewSetup");
  aiTab->emptyView()->startButton()->click();
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil([&] { return aiTab->overviewView() != nullptr; }, 30000))
      << "requests " << server.requestCount() << ", panel " << static_cast<int>(aiTab->panel());
  ASSERT_TRUE(waitUntil([&] { return model.reviewComments().size() == 1; }, 60000))
      << model.reviewComments().size() << " findings, " << model.reviewOverview().annotations.size() << " notes";
  // The report with its finding.
  ASSERT_TRUE(waitUntil([&] { return aiTab->overviewView() != nullptr && reportBuilt(*aiTab->overviewView()); }));
  picture(*window, "aiReviewReport");
  // The report fits and goes idle in the least window and in a wide one too.
  window->resize(window->minimumSize());
  picture(*window, "aiReviewReportLeastWindow");
  window->resize(1600, 1000);
  picture(*window, "aiReviewReportWideWindow");
  window->resize(1280, 800);
  EXPECT_EQ(model.reviewComments()[0].title, std::optional<std::string>("Fee jumps a hundredfold"));
  ASSERT_TRUE(model.activeReview().has_value());
  EXPECT_EQ(model.activeReview()->status, ReviewStatus::completed);
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(modelRequests.empty());
    const Json request = parseJson(modelRequests.front());
    EXPECT_EQ(request["model"], kModel);
    EXPECT_NE(modelRequests.front().find("fee5 = 500"), std::string::npos) << "the prompt carries the diff";
  }

  // Back on the Diff tab the finding hangs under its line.
  tabs->button(DiffViewTab::diff)->click();
  ASSERT_TRUE(waitUntil([&] {
    const auto widgets = detail->findChildren<QWidget*>();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](const QWidget* w) { return dynamic_cast<const AIFindingRowView*>(w) && w->isVisible(); });
  }));
  picture(*window, "findingInDiff");
  const ReviewID reviewId = model.activeReview()->id;

  // Settings: Ctrl+, opens the one settings window; the configured provider is listed with its key,
  // and the MCP pane offers the added repository.
  window->settingsAction()->trigger();
  SettingsWindow* settingsWindow = settings->window();
  ASSERT_NE(settingsWindow, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
  settingsWindow->resize(920, 640);
  auto* providers = qobject_cast<ProvidersSettingsView*>(settingsWindow->pane());
  ASSERT_NE(providers, nullptr);
  ASSERT_TRUE(waitUntil([&] { return providers->rows().size() == 1; }));
  EXPECT_EQ(providers->rows()[0]->title(), "Scripted");
  ASSERT_TRUE(waitUntil([&] { return providers->rows()[0]->showsSavedKey(); }));
  picture(*settingsWindow, "settingsProviders");

  settingsWindow->navigation().select(SettingsDestination::mcp);
  auto mcpPane = [&] { return qobject_cast<MCPSettingsView*>(settingsWindow->pane()); };
  ASSERT_NE(mcpPane(), nullptr);
  mcpPane()->serverToggle()->click();
  ASSERT_TRUE(waitUntil([&] { return mcpPane() && mcpPane()->allowAllToggle()->isVisible(); }));
  // (The scope itself is left alone: its store loads only once the MCP server is started.)
  ASSERT_EQ(mcpPane()->repoToggles().size(), 1U);
  EXPECT_EQ(mcpPane()->repoToggles()[0]->text(), kRepoName);
  picture(*settingsWindow, "settingsMCP");
  window->settingsAction()->trigger();
  EXPECT_EQ(settings->window(), settingsWindow);  // raised, not made again

  // Read back after quitting: the repository as the user named it, with a bookmark to the fixture.
  closeApp();
  struct StoredRepo {
    std::string id, name, defaultBranch;
    bool hasBookmark;
  };
  const auto repos = readBack([](Database& db) {
    return db.query(R"(SELECT "id", "name", "default_branch", length("bookmark") > 0 FROM "repos")")
        .map([](const Row& row) {
          return StoredRepo{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                            row.get<bool>(3)};
        });
  });
  ASSERT_EQ(repos.size(), 1U);
  EXPECT_EQ(repos[0].id, added.id.description());
  EXPECT_EQ(repos[0].name, kRepoName);
  EXPECT_EQ(repos[0].defaultBranch, "main");
  EXPECT_TRUE(repos[0].hasBookmark);
  // The review, its finding and summary, and the note.
  struct StoredReview {
    std::string id, repoId, base, head, status;
  };
  const auto reviews = readBack([](Database& db) {
    return db.query(R"(SELECT "id", "repo_id", "branch_base", "branch_head", "status" FROM "reviews")")
        .map([](const Row& row) {
          return StoredReview{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                              row.get<std::string>(3), row.get<std::string>(4)};
        });
  });
  ASSERT_EQ(reviews.size(), 1U);
  EXPECT_EQ(reviews[0].id, reviewId.description());
  EXPECT_EQ(reviews[0].repoId, added.id.description());
  EXPECT_EQ(reviews[0].base, "main");
  EXPECT_EQ(reviews[0].head, "feature/fees");
  EXPECT_EQ(reviews[0].status, "completed");
  const auto findings = readBack([](Database& db) {
    return db.query(R"(SELECT "file_path", "line", "title" FROM "comments")").map([](const Row& row) {
      return row.get<std::string>(0) + ":" + std::to_string(row.get<std::int64_t>(1)) + " " +
             row.get<std::optional<std::string>>(2).value_or("");
    });
  });
  EXPECT_EQ(findings, (std::vector<std::string>{"src/ledger.c:5 Fee jumps a hundredfold"}));
  const auto summaries = readBack([](Database& db) {
    return db.query(R"(SELECT "body" FROM "review_summaries")").map([](const Row& row) { return row.get<std::string>(0); });
  });
  ASSERT_EQ(summaries.size(), 1U);
  EXPECT_NE(summaries[0].find("One fee changes"), std::string::npos) << summaries[0];
  const auto storedNotes = readBack([](Database& db) {
    return db.query(R"(SELECT "base_ref", "head_ref", "file_path", "line", "body" FROM "user_comments")")
        .map([](const Row& row) {
          return row.get<std::string>(0) + ".." + row.get<std::string>(1) + " " + row.get<std::string>(2) + ":" +
                 std::to_string(row.get<std::int64_t>(3)) + " " + row.get<std::string>(4);
        });
  });
  EXPECT_EQ(storedNotes, (std::vector<std::string>{std::string("main..feature/fees src/ledger.c:13 ") + kNote}));
}

/// The widgets of a class without meta-object under `root`, in tree order.
template <typename T>
std::vector<T*> widgetsOf(const QWidget& root) {
  std::vector<T*> found;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (auto* match = dynamic_cast<T*>(widget)) found.push_back(match);
  }
  return found;
}

// The report of the custom provider's model names it on every card as the reviewer panel does; once the
// repository lists three reviews and a fourth arrives, each of the sidebar's rows opens the review it
// shows.
TEST_F(AppEndToEndTest, TheReportNamesTheCustomProviderAndASidebarRowOpensTheReviewItShows) {
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  RepoDetailAIReviewTab* aiTab = startReview(*detail);
  ASSERT_NE(aiTab, nullptr);
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil([&] { return model.reviewComments().size() == 1 && aiTab->overviewView() != nullptr; }, 60000));
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->status == ReviewStatus::completed; }));
  const Review first = *model.activeReview();
  AIReviewOverviewView* report = aiTab->overviewView();
  ASSERT_TRUE(waitUntil([&] {
    const auto cards = widgetsOf<FindingsFileCard>(*report);
    return !cards.empty() && std::all_of(cards.begin(), cards.end(), [](const FindingsFileCard* c) { return c->isComplete(); });
  }));
  const auto findingCards = widgetsOf<FindingRootCard>(*report);
  ASSERT_EQ(findingCards.size(), 1U);
  EXPECT_EQ(findingCards[0]->attribution()->shownTexts().value(0), "Scripted")
      << findingCards[0]->attribution()->shownTexts().join(" | ").toStdString();
  EXPECT_FALSE(findingCards[0]->attribution()->shownTexts().contains("Unknown"));
  EXPECT_TRUE(report->cockpit()->reviewerDetailLine().startsWith("Scripted"))
      << report->cockpit()->reviewerDetailLine().toStdString();
  waitForAnimations(*window);
  picture(*window, "customProviderReport");

  // Two earlier reviews of the branch: the repository's card lists three.
  const auto stored = [&](const std::string& title, Timestamp createdAt) {
    Review review(ReviewID::random(), *repoId, "main", "feature/fees", std::nullopt, std::nullopt,
                  ReviewStatus::completed, createdAt, createdAt, title, std::nullopt, std::nullopt,
                  ReviewMode::sequential);
    offMain([&] { dependencies->reviewsRepo->create(review, {}); });
    return review;
  };
  stored("Second look", first.createdAt - std::chrono::hours(1));
  stored("Third look", first.createdAt - std::chrono::hours(2));
  window->navigation().selectRepo(*repoId);
  ASSERT_TRUE(waitUntil([&] {
    return window->sidebar()->card() != nullptr && window->sidebar()->card()->reviewRows().size() == 3;
  }));
  const std::vector<InlineReviewRow*> rows = window->sidebar()->card()->reviewRows();
  // A fourth arrives: the card keeps its three rows, each now showing the next newer review.
  const Review fourth = stored("Fourth look", now());
  ASSERT_TRUE(waitUntil([&] {
    SelectedRepoCard* card = window->sidebar()->card();
    return card != nullptr && !card->reviewRows().empty() && card->reviewRows()[0]->review().id == fourth.id;
  }));
  ASSERT_EQ(window->sidebar()->card()->reviewRows(), rows);
  EXPECT_EQ(rows[1]->review().id, first.id);
  picture(*window, "fourthReviewListed");

  for (const std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    SelectedRepoCard* card = window->sidebar()->card();
    ASSERT_NE(card, nullptr);
    InlineReviewRow* row = card->reviewRows()[index];
    const ReviewID shown = row->review().id;
    const std::string title = row->titleText().toStdString();
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(window->navigation().activeReviewId(), std::optional(shown)) << "row " << index << " shows " << title;
    ASSERT_TRUE(waitUntil([&] {
      auto* opened = window->host() ? qobject_cast<RepoDetailView*>(window->host()->detailScreen()) : nullptr;
      return opened != nullptr && opened->screenModel().model().activeReview() &&
             opened->screenModel().model().activeReview()->id == shown;
    }, 60000)) << title;
    if (index == 0) {
      waitForAnimations(*window);
      picture(*window, "newestReviewOpenedFromTheSidebar");
    }
    window->navigation().selectRepo(*repoId);
    ASSERT_TRUE(waitUntil([&] { return window->sidebar()->card() != nullptr; }));
  }
}

// A model that answers prose instead of a review: the review is never a pass; the tab, the stored
// review and its reason all say the answer could not be read.
TEST_F(AppEndToEndTest, AGarbageAnswerIsNotAPass) {
  {
    std::lock_guard lock(mutex);
    answer = [] {
      Json delta = Json::object();
      delta["content"] = "I read the diff. It looks fine to me, ship it!";
      return ScriptedResponse::sse({sseEvent(delta), sseEvent(Json::object(), "stop"), "data: [DONE]\n\n"});
    };
  }
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  RepoDetailAIReviewTab* aiTab = startReview(*detail);
  ASSERT_NE(aiTab, nullptr);
  ASSERT_TRUE(waitUntil([&] { return aiTab->completeView() != nullptr; }, 30000))
      << "panel " << static_cast<int>(aiTab->panel());
  // The roster's one reviewer, by name.
  const std::string unreadable =
      "The answer of [Scripted] scripted-reviewer could not be read, so this review has no verdict. Re-run the "
      "review, or choose another model.";
  EXPECT_EQ(aiTab->completeView()->headlineText(), "Review failed");
  EXPECT_EQ(aiTab->completeView()->detailText().toStdString(), unreadable);
  picture(*window, "garbageAnswer");
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->status == ReviewStatus::failed; }));

  closeApp();
  const auto stored = readBack([](Database& db) {
    return db.query(R"(SELECT "status", "failure_message" FROM "reviews")").map([](const Row& row) {
      return row.get<std::string>(0) + "|" + row.get<std::optional<std::string>>(1).value_or("-");
    });
  });
  EXPECT_EQ(stored, std::vector<std::string>{"failed|" + unreadable});
  const auto diagnostics = readBack([](Database& db) {
    return db.query(R"(SELECT "title", "body" FROM "review_annotations" WHERE "kind" = 'diagnostic')")
        .map([](const Row& row) { return row.get<std::string>(0) + "|" + row.get<std::string>(1); });
  });
  EXPECT_EQ(diagnostics, std::vector<std::string>{"Answer could not be read|I read the diff. It looks fine to me, ship it!"});
}

// A run the user cancels is recorded as cancelled and shown so once the application starts again.
TEST_F(AppEndToEndTest, ACancelledRunIsShownCancelledAfterARestart) {
  {
    std::lock_guard lock(mutex);
    answer = [] {
      ScriptedResponse response = ScriptedResponse::sse({});
      response.ending = ScriptedResponse::Ending::stall;
      return response;
    };
  }
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  RepoDetailAIReviewTab* aiTab = startReview(*detail);
  ASSERT_NE(aiTab, nullptr);
  ASSERT_TRUE(waitUntil([&] { return aiTab->loadingView() != nullptr && server.requestCount() > 0; }, 30000));
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil([&] { return model.activeReview().has_value(); }));
  const ReviewID reviewId = model.activeReview()->id;
  // The run of a roster is cancelled from its banner.
  AIReviewLoadingView* loading = aiTab->loadingView();
  QAbstractButton* cancel = loading->banner() ? loading->banner()->cancelButton() : loading->cancelButton();
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->status == ReviewStatus::cancelled; },
                        30000))
      << (model.activeReview() ? enumName(model.activeReview()->status) : "none");

  // A new application over the same data folder.
  closeApp();
  const auto stored = readBack([](Database& db) {
    return db.query(R"(SELECT "status" FROM "reviews")").map([](const Row& row) { return row.get<std::string>(0); });
  });
  EXPECT_EQ(stored, std::vector<std::string>{"cancelled"});
  startApp();
  ASSERT_TRUE(waitUntil([&] { return window->listModel().review(reviewId).has_value(); }, 60000));
  window->navigation().selectReview(reviewId);
  ASSERT_TRUE(waitUntil([&] { return window->host() != nullptr && window->host()->detailScreen() != nullptr; }, 60000));
  auto* reopened = qobject_cast<RepoDetailView*>(window->host()->detailScreen());
  ASSERT_NE(reopened, nullptr);
  RepoDetailAIReviewTab* reopenedTab = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (reopenedTab = reopened->findChild<RepoDetailAIReviewTab*>()) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return reopenedTab->completeView() != nullptr; }, 60000))
      << "panel " << static_cast<int>(reopenedTab->panel());
  EXPECT_EQ(reopenedTab->completeView()->headlineText(), "Review cancelled");
  EXPECT_EQ(reopenedTab->completeView()->detailText().toStdString(), reviewCancelledText);
  picture(*window, "cancelledAfterRestart");
}

/// The model's answers held back until the test lets them go, so that a review is still running while
/// the user acts; let go at the latest when the test ends.
class AnswerGate {
 public:
  ~AnswerGate() { open(); }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      closed_ = false;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    opened_.wait(lock, [this] { return !closed_; });
    --waiting_;
  }
  [[nodiscard]] int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool closed_ = false;
  int waiting_ = 0;
};

/// A review started from the repository screen against changes of the screen's surroundings: a
/// provider added in the settings while it runs, and leaving the screen while it runs.
class AppRunLifetimeTest : public AppEndToEndTest {
 protected:
  void SetUp() override {
    AppEndToEndTest::SetUp();
    server.setHandler([this](const RecordedRequest& request) {
      {
        std::lock_guard lock(mutex);
        modelRequests.push_back(request.body);
      }
      gate.pass();
      return reviewAnswer();
    });
  }

  void TearDown() override {
    gate.open();
    AppEndToEndTest::TearDown();
  }

  /// Starts the default reviewer from the AI review tab; the model's answer waits at the gate.
  void startHeldReview(RepoDetailView& detail) {
    gate.close();
    auto* tabs = qobject_cast<DiffViewTabBar*>(detail.tabBar());
    ASSERT_NE(tabs, nullptr);
    tabs->button(DiffViewTab::aiReview)->click();
    ASSERT_TRUE(waitUntil([&] { return detail.aiReviewTab()->emptyView() != nullptr; }));
    detail.aiReviewTab()->emptyView()->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() > 0; }, 30000)) << "the run asks the model";
    RepoDetailModel& model = detail.screenModel().model();
    ASSERT_TRUE(model.runController() != nullptr && model.runController()->isStreaming());
    ASSERT_TRUE(window->navigation().activeReviewId().has_value());
  }

  /// The branch diff opened from the repository's overview, as the user opens it.
  RepoDetailView* openFromOverview() {
    if (window->host() == nullptr || window->host()->detailScreen() != nullptr) return nullptr;
    RepoOverviewView* overview = window->host()->overview();
    if (!waitUntil([&] { return overview->commitsSection().showsBranchDiffButton(); })) return nullptr;
    overview->commitsSection().findChild<QAbstractButton*>(QStringLiteral("showBranchDiff"))->click();
    return shownScreen();
  }

  /// What is missing of a live run on the screen (its tabs, its header and its Cancel); empty when it is
  /// shown whole.
  static std::string liveRunShownWhole(RepoDetailView& detail) {
    AIReviewLoadingView* loading = detail.aiReviewTab()->loadingView();
    if (loading == nullptr) return "no loading view";
    QAbstractButton* cancel = loading->banner() ? loading->banner()->cancelButton() : loading->cancelButton();
    if (!detail.tabBar()->isVisible()) return "no tabs";
    if (!loading->isVisible()) return "the loading view is hidden";
    if (loading->banner() == nullptr && loading->ownHeader() == nullptr) return "no header";
    if (cancel == nullptr || !cancel->isVisible()) return "no Cancel";
    return {};
  }

  [[nodiscard]] std::optional<ReviewStatus> listedStatus(const ReviewID& id) const {
    const auto review = window->listModel().review(id);
    return review ? std::optional(review->status) : std::nullopt;
  }

  AnswerGate gate;
};

TEST_F(AppRunLifetimeTest, AProviderAddedWhileAReviewRunsLeavesTheScreenAndTheReviewToFinish) {
  RepoDetailView* detail = openLibraryBranchDiff(kRepoName);
  ASSERT_NE(detail, nullptr);
  ASSERT_NO_FATAL_FAILURE(startHeldReview(*detail));
  RepoDetailModel& model = detail->screenModel().model();
  DiffReviewRun* run = model.runController();
  const std::size_t providersBefore = model.providerCatalog().size();

  // The providers pane writes the configurations; the screen follows them where it is.
  ProviderEndpointSettings::saveConfigurations(
      {ProviderEndpointConfiguration{kProviderId, "Scripted", kProviderId, server.url("/v1"), kModel},
       ProviderEndpointConfiguration{"openai-compatible.second", "Second", "openai-compatible.second",
                                     server.url("/v1"), "second-model"}},
      *dependencies->settings);
  ASSERT_TRUE(waitUntil([&] { return model.providerCatalog().size() == providersBefore + 1; }));
  EXPECT_EQ(shownScreen(), detail) << "the screen is not built again";
  EXPECT_EQ(model.runController(), run);
  EXPECT_TRUE(run->isStreaming());
  EXPECT_EQ(detail->screenModel().activeTab(), DiffViewTab::aiReview);
  ASSERT_TRUE(waitUntil([&] { return liveRunShownWhole(*detail).empty(); })) << liveRunShownWhole(*detail);
  picture(*window, "providerAddedDuringRun", false);

  gate.open();
  ASSERT_TRUE(waitUntil([&] { return model.reviewComments().size() == 1; }, 30000));
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->status == ReviewStatus::completed; }));
  ASSERT_TRUE(waitUntil([&] {
    return detail->aiReviewTab()->overviewView() != nullptr && reportBuilt(*detail->aiReviewTab()->overviewView());
  }));
  picture(*window, "reviewFinishedAfterProviderAdded");
}

TEST_F(AppRunLifetimeTest, LeavingTheScreenDuringAReviewLetsItFinishAndReopeningShowsIt) {
  RepoDetailView* detail = openLibraryBranchDiff(kRepoName);
  ASSERT_NE(detail, nullptr);
  ASSERT_NO_FATAL_FAILURE(startHeldReview(*detail));
  const ReviewID id = *window->navigation().activeReviewId();

  // Back to the overview: the screen goes and its run is held at once, before the screen is destroyed.
  window->navigation().goBack();
  ASSERT_EQ(window->host()->detailScreen(), nullptr);
  EXPECT_TRUE(dependencies->screenRuns->holds(id));

  // Its branch diff opened again from the overview in the same turn: the screen shows the run going on,
  // and the sidebar marks it as the review shown.
  detail = openFromOverview();
  ASSERT_NE(detail, nullptr);
  ASSERT_TRUE(waitUntil([&] { return detail->aiReviewTab()->loadingView() != nullptr; }, 60000))
      << static_cast<int>(detail->aiReviewTab()->panel());
  // From then on the live run is shown whole at every turn: the tabs, its header and its Cancel.
  for (int turn = 0; turn < 20; ++turn) {
    EXPECT_EQ(liveRunShownWhole(*detail), "") << "turn " << turn;
    QApplication::processEvents();
  }
  EXPECT_EQ(detail->screenModel().activeTab(), DiffViewTab::aiReview);
  ASSERT_NE(detail->screenModel().model().runController(), nullptr);
  EXPECT_TRUE(detail->screenModel().model().runController()->isStreaming());
  EXPECT_EQ(window->navigation().activeReviewId(), std::optional(id));
  waitForAnimations(*window);
  picture(*window, "reopenedFromOverviewWhileRunning", false);

  // Left through the repository's entry in the library, which shows its overview; the review goes on,
  // held at once.
  window->navigation().selectRepo(*repoId);
  ASSERT_EQ(window->host()->detailScreen(), nullptr);
  EXPECT_EQ(listedStatus(id), ReviewStatus::running);
  EXPECT_TRUE(dependencies->screenRuns->holds(id));

  // A screen opened on the review while it runs: its run going on, shown whole.
  const auto showsTheRunGoingOn = [&](RepoDetailView* shown) {
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown->aiReviewTab()->loadingView() != nullptr; }, 60000))
        << static_cast<int>(shown->aiReviewTab()->panel());
    ASSERT_NE(shown->screenModel().model().runController(), nullptr);
    EXPECT_TRUE(shown->screenModel().model().runController()->isStreaming());
    ASSERT_TRUE(waitUntil([&] { return liveRunShownWhole(*shown).empty(); })) << liveRunShownWhole(*shown);
  };

  // Opened again from the sidebar's review entry in the same turn: the run going on.
  window->navigation().selectReview(id);
  detail = shownScreen();
  ASSERT_NO_FATAL_FAILURE(showsTheRunGoingOn(detail));
  picture(*window, "reopenedWhileRunning", false);

  // Another repository picked in the library, and this review opened from the sidebar in the same turn:
  // the window replaces the repository's host twice, and the run is held as the first host closes its
  // screen.
  std::optional<GitRepoBuilder> other;
  offMain([&] { other.emplace().write("notes.txt", "one\n").commit("Start the notes"); });
  const Repo otherRepo(RepoID::random(), "Notes", dependencies->bookmarks->makeBookmark(other->path()), "main", now(),
                       std::nullopt, std::nullopt);
  offMain([&] { dependencies->reposRepo->insert(otherRepo); });
  ASSERT_TRUE(waitUntil([&] { return window->listModel().rows().size() == 2; }));
  window->navigation().selectRepo(otherRepo.id);
  EXPECT_TRUE(dependencies->screenRuns->holds(id));
  window->navigation().selectReview(id);
  detail = shownScreen();
  ASSERT_NO_FATAL_FAILURE(showsTheRunGoingOn(detail));

  // Left again, the sidebar shows it running; it ends with no screen at all and stores its finding.
  window->navigation().goBack();
  ASSERT_EQ(window->host()->detailScreen(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return listedStatus(id) == ReviewStatus::running; }));
  picture(*window, "runningAfterLeaving", false);
  gate.open();
  ASSERT_TRUE(waitUntil([&] { return listedStatus(id) == ReviewStatus::completed; }, 30000));
  const auto stored = offMain([&] { return dependencies->commentsRepo->comments(id); });
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].title, std::optional<std::string>("Fee jumps a hundredfold"));

  // Opened once more: its result.
  window->navigation().selectReview(id);
  detail = shownScreen();
  ASSERT_NE(detail, nullptr);
  ASSERT_TRUE(waitUntil([&] { return detail->aiReviewTab()->overviewView() != nullptr; }, 60000))
      << static_cast<int>(detail->aiReviewTab()->panel());
  ASSERT_TRUE(waitUntil([&] { return detail->screenModel().model().reviewComments().size() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return reportBuilt(*detail->aiReviewTab()->overviewView()); }));
  picture(*window, "reopenedFinished");
}

}  // namespace
}  // namespace quorvex::testing
