// End-to-end runs of a single model pass: a real repository and database, a scripted provider.
#include "ReviewRunnerFixture.h"

#include "CoreReviewEngine/PromptBudget.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderKit/ProviderError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace quorvex {
namespace review_runner_tests {

using namespace enginetest;

// The expected log lines below spell this name out as "model=scripted-model", so a change here has
// to be made there too.
const std::string kModel = "scripted-model";

// The accepted line finding (line 5), and a note.
const std::string kLine5 = lineFindingJSON(5, "int v5 = 500;", "The value changed.", "suggestion");
// The runner stores this one as an overview annotation and not as a line comment, so an answer
// with both findings leaves one comment and one annotation.
const std::string kNote = noteFindingJSON("Design", "Consider a table.", "tradeoff");

// Returns the runner's log messages that start with the prefix, in the order in which the store
// gives them. The upper bound lies an hour ahead so that entries written just now are inside the
// range.
std::vector<std::string> logLines(const std::string& prefix) {
  std::vector<std::string> lines;
  for (const auto& entry : LogStore::read("app.quorvex", Timestamp{}, now() + std::chrono::hours(1)))
    if (entry.category == "ReviewEngine.Runner" && entry.message.rfind(prefix, 0) == 0) lines.push_back(entry.message);
  return lines;
}

class ReviewRunnerTest : public ::testing::Test {
 protected:
  // The log store is shared by the process; emptying it lets a test count log lines as those of
  // its own runs.
  void SetUp() override { LogStore::reset(); }

  // Builds a new runner for each call, so changes a test made to f (its reviews, bookmark or
  // onEvent) take effect. The describer answers "described" for whatever it is given, so finding
  // that word as the stored failure message proves that the describer's text was used and not the
  // exception's.
  void runSingle(const std::shared_ptr<ScriptedProvider>& provider, bool tools, const CancelToken& token = {},
                 DiffReviewRunner::ContextWindowTokens window = {}, const std::string& model = kModel,
                 ReasoningEffort effort = ReasoningEffort::medium) {
    f.runner({}, std::move(window))
        .runSinglePass(provider, f.review, f.diff, f.bookmark, std::nullopt, {}, model, tools, effort,
                       [](const std::exception_ptr&) { return std::optional<std::string>("described"); }, token);
  }

  // GoogleTest creates a new test object for each test, so each one starts with a freshly stored
  // review.
  RunFixture f;
};

TEST_F(ReviewRunnerTest, SinglePassWithoutToolsStoresFindingsTitleSummaryAndStatus) {
  TokenUsage usage{120, 30, 150, std::nullopt, 100, std::nullopt};
  // Pieces of 9 bytes cut through keys and values, so the findings can be decoded only by joining
  // the chunks.
  auto provider = std::make_shared<ScriptedProvider>(
      std::vector{ScriptedTurn{answerChunks(envelopeJSON({kLine5, kNote}), 9, usage)}});
  runSingle(provider, false);

  const auto requests = provider->requests();
  ASSERT_EQ(requests.size(), 1U);
  // Without tools the request asks for a JSON object, turns prompt caching off and carries a
  // temperature. It has no reasoning effort although runSingle passes medium, because this model
  // is not one that takes it.
  EXPECT_FALSE(requests[0].toolDefs);
  EXPECT_EQ(requests[0].responseFormat, ResponseFormat::jsonObject);
  EXPECT_EQ(requests[0].promptCachingPolicy, PromptCachingPolicy::disabled);
  EXPECT_EQ(requests[0].temperature, std::optional<double>(0.2));
  EXPECT_FALSE(requests[0].reasoningEffort);
  // The request tells the provider not to retry by itself.
  EXPECT_EQ(requests[0].metadata.maxRetries, 0);
  EXPECT_EQ(requests[0].messages.back().role, ChatRole::user);

  const Review stored = f.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::completed);
  EXPECT_TRUE(stored.finishedAt);
  EXPECT_EQ(stored.title, std::optional<std::string>("Title"));
  const auto comments = f.storedComments();
  ASSERT_EQ(comments.size(), 1U);
  EXPECT_EQ(comments[0].line, 5);
  EXPECT_EQ(comments[0].kind, CommentKind::bug);
  EXPECT_EQ(comments[0].severity, CommentSeverity::suggestion);
  // runSingle passes no reviewer, so the comment has none and the log below says "solo".
  EXPECT_FALSE(comments[0].reviewer);
  const auto overview = f.storedOverview();
  ASSERT_TRUE(overview.summary);
  EXPECT_EQ(overview.summary->body, "Summary");
  EXPECT_EQ(overview.summary->model, kModel);
  // The token counts of the usage chunk end up beside the summary: 120 for the prompt and 30 for
  // the completion.
  EXPECT_EQ(overview.summary->promptTokens, std::optional<std::int64_t>(120));
  EXPECT_EQ(overview.summary->completionTokens, std::optional<std::int64_t>(30));
  EXPECT_EQ(overview.summary->readiness, ReviewReadiness::minorComments);
  ASSERT_EQ(overview.annotations.size(), 1U);
  EXPECT_EQ(overview.annotations[0].kind, AnnotationKind::tradeoff);

