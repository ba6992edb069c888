// The AI review tab over the live review model: the pre-run panel with its context warning, a provider
// run against the scripted model server through loading to the report, the rerun setup, a failed run,
// a finished review with nothing to show, a review running elsewhere and the no-reviewers state, with
// pictures of each.
#include "AIReviewScreenFixture.h"

#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "FeaturesAIReview/AIReviewCompleteView.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesAIReview/AIReviewLoadingView.h"
#include "FeaturesAIReview/AIReviewOverviewView.h"
#include "FeaturesDiff/ContentUnavailableView.h"
#include "PlatformFoundation/Channel.h"
#include "ReviewReportPresentation/ReviewCockpit.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvex::testing {
namespace ai_review_tab_widget_tests {

using Panel = AIReviewTabPanel;

/// The live notes, whose observations hand on nothing while the valve is closed, as a slow read of
/// many notes would: what a closed valve holds is handed on, in order, once it opens.
class HeldOverview : public ReviewOverviewRepository {
 public:
  explicit HeldOverview(std::shared_ptr<ReviewOverviewRepository> inner) : inner_(std::move(inner)) {}
  // The forwarding threads use this object's members, so they must end before it does. A thread
  // may be waiting at the valve or inside the inner stream's next: the flag and the notification
  // wake the first, the cancel wakes the second. Without both steps a join could wait forever.
  ~HeldOverview() override {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    stop_.cancel();
    for (std::thread& forward : forwards_) forward.join();
  }
  HeldOverview(const HeldOverview&) = delete;
  HeldOverview& operator=(const HeldOverview&) = delete;

  // Closing does not take back values already handed on. A forwarding thread can still read one
  // further value and then holds it at the valve.
  void close() { setOpen(false); }
  void open() { setOpen(true); }
  /// The values handed on so far, by every observation.
  [[nodiscard]] int delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

  // Writes pass straight through whatever the valve's state; what the valve holds back is the
  // observation alone.
  void saveSummary(const ReviewSummary& summary) override { inner_->saveSummary(summary); }
  void replaceAnnotations(const std::vector<ReviewAnnotation>& annotations, const ReviewID& reviewId) override {
    inner_->replaceAnnotations(annotations, reviewId);
  }
  void appendAnnotation(const ReviewAnnotation& annotation) override { inner_->appendAnnotation(annotation); }
  void deleteOverview(const ReviewID& reviewId) override { inner_->deleteOverview(reviewId); }
  void deleteAnnotations(const std::vector<ReviewAnnotationID>& ids) override { inner_->deleteAnnotations(ids); }
  // Starts one thread per observation, which copies snapshots from the inner stream into a new
  // channel whose reading end is returned.
  Stream<ReviewOverviewSnapshot> observeOverview(const ReviewID& reviewId) override {
    auto [stream, feed] = makeChannel<ReviewOverviewSnapshot>();
    auto inner = std::make_shared<Stream<ReviewOverviewSnapshot>>(inner_->observeOverview(reviewId));
    // Guards forwards_. The new thread takes the same mutex for its first value, so it may wait
    // there until this function returns.
    std::lock_guard lock(mutex_);
    forwards_.emplace_back([this, inner, feed = std::move(feed), token = stop_.token()] {
      try {
        while (auto value = inner->next(token)) {
          std::unique_lock held(mutex_);
          // The value has already been taken from the inner stream and waits here. Because one
          // thread handles one observation, its later values queue up behind this one and keep
          // their order.
          changed_.wait(held, [this] { return open_ || stopped_; });
          // The stop also satisfies the wait, so it is checked first: a value held at destruction
          // is dropped, not delivered.
          if (stopped_) break;
          // Counted just before the push, so delivered() tells that a value is on its way, not
          // that the reader has handled it.
          ++delivered_;
          // Unlocked before the push, so handing a value on does not block close, open or the
          // other observations.
          held.unlock();
          if (!feed.push(std::move(*value))) break;
        }
      } catch (...) {
        // Stopped.
      }
      // Reached after the end of the inner stream, a stop, a refused push or an exception, so the
      // reader's stream ends in these cases too.
      feed.finish();
    });
    // A name from a structured binding is not moved implicitly on return, so the move is spelled
    // out.
    return std::move(stream);
  }

