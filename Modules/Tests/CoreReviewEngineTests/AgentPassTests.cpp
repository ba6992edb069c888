// External agent reviewers: the session's calls, its events in the activity feed, the findings of its
// reply, failures, and cancellation.
#include "ReviewRunnerFixture.h"

#include "CoreReviewEngine/ReviewerPassFailure.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quorvex {
namespace agent_pass_tests {

using namespace enginetest;

// Cuts the reply into at most the given number of message events, so a test also covers joining
// the text again. The added 1 rounds the piece size up and keeps it above zero: 10 characters in 3
// pieces give size 4 and messages of 4, 4 and 2. An empty reply yields no message event, just the
// thought, the tool activity and the stop.
std::vector<AgentSessionEvent> replyEvents(const std::string& reply, std::size_t pieces = 3) {
  std::vector<AgentSessionEvent> events{AgentSessionEvent::thought("Reading the diff"),
                                        AgentSessionEvent::toolActivity(AgentToolActivity{"t1", "Read", "read", AgentToolStatus::completed, {}, std::nullopt})};
  const std::size_t size = reply.size() / pieces + 1;
  for (std::size_t i = 0; i < reply.size(); i += size) events.push_back(AgentSessionEvent::message(reply.substr(i, size)));
  events.push_back(AgentSessionEvent::stopped(AgentStopReason::endTurn));
  return events;
}

class AgentPassTest : public ::testing::Test {
 protected:
  // Runs a panel of one agent and hands back what it threw, or null when it completed, so a test
  // can check the stored state and the connection's calls before it looks at the exception type.
  std::exception_ptr run(const std::shared_ptr<ScriptedAgentConnection>& connection, const CancelToken& token = {}) {
    try {
      f.runner().runPanel({agentReviewer("claude", connection, f.repo.path())}, ReviewMode::sequential, f.review, f.diff,
                          f.bookmark, std::nullopt, {}, {}, {}, token);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
  RunFixture f;
};

TEST_F(AgentPassTest, OneSessionWhoseReplyFindingsAreStored) {
  const std::string reply = "Done.\n```json\n" +
                            envelopeJSON({lineFindingJSON(5, "int v5 = 500;", "Magic number", "Warning", "bug",
                                                          std::nullopt, "   "),
                                          lineFindingJSON(13, "int extra = 13;", "Why extra?", "info", "question"),
                                          lineFindingJSON(9, "", "No code given"), noteFindingJSON("Arch", "Split it")},
                                         " Agent title ", "Agent summary", "NeedsChanges") +
                            "\n```";
  auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{replyEvents(reply)});
  ASSERT_FALSE(run(connection));
  // The exact sequence matters: effort is set after the start and before the prompt, and a session
  // that ended by itself is closed without a cancel.
  EXPECT_EQ(connection->calls(), (std::vector<std::string>{"start", "effort:high", "prompt", "close"}));
  EXPECT_FALSE(connection->sawFileBroker());
  EXPECT_NE(connection->promptText().find("Review the code changes from `main` to `feature`."), std::string::npos);

  // Every session event reaches the activity feed, tagged with the agent.
  const auto events = f.events();
  // The helper is deterministic, so calling it again gives the number of events sent. Equality
  // means that none is dropped or merged, the final stop included.
  ASSERT_EQ(events.size(), replyEvents(reply).size());
  for (const auto& e : events) EXPECT_EQ(e.reviewer, std::optional(ReviewerID("acp", "claude")));

  // The warning without impact became a note; the finding without target code only left a diagnostic.
  const auto comments = f.storedComments();
  ASSERT_EQ(comments.size(), 1U);
  EXPECT_EQ(comments[0].line, 13);
  EXPECT_EQ(comments[0].kind, CommentKind::question);
  const auto overview = f.storedOverview();
  // Annotations keep the order of the reply, with the anchoring diagnostic standing where its
  // rejected finding stood.
  ASSERT_EQ(overview.annotations.size(), 3U);
  EXPECT_EQ(overview.annotations[0].kind, AnnotationKind::note);
  EXPECT_EQ(overview.annotations[0].body, "Magic number");
  EXPECT_EQ(overview.annotations[1].title, "comment_anchor");
  EXPECT_NE(overview.annotations[1].body.find("reason: missing_target_code"), std::string::npos);
  EXPECT_EQ(overview.annotations[2].title, "Arch");
  EXPECT_EQ(f.storedReview().title, std::optional<std::string>("Agent title"));
  EXPECT_EQ(overview.summary->readiness, ReviewReadiness::needsChanges);
  EXPECT_EQ(f.storedReview().status, ReviewStatus::completed);
}

// An agent that ends its turn without a message has not reviewed: the run fails naming the agent,
// and the note saying so replaces the earlier output.
TEST_F(AgentPassTest, ASessionWithoutReplyTextFailsTheRunNamingTheAgent) {
  // Stored before the run so that the test can tell replacing the earlier output from adding to
  // it.
  f.overview->appendAnnotation(ReviewAnnotation(ReviewAnnotationID::random(), f.review.id, AnnotationKind::note, "old",
                                                "kept", std::nullopt, std::nullopt, std::nullopt, now()));
  // A thought and a plan are session activity but not reply text, so the answer counts as empty
  // even though events arrived.
  auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{
      {AgentSessionEvent::thought("hm"), AgentSessionEvent::plan({{"look", AgentPlanPriority::high, AgentPlanStatus::pending}}),
       AgentSessionEvent::stopped(AgentStopReason::refusal)}});
  const std::exception_ptr error = run(connection);
  ASSERT_TRUE(error);
  // The type matters as well as the message: an empty answer has to surface as
  // UnreadableAnswerError, and the catch-all turns another type into a readable test failure.
  try {
    std::rethrow_exception(error);
  } catch (const UnreadableAnswerError& empty) {
    EXPECT_EQ(std::string(empty.what()),
              "claude gave no answer, so this review has no verdict. Re-run the review, or choose another agent.");
  } catch (...) {
    ADD_FAILURE() << "not an UnreadableAnswerError";
  }
  const auto annotations = f.storedOverview().annotations;
  // One annotation in total means that "old" is gone and that the note about the missing answer
  // took its place.
  ASSERT_EQ(annotations.size(), 1U);
  EXPECT_EQ(unreadableAnswerCause(annotations[0]), UnreadableAnswerCause::empty);
  EXPECT_EQ(connection->calls().back(), "close");
  EXPECT_FALSE(f.storedReview().title);
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
}

// A reply from which no review can be read is no pass: it is kept as a diagnostic and the run fails
// naming the agent.
TEST_F(AgentPassTest, AReplyHoldingNoReviewFailsTheRunNamingTheAgent) {
  // One reply has no JSON at all; the other has a fence whose object breaks off inside the
  // findings array. Both must end the same way.
  for (const std::string& reply : {std::string("I had a look and everything seems fine."),
                                  std::string("```json\n{\"findings\": [\n```")}) {
    SCOPED_TRACE(reply);
    // A fresh fixture for each reply, because the failed status and the diagnostic stored by the
    // first round would otherwise carry over into the counts of the second.
    RunFixture fixture;
    auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{replyEvents(reply)});
    std::exception_ptr error;
    try {
      fixture.runner().runPanel({agentReviewer("claude", connection, fixture.repo.path())}, ReviewMode::sequential,
                                fixture.review, fixture.diff, fixture.bookmark, std::nullopt, {}, {}, {}, {});
    } catch (...) {
      error = std::current_exception();
    }
    ASSERT_TRUE(error);
    try {
      std::rethrow_exception(error);
    } catch (const UnreadableAnswerError& unreadable) {
      EXPECT_EQ(unreadable.names(), std::vector<std::string>{"claude"});
      EXPECT_EQ(unreadable.reviewers(), std::vector{ReviewerID("acp", "claude")});
      // The panel has a single reviewer, so nobody else can have given an answer.
      EXPECT_FALSE(unreadable.othersAnswered());
      // An agent is offered another agent, not another model.
      EXPECT_EQ(std::string(unreadable.what()),
                "The answer of claude could not be read, so this review has no verdict. Re-run the review, or choose "
                "another agent.");
    } catch (...) {
      ADD_FAILURE() << "not an UnreadableAnswerError";
    }
    EXPECT_EQ(connection->calls().back(), "close");
    EXPECT_EQ(fixture.storedReview().status, ReviewStatus::failed);
    const auto overview = fixture.storedOverview();
    // No summary may be stored, since a review without a readable answer has no verdict to show.
    // What remains is the diagnostic alone.
    EXPECT_FALSE(overview.summary);
    ASSERT_EQ(overview.annotations.size(), 1U);
    EXPECT_TRUE(isUnreadableAnswer(overview.annotations[0]));
  }
}