  const auto events = f.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], (ReviewActivityEvent{std::nullopt, AgentSessionEvent::progressPreamble("Reviewing the changed files")}));
  const auto summary = logLines("decode summary:");
  ASSERT_EQ(summary.size(), 1U);
  EXPECT_NE(summary[0].find("reviewer=solo"), std::string::npos);
  // Counts both findings, although one became a comment and the other an annotation.
  EXPECT_NE(summary[0].find("findings=2"), std::string::npos);
  EXPECT_NE(summary[0].find("path=stream"), std::string::npos);
  // A count that the usage chunk left out is logged as "-" and not as 0.
  EXPECT_EQ(logLines("turn usage:").at(0).find("cachedPrompt=100 cacheWrite=- completion=30 reasoning=-") !=
                std::string::npos,
            true);
}

TEST_F(ReviewRunnerTest, EarlierOutputIsClearedOnceWhenTheFirstOutputArrives) {
  // Stands for the output of an earlier run: a comment here and a summary below, both of which
  // have to go when the new output arrives.
  f.comments->insert({Comment(CommentID::random(), f.review.id, "src/app.c", 1, CommentSeverity::info, CommentKind::nit,
                              std::nullopt, "old", std::nullopt, std::nullopt, std::nullopt, std::nullopt, now())});
  f.overview->saveSummary(ReviewSummary(f.review.id, "old summary", "m", std::nullopt, std::nullopt, std::nullopt, now()));
  // A run that produces nothing fails (it did not review); the note saying so is its output.
  auto silent = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{{ChatChunk::finish(FinishReason::stop)}}});
  EXPECT_THROW(runSingle(silent, false), UnreadableAnswerError);
  EXPECT_TRUE(f.storedComments().empty());
  EXPECT_FALSE(f.storedOverview().summary);
  ASSERT_EQ(f.storedOverview().annotations.size(), 1U);
  EXPECT_EQ(unreadableAnswerCause(f.storedOverview().annotations[0]), UnreadableAnswerCause::empty);
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
  // The first run removed the old comment, so it is put back to give the second run something to
  // clear.
  f.comments->insert({Comment(CommentID::random(), f.review.id, "src/app.c", 1, CommentSeverity::info, CommentKind::nit,
                              std::nullopt, "old", std::nullopt, std::nullopt, std::nullopt, std::nullopt, now())});

  // This answer has no summary, so the missing summary checked at the end shows that none is made
  // up in its place.
  auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks(envelopeJSON({kLine5}, "T", std::nullopt))}});
  runSingle(provider, false);
  const auto comments = f.storedComments();
  ASSERT_EQ(comments.size(), 1U);
  EXPECT_EQ(comments[0].body, "The value changed.");
  EXPECT_FALSE(f.storedOverview().summary);
}

// The answer is streamed as it stands, and kept is the body that the stored note must have: the
// answer without its outer white space. The name becomes part of the generated test's name, so it
// has to be unique within the suite and valid in a test name.
struct UnreadableCase {
  const char* name;
  std::string answer;
  std::string kept;
};

// Uses WithParamInterface because ReviewRunnerTest already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class UnreadableAnswerTest : public ReviewRunnerTest, public ::testing::WithParamInterface<UnreadableCase> {};

// An answer that holds no review is kept as a diagnostic and fails the run: it never passes.
TEST_P(UnreadableAnswerTest, IsKeptAsADiagnosticAndFailsTheReviewWithItsReason) {
  auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks(GetParam().answer)}});
  EXPECT_THROW(runSingle(provider, false), UnreadableAnswerError);
  EXPECT_EQ(provider->requests().size(), 1U);  // no JSON retry without tools
  const auto overview = f.storedOverview();
  ASSERT_EQ(overview.annotations.size(), 1U);
  EXPECT_EQ(overview.annotations[0].kind, AnnotationKind::diagnostic);
  EXPECT_EQ(overview.annotations[0].title, unreadableAnswerTitle);
  // Holds for the note as read back from the database, so the mark of an unreadable answer
  // survives storing.
  EXPECT_TRUE(isUnreadableAnswer(overview.annotations[0]));
  EXPECT_EQ(overview.annotations[0].body, GetParam().kept);
  const Review stored = f.storedReview();
  EXPECT_FALSE(stored.title);
  EXPECT_EQ(stored.status, ReviewStatus::failed);
  EXPECT_EQ(stored.failureMessage, std::optional<std::string>("described"));
  // No finding was decoded, so there is no body to measure and the log gives 0.
  EXPECT_NE(logLines("decode summary:").at(0).find("minBodyChars=0"), std::string::npos);
  EXPECT_NE(logLines("decode summary:").at(0).find("path=diagnosticFallback"), std::string::npos);
  ASSERT_EQ(logLines("run failed:").size(), 1U);
  EXPECT_NE(logLines("run failed:")[0].find("reason=described"), std::string::npos);
}

