// The repository screen's review model over a fixture repository, a review database in a temporary
// file, the live diff controller and, for agent runs, the scripted SDK agent through the live
// connection factory. Provider runs are a recording stand-in of the run controller.
#include "RepoDetailScreen/RepoDetailModel.h"

#include "CoreReviewContracts/CommentsRepository.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "HighlightKit/HighlightCache.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/AgentReviewSessionsRepositoryLive.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewersRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/Json.h"
#include "PlatformQt/QtMainQueue.h"
#include "ProviderACP/AgentReviewConnectionFactoryLive.h"
#include "RepoDetailScreen/ReviewRunKeeper.h"
#include "ScriptedAgent.h"
#include "TestDatabase.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvex::testing {
namespace repo_detail_model_tests {

// The tests drive RepoDetailModel as a repository screen would, over real git and storage, and
// read the outcome from the model, the repositories and the recording doubles. In the fixture,
// openScreen loads a controller with its diff, makeModel builds a model on it, and await turns a
// completion callback into a wait. Provider runs become RecordedRun objects whose status the test
// sets; agent runs pass through RecordingFactory to a scripted agent. The keeper and the database
// are shared by the models of a test, so resetting the model and making another one plays leaving
// a screen and opening the next.
void app() { (void)widgetTestApplication(); }

/// The provider run controller as the model drives it: records its request and starts; its status
/// is set by the test.
class RecordedRun final : public DiffReviewRun {
 public:
  // The request is kept whole, so a test can check exactly what the model handed over.
  explicit RecordedRun(DiffReviewRunRequest request) : request(std::move(request)) {}

  [[nodiscard]] const Review& review() const override { return request.review; }
  [[nodiscard]] Status status() const override { return status_; }
  [[nodiscard]] bool isPartialSuccess() const override { return partialSuccess; }
  // The diff is ignored and the commit message is kept. The run is streaming before start returns
  // and stays so until the test sets another status, so nothing ends behind the test's back.
  void start(std::shared_ptr<const Diff>, std::optional<std::string> message) override {
    ++starts;
    commitMessage = std::move(message);
    setStatus({Status::Case::streaming, 0, {}});
  }
  // Counts the call and falls back to a default status at once, with the same signal as other
  // status changes.
  void cancel() override {
    ++cancels;
    setStatus({});
  }
  // The one place where the status changes, so that each change is followed by changed(). The
  // signal is sent even when the new status equals the old one.
  void setStatus(Status status) {
    status_ = std::move(status);
    emit changed();
  }

  DiffReviewRunRequest request;
  // Changing this sends no signal, so it has to be set before setStatus for listeners to see both
  // together.
  bool partialSuccess = false;
  int starts = 0;
  int cancels = 0;
  // Empty before the start, and also after it when the diff has no commit message.
  std::optional<std::string> commitMessage;

 private:
  Status status_;
};

/// The application's queue, except that a job posted with a delay waits until the test runs it: the
/// warm-up tests drive the debounce instead of sleeping through it. Main thread only.
class HeldDelaysQueue final : public MainQueue {
 public:
  // Jobs without a delay go to the real queue and run as usual; holding them too would stall the
  // model's ordinary callbacks.
  void post(Job job) override { QtMainQueue::shared().post(std::move(job)); }
  // The delay is stored for heldDelays and has no other effect: the job waits for runOldest
  // however short the delay was.
  void postAfter(std::chrono::milliseconds delay, Job job) override { held_.push_back({delay, std::move(job)}); }
  [[nodiscard]] bool isMainThread() const override { return QtMainQueue::shared().isMainThread(); }

  /// The delays of the jobs held now, in the order they were posted.
  [[nodiscard]] std::vector<std::chrono::milliseconds> heldDelays() const {
    std::vector<std::chrono::milliseconds> delays;
    for (const auto& entry : held_) delays.push_back(entry.first);
    return delays;
  }
  /// Runs the oldest held job, as if its delay had passed.
  void runOldest() {
    ASSERT_FALSE(held_.empty());
    // The job is taken out and its entry erased before it runs, because a job may post another
    // delayed one and so change the vector.
    Job job = std::move(held_.front().second);
    held_.erase(held_.begin());
    job();
  }
  // The queue is one static object for the whole suite, so a test that uses it clears what an
  // earlier one left.
  void clear() { held_.clear(); }

 private:
  std::vector<std::pair<std::chrono::milliseconds, Job>> held_;
};

/// The live factory over the scripted agent, with every warm-up, discard and prompt recorded.
class RecordingFactory final : public AgentReviewConnectionFactory {
 public:
  // The live factory asks for launch specs through these functions. They share ownership of the
  // script table, so scripts added after construction are still found when a connection is made.
  RecordingFactory() {
    AgentReviewConnectionFactoryLive::Dependencies dependencies;
    auto launch = [scripts = scripts_](const ReviewerID& reviewer) -> std::optional<ExternalAgentLaunchSpec> {
      // Pairs with the locks taken where scripts are added, since a lookup may come from another
      // thread.
      std::lock_guard lock(scripts->mutex);
      auto found = scripts->byReviewer.find(reviewer.rawValue);
      // A reviewer without a script has no launch spec, as if its agent were not available.
      if (found == scripts->byReviewer.end()) return std::nullopt;
      return testing_acp::scriptedAgent(found->second);
    };
    dependencies.resolveLaunchSpec = [launch](const ReviewerID& reviewer, ReasoningEffort) { return launch(reviewer); };
    // Answers with the same spec as the plain lookup; effort, install consent and the cancel token
    // play no part.
    dependencies.prepareLaunchSpec = [launch](const ReviewerID& reviewer, ReasoningEffort, AdapterInstallConsent,
                                              const CancelToken&) { return launch(reviewer); };
    dependencies.resolveHostReadTool = [](const ReviewerID&) -> std::optional<std::string> { return std::nullopt; };
    dependencies.resolveRemediation = [](const ReviewerID&) -> std::optional<AgentRemediation> { return std::nullopt; };
    dependencies.log = log_.function();
    dependencies.policy.isEnabled = false;
    live_ = AgentReviewConnectionFactoryLive::make(std::move(dependencies));
  }

  /// An agent that thinks once, then holds its turn until it is cancelled.
  void addWaitingForCancel(const std::string& reviewer) {
    Json script = Json::object();
    // The thought comes first so that a test can see the agent at work; the turn then stays open,
    // which makes the run certain to be still running when its screen goes away.
    script["prompt"] = Json(std::vector<Json>{
        Json{{"update", Json{{"sessionUpdate", "agent_thought_chunk"},
                             {"content", Json{{"type", "text"}, {"text", "Reading the diff"}}}}}},
        Json{{"waitForCancel", true}}});
    std::lock_guard lock(scripts_->mutex);
    // The key is the reviewer's raw id, such as "acp/scripted", and a second script for the same
    // id replaces the first.
    scripts_->byReviewer[reviewer] = writeJson(script);
  }