 private:
  // The flag changes under the mutex that the waiting threads check it with; otherwise a thread
  // could miss the notification between its check and its sleep.
  void setOpen(bool open) {
    {
      std::lock_guard lock(mutex_);
      open_ = open;
    }
    changed_.notify_all();
  }

  std::shared_ptr<ReviewOverviewRepository> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  bool stopped_ = false;
  int delivered_ = 0;
  CancelSource stop_;
  // Grows by one with each observation; the threads are joined in the destructor and not before.
  std::vector<std::thread> forwards_;
};

// Attributed to "scripted/m1", so the note has a reviewer even when the test stores no reviewers
// for the review.
ReviewAnnotation storedNote(const ReviewID& review, std::string title) {
  return ReviewAnnotation(ReviewAnnotationID::random(), review, AnnotationKind::note, std::move(title),
                          "The parser and the renderer now share one buffer.", std::nullopt, std::nullopt,
                          ReviewerID("scripted/m1"), now());
}

// Runs the tab on top of the screen fixture and records what the tab asks of its surroundings:
// counters for the simple actions, a list for scroll targets and the last review made active. A
// test opens the screen, makes the model and then the tab, as the later steps dereference what the
// earlier ones build.
class AIReviewTabTest : public WidgetTest {
 protected:
  void TearDown() override {
    // Comes first, because a scripted answer may still be waiting when an assertion has ended the
    // test early.
    gate->release();
    // The tab holds references into the screen and its actions capture this test, so it goes while
    // both are still whole.
    tab.reset();
    WidgetTest::TearDown();
  }

  /// The tab over the model, in a window of the screen's minimum content size.
  void makeTab(std::vector<ProviderDescriptor> catalogue) {
    // Dereferences the model, so makeModel must have been called.
    tab = std::make_unique<RepoDetailAIReviewTab>(
        *screen.model, std::move(catalogue), *screen.settings,
        RepoDetailAIReviewTab::Actions{.onOpenSettings = [this] { ++settingsOpened; },
                                       .selectActiveReview =
                                           [this](const ReviewID& id) {
                                             // As the screen does: the active review is the one followed.
                                             activeReviewId = id;
                                             screen.model->followReview(id);
                                           },
                                       .showDiff = [this] { ++diffShown; },
                                       .scrollDiffTo = [this](const DiffScrollTarget& t) { scrolls.push_back(t); },
                                       .chooseReviewers = [this] { ++reviewersChosen; }});
    tab->resize(960, 680);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
  }

  // Waits for the panel and for the end of the context computation. The panel alone would not be
  // enough: the warning box and the screenshots could then be checked against an unfinished
  // estimate.
  void waitForPanel(Panel panel) {
    // A failed ASSERT leaves this helper, not the test that called it, so the test goes on and its
    // own null checks matter.
    ASSERT_TRUE(eventually([&] { return tab->panel() == panel && !tab->context().isComputing(); }))
        << "shows panel " << static_cast<int>(tab->panel());
    QApplication::processEvents();
  }

  /// The scripted model's next answer waits for the gate.
  void scriptGatedAnswer(const std::string& model, std::function<ScriptedResponse()> answer) {
    // Both the gate and the answer are captured by value; the shared pointer keeps the gate alive
    // for an answer that is still waiting. The answer is built after the release.
    screen.run.script(model, {[gate = gate, answer = std::move(answer)] {
                        gate->wait();
                        return answer();
                      }});
  }

  AIReviewScreenFixture screen;
  std::shared_ptr<TurnGate> gate = std::make_shared<TurnGate>();
  std::unique_ptr<RepoDetailAIReviewTab> tab;
  int settingsOpened = 0;
  int diffShown = 0;
  int reviewersChosen = 0;
  std::optional<ReviewID> activeReviewId;
  std::vector<DiffScrollTarget> scrolls;
};

TEST_F(AIReviewTabTest, APreRunPanelWarnsOfAPromptOverTheModelsContext) {
  screen.openScreen();
  ProviderDescriptor small = screen.run.provider({"m1"});
  // Small enough for the one-file diff's prompt to exceed it. The panel shortens 5000 to "5k" and
  // shows a budget of 0.
  small.models[0].contextWindow = 5000;
  small.models[0].displayName = "Small model";
  screen.makeModel({small}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  makeTab({small});
  waitForPanel(Panel::preRun);

  AIReviewEmptyView* empty = tab->emptyView();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->cancelButton(), nullptr) << "a first run offers no cancel";
  ASSERT_NE(empty->contextWarningBox(), nullptr);
  const QString texts = empty->texts().join("\n");
  EXPECT_TRUE(texts.contains("Review may exceed [First] Small model's context")) << texts.toStdString();
  EXPECT_TRUE(texts.contains("Model context 5k")) << texts.toStdString();
  EXPECT_TRUE(texts.contains("preflight budget 0")) << texts.toStdString();
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "preRun-warning");