TEST_F(AgentPassTest, AStartFailureClosesTheConnectionAndFailsTheReviewer) {
  // The second member of the script is the error raised by start; the event list stays empty
  // because the session never gets as far as a prompt.
  auto connection = std::make_shared<ScriptedAgentConnection>(
      ScriptedAgentConnection::Script{{}, std::make_exception_ptr(std::runtime_error("claude: command not found"))});
  auto error = run(connection);
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const ReviewerPassFailure& failure) {
    EXPECT_EQ(failure.reviewer(), ReviewerID("acp", "claude"));
    EXPECT_STREQ(failure.what(), "claude: command not found");
  }
  // Even a connection that failed to start is closed, and neither the effort nor the prompt is
  // sent to it.
  EXPECT_EQ(connection->calls(), (std::vector<std::string>{"start", "close"}));
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
}

TEST_F(AgentPassTest, AStreamErrorStillClosesOnce) {
  // The null second member lets the start succeed, so the error comes from the event stream
  // instead.
  auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{
      replyEvents("partial"), nullptr, std::make_exception_ptr(std::runtime_error("agent crashed"))});
  ASSERT_TRUE(run(connection));
  const auto calls = connection->calls();
  // Counting, rather than looking at the last call, also catches a second close from an error path
  // that overlaps with the normal cleanup.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 1);
}