  // Scripts one turn: a thought, then the reply as a message. The reply is the text a reviewer
  // would return, here a JSON object with a summary, and the turn ends after it.
  void add(const std::string& reviewer, const std::string& reply) {
    Json script = Json::object();
    auto chunk = [](const char* kind, const std::string& text) {
      return Json{{"update", Json{{"sessionUpdate", kind}, {"content", Json{{"type", "text"}, {"text", text}}}}}};
    };
    script["prompt"] = Json(std::vector<Json>{chunk("agent_thought_chunk", "Reading the diff"),
                                              chunk("agent_message_chunk", reply)});
    std::lock_guard lock(scripts_->mutex);
    scripts_->byReviewer[reviewer] = writeJson(script);
  }

  // Wraps the live connection, so that the prompts are seen while the rest behaves as it does in
  // the application.
  std::shared_ptr<AgentReviewConnection> connection(const ReviewerID& reviewer, const CancelToken& token) override {
    return std::make_shared<Recording>(live_->connection(reviewer, token), this);
  }
  // Recorded but not passed on, so a warm-up starts no agent and may name a reviewer that has no
  // script.
  void warm(const std::vector<ReviewerID>& reviewers, const std::filesystem::path&, const AgentBrokers&) override {
    std::lock_guard lock(mutex_);
    warms_.push_back(reviewers);
  }
  // Counted and also passed on, unlike a warm-up.
  void discardWarmConnections() override {
    ++discards_;
    live_->discardWarmConnections();
  }
  void setReasoningEffort(ReasoningEffort effort) override { live_->setReasoningEffort(effort); }
  [[nodiscard]] std::optional<std::string> hostReadToolName(const ReviewerID& reviewer) const override {
    return live_->hostReadToolName(reviewer);
  }
  [[nodiscard]] std::optional<std::string> remediationMessage(const ReviewerID& reviewer,
                                                              const std::exception_ptr& error) const override {
    return live_->remediationMessage(reviewer, error);
  }

  // Returns a copy made under the lock, because warm-ups can be recorded on another thread while
  // the test polls.
  [[nodiscard]] std::vector<std::vector<ReviewerID>> warms() const {
    std::lock_guard lock(mutex_);
    return warms_;
  }
  [[nodiscard]] int discards() const { return discards_.load(); }
  [[nodiscard]] std::vector<std::string> prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
  }

 private:
  // Passes everything to the inner connection; prompt alone does something more, noting its text
  // first.
  class Recording final : public AgentReviewConnection {
   public:
    Recording(std::shared_ptr<AgentReviewConnection> inner, RecordingFactory* owner)
        : inner_(std::move(inner)), owner_(owner) {}
    void start(const std::filesystem::path& folder, const ReviewerID& reviewer, const AgentBrokers& brokers,
               const CancelToken& token) override {
      inner_->start(folder, reviewer, brokers, token);
    }
    Stream<AgentSessionEvent> prompt(const std::string& text) override {
      {
        // The inner block lets go of the lock before the live prompt starts, so recording never
        // holds up a reader of prompts() for longer than one append.
        std::lock_guard lock(owner_->mutex_);
        owner_->prompts_.push_back(text);
      }
      return inner_->prompt(text);
    }
    void cancel() override { inner_->cancel(); }
    void close() override { inner_->close(); }
    void setReasoningEffort(ReasoningEffort effort) override { inner_->setReasoningEffort(effort); }

   private:
    std::shared_ptr<AgentReviewConnection> inner_;
    // Not owned: the factory has to outlive the connections it hands out.
    RecordingFactory* owner_;
  };

  // The table and its mutex live together behind a shared pointer, so the launch functions keep
  // both alive.
  struct Scripts {
    std::mutex mutex;
    std::map<std::string, std::string> byReviewer;
  };
  std::shared_ptr<Scripts> scripts_ = std::make_shared<Scripts>();
  // Declared before the live factory that logs to it, so it is destroyed after that factory.
  testing_acp::LogLines log_;
  std::shared_ptr<AgentReviewConnectionFactoryLive> live_;
  // Mutable because the const readers lock it too. It guards the warm-ups and the prompts; the
  // discards are atomic and the scripts have their own mutex.
  mutable std::mutex mutex_;
  std::vector<std::vector<ReviewerID>> warms_;
  std::vector<std::string> prompts_;
  std::atomic<int> discards_{0};
};

// A provider reviewer: its review goes through makeRun and ends in a RecordedRun.
const Reviewer modelReviewer("openai", "gpt-5", VendorID("openai"));
// Its two names join to "acp/scripted", the id under which the scripts and the agent descriptor
// are registered.
const Reviewer agentReviewer("acp", "scripted", VendorID::unknown());

// Mode and effort are fixed, so two selections made here are equal exactly when their reviewers
// are.
ReviewerSelection selectionOf(std::vector<Reviewer> reviewers) {
  return ReviewerSelection{std::move(reviewers), ReviewMode::sequential, ReasoningEffort::medium};
}

