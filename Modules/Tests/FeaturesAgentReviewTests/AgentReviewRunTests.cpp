// The agent review run against the scripted SDK agent over a review database in a temporary file.
#include "AgentReviewTestSupport.h"

#include "CoreReviewEngine/AgentTranscript.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/AgentReviewRun.h"
#include "PlatformFoundation/Executors.h"
#include "ProviderACP/ACPReviewConnection.h"
#include "UITestSupport/WidgetTest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace quorvex::testing {
namespace agent_review_run_tests {

// The part after the slash matters too: it names the agent in error sentences when the request has
// no display name.
const ReviewerID agent("acp/scripted");

// GoogleTest builds a new fixture for each test, so log, repository and database start fresh and
// nothing stored by one test is seen by another.
class AgentReviewRunTest : public ::testing::Test {
 protected:
  // Runs before the test body. A derived fixture that overrides `SetUp` has to call this one, or
  // it loses the check.
  void SetUp() override { QUORVEX_REQUIRE_NODE(); }

  // The launch lookup ignores the reviewer id and answers with the scripted agent. The script is
  // moved into the closure because the lookup can run after this function has returned.
  std::shared_ptr<ACPReviewConnection> connection(std::string script) {
    return std::make_shared<ACPReviewConnection>(
        [script = std::move(script)](const ReviewerID&) -> std::optional<ExternalAgentLaunchSpec> {
          return testing_acp::scriptedAgent(script);
        },
        log.function());
  }

  // The baseline request. Tests copy it and change single fields, such as the display name, the
  // answer limits or the permission broker, before running it.
  AgentReviewRun::Request request(std::shared_ptr<AgentReviewConnection> connection) {
    return AgentReviewRun::Request{
        .connection = std::move(connection),
        .review = db.review,
        .diff = reviewedDiff(),
        .reviewer = agent,
        .displayName = {},
        .workingDirectory = repo.path(),
        .intent = std::nullopt,
        .selfReviewComments = {},
        .fileBroker = repo.fileBroker(),
        .hostReadToolName = std::nullopt,
        .reasoningEffort = ReasoningEffort::medium,
        .describeError = [](const std::exception_ptr& error) -> std::optional<std::string> {
          // The prefix marks text that went through this callback, so a stored failure message
          // proves that the run used it and did not store the raw error.
          return "described: " + errorText(error);
        },
        .permissionBroker = nullptr,
    };
  }

  testing_acp::LogLines log;
  testing_acp::ReviewedRepository repo;
  ReviewDatabase db;
};

// The connection is kept in a variable so that its state can still be asked after the run has
// ended.
TEST_F(AgentReviewRunTest, AFullReviewStoresTheTranscriptFindingsSummaryAndTheEnd) {
  auto agentConnection = connection(agentScript(fullReviewSteps()));
  const AgentReviewSessionID session = db.run().run(request(agentConnection));

  // Read back from the database, since the copy in the request does not show what the run stored.
  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::completed);
  EXPECT_TRUE(stored.finishedAt);
  EXPECT_FALSE(stored.failureMessage);
  EXPECT_EQ(stored.title, "Agent title");
  ASSERT_TRUE(db.summary());
  EXPECT_EQ(db.summary()->body, "Agent summary");
  EXPECT_EQ(db.summary()->model, "acp/scripted");
  // The reply's findings end up in two places: the one on a line of a file becomes a comment, the
  // other an annotation.
  const auto comments = db.comments->comments(db.review.id);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].filePath, "src/a.txt");
  EXPECT_EQ(comments[0].line, 3);
  ASSERT_EQ(db.annotations().size(), 1u) << "the note, and no incomplete note";
  EXPECT_EQ(db.annotations()[0].title, "Arch");

  const auto sessions = db.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].id, session);
  EXPECT_EQ(sessions[0].reviewer, agent);
  EXPECT_EQ(sessions[0].stopReason, AgentStopReason::endTurn);
  EXPECT_TRUE(sessions[0].finishedAt);

  // The transcript holds one row per event, unmerged: both thoughts and all three updates of the
  // same tool call are separate rows. Joining and merging happen later, when the rows are loaded
  // into a progress model.
  const auto entries = db.transcript(session);
  std::vector<AgentTranscriptKind> kinds;
  for (const auto& entry : entries) kinds.push_back(entry.kind);
  EXPECT_EQ(kinds, (std::vector<AgentTranscriptKind>{AgentTranscriptKind::thought, AgentTranscriptKind::thought,
                                                     AgentTranscriptKind::plan, AgentTranscriptKind::toolCall,
                                                     AgentTranscriptKind::toolCall, AgentTranscriptKind::toolCall}))
      << "messages go to the reply, not the transcript";
  // The trailing space has to survive, because thought chunks are later joined without a separator
  // and the words would otherwise run together.
  EXPECT_EQ(entries[0].body, "Reading ");
  // The plan is stored as the text of a JSON array, the form `encodePlan` produces, so its key
  // order and lack of spaces are part of this comparison.
  EXPECT_EQ(entries[2].body,
            R"([{"summary":"Read the change","priority":"high","status":"completed"},{"summary":"Write findings","priority":"high","status":"inProgress"}])");
  // The shared id is what lets a reload fold these rows into one tool call.
  for (int i = 3; i < 6; ++i) EXPECT_EQ(entries[i].toolId, "t1");
  EXPECT_EQ(entries[3].title, "Read src/a.txt");
  EXPECT_EQ(entries[3].status, "pending");
  EXPECT_EQ(entries[3].locations, (std::vector<AgentToolLocation>{{"src/a.txt", 3}}));
  EXPECT_EQ(entries[4].status, "inProgress");
  EXPECT_EQ(entries[5].status, "completed");
  // Nothing in this test closes the connection, so the run itself must have done it.
  EXPECT_FALSE(agentConnection->isStarted()) << "closed";
}