  // Choosing a reviewer without a known window takes the warning away.
  ProviderDescriptor other = screen.run.provider({"m2"});
  // Its own id makes the selection "other" with "m2" resolve to this provider and not to the first
  // one.
  other.id = ProviderID("other");
  // The catalogue is extended before the selection changes, so the tab can already look up the
  // reviewer when it is selected.
  tab->setProviderCatalog({small, other});
  screen.model->setReviewerSelection(AIReviewScreenFixture::selectionOf({Reviewer("other", "m2", VendorID::unknown())}));
  waitForPanel(Panel::preRun);
  ASSERT_NE(tab->emptyView(), nullptr);
  EXPECT_EQ(tab->emptyView()->contextWarningBox(), nullptr);
}

TEST_F(AIReviewTabTest, AProviderRunGoesFromThePreRunPanelThroughLoadingToTheReport) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  // Gated so that the loading panel can be examined at leisure; an ungated answer could replace it
  // with the report before the checks run.
  scriptGatedAnswer("m1", [] { return textAnswer(reviewEnvelope("Five hundred")); });
  makeTab({catalogue});
  waitForPanel(Panel::preRun);

  AIReviewEmptyView* empty = tab->emptyView();
  ASSERT_NE(empty, nullptr);
  const QString texts = empty->texts().join("\n");
  EXPECT_TRUE(texts.contains("feature") && texts.contains("main")) << texts.toStdString();
  EXPECT_EQ(empty->contextWarningBox(), nullptr);
  EXPECT_EQ(empty->startButton()->text(), "Generate review");
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "preRun");

  QTest::mouseClick(empty->startButton(), Qt::LeftButton);
  waitForPanel(Panel::loading);
  // Set solely by the tab's selectActiveReview action, so a value here proves that the tab
  // announced the new review.
  ASSERT_TRUE(activeReviewId) << "the new review became the active one";
  AIReviewLoadingView* loading = tab->loadingView();
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->headlineText(), "Scanning the diff\u2026");
  EXPECT_EQ(loading->detailText(), "Reading 1 file \u00B7 thoughts compressed");
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "loading");

  // Lets the scripted answer out; from here the run can finish and the report can replace the
  // loading panel.
  gate->release();
  waitForPanel(Panel::overview);
  AIReviewOverviewView* overview = tab->overviewView();
  ASSERT_NE(overview, nullptr);
  // Looks for the row by name rather than by position, so other rows may come and go.
  const auto& rows = overview->rowNames();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "findings"), rows.end());
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "overview");

  // Opening a finding twice shows the diff and scrolls to the new side each time, by a new target.
  tab->openFindingInDiff("src/app.c", 5);
  // The same file and line on purpose: the repeated request must show the diff and scroll again.
  tab->openFindingInDiff("src/app.c", 5);
  EXPECT_EQ(diffShown, 2);
  ASSERT_EQ(scrolls.size(), 2u);
  EXPECT_EQ(scrolls[0].filePath, "src/app.c");
  EXPECT_EQ(scrolls[0].line, 5);
  EXPECT_EQ(scrolls[0].side, DiffSide::new_);
  // File, line and side are equal in both targets, so the id is what tells the second request from
  // the first.
  EXPECT_NE(scrolls[0].id, scrolls[1].id);
  // Opening a finding also selects its file in the diff controller, not just a scroll position.
  EXPECT_EQ(screen.controller->selectedFilePath(), "src/app.c");

  // Re-run opens the setup over the report; its Cancel goes back.
  ASSERT_NE(overview->rerunButton(), nullptr);
  QTest::mouseClick(overview->rerunButton(), Qt::LeftButton);
  waitForPanel(Panel::rerunSetup);
  ASSERT_NE(tab->emptyView(), nullptr);
  ASSERT_NE(tab->emptyView()->cancelButton(), nullptr);
  EXPECT_EQ(tab->emptyView()->startButton()->text(), "Re-run review");
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "rerunSetup");
  QTest::mouseClick(tab->emptyView()->cancelButton(), Qt::LeftButton);
  waitForPanel(Panel::overview);
  // The setup is a flag over the phase. Cancel clears the flag, and the finished review's report
  // shows again without a new run.
  EXPECT_FALSE(tab->isShowingRerunSetup());
}