// Members are destroyed from the last to the first, so the model goes before the controller it
// refers to and before the keeper that takes over its unfinished runs.
class RepoDetailModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    builder.commitFiles({{"src/a.txt", "1\n2\n3\n4\n"}}, "first");
    builder.checkoutNewBranch("feature");
    // A subject and a body, so that a test can tell the whole commit message from its first line.
    featureSha = builder.commitFiles({{"src/a.txt", "1\n2\nthree\n4\n"}}, "Spell three\n\nThe body.");
    repo = Repo(RepoID::random(), "fixture", bookmarks->makeBookmark(builder.path()), "main", now(), std::nullopt,
                std::nullopt);
    // Stored before a test creates reviews, since those name this repository by its id.
    ReposRepositoryLive(database).insert(repo);
  }

  /// The controller on `route`, its diff loaded.
  void openScreen(std::optional<RepoRoute> route = RepoRoute::branchAgainstBase("feature", "main")) {
    // A route is required: without one the controller has nothing to load by itself and the wait
    // for a diff would fail. Tests of such a controller build their own.
    controller = std::make_unique<RepoDetailController>(repo, bookmarks, git, reader, highlightCache, std::move(route),
                                                        queue);
    await([&](auto done) { controller->loadBranches(done); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->diff() != nullptr && !controller->isLoadingDiff(); }, 30000));
  }

  // Needs openScreen first, because the model is built on the current controller. The
  // repositories, factory and keeper are the fixture's, so a second model in one test sees what
  // the first one stored or left running.
  void makeModel(ReviewerSelection selection, bool withAgents = true, MainQueue& mainQueue = queue) {
    RepoDetailModel::Services services;
    services.bookmarks = bookmarks;
    services.git = git;
    services.repoSearch = search;
    services.fileReader = reader;
    services.reviewsRepo = reviews;
    services.reviewersRepo = reviewers;
    services.commentsRepo = comments;
    services.userCommentsRepo = userComments;
    services.overviewRepo = overview;
    services.agentDescriptors = {ExternalAgentDescriptor{ReviewerID("acp/scripted"), "Scripted"}};
    // Without the factory and the session storage the model has no way to run agents, which is one
    // of the setups the double-start test covers.
    if (withAgents) {
      services.agentConnectionFactory = factory;
      services.agentSessionsRepo = sessions;
    }
    services.makeRun = [this](DiffReviewRunRequest request) {
      auto run = std::make_unique<RecordedRun>(std::move(request));
      // The caller gets the ownership and the fixture keeps a plain pointer, valid for as long as
      // a model or the keeper holds the run.
      runs.push_back(run.get());
      return run;
    };
    // The member is read at each call, so a test can set it after the model was made. Unset, the
    // answer is false: nobody holds the run.
    services.cancelExternalRun = [this](const ReviewID& id) { return cancelExternalRun ? cancelExternalRun(id) : false; };
    services.runKeeper = keeper;
    // The new model is built before the assignment destroys the old one. Tests that play leaving a
    // screen reset the model first, so that the keeper has its run by then.
    model = std::make_unique<RepoDetailModel>(*controller, std::move(services), std::move(selection), mainQueue);
  }

  // Hands a completion callback to the given function and runs the event loop until it was called,
  // which may also happen at once. For example, loadBranches gets "done" and the next line of the
  // test runs with the branches loaded. A timeout fails the test but only leaves this function.
  static void await(const std::function<void(std::function<void()>)>& start) {
    bool done = false;
    start([&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  }

  void setStatus(ReviewStatus status, std::optional<Timestamp> finishedAt, std::optional<std::string> failure,
                 const ReviewID& id) const {
    // Writes to storage past the model, as another screen would; the model learns of it by
    // observing the review. The call goes through the ReviewsRepository interface.
    static_cast<ReviewsRepository&>(*reviews).updateStatus(status, finishedAt, std::move(failure), id);
  }
  void setStatus(ReviewStatus status, std::optional<Timestamp> finishedAt, const ReviewID& id) const {
    setStatus(status, finishedAt, std::nullopt, id);
  }

  [[nodiscard]] std::vector<Review> storedReviews() const {
    // The first value of the stream is the present state, here up to 100 reviews. A stream that
    // has ended gives an empty list.
    auto stream = reviews->observeReviews(repo.id, 100);
    return stream.next().value_or(std::vector<Review>{});
  }

  GitRepoBuilder builder;
  std::string featureSha;
  // Declared before the database, so the folder is removed after the fixture has let go of the
  // file in it.
  TemporaryDirectory folder{"quorvex-repo-detail"};
  std::shared_ptr<AppDatabase> database = freshDatabase(folder.path() / "db");
  std::shared_ptr<ReviewsRepositoryLive> reviews = std::make_shared<ReviewsRepositoryLive>(database);
  std::shared_ptr<ReviewersRepositoryLive> reviewers = std::make_shared<ReviewersRepositoryLive>(database);
  std::shared_ptr<CommentsRepositoryLive> comments = std::make_shared<CommentsRepositoryLive>(database);
  std::shared_ptr<UserCommentsRepositoryLive> userComments = std::make_shared<UserCommentsRepositoryLive>(database);
  std::shared_ptr<ReviewOverviewRepositoryLive> overview = std::make_shared<ReviewOverviewRepositoryLive>(database);
  std::shared_ptr<AgentReviewSessionsRepositoryLive> sessions =
      std::make_shared<AgentReviewSessionsRepositoryLive>(database);
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  std::shared_ptr<GitServiceLibgit2> git = std::make_shared<GitServiceLibgit2>();
  std::shared_ptr<RepoSearchLibgit2> search = std::make_shared<RepoSearchLibgit2>("/usr/bin/git");
  std::shared_ptr<FileContentReaderLive> reader = std::make_shared<FileContentReaderLive>();
  std::shared_ptr<HighlightCache> highlightCache = std::make_shared<HighlightCache>(64);
  std::shared_ptr<RecordingFactory> factory = std::make_shared<RecordingFactory>();
  std::function<bool(const ReviewID&)> cancelExternalRun;
  // A placeholder until SetUp, which can make the real entry once the fixture repository has
  // commits.
  Repo repo{RepoID::random(), "", {}, "main", now(), std::nullopt, std::nullopt};
  // The application's queue outlives every screen and every stream reader still posting to it.
  static inline QtMainQueue& queue = QtMainQueue::shared();
  // The same for the warm-up tests, which run its delayed jobs themselves.
  static inline HeldDelaysQueue heldQueue;
  // Outlives the models that hand their runs to it.
  std::shared_ptr<ReviewRunKeeper> keeper = std::make_shared<ReviewRunKeeper>();
  std::unique_ptr<RepoDetailController> controller;
  std::unique_ptr<RepoDetailModel> model;
  // In the order they were started and not owned. An entry must not be used after its run was let
  // go.
  std::vector<RecordedRun*> runs;
};

// MARK: - The phase

using Phase = RepoDetailModel::AIReviewPhase;
using RunCase = DiffReviewRun::Status::Case;

// One row sets the live run, the stored record and an optional finding independently, so they can
// contradict each other, and names the phase that should win.
struct PhaseCase {
  const char* name;
  /// Without a value the screen drives no run.
  std::optional<RunCase> run;
  bool partialSuccess;
  ReviewStatus stored;
  std::optional<std::string> storedFailure;
  bool withComment;
  Phase::Case expected;
  // Read only when the expected phase is running; the other rows leave it false.
  bool expectedExternal;
  std::optional<std::string> expectedFailure;
};

class PhaseTest : public RepoDetailModelTest, public ::testing::WithParamInterface<PhaseCase> {};

// The run is brought to its status first, then the record is written, and only then is the review
// followed. Following it last means the phase is worked out from the final state of both.
TEST_P(PhaseTest, FollowsTheRunThenTheRecord) {
  const auto& c = GetParam();
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  std::optional<ReviewID> id;
  if (c.run) {
    await([&](auto done) { model->startReview([&](const ReviewID& started) { id = started; }, done); });
    ASSERT_TRUE(id);
    ASSERT_EQ(runs.size(), 1u);
    // Set before the status, because the status change is what tells the model to look.
    runs[0]->partialSuccess = c.partialSuccess;
    runs[0]->setStatus({*c.run, std::nullopt, *c.run == RunCase::failed ? "Run broke" : ""});
  } else {
    // No run exists on this screen: the record goes straight into storage, as one written
    // elsewhere would.
    const Review stored(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt,
                        ReviewStatus::draft, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        ReviewMode::sequential);
    reviews->create(stored, {});
    id = stored.id;
  }
  // Written whatever the run says. In the streaming row the run goes on while the record says
  // completed, and the expected phase is running.
  setStatus(c.stored, std::nullopt, c.storedFailure, *id);
  if (c.withComment) {
    comments->insert({Comment(CommentID::random(), *id, "src/a.txt", 3, CommentSeverity::info, CommentKind::bug,
                              std::nullopt, "Look", std::nullopt, std::nullopt, std::nullopt, std::nullopt, now())});
  }
  model->followReview(id);
  // Waits for the status and the comment count together: the two are observed separately, and with
  // only one of them the phase could still be a passing one.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return model->activeReview() && model->activeReview()->status == c.stored &&
                   model->reviewComments().size() == (c.withComment ? 1u : 0u); }, 30000));
  const Phase phase = model->aiReviewPhase();
  EXPECT_EQ(phase.which, c.expected);
  EXPECT_EQ(phase.failure, c.expectedFailure);
  // Cancelled is expected from the record alone, when this screen has no run.
  EXPECT_EQ(phase.cancelled, !c.run && c.stored == ReviewStatus::cancelled);
  // Whether a run is external says something only while it is running.
  if (phase.which == Phase::Case::running) {
    EXPECT_EQ(phase.isExternal, c.expectedExternal);
  }
}