struct StopCase {
  const char* name;
  // The reason as the agent sends it over the protocol, such as "max_tokens", which is stored as
  // `maxTokens`.
  const char* wireReason;
  ReviewStatus status;
  AgentStopReason stored;
  // The body of the incomplete note. Empty means the run must add no annotation at all.
  std::optional<std::string> note;
};

// The base is already a `::testing::Test`, so the parameter comes from `WithParamInterface`;
// `TestWithParam` would bring in a second `Test` base.
class AgentReviewRunStopTest : public AgentReviewRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(AgentReviewRunStopTest, TheStopReasonDecidesTheStatusTheNoteAndTheSessionEnd) {
  const StopCase& c = GetParam();
  // Additional settings for the script, here the stop reason with which the scripted agent ends
  // its turn.
  Json extra = Json::object();
  extra["stopReason"] = c.wireReason;
  (void)db.run().run(request(connection(agentScript({agentStep::message(summaryReply("Partial reply"))}, extra))));
  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, c.status);
  EXPECT_FALSE(stored.failureMessage);
  EXPECT_EQ(db.sessions().at(0).stopReason, c.stored);
  // Collecting the bodies first lets one comparison check both text and number: a row with a note
  // allows exactly one, a row without allows none.
  std::vector<std::string> notes;
  for (const auto& annotation : db.annotations()) {
    EXPECT_EQ(annotation.title, "Review incomplete");
    notes.push_back(annotation.body);
  }
  EXPECT_EQ(notes, c.note ? std::vector<std::string>{*c.note} : std::vector<std::string>{});
  ASSERT_TRUE(db.summary());
  // A readable reply is kept whatever the stop reason, even when the turn was cancelled.
  EXPECT_EQ(db.summary()->body, "Partial reply");
}