// The broken answer ends in a space, which the kept text lacks. Its title "T" is complete before
// the break, yet the test expects no stored title: an answer that breaks off before its first
// finding counts as no review at all.
INSTANTIATE_TEST_SUITE_P(
    Answers, UnreadableAnswerTest,
    ::testing::Values(UnreadableCase{"Prose", "  \n Looks fine to me, nothing to add. \n",
                                     "Looks fine to me, nothing to add."},
                      UnreadableCase{"BrokenJson", R"({"title": "T", "summary": "S", "findings": [{"kind": )",
                                     R"({"title": "T", "summary": "S", "findings": [{"kind":)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The single pass names its reviewer when it is given one, as the screen names it.
TEST_F(ReviewRunnerTest, AnUnreadableSinglePassNamesItsReviewer) {
  auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks("Looks fine to me.")}});
  // Caught by hand because the names and the message are checked, which EXPECT_THROW does not
  // allow. ADD_FAILURE covers the case where nothing is thrown, and an exception of another type
  // leaves the body and fails the test.
  try {
    // The describer is left empty here, and the last argument is the display name that the error
    // must repeat.
    f.runner().runSinglePass(provider, f.review, f.diff, f.bookmark, std::nullopt, {}, kModel, false,
                             ReasoningEffort::medium, {}, {}, std::string("[Scripted] Model One"));
    ADD_FAILURE() << "the run passed";
  } catch (const UnreadableAnswerError& error) {
    EXPECT_EQ(error.names(), std::vector<std::string>{"[Scripted] Model One"});
    EXPECT_EQ(std::string(error.what()),
              "The answer of [Scripted] Model One could not be read, so this review has no verdict. Re-run the "
              "review, or choose another model.");
  }
}

// Only the note a pass leaves for an unreadable answer marks it; other diagnostics, untitled ones
// included, do not, nor a note of the same title written by anyone else, nor one titled as an earlier
// version titled it (a model's diagnostic finding can be).
TEST(UnreadableAnswerNoteTest, OnlyTheRunnersNoteMarksAnUnreadableAnswer) {
  const ReviewID review = ReviewID::random();
  // Builds a note as some other writer could, with a free choice of kind and title.
  const auto annotation = [&](AnnotationKind kind, std::string title) {
    return ReviewAnnotation(ReviewAnnotationID::random(), review, kind, std::move(title), "body", std::nullopt,
                            std::nullopt, std::nullopt, now());
  };
  EXPECT_TRUE(isUnreadableAnswer(*unreadableAnswerNote("prose", review, std::nullopt)));
  EXPECT_FALSE(isUnreadableAnswer(annotation(AnnotationKind::diagnostic, std::string(storedUnreadableAnswerTitle))));
  // Has the kind and the title of the runner's own note and is still refused, so those two alone
  // are not the mark.
  EXPECT_FALSE(isUnreadableAnswer(annotation(AnnotationKind::diagnostic, std::string(unreadableAnswerTitle))));
  EXPECT_FALSE(isUnreadableAnswer(annotation(AnnotationKind::diagnostic, "")));
  EXPECT_FALSE(isUnreadableAnswer(annotation(AnnotationKind::diagnostic, "comment_anchor")));
  EXPECT_FALSE(isUnreadableAnswer(annotation(AnnotationKind::note, std::string(unreadableAnswerTitle))));
}

TEST(UnreadableAnswerNoteTest, OthersAnsweredWhenTheNotesLeaveAReviewerOfThePanelOut) {
  const ReviewID review = ReviewID::random();
  const Reviewer a("openai", "gpt-5", VendorID::unknown());
  const Reviewer b("acp", "codex", VendorID::unknown());
  // The dereference is fine for "prose"; a blank answer would give no note at all.
  const auto note = [&](const Reviewer& of) { return *unreadableAnswerNote("prose", review, of.id()); };
  // Only b left a note, so a counts as having answered.
  EXPECT_TRUE(othersAnsweredBesideUnreadable({note(b)}, {a, b}));
  EXPECT_FALSE(othersAnsweredBesideUnreadable({note(a), note(b)}, {a, b})) << "nobody answered";
  EXPECT_FALSE(othersAnsweredBesideUnreadable({note(a)}, {a})) << "a lone reviewer";
  EXPECT_FALSE(othersAnsweredBesideUnreadable({}, {a, b})) << "no answer was unreadable";
  EXPECT_FALSE(othersAnsweredBesideUnreadable({*unreadableAnswerNote("prose", review, std::nullopt)}, {a, b}))
      << "a note of no reviewer of the panel";
}