// Follows the setup flag through a whole run: opened before it, closed by the start, then opened
// again while the answer is held back, so that the phase changes from running to complete beneath
// the setup.
TEST_F(AIReviewTabTest, TheRerunSetupStaysWhileThePhaseChangesAndNeverShowsTheSave) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  scriptGatedAnswer("m1", [] { return textAnswer(reviewEnvelope("Again")); });
  makeTab({catalogue});
  waitForPanel(Panel::preRun);
  // Opened over the pre-run panel, where no earlier report exists: the setup does not depend on a
  // finished review.
  tab->setShowingRerunSetup(true);
  waitForPanel(Panel::rerunSetup);

  // Generate closes the setup first; the phase panel shows the restart under way.
  QTest::mouseClick(tab->emptyView()->startButton(), Qt::LeftButton);
  // Checked without waiting, so the setup has to close within the click itself and not when the
  // run starts.
  EXPECT_FALSE(tab->isShowingRerunSetup());
  waitForPanel(Panel::loading);
  ASSERT_TRUE(activeReviewId);

  // Opened again during the run, the setup stays up and its start button is not "Reviewing…".
  tab->setShowingRerunSetup(true);
  waitForPanel(Panel::rerunSetup);
  gate->release();
  // Waits on the model's phase, because the panel is expected to stay the same and cannot signal
  // that the run has ended.
  ASSERT_TRUE(eventually([&] { return screen.model->aiReviewPhase().which == RepoDetailModel::AIReviewPhase::Case::complete; }));
  QApplication::processEvents();
  EXPECT_EQ(tab->panel(), Panel::rerunSetup);
  EXPECT_EQ(tab->emptyView()->startButton()->text(), "Re-run review");
}

TEST_F(AIReviewTabTest, AFailedRunShowsTheFailurePanelWithItsActions) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  // The model server answers with status 500 and a JSON error, which makes the run itself fail,
  // unlike the later tests that store a failed review.
  screen.run.script("m1", {[] {
                      ScriptedResponse response;
                      response.status = 500;
                      response.framing = ScriptedResponse::Framing::contentLength;
                      response.writes = {{"{\"error\":{\"message\":\"the model is down\"}}"}};
                      return response;
                    }});
  makeTab({catalogue});
  waitForPanel(Panel::preRun);
  tab->startReview();
  waitForPanel(Panel::failure);

  AIReviewCompleteView* failed = tab->completeView();
  ASSERT_NE(failed, nullptr);
  // Checks that some detail is shown, leaving its wording open.
  EXPECT_FALSE(failed->detailText().isEmpty());
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "failure");
  // A failed provider run offers the settings; the failed agent review further down expects no
  // such button.
  ASSERT_NE(failed->settingsButton(), nullptr);
  QTest::mouseClick(failed->settingsButton(), Qt::LeftButton);
  EXPECT_EQ(settingsOpened, 1);
  ASSERT_NE(failed->rerunButton(), nullptr);
  QTest::mouseClick(failed->rerunButton(), Qt::LeftButton);
  // Re-run after a failure leads to the setup first and does not start a run directly.
  waitForPanel(Panel::rerunSetup);
}

