// Panels of model reviewers: a chain that answers earlier findings by handle, parallel panels, their
// overview write, failures and cancellation.
#include "ReviewRunnerFixture.h"

#include "CoreReviewEngine/ReviewerPassFailure.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "PlatformFoundation/Executors.h"
#include "ProviderKit/ProviderError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace quorvex {
namespace panel_execution_tests {

using namespace enginetest;

// A positive delay sleeps in the request callback, on the thread that makes the request, which is
// how the parallel tests choose who finishes first. A zero delay leaves the callback unset. There
// is one scripted turn, so a provider made here is meant for a single request.
std::shared_ptr<ScriptedProvider> answering(const std::string& json, std::chrono::milliseconds delay = {}) {
  ScriptedTurn turn{answerChunks(json)};
  if (delay.count() > 0) turn.onRequest = [delay](const ChatRequest&) { std::this_thread::sleep_for(delay); };
  return std::make_shared<ScriptedProvider>(std::vector{turn});
}

// The title "N" plus n is what the tests later look up among the stored annotations, so n should
// not repeat within a test. respondsTo takes a handle such as "F5", not a title.
std::string note(int n, const std::optional<std::string>& respondsTo = std::nullopt, const std::string& kind = "note") {
  return noteFindingJSON("N" + std::to_string(n), "Note body " + std::to_string(n), kind, respondsTo);
}

class PanelExecutionTest : public ::testing::Test {
 protected:
  // Gathers what a run reported, so that a test can check the error, the start callbacks and the
  // blamed reviewer next to what was stored.
  struct Outcome {
    std::exception_ptr error;
    std::vector<std::int64_t> starts;
    // The two levels differ in meaning. An empty outer optional says the failure callback did not
    // run; an engaged outer one with an empty inner one says it ran but named no reviewer.
    std::optional<std::optional<ReviewerID>> blamed;
  };

  // Runs the panel on the fixture's review and turns a thrown exception into a value. A test must
  // therefore check outcome.error itself, as a failed run does not fail the test here.
  Outcome run(const std::vector<ResolvedReviewer>& roster, ReviewMode mode, const CancelToken& token = {}) {
    Outcome outcome;
    // Guards starts, so that the list stays whole should start callbacks come from more than one
    // thread.
    std::mutex mutex;
    try {
      f.runner().runPanel(
          roster, mode, f.review, f.diff, f.bookmark, std::nullopt, {},
          [&](const std::optional<ReviewerID>& reviewer, const std::exception_ptr&) {
            // The assignment engages the outer optional even when reviewer is empty. The string
            // returned next is what the failure tests expect to find as the review's stored
            // failure message.
            outcome.blamed = reviewer;
            return std::optional<std::string>("panel failed");
          },
          [&](std::int64_t index) {
            std::lock_guard lock(mutex);
            outcome.starts.push_back(index);
          },
          token);
    } catch (...) {
      // Keeping the exception as a pointer lets a test rethrow it to check its type and still read
      // the stored review afterwards.
      outcome.error = std::current_exception();
    }
    return outcome;
  }

  // GoogleTest builds a new fixture for each test, but a test that calls run twice works on the
  // same review and repositories, so its second run begins with the first one's results in place.
  RunFixture f;
};

// Handles count findings across the chain in answer order: A's three become F1 to F3 and B's two
// become F4 and F5. C then answers F3, F5 and an F9 that does not exist, which covers a link to a
// line comment, a link to an annotation and a link that cannot be resolved.
TEST_F(PanelExecutionTest, ChainHandsEarlierFindingsOnByHandle) {
  auto a = answering(envelopeJSON({note(1), note(2), lineFindingJSON(5, "int v5 = 500;", "A's line")}, "A title", "A summary",
                                  "minorComments"));
  auto b = answering(envelopeJSON({note(4), note(5)}, "B title", std::nullopt, "needsChanges"));
  auto c = answering(envelopeJSON({lineFindingJSON(13, "int extra = 13;", "Agreed", "info", "agreement", "F3"),
                                   note(6, "F5", "counterpoint"), note(7, "F9", "agreement")},
                                  "C title", "C summary", "readyToMerge"));
  auto outcome = run({providerReviewer("model-a", a), providerReviewer("model-b", b), providerReviewer("model-c", c)},
                     ReviewMode::sequential);
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.starts, (std::vector<std::int64_t>{0, 1, 2}));