// A live run decides unless it is idle: a failed run shows "Run broke" over the stored "x", and a
// partial success shows no failure. Without a run the record decides: running means external,
// failed gives the stored reason or a fixed sentence, and a draft with a finding counts as
// complete while a pending record without one is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhaseTest,
    ::testing::Values(
        PhaseCase{"StreamingWinsOverACompletedRecord", RunCase::streaming, false, ReviewStatus::completed, std::nullopt,
                  false, Phase::Case::running, false, std::nullopt},
        PhaseCase{"PartialSuccessHidesTheFailure", RunCase::failed, true, ReviewStatus::failed, "x", false,
                  Phase::Case::complete, false, std::nullopt},
        PhaseCase{"AFailedRunShowsItsMessage", RunCase::failed, false, ReviewStatus::failed, "x", false,
                  Phase::Case::complete, false, "Run broke"},
        PhaseCase{"DoneIsComplete", RunCase::done, false, ReviewStatus::running, std::nullopt, false,
                  Phase::Case::complete, false, std::nullopt},
        PhaseCase{"AnIdleRunDefersToTheRecord", RunCase::idle, false, ReviewStatus::running, std::nullopt, false,
                  Phase::Case::running, true, std::nullopt},
        PhaseCase{"RunningElsewhereIsExternal", std::nullopt, false, ReviewStatus::running, std::nullopt, false,
                  Phase::Case::running, true, std::nullopt},
        PhaseCase{"AFailedRecordWithoutMessage", std::nullopt, false, ReviewStatus::failed, std::nullopt, false,
                  Phase::Case::complete, false, "The review failed before it finished."},
        PhaseCase{"AFailedRecordShowsItsStoredReason", std::nullopt, false, ReviewStatus::failed,
                  "Network: The request timed out.", false, Phase::Case::complete, false,
                  "Network: The request timed out."},
        PhaseCase{"ACancelledRecordIsShownCancelled", std::nullopt, false, ReviewStatus::cancelled, std::nullopt,
                  true, Phase::Case::complete, false, reviewCancelledText},
        PhaseCase{"ADraftWithAFindingIsComplete", std::nullopt, false, ReviewStatus::draft, std::nullopt, true,
                  Phase::Case::complete, false, std::nullopt},
        PhaseCase{"APendingRecordWithoutFindingsIsEmpty", std::nullopt, false, ReviewStatus::pending, std::nullopt,
                  false, Phase::Case::empty, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Starting runs

struct DoubleStartCase {
  const char* name;
  std::vector<Reviewer> reviewers;
  bool withAgents;
};

class DoubleStartTest : public RepoDetailModelTest, public ::testing::WithParamInterface<DoubleStartCase> {};

// The second call comes before the event loop has turned, which is what a double click amounts to.
// It must finish its own callback, start nothing and leave the first start undisturbed.
TEST_P(DoubleStartTest, ASecondStartBeforeTheRunIsIgnored) {
  QUORVEX_REQUIRE_NODE();
  factory->add("acp/scripted", R"({"summary": "No findings."})");
  openScreen();
  makeModel(selectionOf(GetParam().reviewers), GetParam().withAgents);
  std::vector<ReviewID> started;
  bool secondDone = false;
  bool firstDone = false;
  model->startReview([&](const ReviewID& id) { started.push_back(id); }, [&] { firstDone = true; });
  EXPECT_TRUE(model->isSavingReview()) << "the guard holds from the first step";
  model->startReview([&](const ReviewID& id) { started.push_back(id); }, [&] { secondDone = true; });
  // No wait before this check: the ignored start calls its completion within the call.
  EXPECT_TRUE(secondDone) << "the second start returns at once";
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }, 30000));
  EXPECT_FALSE(model->isSavingReview());
  EXPECT_EQ(started.size(), 1u);
  // One record in storage shows that the second call was stopped before the review was created,
  // not merely before the run.
  EXPECT_EQ(storedReviews().size(), 1u);
  // At most one and not exactly one, because an agent review makes no RecordedRun.
  EXPECT_LE(runs.size(), 1u);
}

// A provider review with and without agent support, and an agent review, since these take
// different ways from the guard to the run.
INSTANTIATE_TEST_SUITE_P(Cases, DoubleStartTest,
                         ::testing::Values(DoubleStartCase{"ProviderWithFactory", {modelReviewer}, true},
                                           DoubleStartCase{"ProviderWithoutFactory", {modelReviewer}, false},
                                           DoubleStartCase{"Agent", {agentReviewer}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepoDetailModelTest, AFailedCreateClearsTheGuardAndSaysWhy) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  // Without its table no review can be stored.
  database->write([&](Database& d) { d.execute("DROP TABLE reviews"); });
  bool called = false;
  // The completion is called on failure too; otherwise this wait would time out.
  await([&](auto done) { model->startReview([&](const ReviewID&) { called = true; }, done); });
  EXPECT_FALSE(called);
  EXPECT_FALSE(model->isSavingReview());
  // The failure is reported through the controller's error message, where the screen also shows
  // diff errors. It is asserted because the next line dereferences it.
  ASSERT_TRUE(controller->diffErrorMessage());
  // rfind with position 0 is a test for a prefix; what follows the prefix is the storage error,
  // whose wording is not fixed here.
  EXPECT_EQ(controller->diffErrorMessage()->rfind("Could not start review: ", 0), 0u) << *controller->diffErrorMessage();
  EXPECT_TRUE(runs.empty());
}

// The run gets the draft as it was made in memory, while the stored copy has the branches resolved
// to commits. Code that needs the base commit must read the stored record, not the request.
TEST_F(RepoDetailModelTest, AProviderStartRunsTheInMemoryDraft) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  std::optional<ReviewID> id;
  await([&](auto done) { model->startReview([&](const ReviewID& started) { id = started; }, done); });
  ASSERT_EQ(runs.size(), 1u);
  const auto& request = runs[0]->request;
  EXPECT_EQ(request.review.id, *id);
  EXPECT_EQ(request.review.status, ReviewStatus::draft);
  EXPECT_FALSE(request.review.baseSha);
  EXPECT_EQ(request.review.branchBase, "main");
  EXPECT_EQ(request.review.branchHead, "feature");
  // The model in the request is not the one named in modelReviewer, so the two must not be taken
  // for the same value.
  EXPECT_EQ(request.model, "gpt-5.4-mini");
  EXPECT_EQ(request.agentWorkingFolder, std::filesystem::path(builder.path()));
  EXPECT_EQ(runs[0]->starts, 1);
  EXPECT_TRUE(model->reviewStartedAt());
  // No wait is needed: RecordedRun is streaming as soon as start returns.
  EXPECT_EQ(model->aiReviewPhase().which, Phase::Case::running);
  EXPECT_FALSE(reviews->review(*id)->baseSha == std::nullopt) << "the stored record resolves the branches";
}