TEST(UnreadableAnswerText, NamesTheReviewersWhoseAnswersCouldNotBeRead) {
  // Without a name the sentence falls back to "The reviewer's answer".
  EXPECT_EQ(unreadableAnswerText({}, false),
            "The reviewer\u2019s answer could not be read, so this review has no verdict. Re-run the review, or "
            "choose another model.");
  // The second argument says that others answered: the text then speaks of kept findings instead
  // of a missing verdict, and offers another reviewer instead of another model.
  EXPECT_EQ(unreadableAnswerText({"Scripted"}, true),
            "The answer of Scripted could not be read; the other reviewers\u2019 findings are kept. Re-run the "
            "review, or choose another reviewer.");
  // Several names switch to the plural and are joined by commas, with "and" before the last: A, B
  // and C.
  EXPECT_EQ(unreadableAnswerText({"A", "B", "C"}, false),
            "The answers of A, B and C could not be read, so this review has no verdict. Re-run the review, or "
            "choose another model.");
  // An agent's answer offers another agent.
  EXPECT_EQ(unreadableAnswerText({"Codex"}, false, UnreadableAnswerer::agent),
            "The answer of Codex could not be read, so this review has no verdict. Re-run the review, or choose "
            "another agent.");
  EXPECT_EQ(unreadableAnswerText({}, false, UnreadableAnswerer::agent),
            "The agent\u2019s answer could not be read, so this review has no verdict. Re-run the review, or choose "
            "another agent.");
  // Ties the error's message to unreadableAnswerText, so the two wordings cannot drift apart
  // unnoticed.
  EXPECT_EQ(UnreadableAnswerError({"Codex"}, {ReviewerID("acp/codex")}, false, UnreadableAnswerer::agent).what(),
            unreadableAnswerText({"Codex"}, false, UnreadableAnswerer::agent));
  // Models and agents together are offered another reviewer.
  EXPECT_EQ(unreadableAnswerText({"[Scripted] m1", "Codex"}, false, UnreadableAnswerer::mixed),
            "The answers of [Scripted] m1 and Codex could not be read, so this review has no verdict. Re-run the "
            "review, or choose another reviewer.");
}

TEST(UnreadableAnswerNote, KeepsTheTrimmedAnswerOfTheReviewerAndNoBlankOne) {
  const ReviewID review = ReviewID::random();
  // White space goes from both ends of the answer, and the reviewer's id is kept with the note.
  const auto note = unreadableAnswerNote(" \n Looks fine.\n ", review, ReviewerID("acp/codex"));
  ASSERT_TRUE(note);
  EXPECT_TRUE(isUnreadableAnswer(*note));
  EXPECT_EQ(note->title, unreadableAnswerTitle);
  EXPECT_EQ(note->body, "Looks fine.");
  EXPECT_EQ(note->reviewId, review);
  EXPECT_EQ(note->reviewer, ReviewerID("acp/codex"));
  // An answer of white space alone gives no note, so a caller has to test the result before using
  // it.
  EXPECT_FALSE(unreadableAnswerNote(" \n\t", review, std::nullopt));
}

TEST_F(ReviewRunnerTest, AFailedRunStoresAndLogsItsReasonAndACancelledRunIsLogged) {
  // The turn has no chunks, so the stream fails before any output.
  auto failing = std::make_shared<ScriptedProvider>(
      std::vector{ScriptedTurn{{}, std::make_exception_ptr(ProviderError::network("The request timed out."))}});
  EXPECT_THROW(runSingle(failing, false), ProviderError);
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
  // The review stores the describer's text, while the log line below also carries the provider's
  // own message.
  EXPECT_EQ(f.storedReview().failureMessage, std::optional<std::string>("described"));
  ASSERT_EQ(logLines("run failed:").size(), 1U);
  EXPECT_NE(logLines("run failed:")[0].find("The request timed out."), std::string::npos) << logLines("run failed:")[0];

  // The token is cancelled before the run starts. The run must be logged as cancelled, on a line
  // that names the review.
  CancelSource source;
  source.cancel();
  auto idle = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks(envelopeJSON({kLine5}))}});
  EXPECT_THROW(runSingle(idle, false, source.token()), CancellationError);
  ASSERT_EQ(logLines("run cancelled:").size(), 1U);
  EXPECT_NE(logLines("run cancelled:")[0].find(f.review.id.description()), std::string::npos);
}

