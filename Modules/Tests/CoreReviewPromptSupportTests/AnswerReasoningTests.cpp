/*
 * Checks the filter that separates a model's answer from the reasoning it writes between think
 * tags. Each text goes through answerOf() in one call and then through feed() and finish() in
 * pieces of every size, and both ways must give the same answer. A part can also report a restart,
 * which turns the answer collected so far into reasoning.
 */
#include "CoreReviewPromptSupport/AnswerReasoning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace answer_reasoning_tests {

struct ReasoningCase {
  const char* name;
  std::string text;
  std::string answer;
  std::string reasoning;
  bool restarted;

  // googletest finds this by argument lookup and prints the case's name in place of its raw bytes.
  friend void PrintTo(const ReasoningCase& c, std::ostream* os) { *os << c.name; }
};

class AnswerReasoningTest : public ::testing::TestWithParam<ReasoningCase> {};

// Fed whole and in pieces of every size from one byte: the tags cut between pieces are told apart the
// same way.
TEST_P(AnswerReasoningTest, SplitsTheAnswerFromItsReasoningInPiecesOfAnySize) {
  const ReasoningCase& c = GetParam();
  EXPECT_EQ(AnswerReasoningFilter::answerOf(c.text), c.answer);
  for (std::size_t size = 1; size <= c.text.size(); ++size) {
    SCOPED_TRACE(size);
    AnswerReasoningFilter filter;
    std::string answer;
    std::string reasoning;
    bool restarted = false;
    auto take = [&](const AnswerReasoningFilter::Part& part) {
      // A closing tag without an opening one shows that the text so far was reasoning. It has to
      // be moved before this part's own answer is added, or the new answer would be moved with it.
      if (part.restarted) {
        restarted = true;
        reasoning += answer;
        answer.clear();
      }
      answer += part.answer;
      reasoning += part.reasoning;
    };
    for (std::size_t i = 0; i < c.text.size(); i += size) take(filter.feed(std::string_view(c.text).substr(i, size)));
    // Text held back as a possible tag comes out here, such as the final "<" of NotATag.
    take(filter.finish());
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(restarted, c.restarted);
    // A substring is enough: ClosingWithoutOpening leaves out the line break before the tag.
    if (!c.reasoning.empty()) {
      EXPECT_NE(reasoning.find(c.reasoning), std::string::npos) << reasoning;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AnswerReasoningTest,
    ::testing::Values(
        ReasoningCase{"NoTags", R"({"title": "T"})", R"({"title": "T"})", "", false},
        ReasoningCase{"ThinkBlock", "<think>a {\"title\": \"Draft\"}</think>\n{\"title\": \"T\"}", "\n{\"title\": \"T\"}",
                      "a {\"title\": \"Draft\"}", false},
        ReasoningCase{"ThinkingBlockInCapitals", "<THINKING>plan</Thinking>{}", "{}", "plan", false},
        ReasoningCase{"UnclosedOpening", "Before <think>and never closed {}", "Before ", "and never closed {}", false},
        ReasoningCase{"ClosingWithoutOpening", "draft {\"a\": 1}\n</think>\n\n{\"b\": 2}", "\n\n{\"b\": 2}",
                      "draft {\"a\": 1}", true},
        ReasoningCase{"TagsInAStringOfTheAnswer", R"({"body": "the <think> tag and </think>"})",
                      R"({"body": "the <think> tag and </think>"})", "", false},
        ReasoningCase{"NotATag", "a <thin> b <thinker> c <", "a <thin> b <thinker> c <", "", false},
        ReasoningCase{"NestedOpening", "<think>x<think>y</think>{}", "{}", "x<think>y", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace answer_reasoning_tests
}  // namespace quorvex