// A restart makes a second review with its own id, run and reviewers. The finding put on the first
// one shows that nothing of it is moved or deleted.
TEST_F(RepoDetailModelTest, RestartStartsANewReviewAndLeavesTheOneReRunAlone) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  std::optional<ReviewID> id;
  await([&](auto done) { model->startReview([&](const ReviewID& started) { id = started; }, done); });
  comments->insert({Comment(CommentID::random(), *id, "src/a.txt", 3, CommentSeverity::info, CommentKind::bug,
                            std::nullopt, "Look", std::nullopt, std::nullopt, std::nullopt, std::nullopt, now())});
  model->followReview(id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->reviewComments().size() == 1; }, 30000));
  // The first run has to end before the restart, since a running review stands in the way of
  // another start.
  runs[0]->setStatus({RunCase::done, std::nullopt, {}});
  std::optional<ReviewID> rerun;
  await([&](auto done) { model->restartReview([&](const ReviewID& started) { rerun = started; }, done); });
  ASSERT_TRUE(rerun);
  EXPECT_NE(*rerun, *id);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1]->request.review.id, *rerun);
  EXPECT_EQ(runs[1]->starts, 1);
  EXPECT_EQ(storedReviews().size(), 2u);
  EXPECT_EQ(comments->comments(*id).size(), 1u);
  // The reviewers are stored per review, so the new one needs its own entry.
  EXPECT_EQ(reviewers->reviewers(*rerun).size(), 1u);
}

// With nothing to repeat, a restart acts as a first start: it reports an id and stores one review.
TEST_F(RepoDetailModelTest, RestartWithoutARunStartsANewReview) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  std::optional<ReviewID> id;
  await([&](auto done) { model->restartReview([&](const ReviewID& started) { id = started; }, done); });
  EXPECT_TRUE(id);
  EXPECT_EQ(storedReviews().size(), 1u);
}

// MARK: - The user's notes reach the run under the refs they are stored with

struct NotesCase {
  const char* name;
  // True opens the commit on feature, false the working tree.
  bool commitRoute;
  // Decides where the notes are looked for: in the prompt the scripted agent received, or in the
  // request of the recorded run.
  bool agent;
};

class NotesTest : public RepoDetailModelTest, public ::testing::WithParamInterface<NotesCase> {};