TEST_F(ReviewRunnerTest, FinalDecodeRecoversWhatTheStreamingDecodeMissed) {
  // A stray brace object before the fenced answer defeats the streaming repair, not the final decode.
  auto provider = std::make_shared<ScriptedProvider>(std::vector{
      ScriptedTurn{answerChunks("Scope {see notes}\n```json\n" + envelopeJSON({kNote}, "Recovered") + "\n```")}});
  runSingle(provider, false);
  EXPECT_EQ(f.storedReview().title, std::optional<std::string>("Recovered"));
  EXPECT_EQ(f.storedOverview().annotations.size(), 1U);
  // An answer that the streaming decode read in full logs path=stream instead, so this value shows
  // which decode supplied the result.
  EXPECT_NE(logLines("decode summary:").at(0).find("path=recover"), std::string::npos);
}

TEST_F(ReviewRunnerTest, ToolRoundsSendCallsAndAnswersBackInCallOrder) {
  // The ids c1 to c3 tie the tool answers to their calls. The first round asks for two tools at
  // once and the second for one, before the third turn gives the review.
  const ToolCall readA{"c1", "read_file", R"({"path":"src/app.c"})"};
  const ToolCall listB{"c2", "list_dir", R"({"path":"src"})"};
  const ToolCall grepC{"c3", "grep", R"({"pattern":"extra"})"};
  auto provider = std::make_shared<ScriptedProvider>(std::vector{
      ScriptedTurn{toolCallChunks({readA, listB}, "Let me read.")}, ScriptedTurn{toolCallChunks({grepC})},
      ScriptedTurn{answerChunks(envelopeJSON({kLine5}))}});
  runSingle(provider, true);

  const auto requests = provider->requests();
  ASSERT_EQ(requests.size(), 3U);
  // With tools on offer the format is plain text and caching is automatic, unlike a run without
  // tools, which asks for a JSON object.
  ASSERT_TRUE(requests[0].toolDefs);
  EXPECT_EQ(requests[0].responseFormat, ResponseFormat::text);
  EXPECT_EQ(requests[0].promptCachingPolicy, PromptCachingPolicy::automatic);
  // The prompt's messages, then each round's assistant message and tool answers.
  const std::size_t prompt = requests[0].messages.size();
  const auto& conversation = requests[2].messages;
  // The five added messages are the first assistant message with its answers c1 and c2, then the
  // second assistant message with its answer c3.
  ASSERT_EQ(conversation.size(), prompt + 5);
  // The prompt is sent again unchanged at the head of the conversation.
  EXPECT_EQ(std::vector(conversation.begin(), conversation.begin() + static_cast<std::ptrdiff_t>(prompt)),
            requests[0].messages);
  EXPECT_EQ(conversation[prompt].role, ChatRole::assistant);
  EXPECT_EQ(conversation[prompt].content, "Let me read.");
  EXPECT_EQ(conversation[prompt].toolCalls, (std::optional<std::vector<ToolCall>>{{readA, listB}}));
  EXPECT_EQ(conversation[prompt + 1].toolCallId, std::optional<std::string>("c1"));
  EXPECT_NE(conversation[prompt + 1].content.find("int v5 = 500;"), std::string::npos);
  EXPECT_EQ(conversation[prompt + 2].toolCallId, std::optional<std::string>("c2"));
  // The second round had no lead text, so its assistant message is empty apart from the tool call.
  EXPECT_EQ(conversation[prompt + 3].content, "");
  EXPECT_EQ(conversation[prompt + 4].role, ChatRole::tool);
  EXPECT_EQ(conversation[prompt + 4].toolCallId, std::optional<std::string>("c3"));

  // The three calls report two states each, one when they start and one when they are done.
  int inProgress = 0;
  int completed = 0;
  std::vector<std::string> statusLines;
  for (const auto& e : f.events()) {
    if (e.event.kind() == AgentSessionEvent::Kind::toolActivity) {
      inProgress += e.event.activity().status == AgentToolStatus::inProgress ? 1 : 0;
      completed += e.event.activity().status == AgentToolStatus::completed ? 1 : 0;
    }
    if (e.event.kind() == AgentSessionEvent::Kind::progressPreamble) statusLines.push_back(e.event.text());
  }
  EXPECT_EQ(inProgress, 3);
  EXPECT_EQ(completed, 3);
  // One status line goes with each of the three requests: the opening one, then one after each
  // tool round.
  EXPECT_EQ(statusLines, (std::vector<std::string>{"Reviewing the changed files", "Continuing after reading files",
                                                   "Continuing after reading files"}));
  EXPECT_EQ(f.storedComments().size(), 1U);
  // Rounds are counted from 0, and the names appear in call order.
  EXPECT_EQ(logLines("tool round:").at(0), "tool round: model=scripted-model round=0 calls=2 names=read_file,list_dir");
}

