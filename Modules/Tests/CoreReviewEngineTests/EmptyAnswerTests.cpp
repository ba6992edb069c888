// Reviewers that gave no review: no text at all, reasoning only until the output limit, an answer cut
// at the output limit. Each fails its pass with a sentence naming it, as an unreadable answer does,
// and a panel keeps the other reviewers' findings.
#include "ReviewRunnerFixture.h"

#include "CoreReviewEngine/UnreadableAnswerError.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex {
namespace empty_answer_tests {

using namespace enginetest;

struct SilentCase {
  const char* name;
  std::vector<ChatChunk> chunks;
  UnreadableAnswerCause cause;
  std::string sentence;
  std::string kept;
};

class SilentAnswerTest : public ::testing::TestWithParam<SilentCase> {
 protected:
  RunFixture f;
};

TEST_P(SilentAnswerTest, FailsTheReviewWithItsSentenceAndKeepsANoteOfIt) {
  auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{GetParam().chunks}});
  std::optional<std::string> stored;
  try {
    f.runner().runSinglePass(
        provider, f.review, f.diff, f.bookmark, std::nullopt, {}, "scripted-model", false, ReasoningEffort::medium,
        [](const std::exception_ptr& error) -> std::optional<std::string> {
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            return e.what();
          }
        },
        {}, std::string("[Scripted] Model One"));
    ADD_FAILURE() << "the run passed";
  } catch (const UnreadableAnswerError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().sentence);
    EXPECT_EQ(error.causes(), std::vector{GetParam().cause});
  }
  const Review review = f.storedReview();
  EXPECT_EQ(review.status, ReviewStatus::failed);
  EXPECT_EQ(review.failureMessage, std::optional(GetParam().sentence));
  const auto overview = f.storedOverview();
  EXPECT_FALSE(overview.summary);
  ASSERT_EQ(overview.annotations.size(), 1U);
  EXPECT_TRUE(isUnreadableAnswer(overview.annotations[0]));
  EXPECT_EQ(unreadableAnswerCause(overview.annotations[0]), GetParam().cause);
  EXPECT_EQ(overview.annotations[0].body, GetParam().kept);
}

const std::string kCutJSON = R"({"title": "T", "summary": "S", "findings": [{"kind": "note", "body": "Half)";

INSTANTIATE_TEST_SUITE_P(
    Answers, SilentAnswerTest,
    ::testing::Values(
        SilentCase{"NoContent",
                   {ChatChunk::finish(FinishReason::stop)},
                   UnreadableAnswerCause::empty,
                   "[Scripted] Model One gave no answer, so this review has no verdict. Re-run the review, or choose "
                   "another model.",
                   "The reviewer ended its answer without any text."},
        SilentCase{"BlankContent",
                   {ChatChunk::text(" \n "), ChatChunk::finish(FinishReason::stop)},
                   UnreadableAnswerCause::empty,
                   "[Scripted] Model One gave no answer, so this review has no verdict. Re-run the review, or choose "
                   "another model.",
                   "The reviewer ended its answer without any text."},
        SilentCase{"ReasoningUntilTheOutputLimit",
                   {ChatChunk::thinking("Let me think about line 5 for a long time"),
                    ChatChunk::finish(FinishReason::length)},
                   UnreadableAnswerCause::cut,
                   "The answer of [Scripted] Model One was cut off at the model\u2019s output limit, so this review "
                   "has no verdict. Re-run the review with a narrower scope of changes or a lower reasoning effort, "
                   "or choose a model with a larger output limit.",
                   "The answer reached the output limit before it held any text."},
        SilentCase{"CutInTheMiddleOfTheJSON",
                   answerChunks(kCutJSON, 9, std::nullopt, FinishReason::length),
                   UnreadableAnswerCause::cut,
                   "The answer of [Scripted] Model One was cut off at the model\u2019s output limit, so this review "
                   "has no verdict. Re-run the review with a narrower scope of changes or a lower reasoning effort, "
                   "or choose a model with a larger output limit.",
                   kCutJSON}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer cut at the output limit after its first finding keeps that finding, and still fails: its
// verdict never came.
TEST(CutAnswerTest, KeepsWhatCameBeforeTheCutAndFails) {
  RunFixture f;
  const std::string answer = R"({"title": "Cut", "summary": "S", "findings": [)" +
                             noteFindingJSON("N1", "First note") + R"(, {"kind": "note", "bo)";
  auto provider = std::make_shared<ScriptedProvider>(
      std::vector{ScriptedTurn{answerChunks(answer, 9, std::nullopt, FinishReason::length)}});
  EXPECT_THROW(f.runner().runSinglePass(provider, f.review, f.diff, f.bookmark, std::nullopt, {}, "m", false,
                                        ReasoningEffort::medium, {}, {}),
               UnreadableAnswerError);
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
  const auto overview = f.storedOverview();
  ASSERT_EQ(overview.annotations.size(), 2U);
  EXPECT_EQ(overview.annotations[0].title, "N1");
  EXPECT_EQ(unreadableAnswerCause(overview.annotations[1]), UnreadableAnswerCause::cut);
  // An answer that gave its verdict before the limit is whole.
  RunFixture whole;
  auto complete = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{
      answerChunks(envelopeJSON({noteFindingJSON("N1", "First note")}), 9, std::nullopt, FinishReason::length)}});
  whole.runner().runSinglePass(complete, whole.review, whole.diff, whole.bookmark, std::nullopt, {}, "m", false,
                               ReasoningEffort::medium, {}, {});
  EXPECT_EQ(whole.storedReview().status, ReviewStatus::completed);
}