// A diff has two pairs of refs: those the diff screen stores notes under, and the readable pair
// the review is named with. A note is stored under each, and only the screen's may reach the run;
// reading by the review's refs would miss what the user wrote.
TEST_P(NotesTest, NotesAreReadUnderTheDiffScreensRefs) {
  const auto& c = GetParam();
  if (c.agent) QUORVEX_REQUIRE_NODE();
  factory->add("acp/scripted", R"({"summary": "No findings."})");
  if (!c.commitRoute) builder.write("src/a.txt", "1\n2\nthree\nfour\n");
  openScreen(c.commitRoute ? RepoRoute::commit(featureSha, "Spell three", "feature") : RepoRoute::workingTree());
  const auto refs = controller->commentRefs();
  ASSERT_TRUE(refs);
  auto note = [&](std::string base, std::string head, std::string body) {
    userComments->insert(UserComment(UserCommentID::random(), repo.id, std::move(base), std::move(head), "src/a.txt",
                                     DiffSide::new_, 3, std::nullopt, UserCommentType::note, std::move(body), now(),
                                     now()));
  };
  note(refs->base, refs->head, "Stored under the screen refs");
  makeModel(selectionOf({c.agent ? agentReviewer : modelReviewer}));
  const auto [reviewBase, reviewHead] = model->reviewRefs();
  // If the pairs were equal, both notes would sit under the same key and the test would prove
  // nothing.
  ASSERT_FALSE(reviewBase == refs->base && reviewHead == refs->head) << "the two key pairs differ here";
  note(reviewBase, reviewHead, "Stored under the review refs");

  std::optional<ReviewID> id;
  await([&](auto done) { model->startReview([&](const ReviewID& started) { id = started; }, done); });
  ASSERT_TRUE(id);
  if (c.agent) {
    ASSERT_TRUE(model->agentRunController());
    // The run goes on after the start has completed; the prompt is read once it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->agentRunController()->isRunning(); }, 30000));
    const auto prompts = factory->prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("Stored under the screen refs"), std::string::npos);
    EXPECT_EQ(prompts[0].find("Stored under the review refs"), std::string::npos);
  } else {
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->request.notesRefs, (std::pair{refs->base, refs->head}));
    // A commit is sent with its whole message, subject, blank line and body; a working tree has
    // none to send.
    EXPECT_EQ(runs[0]->commitMessage,
              c.commitRoute ? std::optional<std::string>("Spell three\n\nThe body.") : std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NotesTest,
                         ::testing::Values(NotesCase{"AgentCommit", true, true}, NotesCase{"AgentWorkingTree", false, true},
                                           NotesCase{"ProviderCommit", true, false},
                                           NotesCase{"ProviderWorkingTree", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: - Cancel of a run this screen does not drive

struct ExternalCancelCase {
  const char* name;
  /// What the holder of the run does when asked to cancel it.
  bool held;
  // The record becomes completed while the holder is being asked, which is the race between a
  // run's own end and the user's cancel.
  bool runCompletesMeanwhile;
  ReviewStatus expected;
  std::optional<std::string> expectedFailure;
};

class ExternalCancelTest : public RepoDetailModelTest, public ::testing::WithParamInterface<ExternalCancelCase> {};

// Cancelling a run held elsewhere asks its holder once and then settles the record, whether or not
// a holder was found. A record that has already ended keeps its outcome.
TEST_P(ExternalCancelTest, NeverRecordsCompletedForAStoppedRun) {
  const auto& c = GetParam();
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  const Review stored(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt, ReviewStatus::running,
                      now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
  reviews->create(stored, {});
  int asked = 0;
  // Set after the model was made, which works because the service looks the handler up at each
  // call.
  cancelExternalRun = [&](const ReviewID& id) {
    ++asked;
    if (c.runCompletesMeanwhile) setStatus(ReviewStatus::completed, now(), id);
    return c.held;
  };
  model->followReview(stored.id);
  // The model has to know the running record before it can be asked to finish it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->activeReview().has_value(); }, 30000));
  await([&](auto done) { model->finishExternalReview(done); });
  EXPECT_EQ(asked, 1);
  // Read from storage rather than from the model, whose observed copy may lag behind.
  const auto after = reviews->review(stored.id);
  EXPECT_EQ(after->status, c.expected);
  EXPECT_EQ(after->failureMessage, c.expectedFailure);
}

// "HeldRun" and "NoHolder" differ in the holder's answer but both end as cancelled, so a run
// nobody holds does not stay running for good. In "RunEndedFirst" the completed status written
// meanwhile survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalCancelTest,
    ::testing::Values(ExternalCancelCase{"HeldRun", true, false, ReviewStatus::cancelled, std::nullopt},
                      ExternalCancelCase{"NoHolder", false, false, ReviewStatus::cancelled, std::nullopt},
                      ExternalCancelCase{"RunEndedFirst", true, true, ReviewStatus::completed, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepoDetailModelTest, CancelOfAnExternalRunDoesNothingWhileThisScreenDrivesOne) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  std::optional<ReviewID> id;
  await([&](auto done) { model->startReview([&](const ReviewID& started) { id = started; }, done); });
  // RecordedRun does not write to storage, so the test puts the record into the state a real run
  // would give it.
  setStatus(ReviewStatus::running, std::nullopt, *id);
  model->followReview(id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->activeReview() && model->activeReview()->status == ReviewStatus::running; }, 30000));
  int asked = 0;
  cancelExternalRun = [&](const ReviewID&) { return ++asked > 0; };
  // Completes without doing anything: the run belongs to this screen and is stopped by its own
  // cancel.
  await([&](auto done) { model->finishExternalReview(done); });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(reviews->review(*id)->status, ReviewStatus::running);
}

// MARK: - Derived values

TEST_F(RepoDetailModelTest, ReviewRefsFollowWhatTheControllerShows) {
  openScreen(RepoRoute::commit(featureSha, "Spell three", "feature"));
  makeModel(selectionOf({modelReviewer}));
  // The refs of a commit are its first seven characters and the same with "^" for its parent: an
  // id starting 0123456 gives "0123456^" and "0123456".
  EXPECT_EQ(model->reviewRefs(), (std::pair{featureSha.substr(0, 7) + "^", featureSha.substr(0, 7)}));

  // This controller has no route and has loaded nothing, so no branch is selected and the refs
  // fall back to the words "base" and "head".
  auto branches = std::make_unique<RepoDetailController>(repo, bookmarks, git, reader, highlightCache, std::nullopt, queue);
  // Empty services are enough, because the refs are derived from the controller alone.
  RepoDetailModel other(*branches, {}, selectionOf({}), queue);
  EXPECT_EQ(other.reviewRefs(), (std::pair<std::string, std::string>{"base", "head"}));
  branches->setDiffMode(RepoDetailController::DiffMode::workingTree);
  // The same model gives a new answer after the mode changed: the refs are worked out when asked
  // for and not kept. A chosen base then replaces "HEAD".
  EXPECT_EQ(other.reviewRefs(), (std::pair<std::string, std::string>{"HEAD", "working tree"}));
  branches->setBaseSelection("main");
  EXPECT_EQ(other.reviewRefs(), (std::pair<std::string, std::string>{"main", "working tree"}));
}

TEST_F(RepoDetailModelTest, TheDefaultSelectionNeedsAReviewer) {
  openScreen();
  std::vector<ReviewerSelection> saved;
  makeModel(selectionOf({}));
  EXPECT_FALSE(model->isCurrentDefault()) << "an empty selection is never the default";
  // Called with an empty selection, which must not become the default.
  model->makeSelectionDefault();
  model->setReviewerSelection(selectionOf({modelReviewer}));
  // Still false: the call before saved nothing that matches this selection.
  EXPECT_FALSE(model->isCurrentDefault());
  model->makeSelectionDefault();
  EXPECT_TRUE(model->isCurrentDefault());
  EXPECT_EQ(model->defaultSelection(), selectionOf({modelReviewer}));
}

// MARK: - Warm-up

TEST_F(RepoDetailModelTest, SchedulingDebouncesToOneWarmUpOfTheAgentsInOrder) {
  heldQueue.clear();
  openScreen();
  // Has no script, which is fine because the factory only records a warm-up.
  const Reviewer second("acp", "other", VendorID::unknown());
  // The first call is for another selection, so that a warm-up it let through would show.
  makeModel(selectionOf({agentReviewer}), true, heldQueue);
  model->scheduleWarmUp();
  model->setReviewerSelection(selectionOf({agentReviewer, modelReviewer, second}));
  model->scheduleWarmUp();
  EXPECT_TRUE(model->isWarmUpPending());
  const auto delay = RepoDetailModel::warmUpDelay;
  // The second call does not take back the first one's job: both are held, and the older one has
  // to find out for itself that it is out of date.
  ASSERT_EQ(heldQueue.heldDelays(), (std::vector<std::chrono::milliseconds>{delay, delay}));
  heldQueue.runOldest();  // the first call's quiet time ends
  heldQueue.runOldest();  // and the second's
  // The warm-up reaches the factory from a worker pool, so it is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !factory->warms().empty(); }, 30000));
  EXPECT_TRUE(heldQueue.heldDelays().empty());
  // The pool starts its jobs in the order they came: a warm-up of the first call would have come first.
  const auto warms = factory->warms();
  ASSERT_EQ(warms.size(), 1u) << "the quiet time starts again at each call";
  // The provider reviewer between the two agents is left out, and the agents keep the order of the
  // selection.
  EXPECT_EQ(warms[0], (std::vector<ReviewerID>{ReviewerID("acp/scripted"), ReviewerID("acp/other")}));
}

TEST_F(RepoDetailModelTest, LeavingTheTabDropsThePendingWarmUp) {
  heldQueue.clear();
  openScreen();
  makeModel(selectionOf({agentReviewer}), true, heldQueue);
  model->scheduleWarmUp();
  // Does two things: it makes the pending warm-up void and has the connections already warmed
  // discarded.
  model->cancelWarmUp();
  EXPECT_FALSE(model->isWarmUpPending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return factory->discards() == 1; }, 30000));
  // The job is still in the queue after the cancel, so running it must have no effect.
  ASSERT_EQ(heldQueue.heldDelays().size(), 1u);
  heldQueue.runOldest();  // the dropped warm-up's quiet time ends
  // Back on the tab with another agent: its warm-up reaches the factory after any the dropped one made.
  const Reviewer second("acp", "other", VendorID::unknown());
  model->setReviewerSelection(selectionOf({second}));
  model->scheduleWarmUp();
  heldQueue.runOldest();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !factory->warms().empty(); }, 30000));
  // One entry for the other agent alone. Had the dropped job still worked, "acp/scripted" would
  // have been recorded before it.
  EXPECT_EQ(factory->warms(), (std::vector<std::vector<ReviewerID>>{{ReviewerID("acp/other")}}));
}

TEST_F(RepoDetailModelTest, ModelsOnlyDiscardTheWarmConnections) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  model->scheduleWarmUp();
  // With no agent selected there is nothing to delay: the old connections are discarded without a
  // quiet time.
  EXPECT_FALSE(model->isWarmUpPending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return factory->discards() == 1; }, 30000));
}

TEST_F(RepoDetailModelTest, ARunningReviewIsNotDisturbed) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  // An empty callback is accepted for a caller that does not need the id.
  await([&](auto done) { model->startReview({}, done); });
  model->setReviewerSelection(selectionOf({agentReviewer}));
  model->scheduleWarmUp();
  // This model uses the application's queue, so real time has to pass here, with the event loop
  // running, for a warm-up to get its chance.
  QTest::qWait(900);
  EXPECT_FALSE(model->isWarmUpPending());
  EXPECT_TRUE(factory->warms().empty());
  // Discards must stay at zero as well, since throwing connections away could take one from under
  // a running review.
  EXPECT_EQ(factory->discards(), 0);
}

// MARK: - Agent run and transcript restore