  // Earlier reviewers reach the later prompts by model name, with handles numbered across the chain.
  const std::string bPrompt = b->requests().at(0).messages.back().content;
  EXPECT_NE(bPrompt.find("### Reviewer: model-a"), std::string::npos);
  EXPECT_NE(bPrompt.find("[F3] [src/app.c:5] (suggestion bug)"), std::string::npos);
  // F4 will be B's own first finding, so it cannot exist yet when B's prompt is built.
  EXPECT_EQ(bPrompt.find("[F4]"), std::string::npos);
  const std::string cPrompt = c->requests().at(0).messages.back().content;
  EXPECT_NE(cPrompt.find("### Reviewer: model-b"), std::string::npos);
  EXPECT_NE(cPrompt.find("[F5] (note) N5"), std::string::npos);

  // C's answers are linked to what A and B stored.
  const auto comments = f.storedComments();
  ASSERT_EQ(comments.size(), 2U);
  // The order of the stored comments is not assumed; the line numbers 5 and 13 tell A's comment
  // from C's.
  const Comment& aLine = comments[0].line == 5 ? comments[0] : comments[1];
  const Comment& cLine = comments[0].line == 13 ? comments[0] : comments[1];
  EXPECT_EQ(cLine.kind, CommentKind::agreement);
  EXPECT_EQ(cLine.respondsTo, std::optional(FindingParent::comment(aLine.id)));
  EXPECT_EQ(cLine.reviewer, std::optional(ReviewerID("scripted", "model-c")));
  const auto overview = f.storedOverview();
  // N5 is found in a pass of its own because its id is needed to check N6, which could come
  // earlier in the list.
  std::optional<ReviewAnnotation> n5;
  for (const auto& an : overview.annotations)
    if (an.title == "N5") n5 = an;
  ASSERT_TRUE(n5);
  bool counterpointLinked = false;
  // F9 matches nothing, so N7 loses both its link and its agreement kind and is stored as a plain
  // note instead of being dropped.
  bool unknownHandleIsNote = false;
  for (const auto& an : overview.annotations) {
    if (an.title == "N6") counterpointLinked = an.kind == AnnotationKind::counterpoint && an.respondsTo == FindingParent::annotation(n5->id);
    if (an.title == "N7") unknownHandleIsNote = an.kind == AnnotationKind::note && !an.respondsTo;
  }
  EXPECT_TRUE(counterpointLinked);
  EXPECT_TRUE(unknownHandleIsNote);

  // The last reviewer leads; the summary names the whole panel; the verdict is the most severe.
  EXPECT_EQ(f.storedReview().title, std::optional<std::string>("C title"));
  ASSERT_TRUE(overview.summary);
  EXPECT_EQ(overview.summary->body, "C summary");
  EXPECT_EQ(overview.summary->model, "[Scripted] model-a + [Scripted] model-b + [Scripted] model-c");
  // The verdicts were minorComments, needsChanges and readyToMerge. The expected one comes from B,
  // in the middle, so taking the first or the last reviewer's verdict would fail here.
  EXPECT_EQ(overview.summary->readiness, ReviewReadiness::needsChanges);
  EXPECT_EQ(f.storedReview().status, ReviewStatus::completed);
}