TEST_F(ReviewRunnerTest, ToolRoundBudgetEndsAModelThatKeepsCallingTools) {
  // Three changed lines in one file: six rounds, then one turn without tools.
  std::vector<ScriptedTurn> turns;
  // Eight turns are scripted, one more than the seven requests expected, so a runner that did not
  // stop in time would show up in the request count.
  for (int i = 0; i < 8; ++i)
    turns.push_back(ScriptedTurn{toolCallChunks({ToolCall{"t" + std::to_string(i), "list_dir", R"({"path":""})"}})});
  auto provider = std::make_shared<ScriptedProvider>(turns);
  EXPECT_THROW(runSingle(provider, true), UnreadableAnswerError);
  const auto requests = provider->requests();
  ASSERT_EQ(requests.size(), 7U);
  // Requests 0 to 5 offer tools, and request 6 is the closing turn without them, which asks for a
  // JSON object.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(requests[static_cast<std::size_t>(i)].toolDefs) << i;
  EXPECT_FALSE(requests[6].toolDefs);
  EXPECT_EQ(requests[6].responseFormat, ResponseFormat::jsonObject);
  EXPECT_EQ(logLines("turn start:").back(), "turn start: model=scripted-model round=6 advertiseTools=false");
  // Its last answer, once no tools were offered, was one more tool call: no review at all.
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
}

TEST_F(ReviewRunnerTest, ToolUsingModelThatAnswersInProseGetsOneJsonRetry) {
  auto provider = std::make_shared<ScriptedProvider>(std::vector{
      ScriptedTurn{answerChunks("I looked around and it seems fine.")},
      ScriptedTurn{answerChunks(envelopeJSON({kLine5}, "After retry"))}});
  runSingle(provider, true);
  const auto requests = provider->requests();
  // The first answer calls no tool and holds no JSON, which leads straight to the one retry.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_FALSE(requests[1].toolDefs);
  EXPECT_EQ(requests[1].responseFormat, ResponseFormat::jsonObject);
  // The retry keeps the caching policy of the tool turns although it offers no tools itself.
  EXPECT_EQ(requests[1].promptCachingPolicy, PromptCachingPolicy::automatic);
  EXPECT_EQ(requests[1].messages, requests[0].messages);  // the unusable answer is not appended
  EXPECT_EQ(f.storedReview().title, std::optional<std::string>("After retry"));
  EXPECT_TRUE(f.storedOverview().annotations.empty());  // the prose was dropped with the retry
  const auto summary = logLines("decode summary:").at(0);
  EXPECT_NE(summary.find("path=jsonRetry"), std::string::npos);
  // The length is that of the retry's answer alone; the prose of the first turn is not added to
  // it.
  EXPECT_NE(summary.find("rawChars=" + std::to_string(envelopeJSON({kLine5}, "After retry").size())),
            std::string::npos);
}

TEST_F(ReviewRunnerTest, SecondFailureAfterTheRetryFallsBackToTheDiagnostic) {
  auto provider = std::make_shared<ScriptedProvider>(
      std::vector{ScriptedTurn{answerChunks("Prose.")}, ScriptedTurn{answerChunks(" Still prose. ")}});
  EXPECT_THROW(runSingle(provider, true), UnreadableAnswerError);
  // Two requests in all: the retry is not repeated when it fails as well.
  EXPECT_EQ(provider->requests().size(), 2U);
  const auto overview = f.storedOverview();
  ASSERT_EQ(overview.annotations.size(), 1U);
  // The note keeps the trimmed answer of the retry, not the "Prose." of the first turn.
  EXPECT_EQ(overview.annotations[0].body, "Still prose.");
}

TEST_F(ReviewRunnerTest, PromptOverBudgetIsRefusedBeforeAnyRequest) {
  auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks(envelopeJSON({kLine5}))}});
  // A window of 1000 tokens is too small for the prompt of this diff. The function returns it for
  // whatever model and reviewer it is asked about.
  EXPECT_THROW(runSingle(provider, false, {}, [](const std::string&, const std::optional<Reviewer>&) {
    return std::optional<std::int64_t>(1000);
  }),
               ReviewPromptBudgetError);
  EXPECT_TRUE(provider->requests().empty());
  const auto overview = f.storedOverview();
  ASSERT_EQ(overview.annotations.size(), 1U);
  // The refusal leaves a note of its own in the overview, besides the failed status and its
  // message.
  EXPECT_EQ(overview.annotations[0].title, "prompt_budget");
  const Review stored = f.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::failed);
  EXPECT_EQ(stored.failureMessage, std::optional<std::string>("described"));
}

TEST_F(ReviewRunnerTest, ProviderErrorKeepsFindingsStoredBeforeIt) {
  // The first finding is complete and the second stops after 10 bytes, so one finding can be
  // stored by the time the stream breaks.
  auto chunks = answerChunks(R"({"findings":[)" + kLine5 + "," + kNote.substr(0, 10));
  chunks.pop_back();  // no finish: the stream breaks instead
  auto provider = std::make_shared<ScriptedProvider>(
      std::vector{ScriptedTurn{chunks, std::make_exception_ptr(ProviderError::network("reset by peer"))}});
  EXPECT_THROW(runSingle(provider, false), ProviderError);
  // Findings are stored while the answer is still arriving, so the complete one outlives the
  // error.
  EXPECT_EQ(f.storedComments().size(), 1U);
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
  // The error ends the pass before the decode summary would be logged.
  EXPECT_TRUE(logLines("decode summary:").empty());
}