// A panel whose one reviewer said nothing keeps the other's findings, title and summary, and fails
// naming the silent one.
TEST(SilentPanelReviewerTest, FailsThePanelNamingItAndKeepsTheOthersFindings) {
  for (const ReviewMode mode : {ReviewMode::parallel, ReviewMode::sequential}) {
    SCOPED_TRACE(enumName(mode));
    RunFixture f;
    auto silent = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{{ChatChunk::finish(FinishReason::stop)}}});
    auto readable = std::make_shared<ScriptedProvider>(std::vector{
        ScriptedTurn{answerChunks(envelopeJSON({noteFindingJSON("N1", "Note body")}, "Readable", "Kept summary"))}});
    const std::vector roster = mode == ReviewMode::parallel
                                   ? std::vector{providerReviewer("silent", silent), providerReviewer("json", readable)}
                                   : std::vector{providerReviewer("json", readable), providerReviewer("silent", silent)};
    std::exception_ptr error;
    try {
      f.runner().runPanel(roster, mode, f.review, f.diff, f.bookmark, std::nullopt, {}, {}, {}, {});
    } catch (...) {
      error = std::current_exception();
    }
    ASSERT_TRUE(error);
    try {
      std::rethrow_exception(error);
    } catch (const UnreadableAnswerError& empty) {
      EXPECT_EQ(empty.reviewers(), std::vector{ReviewerID("scripted", "silent")});
      EXPECT_EQ(std::string(empty.what()),
                "[Scripted] silent gave no answer; the other reviewers\u2019 findings are kept. Re-run the review, or "
                "choose another reviewer.");
    } catch (...) {
      ADD_FAILURE() << "not an UnreadableAnswerError";
    }
    EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
    EXPECT_EQ(f.storedReview().title, std::optional<std::string>("Readable"));
    const auto overview = f.storedOverview();
    ASSERT_TRUE(overview.summary);
    EXPECT_EQ(overview.summary->body, "Kept summary");
    EXPECT_EQ(std::count_if(overview.annotations.begin(), overview.annotations.end(),
                            [](const ReviewAnnotation& a) { return a.title == "N1"; }),
              1);
    const Reviewer a = modelReviewer("json");
    const Reviewer b = modelReviewer("silent");
    EXPECT_TRUE(othersAnsweredBesideUnreadable(overview.annotations, {a, b}));
  }
}