TEST_F(PanelExecutionTest, ParallelResultsAreOrderedByRosterAndTheOthersBecomeNotes) {
  // Finishing order B, C, A.
  auto a = answering(envelopeJSON({}, "A title", "A summary"), std::chrono::milliseconds(150));
  auto b = answering(envelopeJSON({}, "B title", "B summary"));
  auto c = answering(envelopeJSON({}, "C title", ""), std::chrono::milliseconds(60));
  // A leads although it answers last, after 150 ms, so the lead must come from the roster position
  // and not from the order of completion.
  auto outcome = run({providerReviewer("model-a", a), providerReviewer("model-b", b), providerReviewer("model-c", c)},
                     ReviewMode::parallel);
  ASSERT_FALSE(outcome.error);
  // Start callbacks belong to the chain, where reviewers take turns; a parallel run makes none.
  EXPECT_TRUE(outcome.starts.empty());
  EXPECT_EQ(f.storedReview().title, std::optional<std::string>("A title"));
  const auto overview = f.storedOverview();
  EXPECT_EQ(overview.summary->body, "A summary");
  ASSERT_EQ(overview.annotations.size(), 1U);  // C's summary is empty: no note
  EXPECT_EQ(overview.annotations[0].title, "[Scripted] model-b");
  EXPECT_EQ(overview.annotations[0].body, "B summary");
  // The summary of a reviewer that does not lead survives as a note, credited to that reviewer by
  // title and by id.
  EXPECT_EQ(overview.annotations[0].reviewer, std::optional(ReviewerID("scripted", "model-b")));
  // Each parallel reviewer saw no earlier work.
  EXPECT_EQ(c->requests().at(0).messages.back().content.find("### Reviewer:"), std::string::npos);
}

// Both entries have the same reviewer id, so results kept by id would overwrite one another. The
// differing titles and summaries show which entry each stored value came from.
TEST_F(PanelExecutionTest, DuplicateRosterEntriesKeepTheirOwnResults) {
  auto first = answering(envelopeJSON({}, "First", "First summary"));
  auto second = answering(envelopeJSON({}, "Second", "Second summary"));
  // In a chain the lead is the second entry, whose result is its own.
  auto outcome = run({providerReviewer("same", first), providerReviewer("same", second)}, ReviewMode::sequential);
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(f.storedReview().title, std::optional<std::string>("Second"));
  EXPECT_EQ(f.storedOverview().summary->body, "Second summary");
  // In parallel the first entry leads and the second one's summary is not lost.
  auto third = answering(envelopeJSON({}, "Third", "Third summary"), std::chrono::milliseconds(50));
  // The fourth answers without delay while the third sleeps for 50 ms, so the entry that does not
  // lead is done first and its result has to wait for the lead's.
  auto fourth = answering(envelopeJSON({}, "Fourth", "Fourth summary"));
  outcome = run({providerReviewer("same", third), providerReviewer("same", fourth)}, ReviewMode::parallel);
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(f.storedReview().title, std::optional<std::string>("Third"));
  const auto overview = f.storedOverview();
  EXPECT_EQ(overview.summary->body, "Third summary");
  ASSERT_EQ(overview.annotations.size(), 1U);
  EXPECT_EQ(overview.annotations[0].body, "Fourth summary");
}

TEST_F(PanelExecutionTest, AParallelReviewerFailureCancelsTheOthersAndFailsTheRun) {
  // The stream carries one complete finding and a trailing comma, then breaks off with an
  // authorization error. The JSON is never closed, so the finding can be stored only if it is
  // parsed while streaming.
  auto failing = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{
      {ChatChunk::text("{\"findings\":[" + note(1) + ",")}, std::make_exception_ptr(ProviderError::unauthorized())}});
  // This stream sends one brace and then stays open. The run can return only if the other
  // reviewer's failure ends it, which hungStreamsTerminated confirms below.
  auto hanging = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{{ChatChunk::text("{")}, nullptr, true}});
  auto outcome = run({providerReviewer("hangs", hanging), providerReviewer("fails", failing)}, ReviewMode::parallel);
  ASSERT_TRUE(outcome.error);
  try {
    // Another exception type would pass the handler, leave the test body and be reported by
    // GoogleTest as a failure.
    std::rethrow_exception(outcome.error);
  } catch (const ReviewerPassFailure& failure) {
    EXPECT_EQ(failure.reviewer(), ReviewerID("scripted", "fails"));
    EXPECT_THROW(std::rethrow_exception(failure.underlyingError()), ProviderError);
  }
  EXPECT_TRUE(hanging->hungStreamsTerminated());
  EXPECT_EQ(outcome.blamed, std::optional<std::optional<ReviewerID>>(ReviewerID("scripted", "fails")));
  const Review stored = f.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::failed);
  EXPECT_EQ(stored.failureMessage, std::optional<std::string>("panel failed"));
  // Title and summary are written after the reviewers have answered, so a panel that fails midway
  // leaves both empty, unlike the findings stored on the way.
  EXPECT_FALSE(stored.title);
  EXPECT_FALSE(f.storedOverview().summary);
  // The failing reviewer's first finding was stored before it failed.
  EXPECT_EQ(f.storedOverview().annotations.size(), 1U);
}