TEST_F(ReviewRunnerTest, ReasoningEffortOnlyForModelsThatTakeIt) {
  // An empty list of findings is still a readable review, so this run does not throw.
  auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks(envelopeJSON({}))}});
  runSingle(provider, false, {}, {}, "gpt-5", ReasoningEffort::high);
  const auto requests = provider->requests();
  // For "gpt-5" the effort is sent and the temperature left out, the reverse of what the first
  // test finds for kModel.
  EXPECT_EQ(requests.at(0).reasoningEffort, ReasoningEffort::high);
  EXPECT_FALSE(requests.at(0).temperature);
}

TEST_F(ReviewRunnerTest, WithToolsAnUnopenableBookmarkFailsTheRun) {
  auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks(envelopeJSON({}))}});
  // Replaces the fixture's working bookmark with bytes that cannot be opened. runSingle reads
  // f.bookmark when called, so this has to come first.
  f.bookmark = BookmarkData{1, 2, 3};
  EXPECT_THROW(runSingle(provider, true), BookmarkError);
  // With tools the bookmark is opened before the first request, so the provider is not asked at
  // all.
  EXPECT_TRUE(provider->requests().empty());
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
}

// The review repository of a run, with writes that can be made to fail.
class FlakyReviews final : public ReviewsRepository {
 public:
  // Forwards to the wrapped repository; updateStatus is the one method that can be made to fail.
  explicit FlakyReviews(std::shared_ptr<ReviewsRepository> inner) : inner_(std::move(inner)) {}
  // How many of the coming writes of completed will fail. Each failure takes one off, so with 1
  // the first attempt throws and the next goes through.
  int failCompleted = 0;
  // Unlike the counter above, this stays in force: as long as it is set, each write of running
  // fails.
  bool failRunning = false;
  void create(const Review& r, const std::vector<ReviewFile>& files) override { inner_->create(r, files); }
  std::optional<Review> review(const ReviewID& id) override { return inner_->review(id); }
  std::vector<ReviewFile> files(const ReviewID& id) override { return inner_->files(id); }
  Stream<std::vector<Review>> observeRecentReviews(std::int64_t limit) override { return inner_->observeRecentReviews(limit); }
  Stream<std::vector<Review>> observeReviews(const RepoID& id, std::int64_t limit) override {
    return inner_->observeReviews(id, limit);
  }
  Stream<std::optional<Review>> observeReview(const ReviewID& id) override { return inner_->observeReview(id); }
  void updateStatus(ReviewStatus status, std::optional<Timestamp> finishedAt, std::optional<std::string> message,
                    const ReviewID& id) override {
    // Throws before the wrapped repository is reached, so a failed write leaves the stored status
    // as it was.
    if (status == ReviewStatus::completed && failCompleted > 0) {
      --failCompleted;
      throw std::runtime_error("database is locked");
    }
    if (status == ReviewStatus::running && failRunning) throw std::runtime_error("database is locked");
    inner_->updateStatus(status, finishedAt, std::move(message), id);
  }
  std::int64_t failRunningReviews(Timestamp at) override { return inner_->failRunningReviews(at); }
  std::int64_t cancelRunningReviews(Timestamp at) override { return inner_->cancelRunningReviews(at); }
  void updateTitle(std::optional<std::string> title, const ReviewID& id) override { inner_->updateTitle(std::move(title), id); }
  void saveDiffSnapshot(const DiffSnapshot& s, const ReviewID& id) override { inner_->saveDiffSnapshot(s, id); }
  std::optional<DiffSnapshot> loadDiffSnapshot(const ReviewID& id) override { return inner_->loadDiffSnapshot(id); }

 private:
  std::shared_ptr<ReviewsRepository> inner_;
};

TEST_F(ReviewRunnerTest, StatusWritesAreBestEffortAndCompletedIsRetriedOnce) {
  // Wraps the fixture's original repository, which therefore has to be read before f.reviews is
  // replaced below. The runner and storedReview() then both go through the wrapper.
  auto flaky = std::make_shared<FlakyReviews>(f.reviews);
  flaky->failCompleted = 1;
  flaky->failRunning = true;
  f.reviews = flaky;
  auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks(envelopeJSON({kLine5}))}});
  EXPECT_NO_THROW(runSingle(provider, false));
  // The write of running failed and so did the first write of completed; the second attempt stored
  // the status.
  EXPECT_EQ(f.storedReview().status, ReviewStatus::completed);
  EXPECT_EQ(logLines("status write failed: status=completed attempt=1").size(), 1U);
  // Both attempts failing: the run still does not throw.
  flaky->failCompleted = 2;
  EXPECT_NO_THROW(runSingle(std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks(envelopeJSON({}))}}), false));
  EXPECT_EQ(logLines("status write failed: status=completed attempt=2").size(), 1U);
}