// Opened after a restart: a panel in which one answer could not be read shows the report of the
// reviewers that answered, headed by the verdict of their findings, with the failure in its cockpit,
// as the live run did.
TEST_F(AIReviewTabTest, AStoredPanelWithOneUnreadableAnswerShowsTheReportWithTheFailure) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1", "m2"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1"), scriptedReviewer("m2")}));
  makeTab({catalogue});
  // The stored status is failed, yet the report is expected and not the failure panel, because one
  // reviewer's finding is stored with it.
  const Review stored = screen.storeReview(
      ReviewStatus::failed, "The answer of [Scripted] m2 could not be read; the other reviewers\u2019 findings are kept. "
                            "Re-run the review, or choose another reviewer.");
  const Reviewer answered = scriptedReviewer("m1");
  const Reviewer unreadable = scriptedReviewer("m2");
  // storeReview creates the review without reviewers, so they are added here. This and the two
  // writes below come before followReview, so the model finds the complete record.
  screen.reviewers->replaceReviewers({answered, unreadable}, stored.id);
  screen.run.comments->insert({Comment(CommentID::random(), stored.id, "src/app.c", 5, CommentSeverity::warning,
                                       CommentKind::nit, "Name 500", "A constant reads better.", std::nullopt,
                                       std::nullopt, answered.id(), std::nullopt, now())});
  // Stands for the answer that could not be read and is attributed to m2, which lets the cockpit
  // name that reviewer.
  screen.run.overview->appendAnnotation(*unreadableAnswerNote("Looks fine to me.", stored.id, unreadable.id()));
  screen.model->followReview(stored.id);
  waitForPanel(Panel::overview);

  // The panel can be up before the cockpit names the failed reviewer, so the text gets its own
  // wait.
  ASSERT_TRUE(eventually([&] {
    return tab->overviewView() && tab->overviewView()->cockpit()->detail().contains(QStringLiteral("m2 could not be read."));
  }));
  EXPECT_NE(tab->overviewView()->cockpit()->headline(), QStringLiteral("Review could not be read"))
      << "the findings of m1 are shown";
  // m1 answered, so naming it beside the failure would blame the wrong reviewer.
  EXPECT_THAT(tab->overviewView()->cockpit()->detail().toStdString(), ::testing::Not(::testing::HasSubstr("m1")));
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "unreadable-after-restart");
}

// Opened after a restart: a failed agent review offers what the live agent run's failure offers.
TEST_F(AIReviewTabTest, AStoredFailedAgentReviewOffersReRunAndChooseReviewers) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({AIReviewScreenFixture::agentReviewer()}));
  makeTab({catalogue});
  const Review stored = screen.storeReview(ReviewStatus::failed, "The agent stopped before it answered.");
  // The stored reviewer is what marks this as an agent review: the stored record otherwise differs
  // from a failed provider review by its text alone.
  screen.reviewers->replaceReviewers({AIReviewScreenFixture::agentReviewer()}, stored.id);
  screen.model->followReview(stored.id);
  waitForPanel(Panel::failure);
  // Waits for the button as well as the panel, because the failure and the stored reviewers are
  // separate records.
  ASSERT_TRUE(eventually([&] { return tab->completeView() && tab->completeView()->chooseReviewersButton(); }));
  AIReviewCompleteView* failed = tab->completeView();
  EXPECT_EQ(failed->settingsButton(), nullptr);
  EXPECT_EQ(failed->rerunButton()->text(), "Re-run");
  QTest::mouseClick(failed->chooseReviewersButton(), Qt::LeftButton);
  EXPECT_EQ(reviewersChosen, 1);
  // The counters together show that the click reached chooseReviewers and not the settings action.
  EXPECT_EQ(settingsOpened, 0);
}

TEST_F(AIReviewTabTest, AFinishedReviewWithNothingFoundShowsTheCompletePanel) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  makeTab({catalogue});
  const Review stored = screen.storeReview(ReviewStatus::completed);
  bool followed = false;
  screen.model->followReview(stored.id, [&] { followed = true; });
  // Waits for the callback and for the review itself, so the panel check below does not run
  // against the state before following.
  ASSERT_TRUE(eventually([&] { return followed && screen.model->activeReview(); }));
  waitForPanel(Panel::noFindings);
  AIReviewCompleteView* done = tab->completeView();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->settingsButton(), nullptr) << "settings are offered after a failure only";
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "complete");
  QTest::mouseClick(done->rerunButton(), Qt::LeftButton);
  waitForPanel(Panel::rerunSetup);
}