TEST_F(RepoDetailModelTest, AnAgentRunIsLiveHereAndRestoredOnTheNextScreen) {
  QUORVEX_REQUIRE_NODE();
  factory->add("acp/scripted", R"({"summary": "No findings."})");
  openScreen();
  makeModel(selectionOf({agentReviewer}));
  std::optional<ReviewID> id;
  await([&](auto done) { model->startReview([&](const ReviewID& started) { id = started; }, done); });
  ASSERT_TRUE(id);
  // An agent-only review has no provider run; its state is in agentRunController, the activity and
  // the progress display.
  EXPECT_FALSE(model->runController());
  ASSERT_TRUE(model->agentActivity());
  ASSERT_TRUE(model->agentProgressDisplay());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->agentRunController()->isRunning(); }, 30000));
  EXPECT_EQ(model->agentProgressDisplay()->which, RepoDetailModel::AgentProgressDisplay::Case::finished);
  // Waited for separately, because the last activity can arrive after the run has stopped.
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->agentActivity()->hasContent(); }, 30000));

  // Restoring this screen's own review keeps the live progress.
  auto* live = model->agentProgress();
  await([&](auto done) { model->restoreAgentTranscript(id, done); });
  // The same object and not an equal one: a restore of the screen's own review must not replace
  // what it followed live.
  EXPECT_EQ(model->agentProgress(), live);

  // Another screen rebuilds it from storage.
  model.reset();
  makeModel(selectionOf({agentReviewer}));
  // The new model followed no run, so what it shows can only come from the stored session.
  await([&](auto done) { model->restoreAgentTranscript(id, done); });
  ASSERT_TRUE(model->agentProgress());
  EXPECT_TRUE(model->agentProgress()->isFinished());
  // The stop reason comes from the stored session of a turn that ended normally.
  EXPECT_EQ(model->agentProgress()->stopReason(), AgentStopReason::endTurn);
  EXPECT_EQ(model->agentProgressReviewId(), id);
}

TEST_F(RepoDetailModelTest, LookingAtAnotherReviewLeavesTheRunningAgentItsProgress) {
  QUORVEX_REQUIRE_NODE();
  factory->add("acp/scripted", R"({"summary": "No findings."})");
  openScreen();
  makeModel(selectionOf({agentReviewer}));
  const Review stored(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt,
                      ReviewStatus::completed, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      ReviewMode::sequential);
  reviews->create(stored, {});
  // A finished session for the other review, with a stop reason the scripted agent does not give,
  // so there is a transcript to restore.
  sessions->insertSession(AgentReviewSession(AgentReviewSessionID::random(), stored.id, ReviewerID("acp/scripted"),
                                             now(), now(), AgentStopReason::maxTokens));
  std::optional<ReviewID> id;
  await([&](auto done) { model->startReview([&](const ReviewID& started) { id = started; }, done); });
  // Shows the other review's transcript while this screen's own run is kept aside.
  await([&](auto done) { model->restoreAgentTranscript(stored.id, done); });
  EXPECT_EQ(model->agentProgressReviewId(), stored.id);
  // Finished because that is the state of the review looked at, whether or not the agent is still
  // running.
  EXPECT_EQ(model->agentProgressDisplay()->which, RepoDetailModel::AgentProgressDisplay::Case::finished);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->agentRunController()->isRunning(); }, 30000));
  await([&](auto done) { model->restoreAgentTranscript(id, done); });
  ASSERT_TRUE(model->agentProgress());
  // The progress of the own run went on receiving events while another review was shown; a copy
  // frozen at the switch would never be finished.
  EXPECT_TRUE(model->agentProgress()->isFinished()) << "the run's own progress saw the whole run";
}

TEST_F(RepoDetailModelTest, AnUnfinishedLastSessionShowsNoProgress) {
  openScreen();
  makeModel(selectionOf({agentReviewer}));
  const Review stored(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt, ReviewStatus::running,
                      now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
  reviews->create(stored, {});
  // An earlier session that did finish. It must not be shown in place of the later one.
  sessions->insertSession(AgentReviewSession(AgentReviewSessionID::random(), stored.id, ReviewerID("acp/scripted"),
                                             now() - std::chrono::seconds(10), now(), AgentStopReason::endTurn));
  // No end time and no stop reason: the latest session is the one that counts, and it has no
  // result to show.
  sessions->insertSession(AgentReviewSession(AgentReviewSessionID::random(), stored.id, ReviewerID("acp/scripted"),
                                             now(), std::nullopt, std::nullopt));
  await([&](auto done) { model->restoreAgentTranscript(stored.id, done); });
  EXPECT_FALSE(model->agentProgress());
  // The review id is cleared along with the progress, so the two cannot disagree.
  EXPECT_FALSE(model->agentProgressReviewId());
}

// MARK: - Runs outlive the screen

TEST_F(RepoDetailModelTest, AProviderRunOutlivesItsScreenAndTheNextScreenShowsItToItsEnd) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  std::optional<ReviewID> id;
  await([&](auto done) { model->startReview([&](const ReviewID& started) { id = started; }, done); });
  ASSERT_EQ(runs.size(), 1u);
  // The pointer stays valid across the reset because the keeper takes over the ownership.
  RecordedRun* run = runs[0];
  // A precondition: a run that has ended is not offered to a later screen.
  ASSERT_TRUE(run->isStreaming());

  model.reset();
  EXPECT_EQ(run->cancels, 0) << "leaving the screen does not cancel the run";
  EXPECT_EQ(keeper->count(), 1u);
  EXPECT_TRUE(keeper->holds(*id));

  // The next screen that follows the review drives the run again: running, then its result.
  makeModel(selectionOf({modelReviewer}));
  model->followReview(id);
  // Checked without a wait: following the review takes the run from the keeper at once, and the
  // keeper's count falls to 0.
  EXPECT_EQ(model->runController(), run);
  EXPECT_EQ(keeper->count(), 0u);
  EXPECT_EQ(model->aiReviewPhase().which, Phase::Case::running);
  // Taken over, the run is this screen's own again, so its Cancel acts on the run directly instead
  // of asking a holder.
  EXPECT_FALSE(model->aiReviewPhase().isExternal);
  run->setStatus({RunCase::done, std::nullopt, {}});
  // Comes from the run's status; the stored record was not touched here.
  EXPECT_EQ(model->aiReviewPhase().which, Phase::Case::complete);
}

TEST_F(RepoDetailModelTest, AKeptRunIsDroppedOnceItEndsAndCanBeCancelledWhereItIsHeld) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  std::vector<ReviewID> ids;
  for (int i = 0; i < 2; ++i) {
    await([&](auto done) { model->startReview([&](const ReviewID& started) { ids.push_back(started); }, done); });
    // Each run belongs to its own screen.
    model.reset();
    // A fresh model has no run of its own, so the second start is not held back by the first.
    makeModel(selectionOf({modelReviewer}));
  }
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(keeper->count(), 2u);
  RecordedRun* ending = runs[0];
  ending->setStatus({RunCase::done, std::nullopt, {}});
  // The keeper lets an ended run go by way of the event loop and not inside the run's signal. The
  // pointer to it must not be used from here on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return keeper->count() == 1u; }, 30000));
  EXPECT_FALSE(keeper->holds(ids[0]));

  // The review shown running elsewhere is cancelled through the keeper, which then lets it go.
  keeper->cancelRepo(RepoID::random());
  EXPECT_TRUE(keeper->holds(ids[1])) << "another repository's runs are not touched";
  EXPECT_TRUE(keeper->cancel(ids[1]));
  // Read before the event loop turns again, while the cancelled run still exists.
  EXPECT_EQ(runs[1]->cancels, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return keeper->count() == 0u; }, 30000));
  // An id the keeper no longer holds gives an empty result.
  EXPECT_FALSE(keeper->take(ids[1]));
}