// Only "cancelled" changes the review's status. The reasons that cut the work short still complete
// the review and tell the reader so in a note, while an ordinary end and a cancellation need none.
INSTANTIATE_TEST_SUITE_P(
    Reasons, AgentReviewRunStopTest,
    ::testing::Values(
        StopCase{"EndTurn", "end_turn", ReviewStatus::completed, AgentStopReason::endTurn, std::nullopt},
        StopCase{"MaxTokens", "max_tokens", ReviewStatus::completed, AgentStopReason::maxTokens,
                 "The agent reached its output limit before finishing; this review is partial."},
        StopCase{"MaxTurnRequests", "max_turn_requests", ReviewStatus::completed, AgentStopReason::maxTurnRequests,
                 "The agent reached its step limit before finishing; this review is partial."},
        StopCase{"Refusal", "refusal", ReviewStatus::completed, AgentStopReason::refusal,
                 "The agent declined to complete this review; any output above is partial."},
        StopCase{"Cancelled", "cancelled", ReviewStatus::cancelled, AgentStopReason::cancelled, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnreadableCase {
  const char* name;
  std::string reply;
  const char* wireReason;
  // May be empty, in which case the failure sentence falls back to the last part of the reviewer
  // id.
  std::string displayName;
  /// The stored diagnostic's body.
  std::string kept;
  /// The failure's sentence; none for a turn the user cancelled.
  std::optional<std::string> failure;
  // The incomplete note that stands beside the diagnostic when the stop reason calls for one.
  std::optional<std::string> note;
};

class AgentReviewRunUnreadableTest : public AgentReviewRunTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(AgentReviewRunUnreadableTest, AReplyHoldingNoReviewIsKeptAsADiagnosticAndFailsTheReviewNamingTheAgent) {
  const UnreadableCase& c = GetParam();
  Json extra = Json::object();
  extra["stopReason"] = c.wireReason;
  auto agentConnection = connection(agentScript({agentStep::message(c.reply)}, extra));
  AgentReviewRun::Request asked = request(agentConnection);
  asked.displayName = c.displayName;
  // Stays empty if the run returns normally, so the comparison after the `catch` covers both
  // outcomes: failure rows need this exact sentence, and the cancelled row needs a run that does
  // not throw. An exception of another type would fail the test.
  std::optional<std::string> thrown;
  try {
    (void)db.run().run(asked);
  } catch (const UnreadableAnswerError& error) {
    thrown = error.what();
    EXPECT_EQ(error.reviewers(), std::vector<ReviewerID>{agent});
  }
  EXPECT_EQ(thrown, c.failure);

  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, c.failure ? ReviewStatus::failed : ReviewStatus::cancelled) << "never completed";
  EXPECT_TRUE(stored.finishedAt);
  // The user-facing sentence is the one thrown, passed through the request's `describeError`.
  EXPECT_EQ(stored.failureMessage,
            c.failure ? std::optional<std::string>("described: " + *c.failure) : std::optional<std::string>());
  EXPECT_FALSE(stored.title);
  // The cancelled row ends here; its `kept` column is not compared.
  if (!c.failure) return;
  EXPECT_FALSE(db.summary()) << "the reply is no summary";
  std::vector<ReviewAnnotation> diagnostics;
  std::vector<std::string> notes;
  // The run may store two kinds of annotation at once, as the CutShort row shows: the diagnostic
  // holding the reply and the note about the output limit. They are separated so each can be
  // counted.
  for (const auto& annotation : db.annotations()) {
    if (isUnreadableAnswer(annotation)) diagnostics.push_back(annotation);
    else notes.push_back(annotation.body);
  }
  ASSERT_EQ(diagnostics.size(), 1u);
  // An answer cut at the output limit gets its own title. The `string_view` makes this a
  // comparison of characters; two `const char*` would compare addresses.
  EXPECT_EQ(diagnostics[0].title, std::string_view(c.wireReason) == "max_tokens" ? cutAnswerTitle : unreadableAnswerTitle);
  // The reply is kept word for word apart from white space at its ends: "\n Looks fine to me,
  // nothing to add.\n" loses the line breaks and the first space, and the broken JSON loses the
  // space after its last colon.
  EXPECT_EQ(diagnostics[0].body, c.kept);
  EXPECT_EQ(diagnostics[0].reviewer, agent);
  EXPECT_EQ(notes, c.note ? std::vector<std::string>{*c.note} : std::vector<std::string>{});
  ASSERT_EQ(db.sessions().size(), 1u);
  EXPECT_TRUE(db.sessions()[0].finishedAt);
  EXPECT_FALSE(agentConnection->isStarted()) << "closed";
}

// Raw strings that span lines continue at the left margin because indentation would become part of
// the reply. The sentence for a cut answer differs from the one for an unreadable answer, since it
// names the output limit as the cause.
INSTANTIATE_TEST_SUITE_P(
    Replies, AgentReviewRunUnreadableTest,
    ::testing::Values(
        UnreadableCase{"Prose", "\n Looks fine to me, nothing to add.\n", "end_turn", "Scripted",
                       "Looks fine to me, nothing to add.",
                       "The answer of Scripted could not be read, so this review has no verdict. Re-run the review, "
                       "or choose another agent.",
                       std::nullopt},
        UnreadableCase{"BrokenJson", R"(```json
{"title": "T", "summary": "S", "findings": [{"kind": )", "end_turn", "Scripted",
                       R"(```json
{"title": "T", "summary": "S", "findings": [{"kind":)",
                       "The answer of Scripted could not be read, so this review has no verdict. Re-run the review, "
                       "or choose another agent.",
                       std::nullopt},
        UnreadableCase{"WithoutNameTheIdsName", "All good.", "end_turn", "", "All good.",
                       "The answer of scripted could not be read, so this review has no verdict. Re-run the review, "
                       "or choose another agent.",
                       std::nullopt},
        UnreadableCase{"CutShort", R"({"summary": "Half)", "max_tokens", "Scripted", R"({"summary": "Half)",
                       "The answer of Scripted was cut off at the agent\u2019s output limit, so this review has no "
                       "verdict. Re-run the review, or choose another agent.",
                       "The agent reached its output limit before finishing; this review is partial."},
        UnreadableCase{"CancelledStaysCancelled", "Stopping here.", "cancelled", "Scripted", "", std::nullopt,
                       std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Final replies of agents over reasoning servers, in the shapes those servers send: the review stored
// is the one the agent gave last, never a draft in its reasoning nor the format it quoted.
struct ReplyShape {
  const char* name;
  std::string reply;
};

class AgentReviewRunReplyShapeTest : public AgentReviewRunTest, public ::testing::WithParamInterface<ReplyShape> {};

// A complete review in its own right, so a reader that took the first object it could parse would
// store it. Its title, its summary and its note would each give the mistake away.
std::string draftReply() {
  return R"({"title":"Draft","summary":"draft","findings":[{"kind":"note","title":"Draft note","body":"x"}],"readiness":"readyToMerge"})";
}

std::string finalReply() {
  return R"({"title":"Agent title","summary":"Agent summary","findings":[)"
         R"({"kind":"bug","path":"src/a.txt","line":3,"severity":"suggestion","title":"Three","body":"Spelled out","targetCode":"three"}],)"
         R"("readiness":"minorComments"})";
}

TEST_P(AgentReviewRunReplyShapeTest, StoresTheReviewTheAgentGaveLast) {
  const std::string& reply = GetParam().reply;
  // Splits the reply into three messages so that tags, fences and JSON may be cut anywhere and the
  // run has to join them before reading. The last piece takes the remainder: at 100 characters the
  // pieces are 33, 33 and 34 long.
  const std::size_t third = reply.size() / 3;
  auto agentConnection = connection(agentScript({agentStep::message(reply.substr(0, third)),
                                                 agentStep::message(reply.substr(third, third)),
                                                 agentStep::message(reply.substr(2 * third))}));
  (void)db.run().run(request(agentConnection));
  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::completed);
  EXPECT_EQ(stored.title, "Agent title");
  ASSERT_TRUE(db.summary());
  EXPECT_EQ(db.summary()->body, "Agent summary");
  const auto comments = db.comments->comments(db.review.id);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].line, 3);
  EXPECT_TRUE(db.annotations().empty()) << "no draft note";
}

// The shapes differ in where the real review stands: after a closing tag that was never opened,
// after a fenced draft within a reasoning block, or fenced itself after a bare draft. In the last
// row it comes first, followed by a quoted `{"title": "..."}`, so simply taking the last JSON
// object would fail.
INSTANTIATE_TEST_SUITE_P(
    Servers, AgentReviewRunReplyShapeTest,
    ::testing::Values(
        ReplyShape{"vLLMDeepSeekR1WithoutReasoningParser",
                   "A first answer:\n```json\n" + draftReply() + "\n```\nNo, line 3 matters.\n</think>\n\n" + finalReply()},
        ReplyShape{"LlamaCppReasoningFormatNone", "<think>\n```json\n" + draftReply() + "\n```\n</think>\n" + finalReply()},
        ReplyShape{"LMStudioReasoningSeparationOff",
                   "<think>" + draftReply() + "</think>\n```json\n" + finalReply() + "\n```"},
        ReplyShape{"GroqModelQuotingTheFormatAfterTheReview",
                   finalReply() + "\nI kept to the format {\"title\": \"...\"} as asked."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentReviewRunTest, WithoutCommentsRepositoryTheRestIsStillStored) {
  (void)db.run(false).run(request(connection(agentScript({agentStep::message(findingsReply())}))));
  // `run(false)` builds the run without a comments repository: the finding on a line has nowhere
  // to go and is left out without failing the review.
  EXPECT_TRUE(db.comments->comments(db.review.id).empty());
  EXPECT_EQ(db.storedReview().title, "Agent title");
  EXPECT_EQ(db.annotations().size(), 1u);
  EXPECT_TRUE(db.summary());
}

// An agent that ends its turn without a message has not reviewed: the review fails naming it.
TEST_F(AgentReviewRunTest, AnEmptyReplyFailsTheReviewAndStoresNoSummary) {
  std::optional<std::string> thrown;
  try {
    (void)db.run().run(request(connection(agentScript({agentStep::thought("hm")}))));
  } catch (const UnreadableAnswerError& error) {
    thrown = error.what();
  }
  // The request has no display name, so the sentence uses "scripted" from the reviewer id. A
  // thought does not count as an answer.
  EXPECT_EQ(thrown, "scripted gave no answer, so this review has no verdict. Re-run the review, or choose another agent.");
  EXPECT_FALSE(db.summary());
  EXPECT_EQ(db.storedReview().status, ReviewStatus::failed);
  ASSERT_EQ(db.annotations().size(), 1u);
  // Even with no text to keep, one diagnostic is stored, and its cause tells an empty answer from
  // an unreadable one.
  EXPECT_EQ(unreadableAnswerCause(db.annotations()[0]), UnreadableAnswerCause::empty);
}

// A reply whose findings come without a summary is no summary itself.
TEST_F(AgentReviewRunTest, AReplyWithoutASummaryStoresNone) {
  (void)db.run().run(request(connection(agentScript({agentStep::message(
      "Prose before.\n```json\n{\"findings\": [{\"kind\": \"note\", \"title\": \"N\", \"body\": \"B\"}]}\n```")}))));
  // Neither the prose before the block nor the raw reply is stored as a substitute.
  EXPECT_FALSE(db.summary());
  // A missing summary does not make the reply unreadable; its findings are enough to complete the
  // review.
  EXPECT_EQ(db.storedReview().status, ReviewStatus::completed);
  ASSERT_EQ(db.annotations().size(), 1u);
  EXPECT_EQ(db.annotations()[0].title, "N");
}

TEST_F(AgentReviewRunTest, AnAgentCrashFailsTheReviewWithTheDescribedErrorAndEndsTheSession) {
  // The thought comes before the exit so that there is a transcript row whose survival can be
  // checked.
  auto agentConnection = connection(agentScript({agentStep::thought("about to die"), Json{{"exit", 3}}}));
  EXPECT_ANY_THROW((void)db.run().run(request(agentConnection)));
  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::failed);
  ASSERT_TRUE(stored.failureMessage);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The rest of the message depends on how the process ended and is left open.
  EXPECT_EQ(stored.failureMessage->rfind("described: ", 0), 0u) << *stored.failureMessage;
  const auto sessions = db.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  // The agent gave no stop reason, so the session is closed as cancelled even though the review is
  // failed.
  EXPECT_EQ(sessions[0].stopReason, AgentStopReason::cancelled);
  EXPECT_EQ(db.transcript(sessions[0].id).size(), 1u) << "what came before the crash stays";
  EXPECT_FALSE(agentConnection->isStarted());
}

TEST_F(AgentReviewRunTest, ACancelledRunStoresTheReviewCancelledWithoutMessageAndClosesTheAgent) {
  auto agentConnection = connection(agentScript({agentStep::thought("working"), Json{{"hang", true}}}));
  CancelSource source;
  // `run` blocks until the review ends, so it goes to a background thread and leaves this one free
  // to cancel.
  auto done = BackgroundExecutor::shared().submit([&] { return db.run().run(request(agentConnection), source.token()); });
  // Cancelling before the agent is at work would test another path, so the test waits for this log
  // line first and then leaves the agent a moment to reach its hanging step.
  ASSERT_TRUE(log.waitFor("acp:timing start"));
  sleepFor(std::chrono::milliseconds(200));
  source.cancel();
  // `get` rethrows what the run threw and also waits for it, so the stored state is final when it
  // is read below.
  EXPECT_THROW(done.get(), CancellationError);
  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::cancelled);
  // A cancellation is not a failure, so `describeError` leaves no trace in the review.
  EXPECT_FALSE(stored.failureMessage);
  EXPECT_EQ(db.sessions().at(0).stopReason, AgentStopReason::cancelled);
  // After a cancellation the closing goes on apart from the run, so the connection may still be
  // started when `run` has thrown. It is polled every 20 ms for up to a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (agentConnection->isStarted() && std::chrono::steady_clock::now() < deadline) sleepFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(agentConnection->isStarted()) << "closed by the detached close";
}

// Repositories that refuse one kind of write, over the real ones.
class RefusingSessions final : public AgentReviewSessionsRepository {
 public:
  // Shares the real repository with the fixture, so what is forwarded here can be read back
  // through `db`.
  explicit RefusingSessions(std::shared_ptr<AgentReviewSessionsRepository> inner) : inner_(std::move(inner)) {}
  void insertSession(const AgentReviewSession& session) override { inner_->insertSession(session); }
  void finishSession(const AgentReviewSessionID& id, Timestamp at, AgentStopReason reason) override {
    inner_->finishSession(id, at, reason);
  }
  std::vector<AgentReviewSession> sessions(const ReviewID& id) override { return inner_->sessions(id); }
  // The one write that fails. Opening and finishing a session still work, so the test can see that
  // the session is closed after the error.
  void appendTranscriptEntry(const AgentTranscriptEntry&) override { throw std::runtime_error("disk full"); }
  std::vector<AgentTranscriptEntry> transcriptEntries(const AgentReviewSessionID& id) override {
    return inner_->transcriptEntries(id);
  }

 private:
  std::shared_ptr<AgentReviewSessionsRepository> inner_;
};

class RefusingTitles final : public ReviewsRepository {
 public:
  explicit RefusingTitles(std::shared_ptr<ReviewsRepository> inner) : inner_(std::move(inner)) {}
  void create(const Review& review, const std::vector<ReviewFile>& files) override { inner_->create(review, files); }
  std::optional<Review> review(const ReviewID& id) override { return inner_->review(id); }
  std::vector<ReviewFile> files(const ReviewID& id) override { return inner_->files(id); }
  Stream<std::vector<Review>> observeRecentReviews(std::int64_t limit) override {
    return inner_->observeRecentReviews(limit);
  }
  Stream<std::vector<Review>> observeReviews(const RepoID& id, std::int64_t limit) override {
    return inner_->observeReviews(id, limit);
  }
  Stream<std::optional<Review>> observeReview(const ReviewID& id) override { return inner_->observeReview(id); }
  void updateStatus(ReviewStatus status, std::optional<Timestamp> at, std::optional<std::string> message,
                    const ReviewID& id) override {
    inner_->updateStatus(status, at, std::move(message), id);
  }
  std::int64_t failRunningReviews(Timestamp at) override { return inner_->failRunningReviews(at); }
  std::int64_t cancelRunningReviews(Timestamp at) override { return inner_->cancelRunningReviews(at); }
  // The one call that fails. `updateStatus` still reaches the database, without which the failed
  // status could not be stored.
  void updateTitle(std::optional<std::string>, const ReviewID&) override {
    throw std::runtime_error("title column is locked");
  }
  void saveDiffSnapshot(const DiffSnapshot& snapshot, const ReviewID& id) override {
    inner_->saveDiffSnapshot(snapshot, id);
  }
  std::optional<DiffSnapshot> loadDiffSnapshot(const ReviewID& id) override { return inner_->loadDiffSnapshot(id); }

 private:
  std::shared_ptr<ReviewsRepository> inner_;
};

TEST_F(AgentReviewRunTest, ATranscriptWriteFailureStopsTheReview) {
  AgentReviewRun run(db.reviews, db.overview, std::make_shared<RefusingSessions>(db.agentSessions), db.comments);
  // The thought is the first transcript write, so the error strikes before the message with the
  // findings is handled.
  auto agentConnection = connection(agentScript({agentStep::thought("one"), agentStep::message(findingsReply())}));
  EXPECT_THROW((void)run.run(request(agentConnection)), std::runtime_error);
  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::failed);
  EXPECT_EQ(stored.failureMessage, "described: disk full");
  EXPECT_EQ(db.sessions().at(0).stopReason, AgentStopReason::cancelled);
  // The findings were in the script, but the run stopped before storing them.
  EXPECT_TRUE(db.comments->comments(db.review.id).empty());
  EXPECT_FALSE(agentConnection->isStarted());
}

TEST_F(AgentReviewRunTest, AFailureWhileStoringTheFindingsFailsTheReviewAndEndsTheSession) {
  // Here the transcript works and the reply arrives whole; the error comes later, while the
  // results are being stored.
  AgentReviewRun run(std::make_shared<RefusingTitles>(db.reviews), db.overview, db.agentSessions, db.comments);
  EXPECT_THROW((void)run.run(request(connection(agentScript({agentStep::message(findingsReply())})))),
               std::runtime_error);
  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::failed) << "not left running";
  EXPECT_EQ(stored.failureMessage, "described: title column is locked");
  ASSERT_EQ(db.sessions().size(), 1u);
  EXPECT_TRUE(db.sessions()[0].finishedAt) << "not left open";
  // The comment is stored before the title and is not rolled back, so a failed review can hold
  // part of its findings.
  EXPECT_EQ(db.comments->comments(db.review.id).size(), 1u) << "writes made before the failure stay";
}

TEST_F(AgentReviewRunTest, AnUnknownReviewerEndsTheSessionBeforeAnythingStarts) {
  // The lookup knows no launch configuration for the reviewer, so there is no process to start.
  auto missing = std::make_shared<ACPReviewConnection>(
      [](const ReviewerID&) -> std::optional<ExternalAgentLaunchSpec> { return std::nullopt; }, log.function());
  EXPECT_ANY_THROW((void)db.run().run(request(missing)));
  EXPECT_EQ(db.storedReview().status, ReviewStatus::failed);
  // The session row is inserted before the connection is opened, so it exists here and has to be
  // ended like that of a crashed agent.
  EXPECT_EQ(db.sessions().at(0).stopReason, AgentStopReason::cancelled);
}

// Plain value checks without the fixture, so they need neither an agent nor a database.
TEST(AgentReviewRunValues, IncompleteNotesAreNotesOfTheReview) {
  const ReviewID review = ReviewID::random();
  auto note = AgentReviewRun::incompleteNotice(AgentStopReason::maxTokens, review);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->reviewId, review);
  EXPECT_EQ(note->kind, AnnotationKind::note);
  EXPECT_EQ(note->title, "Review incomplete");
  // The note is about the review as a whole, so it carries no section, answers no other annotation
  // and is credited to no reviewer.
  EXPECT_FALSE(note->section);
  EXPECT_FALSE(note->respondsTo);
  EXPECT_FALSE(note->reviewer);
  // No value means no note: one turn ended normally, and the other was stopped on request.
  EXPECT_FALSE(AgentReviewRun::incompleteNotice(AgentStopReason::endTurn, review));
  EXPECT_FALSE(AgentReviewRun::incompleteNotice(AgentStopReason::cancelled, review));
}

TEST(AgentReviewRunValues, ThePlanIsOneCompactArray) {
  // The exact text is fixed because it is what the transcript stores: keys in the order summary,
  // priority, status, no spaces, and the slash written as `\/`. An ordinary JSON reader turns that
  // back into "a/b".
  EXPECT_EQ(AgentReviewRun::encodePlan({AgentPlanStep{"a/b", AgentPlanPriority::low, AgentPlanStatus::pending}}),
            R"([{"summary":"a\/b","priority":"low","status":"pending"}])");
  EXPECT_EQ(AgentReviewRun::encodePlan({}), "[]");
}

// Reproduction: an agent sending a "still thinking" update every second kept a review running for
// ever, each update restarting the connection's inactivity limit.
struct BusyAgentCase {
  const char* name;
  // The step the agent repeats. It shows activity but carries nothing of the answer.
  Json update;
};

class AgentReviewRunBusyAgentTest : public AgentReviewRunTest, public ::testing::WithParamInterface<BusyAgentCase> {};

TEST_P(AgentReviewRunBusyAgentTest, EndsTheReviewWithASentenceOnceNoAnswerCameForTheLimit) {
  std::vector<Json> steps;
  // 300 updates with 40 ms between them last about 12 seconds, far beyond the limit of 1 second.
  // If an update restarted the limit, the run would reach the findings below and complete, and
  // `thrown` would stay empty.
  for (int i = 0; i < 300; ++i) {
    steps.push_back(GetParam().update);
    steps.push_back(Json{{"sleepMs", 40}});
  }
  steps.push_back(agentStep::message(findingsReply()));
  AgentReviewRun::Request asked = request(connection(agentScript(steps)));
  // Limits the time without any part of the answer, apart from the connection's own limit on
  // silence, which these updates keep restarting.
  asked.answerLimits.withoutContent = std::chrono::seconds(1);
  std::optional<std::string> thrown;
  try {
    (void)db.run().run(asked);
  } catch (const AnswerTimeLimitError& error) {
    thrown = error.what();
  }
  // The limit appears in the sentence in words, in the singular for 1 second, so changing it above
  // means changing this text too.
  const std::string sentence =
      "The agent sent nothing of its answer for 1 second, so Quorvex stopped waiting for it. Try the review again, "
      "or choose another agent.";
  EXPECT_EQ(thrown, sentence);
  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::failed);
  EXPECT_EQ(stored.failureMessage, "described: " + sentence);
}

// Both a thought and a plan count as no answer, even when the plan is sent again and again.
INSTANTIATE_TEST_SUITE_P(
    Agents, AgentReviewRunBusyAgentTest,
    ::testing::Values(BusyAgentCase{"ClaudeCodeStillThinking", agentStep::thought("Still thinking…")},
                      BusyAgentCase{"GeminiCliPlanRepeated", agentStep::plan({{"Review the change", "in_progress"}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The time a user takes to answer the agent's permission request is not time the agent went silent.
TEST_F(AgentReviewRunTest, APermissionTheUserAnswersSlowlyDoesNotEndTheReview) {
  AgentReviewRun::Request asked =
      request(connection(agentScript({agentStep::permission(), agentStep::message(findingsReply())})));
  // The limit also runs before the question and after the answer, while the agent works: it is far
  // above any delay of a loaded machine, so only the user's time could pass it.
  asked.answerLimits.withoutContent = std::chrono::seconds(5);
  // Copied out so the broker's closure owns its value and does not depend on `asked`, which it
  // becomes part of.
  const auto limit = asked.answerLimits.withoutContent;
  asked.permissionBroker = std::make_shared<testing_acp::ScriptedPermissionBroker>([limit](const AgentPermissionRequest&) {
    // The user reads the question for twice the limit.
    std::this_thread::sleep_for(2 * limit);
    return AgentPermissionOutcome::selected("allow");
  });
  (void)db.run().run(asked);
  // On failure the stored message is printed, which shows whether the time limit was what ended
  // the review.
  EXPECT_EQ(db.storedReview().status, ReviewStatus::completed) << db.storedReview().failureMessage.value_or("");
}

// An agent that talks on is stopped once its reply passes 8 MB, as in a panel.
TEST_F(AgentReviewRunTest, AnAgentFloodingMessagesIsStoppedPastEightMegabytes) {
  // 9 * 16 = 144 messages of 64 KiB make 9 MiB, just past the limit. No single message comes near
  // it, so the run has to add up the sizes as they arrive.
  AgentReviewRun::Request asked = request(connection(agentScript({Json{{"flood", Json{{"count", 9 * 16}, {"bytes", 64 * 1024}}}}})));
  std::optional<std::string> thrown;
  try {
    (void)db.run().run(asked);
  } catch (const AgentReplyTooLongError& error) {
    thrown = error.what();
  }
  // The sentence asks for a smaller change because the same request would probably flood again.
  EXPECT_EQ(thrown,
            "The agent\u2019s reply grew past 8 MB, so Quorvex stopped it. Try again with a smaller change, or ask "
            "for fewer findings.");
  // Text received before the limit does not rescue the review: it ends as failed, not as a partial
  // result.
  EXPECT_EQ(db.storedReview().status, ReviewStatus::failed);
}

}  // namespace
}  // namespace quorvex::testing