// The notes of a finished review may be read after its end is, slowly when there are many: the tab
// shows the loading panel until they are read rather than "Review complete · no findings", both for a
// review opened after its end and as the run of the review followed ends.
TEST_F(AIReviewTabTest, AFinishedReviewIsLoadingUntilItsStoredNotesAreRead) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  auto held = std::make_shared<HeldOverview>(screen.run.overview);
  // Wraps the repository that the test also writes to directly. A note is therefore stored at
  // once, while the model sees it when the valve lets it through.
  screen.modelOverview = held;
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  makeTab({catalogue});
  // Compares the id as well as the status; otherwise the review followed earlier, which is also
  // completed, could satisfy the second half of the test.
  const auto statusIs = [&](const ReviewID& id, ReviewStatus status) {
    return eventually([&] {
      const auto& review = screen.model->activeReview();
      return review && review->id == id && review->status == status;
    });
  };

  const Review opened = screen.storeReview(ReviewStatus::completed);
  screen.run.overview->appendAnnotation(storedNote(opened.id, "Shared buffer"));
  // Closed before the review is followed, so even the first snapshot of its notes is held back.
  held->close();
  screen.model->followReview(opened.id);
  ASSERT_TRUE(statusIs(opened.id, ReviewStatus::completed));
  QApplication::processEvents();
  // At this point the model knows the review is completed but has no notes, the state in which a
  // panel without findings would be wrong.
  EXPECT_EQ(tab->panel(), Panel::loading) << "opened: shows panel " << static_cast<int>(tab->panel());
  EXPECT_EQ(tab->completeView(), nullptr);
  held->open();
  waitForPanel(Panel::overview);
  ASSERT_NE(tab->overviewView(), nullptr);

  const Review ending = screen.storeReview(ReviewStatus::running);
  // Taken before following, so a higher count below means that a snapshot arrived after this
  // point.
  const int before = held->delivered();
  screen.model->followReview(ending.id);
  waitForPanel(Panel::loading);
  // The notes as they were while it ran (none) are read.
  ASSERT_TRUE(eventually([&] { return held->delivered() > before; }));
  QApplication::processEvents();
  // Closed after the first, empty snapshot has passed, so what is held back is the snapshot with
  // the new note.
  held->close();
  // The note is stored before the status changes, and the valve is already closed. The end of the
  // review therefore reaches the model while its note is still held.
  screen.run.overview->appendAnnotation(storedNote(ending.id, "Found at the end"));
  static_cast<ReviewsRepository&>(*screen.run.reviews).updateStatus(ReviewStatus::completed, now(), ending.id);
  ASSERT_TRUE(statusIs(ending.id, ReviewStatus::completed));
  QApplication::processEvents();
  EXPECT_EQ(tab->panel(), Panel::loading) << "ended: shows panel " << static_cast<int>(tab->panel());
  EXPECT_EQ(tab->completeView(), nullptr);
  held->open();
  waitForPanel(Panel::overview);
  ASSERT_NE(tab->overviewView(), nullptr);
  // One note, "Found at the end": the note of the review followed earlier is not carried over.
  EXPECT_EQ(screen.model->reviewOverview().annotations.size(), 1u);
}

TEST_F(AIReviewTabTest, TheReportNamesAnAgentByTheScreensDescriptors) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({AIReviewScreenFixture::agentReviewer()}));
  makeTab({catalogue});
  const Review stored = screen.storeReview(ReviewStatus::completed);
  const Reviewer agent = AIReviewScreenFixture::agentReviewer();
  screen.reviewers->replaceReviewers({agent}, stored.id);
  screen.run.overview->appendAnnotation(ReviewAnnotation(ReviewAnnotationID::random(), stored.id, AnnotationKind::note,
                                                         "Layering", "Split it", std::nullopt, std::nullopt,
                                                         agent.id(), now()));
  screen.model->followReview(stored.id);
  waitForPanel(Panel::overview);

  // Returns an empty list until the report exists with exactly one reviewer slot, so the index
  // below is valid and a wait can simply poll it.
  const auto shownNames = [&] {
    AIReviewOverviewView* overview = tab->overviewView();
    if (!overview || overview->banner()->inputs().reviewerSlots.size() != 1) return std::vector<std::string>{};
    return std::vector<std::string>{overview->banner()->inputs().reviewerSlots[0].makerName,
                                    overview->cockpit()->reviewerDetailLine().toStdString()};
  };
  ASSERT_TRUE(eventually([&] { return !shownNames().empty(); }));
  // "Scripted" comes from the descriptor the model was made with, matched to the stored reviewer
  // by its id "acp/scripted".
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Scripted", "Scripted · sequential"}));

  // A renamed agent reaches the report; without a descriptor the agent goes by its id.
  screen.model->updateAgentDescriptors({ExternalAgentDescriptor{agent.id(), "Scripted Agent"}});
  EXPECT_TRUE(eventually([&] {
    return shownNames() == std::vector<std::string>{"Scripted Agent", "Scripted Agent · sequential"};
  }));
  // With no descriptor left the name falls back to "scripted", the agent's part of "acp/scripted",
  // in the banner and the cockpit alike.
  screen.model->updateAgentDescriptors({});
  EXPECT_TRUE(eventually([&] {
    return shownNames() == std::vector<std::string>{"scripted", "scripted · sequential"};
  }));
}