// Reproduction: the pass collected an agent's reply without any bound.
TEST_F(AgentPassTest, AReplyPastTheLimitStopsTheAgentAndFailsTheReviewer) {
  // Nine pieces of 1,048,576 bytes make 9,437,184, which is past 8 MB whether a megabyte is
  // counted in powers of two or of ten. The reply comes in pieces, so the bound has to hold for
  // the running total and not for a single message.
  const std::string piece(1024 * 1024, 'x');
  std::vector<AgentSessionEvent> events;
  for (int i = 0; i < 9; ++i) events.push_back(AgentSessionEvent::message(piece));
  events.push_back(AgentSessionEvent::stopped(AgentStopReason::endTurn));
  auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{events});
  auto error = run(connection);
  ASSERT_TRUE(error);
  try {
    // The limit is reported as a failure of this reviewer and not as an unreadable answer, because
    // the agent was stopped before its answer was complete.
    std::rethrow_exception(error);
  } catch (const ReviewerPassFailure& failure) {
    EXPECT_STREQ(failure.what(),
                 "The agent\u2019s reply grew past 8 MB, so Quorvex stopped it. Try again with a smaller change, or ask "
                 "for fewer findings.");
  }
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
  // The close may come after the run has returned, so wait for it before copying the calls;
  // otherwise the counts below could be taken too early.
  ASSERT_TRUE(connection->waitForCloses(1));
  const auto calls = connection->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cancel"), 1) << "the agent still talking is asked to stop";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 1);
}

// Reproduction: an agent that only thinks aloud kept a panel running for ever.
TEST_F(AgentPassTest, AnAgentThatOnlyThinksIsStoppedAtTheLimitWithoutAnswer) {
  // Neither event carries reply text, so they must not count as content. A limit that such events
  // could reset would let an agent hold the panel open by thinking aloud.
  ScriptedAgentConnection::Script script{{AgentSessionEvent::thought("Still thinking"),
                                          AgentSessionEvent::plan({})}};
  // Keeps the session open after the last scripted event until it is cancelled. Without it the
  // stream could end by itself and the limit would not be what ended the run.
  script.waitForCancel = true;
  auto connection = std::make_shared<ScriptedAgentConnection>(script);
  ReviewAnswerLimits limits;
  // Short enough for the test to really wait it out. The value also shows up in the message
  // checked below, as "1 second" in the singular.
  limits.withoutContent = std::chrono::seconds(1);
  std::exception_ptr error;
  try {
    f.runner({}, {}, true, limits)
        .runPanel({agentReviewer("claude", connection, f.repo.path())}, ReviewMode::sequential, f.review, f.diff,
                  f.bookmark, std::nullopt, {}, {}, {}, {});
  } catch (...) {
    error = std::current_exception();
  }
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const ReviewerPassFailure& failure) {
    EXPECT_STREQ(failure.what(),
                 "The agent sent nothing of its answer for 1 second, so Quorvex stopped waiting for it. Try the "
                 "review again, or choose another agent.");
  }
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
  // As with the size limit, the calls are read once the close has been seen, so that the cancel
  // before it is in the copy.
  ASSERT_TRUE(connection->waitForCloses(1));
  const auto calls = connection->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cancel"), 1) << "the agent still working is asked to stop";
}

