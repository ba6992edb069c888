// Answers in the shapes real servers send when a reasoning model's thoughts are not split out of the
// text, or a model writes something JSON-like before its review: the draft between think tags, a
// closing tag whose opening one the chat template put into the prompt, a final answer bare or in a
// fenced block, the format quoted in a sentence first, two answers one after the other. On the
// provider path and the agent path alike the review stored is the one the model gave last, and what
// was stored from a draft while it streamed gives way to it.
#include "ReviewRunnerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex {
namespace draft_before_review_tests {

using namespace enginetest;

std::string review() {
  return envelopeJSON({lineFindingJSON(5, "int v5 = 500;", "v5 became 500.")}, "Fee raise", "The fee rises.",
                      "needsChanges");
}

std::string draft() {
  return envelopeJSON({noteFindingJSON("Draft note", "A first thought.")}, "Draft", "draft", "readyToMerge");
}

struct AnswerShape {
  const char* name;
  std::string answer;
  std::size_t pieceSize;
  /// A text the stored finding's body holds besides the review's own.
  std::string bodyHolds;

  friend void PrintTo(const AnswerShape& shape, std::ostream* os) { *os << shape.name; }
};

std::vector<AnswerShape> shapes() {
  return {
      // The chat template opens the think block in the prompt; the answer only closes it.
      AnswerShape{"vLLMDeepSeekR1WithoutReasoningParser",
                  "Okay, the fee changed. A first answer would be " + draft() +
                      "\nNo, that misses the fee on line 5.\n</think>\n\n" + review(),
                  7, "v5 became 500."},
      AnswerShape{"vLLMQwQWithoutReasoningParser",
                  "<think>\nLet me draft:\n```json\n" + draft() + "\n```\nand check it again.\n</think>\n\n" + review(),
                  5, "v5 became 500."},
      AnswerShape{"LlamaCppReasoningFormatNone",
                  "<think>\n" + draft() + "\n</think>\n```json\n" + review() + "\n```", 3, "v5 became 500."},
      AnswerShape{"OllamaReasoningModelWithThinkOff",
                  "<think>\nHmm, maybe " + draft() + "\nBetter look at line 5.\n</think>\n\n" + review(), 1,
                  "v5 became 500."},
      AnswerShape{"LMStudioReasoningSeparationOff",
                  "<think>" + draft() + "</think>```json\n" + review() + "\n```\n", 11, "v5 became 500."},
      AnswerShape{"OpenRouterThinkingTags",
                  "<thinking>\nA draft: " + draft() + "\n</thinking>\n" + review(), 9, "v5 became 500."},
      AnswerShape{"OpenAIModelQuotingTheFormatFirst",
                  "I will answer like {\"title\": \"...\"} with the findings.\n" + review(), 7, "v5 became 500."},
      AnswerShape{"GroqModelQuotingTheFormatAfterTheReview",
                  review() + "\nI kept to the format {\"title\": \"...\"} as asked.", 7, "v5 became 500."},
      AnswerShape{"TogetherModelAnsweringTwice", draft() + "\n\nOn second thought:\n```json\n" + review() + "\n```", 13,
                  "v5 became 500."},
      AnswerShape{"ReviewQuotingTheTagsInAFinding",
                  envelopeJSON({lineFindingJSON(5, "int v5 = 500;", "v5 became 500; the <think> and </think> tags stay.")},
                               "Fee raise", "The fee rises.", "needsChanges"),
                  4, "the <think> and </think> tags stay."},
  };
}

void expectTheReview(const RunFixture& f, const AnswerShape& shape) {
  const Review stored = f.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::completed);
  EXPECT_EQ(stored.title, std::optional<std::string>("Fee raise"));
  const auto comments = f.storedComments();
  ASSERT_EQ(comments.size(), 1U);
  EXPECT_EQ(comments[0].line, 5);
  EXPECT_NE(comments[0].body.find(shape.bodyHolds), std::string::npos) << comments[0].body;
  const auto overview = f.storedOverview();
  EXPECT_TRUE(overview.annotations.empty()) << "no draft note, no diagnostic: " << overview.annotations.size();
  ASSERT_TRUE(overview.summary);
  EXPECT_EQ(overview.summary->body, "The fee rises.");
  EXPECT_EQ(overview.summary->readiness, ReviewReadiness::needsChanges);
}