// Both runs belong to the same repository and route, so the id and the start order decide which
// one is offered. The test follows the choice from two runs to one to none.
TEST_F(RepoDetailModelTest, OfSeveralRunsLeftOnTheRouteTheNextScreenGetsTheLastStartedAndCancelsItAlone) {
  openScreen();
  makeModel(selectionOf({modelReviewer}));
  EXPECT_EQ(model->keptRunOfRoute(), std::nullopt) << "nothing is kept yet";
  std::vector<ReviewID> ids;
  for (int i = 0; i < 2; ++i) {
    await([&](auto done) { model->startReview([&](const ReviewID& started) { ids.push_back(started); }, done); });
    model.reset();
    makeModel(selectionOf({modelReviewer}));
  }
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(keeper->count(), 2u);

  // The last started is the one the screen of the route shows; a screen of another route gets none.
  EXPECT_EQ(model->keptRunOfRoute(), std::optional(ids[1]));
  {
    auto commitScreen = std::make_unique<RepoDetailController>(
        repo, bookmarks, git, reader, highlightCache, RepoRoute::commit(featureSha, "Spell three", "feature"), queue);
    // The keeper is the only service needed to look for a kept run.
    RepoDetailModel::Services services;
    services.runKeeper = keeper;
    const RepoDetailModel other(*commitScreen, std::move(services), selectionOf({modelReviewer}), queue);
    // A different route in the same repository gets nothing: being held for the repository is not
    // enough.
    EXPECT_EQ(other.keptRunOfRoute(), std::nullopt);
  }
  model->followReview(ids[1]);
  // Following the review moved its run out of the keeper, which leaves the earlier one as the last
  // still held.
  ASSERT_EQ(model->runController(), runs[1]);

  // Its Cancel stops that run only; the other is still held, and is next once the first is gone.
  model->cancelRunningReview();
  EXPECT_EQ(runs[1]->cancels, 1);
  EXPECT_EQ(runs[0]->cancels, 0);
  EXPECT_TRUE(keeper->holds(ids[0]));
  EXPECT_EQ(model->keptRunOfRoute(), std::optional(ids[0]));
  runs[0]->setStatus({RunCase::done, std::nullopt, {}});
  // Checked before the keeper has dropped the run, so keptRunOfRoute itself has to pass over ended
  // runs.
  EXPECT_EQ(model->keptRunOfRoute(), std::nullopt) << "an ended run is not offered";
  ASSERT_TRUE(QTest::qWaitFor([&] { return keeper->count() == 0u; }, 30000));
}

TEST_F(RepoDetailModelTest, AnAgentStartFollowsTheNewReviewAndKeepsItsLiveProgressUntilTheEnd) {
  QUORVEX_REQUIRE_NODE();
  factory->add("acp/scripted", R"({"summary": "No findings."})");
  openScreen();
  makeModel(selectionOf({agentReviewer}));
  // Counts the changes, while the agent is running, at which the display was not live. Even a
  // short flicker back to an older state is caught, which checks at the end would miss.
  int liveLost = 0;
  QObject::connect(model.get(), &RepoDetailModel::changed, [&] {
    RunAgentReviewController* run = model->agentRunController();
    // Changes before the run exists or after it has ended are not counted.
    if (!run || !run->isRunning()) return;
    const auto display = model->agentProgressDisplay();
    if (!display || display->which != RepoDetailModel::AgentProgressDisplay::Case::live) ++liveLost;
  });
  std::optional<ReviewID> id;
  bool hadController = false;
  // As the screen does: the new review becomes the one followed, which restores its transcript.
  await([&](auto done) {
    model->startReview(
        [&](const ReviewID& started) {
          id = started;
          // Noted inside the callback, since the order is what matters: a review followed before
          // its run exists would be restored from storage as if it were another screen's.
          hadController = model->agentRunController() != nullptr;
          model->followReview(started);
        },
        done);
  });
  ASSERT_TRUE(id);
  EXPECT_TRUE(hadController) << "the run exists before the screen follows its review";
  ASSERT_TRUE(model->agentRunController());
  // Kept to compare at the end: the same object has to survive both restores.
  AgentReviewProgressModel* live = model->agentProgress();
  ASSERT_TRUE(live);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->agentRunController()->isRunning(); }, 30000));
  // Whatever restore was still on its way has landed by now.
  await([&](auto done) { model->restoreAgentTranscript(id, done); });
  EXPECT_EQ(liveLost, 0);
  EXPECT_EQ(model->agentProgress(), live);
  ASSERT_TRUE(model->agentProgressDisplay());
  EXPECT_EQ(model->agentProgressDisplay()->which, RepoDetailModel::AgentProgressDisplay::Case::finished);
}

TEST_F(RepoDetailModelTest, AnAgentRunOutlivesItsScreenAndTheNextScreenCanCancelIt) {
  QUORVEX_REQUIRE_NODE();
  factory->addWaitingForCancel("acp/scripted");
  openScreen();
  makeModel(selectionOf({agentReviewer}));
  std::optional<ReviewID> id;
  await([&](auto done) { model->startReview([&](const ReviewID& started) { id = started; }, done); });
  ASSERT_TRUE(id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->agentActivity()->hasContent(); }, 30000)) << "the agent is at work";
  // The run and its activity are noted by address, to show that the next screen gets these very
  // objects and not rebuilt ones.
  RunAgentReviewController* run = model->agentRunController();
  ReviewActivityModel* activity = model->agentActivity();

  model.reset();
  ASSERT_TRUE(keeper->holds(*id));
  makeModel(selectionOf({agentReviewer}));
  model->followReview(id);
  ASSERT_EQ(model->agentRunController(), run);
  // The activity comes along with the run, so what the agent has already reported is not lost.
  EXPECT_EQ(model->agentActivity(), activity);
  EXPECT_TRUE(run->isRunning());
  ASSERT_TRUE(model->agentProgressDisplay());
  // Live and not finished: the display follows the run that was taken over, not a transcript from
  // storage.
  EXPECT_EQ(model->agentProgressDisplay()->which, RepoDetailModel::AgentProgressDisplay::Case::live);

  // The agent is still connected: its turn ends only now, as cancelled, and the run records it.
  run->cancel();
  // The session's end is written after the agent has answered the cancel, so storage is polled.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto stored = sessions->sessions(*id);
        // The last session is the one of this run, and the list is tested for emptiness before
        // back() is used.
        return !stored.empty() && stored.back().stopReason == AgentStopReason::cancelled;
      },
      30000));
  // Its own outcome, whatever a cancelled run is recorded as: no longer running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reviews->review(*id)->status != ReviewStatus::running; }, 30000));
}

}  // namespace
}  // namespace quorvex::testing
