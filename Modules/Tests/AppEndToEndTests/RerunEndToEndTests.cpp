// The application as the executable assembles it, with a custom OpenAI-compatible provider pointed at
// the scripted model server: a review with two findings is re-run from the report of the screen that
// generated it, the re-run is cancelled once the model has begun to answer, and after a restart the
// review re-run still has its two findings and its status, while the re-run is kept as a cancelled review
// of its own. Pictured as Rerun-NN-<state>-<appearance>.png.
#include "EndToEndFixture.h"

#include "App/Windows/RootNavigationModel.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesAIReview/AIReviewLoadingView.h"
#include "FeaturesAIReview/AIReviewOverviewView.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace quorvex::testing {
namespace rerun_end_to_end_tests {

using namespace end_to_end;

Json finding(int line, const char* title) {
  Json f = Json::object();
  f["kind"] = "proposal";
  f["path"] = "src/ledger.c";
  f["line"] = line;
  f["severity"] = "warning";
  f["title"] = title;
  f["body"] = "Check this line.";
  f["impact"] = "A payment is charged a hundred times the fee.";
  f["targetCode"] = "int fee" + std::to_string(line) + " = " + std::to_string(line * 100) + ";";
  return f;
}

/// The first answer: a review with two findings.
ScriptedResponse twoFindings() {
  Json answer = Json::object();
  answer["title"] = "Ledger review";
  answer["summary"] = "Two lines to look at.";
  answer["findings"] = Json::array();
  answer["findings"].push_back(finding(2, "First look"));
  answer["findings"].push_back(finding(3, "Second look"));
  answer["readiness"] = "minorComments";
  Json delta = Json::object();
  delta["content"] = "```json\n" + writeJson(answer) + "\n```";
  return ScriptedResponse::sse({sseEvent(delta), sseEvent(Json::object(), "stop"), "data: [DONE]\n\n"});
}

/// The re-run's answer: it begins (its first text streamed, so the run has output to write), then stalls.
ScriptedResponse begunThenStalled() {
  Json delta = Json::object();
  delta["content"] = "```json\n{\"title\": \"Again\", \"findings\": [";
  ScriptedResponse response = ScriptedResponse::sse({sseEvent(delta)});
  response.ending = ScriptedResponse::Ending::stall;
  return response;
}

/// A ledger of twelve numbered lines; the feature branch changes lines 2 and 3.
std::string ledger(bool feature) {
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    const int value = feature && (i == 2 || i == 3) ? i * 100 : i;
    text += "int fee" + std::to_string(i) + " = " + std::to_string(value) + ";\n";
  }
  return text;
}

class RerunEndToEndTest : public EndToEndTest {
 protected:
  RerunEndToEndTest() : EndToEndTest("app.quorvex.rerun-end-to-end", "Rerun") {}

  void SetUp() override {
    EndToEndTest::SetUp();
    repo.write("src/ledger.c", ledger(false)).commit("Add the ledger");
    repo.checkoutNewBranch("feature/fees");
    repo.write("src/ledger.c", ledger(true)).commit("Raise two fees");
    server.setHandler([this](const RecordedRequest&) {
      return requests.fetch_add(1) == 0 ? twoFindings() : begunThenStalled();
    });
    configureScriptedProvider();
    startApp();
  }

  std::atomic<int> requests{0};
};

TEST_F(RerunEndToEndTest, AReRunCancelledOnTheScreenThatGeneratedTheReviewKeepsItsFindingsAfterARestart) {
  // The repository in the library, its branch opened against main, reviewed from the AI Review tab.
  RepoDetailView* detail = openLibraryBranchDiff("Ledger");
  ASSERT_NE(detail, nullptr);
  ASSERT_NE(startReview(*detail), nullptr);
  RepoDetailAIReviewTab* tab = detail->aiReviewTab();
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil([&] {
    return model.activeReview() && model.activeReview()->status == ReviewStatus::completed &&
           model.reviewComments().size() == 2 && tab->overviewView() != nullptr;
  })) << model.reviewComments().size() << " findings, "
         << (model.activeReview() ? enumName(model.activeReview()->status) : std::string_view("no review"));
  const ReviewID reviewed = model.activeReview()->id;
  ASSERT_TRUE(waitUntil([&] { return reportBuilt(*tab->overviewView()); }));
  picture(*window, "reviewed");

  // Re-run from its report, with the reviewer offered; cancelled once the model has begun to answer.
  ASSERT_NE(tab->overviewView()->rerunButton(), nullptr);
  QTest::mouseClick(tab->overviewView()->rerunButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return tab->panel() == AIReviewTabPanel::rerunSetup && tab->emptyView() != nullptr; }));
  picture(*window, "setup");
  tab->emptyView()->startButton()->click();
  ASSERT_TRUE(waitUntil([&] { return requests.load() == 2 && tab->loadingView() != nullptr; }));
  ASSERT_TRUE(window->navigation().activeReviewId().has_value());
  const ReviewID rerun = *window->navigation().activeReviewId();
  EXPECT_NE(rerun, reviewed) << "the re-run is a review of its own";
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->id == rerun; }));
  picture(*window, "running", false);
  AIReviewLoadingView* loading = tab->loadingView();
  QAbstractButton* cancel = loading->banner() ? loading->banner()->cancelButton() : loading->cancelButton();
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->status == ReviewStatus::cancelled; }))
      << (model.activeReview() ? enumName(model.activeReview()->status) : "none");

  // After a restart: the review re-run is as it was, the re-run kept as cancelled beside it.
  closeApp();
  const auto stored = readBack([](Database& db) {
    return db.query(R"(SELECT "id", "status", (SELECT count(*) FROM "comments" c WHERE c."review_id" = r."id")
                       FROM "reviews" r ORDER BY "created_at")")
        .map([](const Row& row) {
          return row.get<std::string>(0) + " " + row.get<std::string>(1) + " " +
                 std::to_string(row.get<std::int64_t>(2));
        });
  });
  EXPECT_EQ(stored, (std::vector<std::string>{reviewed.description() + " completed 2",
                                               rerun.description() + " cancelled 0"}));
  startApp();
  ASSERT_TRUE(waitUntil([&] { return window->listModel().review(reviewed).has_value(); }));
  window->navigation().selectReview(reviewed);
  ASSERT_TRUE(waitUntil([&] { return shownScreen() != nullptr; }));
  RepoDetailView* reopened = shownScreen();
  RepoDetailAIReviewTab* reopenedTab = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (reopenedTab = reopened->findChild<RepoDetailAIReviewTab*>()) != nullptr; }));
  // The review, its findings and its overview are read back each on its own.
  const RepoDetailModel& reopenedModel = reopened->screenModel().model();
  ASSERT_TRUE(waitUntil([&] {
    return reopenedTab->overviewView() != nullptr && reopenedModel.reviewComments().size() == 2 &&
           reopenedModel.activeReview().has_value();
  })) << "panel " << static_cast<int>(reopenedTab->panel());
  EXPECT_EQ(reopenedModel.activeReview()->status, ReviewStatus::completed);
  ASSERT_TRUE(waitUntil([&] { return reportBuilt(*reopenedTab->overviewView()); }));
  picture(*window, "reviewedAfterRestart");
}

}  // namespace rerun_end_to_end_tests
}  // namespace quorvex::testing