TEST_F(AgentPassTest, CancelledRunEndsCancelledEvenWhenTheAgentEndsItsReplyNormally) {
  CancelSource source;
  const std::string reply = "```json\n" + envelopeJSON({noteFindingJSON("Half", "done")}) + "\n```";
  ScriptedAgentConnection::Script script{replyEvents(reply)};
  script.events.pop_back();  // no stop yet: the agent is still working
  // The session now ends in response to the cancel, which is the case under test: an ordinary end
  // of the reply after a cancellation must not be taken for a completed review.
  script.waitForCancel = true;
  auto connection = std::make_shared<ScriptedAgentConnection>(script);
  // Cancels from inside the run, as soon as reply text shows up in the feed. The reply comes in
  // several messages, so cancel() may be called again for a later one; the agent must still be
  // asked to stop a single time.
  f.onEvent = [&](const ReviewActivityEvent& e) {
    if (e.event.kind() == AgentSessionEvent::Kind::message) source.cancel();
  };
  auto error = run(connection, source.token());
  ASSERT_TRUE(error);
  // Cancellation keeps its own exception type and is not wrapped in a ReviewerPassFailure, so
  // callers can tell a stopped run from a failed one.
  EXPECT_THROW(std::rethrow_exception(error), CancellationError);
  // The review is not marked completed; the agent was asked to cancel, once, and closed.
  EXPECT_EQ(f.storedReview().status, ReviewStatus::running);
  ASSERT_TRUE(connection->waitForCloses(1));
  const auto calls = connection->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cancel"), 1) << ::testing::PrintToString(calls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 1);
}

TEST_F(AgentPassTest, AnAgentLaterInAChainAnswersEarlierFindingsByHandle) {
  // The provider goes first in the sequential panel, and its note becomes the earlier finding that
  // the agent is shown under the handle F1.
  auto first = std::make_shared<ScriptedProvider>(
      std::vector{ScriptedTurn{answerChunks(envelopeJSON({noteFindingJSON("Cache", "Unbounded cache")}))}});
  // This reply is a bare object without a fence, which is accepted as well. Its respondsTo value
  // F1 means something only because the prompt listed that handle.
  const std::string reply = envelopeJSON({lineFindingJSON(13, "int extra = 13;", "Same here", "info", "agreement", "F1")});
  auto agent = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{replyEvents(reply)});
  f.runner().runPanel({providerReviewer("model-a", first), agentReviewer("claude", agent, f.repo.path())},
                      ReviewMode::sequential, f.review, f.diff, f.bookmark, std::nullopt, {}, {}, {}, {});
  // The prompt line carries handle, kind, title and body. If the handle were missing here, the
  // agent would have nothing to refer to.
  EXPECT_NE(agent->promptText().find("- [F1] (note) Cache \u2014 Unbounded cache"), std::string::npos);
  const auto annotations = f.storedOverview().annotations;
  const auto comments = f.storedComments();
  ASSERT_EQ(comments.size(), 1U);
  ASSERT_FALSE(annotations.empty());
  EXPECT_EQ(comments[0].kind, CommentKind::agreement);
  // The handle from the reply is turned into the id of the stored annotation. Because F1 resolves,
  // the comment also keeps its kind agreement; an agreement on a line whose handle is unknown
  // becomes a proposal.
  EXPECT_EQ(comments[0].respondsTo, std::optional(FindingParent::annotation(annotations[0].id)));
  EXPECT_EQ(comments[0].reviewer, std::optional(ReviewerID("acp", "claude")));
  // The agent leads the chain: its title and summary are the review's.
  EXPECT_EQ(f.storedReview().title, std::optional<std::string>("Title"));
}