class ProviderAnswerShapeTest : public ::testing::TestWithParam<AnswerShape> {
 protected:
  RunFixture f;
};

TEST_P(ProviderAnswerShapeTest, StoresTheReviewTheModelGaveLast) {
  auto provider = std::make_shared<ScriptedProvider>(
      std::vector{ScriptedTurn{answerChunks(GetParam().answer, GetParam().pieceSize)}});
  f.runner().runSinglePass(provider, f.review, f.diff, f.bookmark, std::nullopt, {}, "scripted-model", false,
                           ReasoningEffort::medium, {}, {}, std::string("[Scripted] Model One"));
  expectTheReview(f, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Servers, ProviderAnswerShapeTest, ::testing::ValuesIn(shapes()),
                         [](const auto& info) { return std::string(info.param.name); });

class AgentAnswerShapeTest : public ::testing::TestWithParam<AnswerShape> {
 protected:
  RunFixture f;
};

TEST_P(AgentAnswerShapeTest, StoresTheReviewTheAgentGaveLast) {
  std::vector<AgentSessionEvent> events;
  const std::string& answer = GetParam().answer;
  for (std::size_t i = 0; i < answer.size(); i += GetParam().pieceSize)
    events.push_back(AgentSessionEvent::message(answer.substr(i, GetParam().pieceSize)));
  events.push_back(AgentSessionEvent::stopped(AgentStopReason::endTurn));
  auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{events});
  f.runner().runPanel({agentReviewer("claude", connection, f.repo.path())}, ReviewMode::sequential, f.review, f.diff,
                      f.bookmark, std::nullopt, {}, {}, {}, {});
  expectTheReview(f, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Servers, AgentAnswerShapeTest, ::testing::ValuesIn(shapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// A draft's finding shown while the answer streamed is stored at once, and gives way to the review's
// when the review comes: at the closing think tag, or at the end for a second whole answer.
TEST(DraftFindingsGiveWay, TheDraftsStoredFindingIsShownThenReplaced) {
  for (const bool closingTag : {true, false}) {
    SCOPED_TRACE(closingTag ? "closing tag" : "second answer");
    RunFixture f;
    bool draftShown = false;
    const std::string between = closingTag ? "\n</think>\n" : "\nOn second thought:\n";
    auto provider = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{
        .chunks = [&] {
          std::vector<ChatChunk> chunks{ChatChunk::text(draft())};
          chunks.push_back(ChatChunk::text(between));
          // Reasoning between the answers: an activity event while the draft's finding is stored.
          if (!closingTag) chunks.push_back(ChatChunk::thinking("Checking line 5 again."));
          for (auto& chunk : answerChunks(review(), 7)) chunks.push_back(std::move(chunk));
          return chunks;
        }(),
        .error = {},
        .hang = false,
        .onRequest = {},
    }});
    f.onEvent = [&](const ReviewActivityEvent&) {
      if (draftShown) return;
      const auto overview = f.storedOverview();
      draftShown = std::any_of(overview.annotations.begin(), overview.annotations.end(),
                               [](const ReviewAnnotation& a) { return a.title == "Draft note"; });
    };
    f.runner().runSinglePass(provider, f.review, f.diff, f.bookmark, std::nullopt, {}, "scripted-model", false,
                             ReasoningEffort::medium, {}, {}, std::string("[Scripted] Model One"));
    EXPECT_TRUE(draftShown) << "the draft's finding was stored while the answer streamed";
    expectTheReview(f, AnswerShape{"", "", 0, "v5 became 500."});
  }
}

}  // namespace draft_before_review_tests
}  // namespace quorvex