TEST_F(AIReviewTabTest, AReviewRunningElsewhereShowsTheExternalLoadingPanel) {
  screen.openScreen();
  const ProviderDescriptor catalogue = screen.run.provider({"m1"});
  screen.makeModel({catalogue}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}));
  makeTab({catalogue});
  // Stored as running without a run started from this screen, which is how the model comes to
  // treat it as running elsewhere.
  const Review stored = screen.storeReview(ReviewStatus::running);
  screen.model->followReview(stored.id);
  waitForPanel(Panel::loading);
  AIReviewLoadingView* loading = tab->loadingView();
  ASSERT_NE(loading, nullptr);
  // No run of this screen feeds a timeline, so the panel must leave it out rather than show an
  // empty one.
  EXPECT_FALSE(loading->isShowingTimeline());
  EXPECT_EQ(loading->timeline(), nullptr);
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "loading-external");

  // Its cancel ends the stored review instead of cancelling a run of this screen.
  ASSERT_NE(loading->cancelButton(), nullptr);
  QTest::mouseClick(loading->cancelButton(), Qt::LeftButton);
  // Two waits for two steps: the panel leaves loading first, and the stored record may still say
  // running at that moment.
  ASSERT_TRUE(eventually([&] { return tab->panel() != Panel::loading; })) << "the cancel shows at once";
  // The stored record follows off the main thread.
  ASSERT_TRUE(eventually([&] { return screen.run.reviews->review(stored.id)->status != ReviewStatus::running; }));
  const auto record = screen.run.reviews->review(stored.id);
  EXPECT_EQ(record->status, ReviewStatus::cancelled);
  // A cancelled review is not a failed one, so no failure message may be stored with it.
  EXPECT_EQ(record->failureMessage, std::nullopt);
}

TEST_F(AIReviewTabTest, WithoutReviewersTheTabSendsTheUserToSettings) {
  screen.openScreen();
  // A provider without models, together with the empty agent list below; either a model or an
  // agent would bring the pre-run panel instead.
  ProviderDescriptor empty = screen.run.provider({});
  // The empty last argument replaces the default scripted agent. The selection still names m1,
  // which must not hide that nothing can be run.
  screen.makeModel({empty}, AIReviewScreenFixture::selectionOf({scriptedReviewer("m1")}), {});
  makeTab({empty});
  waitForPanel(Panel::noReviewers);
  auto* label = tab->panelWidget()->findChild<ContentUnavailableView*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->title(), "No reviewers available");
  EXPECT_EQ(label->symbol(), "sparkles");
  EXPECT_EQ(label->description(), "Add an agent or API provider in Settings to start running reviews.");
  // Found by object name, so the button's text can be checked separately.
  auto* open = tab->panelWidget()->findChild<QAbstractButton*>("openSettings");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), "Open Settings\u2026");
  saveScreenshots(*tab, "RepoDetailAIReviewTab", "noReviewers");
  QTest::mouseClick(open, Qt::LeftButton);
  EXPECT_EQ(settingsOpened, 1);

  // A provider with a model makes the pre-run panel come back.
  tab->setProviderCatalog({screen.run.provider({"m1"})});
  waitForPanel(Panel::preRun);
}

}  // namespace
}  // namespace quorvex::testing