// The note's mark is one only the runner writes: a note an MCP client appends, or a model's own
// diagnostic finding, under the same title and kind, is not taken for it.
TEST(AnswerFailureNoteTest, TheMarkIsTheRunnersOnly) {
  const ReviewID review = ReviewID::random();
  const ReviewerID reviewer("scripted", "m");
  for (const UnreadableAnswerCause cause :
       {UnreadableAnswerCause::unreadable, UnreadableAnswerCause::empty, UnreadableAnswerCause::cut}) {
    SCOPED_TRACE(enumName(cause));
    const ReviewAnnotation note = answerFailureNote(cause, "text", review, reviewer);
    EXPECT_TRUE(isUnreadableAnswer(note));
    EXPECT_EQ(unreadableAnswerCause(note), cause);
    // The same note with its id read back from its text form keeps the mark.
    ReviewAnnotation stored = note;
    stored.id = *ReviewAnnotationID::parse(note.id.description());
    EXPECT_TRUE(isUnreadableAnswer(stored));
    // Under another review or reviewer, or with a fresh id, it is an ordinary diagnostic.
    ReviewAnnotation moved = note;
    moved.reviewId = ReviewID::random();
    EXPECT_FALSE(isUnreadableAnswer(moved));
    ReviewAnnotation other = note;
    other.reviewer = ReviewerID("scripted", "n");
    EXPECT_FALSE(isUnreadableAnswer(other));
    ReviewAnnotation forged = note;
    forged.id = ReviewAnnotationID::random();
    EXPECT_FALSE(isUnreadableAnswer(forged));
  }
  // An MCP client's note, even one titled as an earlier version titled the runner's note.
  ReviewAnnotation appended(ReviewAnnotationID::random(), review, AnnotationKind::diagnostic,
                            std::string(storedUnreadableAnswerTitle), "body", std::nullopt, std::nullopt, std::nullopt,
                            now(), ClientID(Uuid::random()));
  EXPECT_FALSE(isUnreadableAnswer(appended));
  EXPECT_FALSE(unreadableAnswerCause(appended));
}

// A model whose review holds a diagnostic finding titled as the runner's note once was has answered:
// its finding is stored as it wrote it and marks nothing.
TEST(AnswerFailureNoteTest, AModelsFindingCannotMarkItsReviewUnreadable) {
  RunFixture f;
  const std::string answer = envelopeJSON({R"({"kind": "diagnostic", "title": "unreadable_answer", "body": "I could not read it."})"});
  auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{answerChunks(answer)}});
  f.runner().runSinglePass(provider, f.review, f.diff, f.bookmark, std::nullopt, {}, "m", false,
                           ReasoningEffort::medium, {}, {});
  EXPECT_EQ(f.storedReview().status, ReviewStatus::completed);
  const auto overview = f.storedOverview();
  ASSERT_EQ(overview.annotations.size(), 1U);
  EXPECT_EQ(overview.annotations[0].title, "unreadable_answer");
  EXPECT_FALSE(isUnreadableAnswer(overview.annotations[0]));
  EXPECT_FALSE(unreadableAnswerCause(overview.annotations[0]));
}

TEST(AnswerFailureTextTest, SaysWhatHappenedToEachAnswer) {
  using enum UnreadableAnswerCause;
  EXPECT_EQ(answerFailureText({}, {empty}, false),
            "The reviewer gave no answer, so this review has no verdict. Re-run the review, or choose another model.");
  EXPECT_EQ(answerFailureText({"A"}, {unreadable}, false), unreadableAnswerText({"A"}, false));
  EXPECT_EQ(answerFailureText({"A", "B"}, {cut, cut}, true),
            "The answers of A and B were cut off at the output limit; the other reviewers\u2019 findings are kept. "
            "Re-run the review with a narrower scope of changes or a lower reasoning effort, or choose a model with "
            "a larger output limit.");
  EXPECT_EQ(answerFailureText({"A", "Codex", "C"}, {unreadable, empty, unreadable}, false, UnreadableAnswerer::mixed),
            "The answers of A and C could not be read and Codex gave no answer, so this review has no verdict. Re-run "
            "the review, or choose another reviewer.");
  EXPECT_EQ(answerFailureText({}, {empty}, false, UnreadableAnswerer::agent),
            "The agent gave no answer, so this review has no verdict. Re-run the review, or choose another agent.");
}

// Reproduction: a client's model cut off at the length Quorvex's sampling request asks for (maxTokens
// 4096) was advised to choose a model with a larger output limit.
TEST(AnswerFailureTextTest, AClientsModelCutOffIsToldTheLimitIsQuorvexsOwnRequest) {
  EXPECT_EQ(answerFailureText({"Claude Code"}, {UnreadableAnswerCause::cut}, false, UnreadableAnswerer::clientModel),
            "The answer of Claude Code was cut off at the length Quorvex asks the client for, so this review has no "
            "verdict. Re-run the review with a narrower scope of changes or a lower reasoning effort.");
}

}  // namespace empty_answer_tests
}  // namespace quorvex