// In both modes the reviewer whose answer is prose does not stop the others: their work is the
// review's, and the run then fails naming the reviewer that could not be read.
TEST_F(PanelExecutionTest, AnUnreadableAnswerFailsThePanelNamingItsReviewerAfterTheOthersAnswered) {
  // Both modes run on one fixture, so the second pass meets the annotations of the first. The
  // count of one unreadable answer at the end holds only if a run clears what an earlier run left.
  for (const ReviewMode mode : {ReviewMode::parallel, ReviewMode::sequential}) {
    SCOPED_TRACE(enumName(mode));
    auto prose = answering("I had a look and everything seems fine.");
    auto readable = answering(envelopeJSON({note(1)}, "Readable title", "Readable summary"));
    // The unreadable reviewer would lead in either mode.
    const std::vector roster = mode == ReviewMode::parallel
                                   ? std::vector{providerReviewer("prose", prose), providerReviewer("json", readable)}
                                   : std::vector{providerReviewer("json", readable), providerReviewer("prose", prose)};
    auto outcome = run(roster, mode);
    ASSERT_TRUE(outcome.error);
    try {
      std::rethrow_exception(outcome.error);
    } catch (const UnreadableAnswerError& error) {
      // names holds the display form with the provider in brackets; reviewers holds the ids.
      EXPECT_EQ(error.names(), std::vector<std::string>{"[Scripted] prose"});
      EXPECT_EQ(error.reviewers(), std::vector{ReviewerID("scripted", "prose")});
      EXPECT_TRUE(error.othersAnswered());
    } catch (...) {
      // Records the failure without leaving the loop, so the other mode is still checked.
      ADD_FAILURE() << "not an UnreadableAnswerError";
    }
    const Review stored = f.storedReview();
    EXPECT_EQ(stored.status, ReviewStatus::failed);
    EXPECT_EQ(stored.failureMessage, std::optional<std::string>("panel failed"));
    // Title and summary fall to the reviewer that could be read, although the other one holds the
    // leading place, and they are stored even though the review ends as failed.
    EXPECT_EQ(stored.title, std::optional<std::string>("Readable title"));
    const auto overview = f.storedOverview();
    ASSERT_TRUE(overview.summary);
    EXPECT_EQ(overview.summary->body, "Readable summary");
    // The readable reviewer's N1 is an annotation too, so the predicate picks out the entry that
    // stands for the unreadable answer.
    const auto unreadable = std::count_if(overview.annotations.begin(), overview.annotations.end(),
                                          [](const ReviewAnnotation& a) { return isUnreadableAnswer(a); });
    EXPECT_EQ(unreadable, 1);
  }
}

TEST_F(PanelExecutionTest, CancellingBetweenChainReviewersStopsBeforeTheNext) {
  CancelSource source;
  // The thinking chunk follows the whole answer, so its event arrives when the finding has already
  // been streamed. Cancelling on that event hits the gap between the two reviewers.
  auto chunks = answerChunks(envelopeJSON({note(1)}));
  chunks.push_back(ChatChunk::thinking("last words"));
  auto first = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{chunks}});
  auto second = answering(envelopeJSON({note(2)}));
  f.onEvent = [&](const ReviewActivityEvent& e) {
    if (e.event.kind() == AgentSessionEvent::Kind::thought) source.cancel();
  };
  auto outcome = run({providerReviewer("one", first), providerReviewer("two", second)}, ReviewMode::sequential,
                     source.token());
  ASSERT_TRUE(outcome.error);
  EXPECT_THROW(std::rethrow_exception(outcome.error), CancellationError);
  // The second reviewer is neither announced nor asked: no start for index 1 and no request.
  EXPECT_EQ(outcome.starts, std::vector<std::int64_t>{0});
  EXPECT_TRUE(second->requests().empty());
  EXPECT_EQ(f.storedOverview().annotations.size(), 1U);
  // Cancellation keeps the finding stored so far and leaves the status as it was, marking the
  // review neither failed nor completed.
  EXPECT_EQ(f.storedReview().status, ReviewStatus::running);
}

// Fails the summary write, for the overview write's failure path.
class FailingSummaries final : public ReviewOverviewRepository {
 public:
  explicit FailingSummaries(std::shared_ptr<ReviewOverviewRepository> inner) : inner_(std::move(inner)) {}
  // The summary write is the one call that throws; the others are forwarded, so annotations can
  // still be stored before the failure.
  void saveSummary(const ReviewSummary&) override { throw std::runtime_error("disk full"); }
  void replaceAnnotations(const std::vector<ReviewAnnotation>& a, const ReviewID& id) override { inner_->replaceAnnotations(a, id); }
  void appendAnnotation(const ReviewAnnotation& a) override { inner_->appendAnnotation(a); }
  void deleteOverview(const ReviewID& id) override { inner_->deleteOverview(id); }
  void deleteAnnotations(const std::vector<ReviewAnnotationID>& ids) override { inner_->deleteAnnotations(ids); }
  Stream<ReviewOverviewSnapshot> observeOverview(const ReviewID& id) override { return inner_->observeOverview(id); }

 private:
  std::shared_ptr<ReviewOverviewRepository> inner_;
};

TEST_F(PanelExecutionTest, OverviewWriteFailureBlamesTheLastChainReviewer) {
  // The wrapper takes the fixture's repository as its inner one and then replaces it. This has to
  // happen before run, which gets its runner from the fixture.
  f.overview = std::make_shared<FailingSummaries>(f.overview);
  auto outcome = run({providerReviewer("one", answering(envelopeJSON({}))), providerReviewer("two", answering(envelopeJSON({})))},
                     ReviewMode::sequential);
  ASSERT_TRUE(outcome.error);
  EXPECT_THROW(std::rethrow_exception(outcome.error), std::runtime_error);
  // In a chain the last reviewer leads, so a failed overview write is put down to it although its
  // own pass succeeded.
  EXPECT_EQ(outcome.blamed, std::optional<std::optional<ReviewerID>>(ReviewerID("scripted", "two")));
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);

  outcome = run({providerReviewer("one", answering(envelopeJSON({}))), providerReviewer("two", answering(envelopeJSON({})))},
                ReviewMode::parallel);
  ASSERT_TRUE(outcome.error);
  // A parallel panel blames nobody. in_place builds an engaged outer optional with an empty inner
  // one; a bare nullopt would mean that the callback had not run.
  EXPECT_EQ(outcome.blamed, std::optional<std::optional<ReviewerID>>(std::in_place, std::nullopt));
}

// With nobody to ask, the run ends as completed and not as an error, and no summary is written.
TEST_F(PanelExecutionTest, EmptyRosterWritesNothingAndCompletes) {
  auto outcome = run({}, ReviewMode::parallel);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(f.storedReview().status, ReviewStatus::completed);
  EXPECT_FALSE(f.storedOverview().summary);
}

TEST_F(PanelExecutionTest, AReviewerThatIsNeitherAgentNorProviderFails) {
  // The roster accepts an entry with a null provider; the error appears when its pass is run,
  // wrapped in a ReviewerPassFailure like other reviewer errors.
  ResolvedReviewer broken = providerReviewer("none", nullptr);
  auto outcome = run({broken}, ReviewMode::sequential);
  ASSERT_TRUE(outcome.error);
  try {
    std::rethrow_exception(outcome.error);
  } catch (const ReviewerPassFailure& failure) {
    EXPECT_THROW(std::rethrow_exception(failure.underlyingError()), AgentReviewConnectionFactoryError);
  }
}

}  // namespace
}  // namespace quorvex