// Fails the n-th comment insert.
class FailingComments final : public CommentsRepository {
 public:
  FailingComments(std::shared_ptr<CommentsRepository> inner, int failAt) : inner_(std::move(inner)), failAt_(failAt) {}
  void insert(const std::vector<Comment>& comments) override {
    // Counts calls, not comments, and counts before comparing, so failAt is one-based: with 2 the
    // first insert goes through and the second throws. The throw comes before the inner store is
    // reached, so nothing of the failing call is saved, and later calls would pass again.
    if (++inserts_ == failAt_) throw std::runtime_error("constraint failed");
    inner_->insert(comments);
  }
  // Reads and deletes go straight to the wrapped store, so the tests see exactly what was saved
  // before the failure.
  std::vector<Comment> comments(const ReviewID& id) override { return inner_->comments(id); }
  Stream<std::vector<Comment>> observeComments(const ReviewID& id) override { return inner_->observeComments(id); }
  std::int64_t deleteComments(const ReviewID& id) override { return inner_->deleteComments(id); }
  void deleteComments(const std::vector<CommentID>& ids) override { inner_->deleteComments(ids); }

 private:
  std::shared_ptr<CommentsRepository> inner_;
  int failAt_;
  int inserts_ = 0;
};

TEST_F(AgentPassTest, AFailingStoreKeepsEarlierFindingsAndSkipsTheRest) {
  // The wrapper takes over the fixture's store before run() builds the runner. The first line
  // finding is saved, the second hits the failure, and the third would have become an annotation.
  f.comments = std::make_shared<FailingComments>(f.comments, 2);
  const std::string reply = envelopeJSON({lineFindingJSON(5, "int v5 = 500;", "first"),
                                          lineFindingJSON(13, "int extra = 13;", "second"), noteFindingJSON("third", "x")});
  auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{replyEvents(reply)});
  auto error = run(connection);
  ASSERT_TRUE(error);
  // The store's runtime_error reaches the caller as a failure of the reviewer whose findings were
  // being saved.
  EXPECT_THROW(std::rethrow_exception(error), ReviewerPassFailure);
  EXPECT_EQ(f.storedComments().size(), 1U);
  // The note came after the failing comment in the reply, so its absence shows that the pass stops
  // at the first failed insert instead of trying the remaining findings.
  EXPECT_TRUE(f.storedOverview().annotations.empty());
  EXPECT_EQ(connection->calls().back(), "close");
}

// An agent's answer is taken in up to the bound of one answer's findings; the rest are left out with
// one note that says how many were kept, and the review completes.
TEST_F(AgentPassTest, AnAnswerPastTheFindingBoundKeepsTheFirstFindings) {
  // Taken from the runner so that the number of findings follows the bound. The text compared
  // below spells out 2,000, so a change of the bound needs a change there too.
  const std::size_t bound = DiffReviewRunner::maxFindingsPerAnswer;
  std::vector<std::string> findings;
  for (std::size_t i = 0; i < bound + 3; ++i) findings.push_back(noteFindingJSON("n" + std::to_string(i), "body"));
  const std::string reply = "```json\n" + envelopeJSON(findings) + "\n```";
  auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{replyEvents(reply)});
  ASSERT_FALSE(run(connection));
  const auto annotations = f.storedOverview().annotations;
  // With a bound of 2,000 the reply holds 2,003 notes: 2,000 are kept, and the three left out
  // share a single extra annotation, which makes 2,001.
  ASSERT_EQ(annotations.size(), bound + 1);
  const auto limit = std::count_if(annotations.begin(), annotations.end(), [](const ReviewAnnotation& a) {
    return a.title == "finding_limit" &&
           a.body == "This answer held more than 2,000 findings. The first 2,000 were kept and the rest were left out.";
  });
  EXPECT_EQ(limit, 1);
  // Leaving findings out is not a failure: the review completes, unlike a reply that is cut off
  // for its size.
  EXPECT_EQ(f.storedReview().status, ReviewStatus::completed);
}

}  // namespace
}  // namespace quorvex