// Cancellation at each point the pass checks it: the run throws CancellationError, the review stays
// running, and no request is sent after the point.
struct CancelCase {
  // Becomes the suffix of the generated test's name, so it must be unique and valid there.
  std::string name;
  bool tools;
  // Gets the test's own source, so a script can cancel while it is being built or when a request
  // arrives.
  std::function<std::vector<ScriptedTurn>(CancelSource&)> script;
  // May be empty; the script then does the cancelling itself.
  std::function<bool(const ReviewActivityEvent&)> cancelOn;  // cancel when this event is seen
  // Counts the requests made up to the cancellation, so one more would show that a check was
  // missed.
  std::size_t expectedRequests;
};

class CancellationPoints : public ReviewRunnerTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancellationPoints, LeaveTheReviewRunning) {
  const auto& c = GetParam();
  // Declared before the provider because the scripted callbacks hold a reference to it, so it is
  // destroyed after them.
  CancelSource source;
  auto provider = std::make_shared<ScriptedProvider>(c.script(source));
  if (c.cancelOn) {
    // Runs in the middle of the pass, as the activity sink calls it right after it records an
    // event.
    f.onEvent = [&](const ReviewActivityEvent& e) {
      if (c.cancelOn(e)) source.cancel();
    };
  }
  EXPECT_THROW(runSingle(provider, c.tools, source.token()), CancellationError);
  EXPECT_EQ(provider->requests().size(), c.expectedRequests);
  // Expected even when the token was cancelled before the run, so the pass writes this status
  // before its first check.
  EXPECT_EQ(f.storedReview().status, ReviewStatus::running);
  // Matters for the case with a hanging stream: a cancelled pass has to give the stream up and not
  // go on waiting. The other cases pass trivially.
  EXPECT_TRUE(provider->hungStreamsTerminated());
}

bool isThought(const ReviewActivityEvent& e) { return e.event.kind() == AgentSessionEvent::Kind::thought; }
bool toolCompleted(const ReviewActivityEvent& e) {
  // The kind is tested first, so activity() is read only from an event that carries one.
  return e.event.kind() == AgentSessionEvent::Kind::toolActivity && e.event.activity().status == AgentToolStatus::completed;
}

INSTANTIATE_TEST_SUITE_P(
    Runner, CancellationPoints,
    ::testing::Values(
        CancelCase{"BeforeTheFirstTurn", false,
                   [](CancelSource& s) {
                     // Cancels while the script is being built, before the run begins, so no
                     // request is made.
                     s.cancel();
                     return std::vector{ScriptedTurn{answerChunks("{}")}};
                   },
                   {}, 0},
        CancelCase{"WhenAChunkArrives", false,
                   [](CancelSource& s) {
                     // Cancels when the request arrives, yet the chunks are still queued; the pass
                     // has to notice on receiving the first of them.
                     return std::vector{ScriptedTurn{answerChunks(envelopeJSON({kLine5})), nullptr, false,
                                                     [&s](const ChatRequest&) { s.cancel(); }}};
                   },
                   {}, 1},
        CancelCase{"WhileWaitingForAChunk", false,
                   [](CancelSource& s) {
                     // No chunks and no end, so the pass is blocked on the stream when the
                     // cancellation comes.
                     return std::vector{ScriptedTurn{{}, nullptr, true, [&s](const ChatRequest&) {
                       // The cancellation has to come from another thread, because the pass is
                       // waiting on its own.
                       BackgroundExecutor::shared().post([&s] {
                         // Gives the pass time to receive the stream and start waiting on it.
                         std::this_thread::sleep_for(std::chrono::milliseconds(30));
                         s.cancel();
                       });
                     }}};
                   },
                   {}, 1},
        CancelCase{"AfterAToolRound", true,
                   [](CancelSource&) {
                     // The cancellation comes with the event of the completed tool call. The
                     // second turn is there to be left unused, since asking for it would make two
                     // requests.
                     return std::vector{ScriptedTurn{toolCallChunks({ToolCall{"c1", "list_dir", R"({"path":""})"}})},
                                        ScriptedTurn{answerChunks("{}")}};
                   },
                   toolCompleted, 1},
        CancelCase{"BeforeTheJsonRetry", true,
                   [](CancelSource&) {
                     auto chunks = answerChunks("just prose");
                     // The thought is the last chunk, so its event cancels once the prose is
                     // complete. No further chunk arrives to reveal the cancellation, which leaves
                     // the check before the JSON retry to find it.
                     chunks.push_back(ChatChunk::thinking("done"));
                     return std::vector{ScriptedTurn{chunks}, ScriptedTurn{answerChunks("{}")}};
                   },
                   isThought, 1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvex
