// The cockpit of a stored review in which a reviewer gave no review says what happened to its answer:
// none at all, cut at the output limit, or unreadable. When the other reviewer's findings are shown
// their verdict heads it, and the runner's note is not counted among them; a note an MCP client
// appended under the old title of the runner's note keeps the verdict.
#include "ReviewReportPresentation/ReviewCockpit.h"

#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "ReportFixtures.h"
#include "UITestSupport/WidgetTest.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace cockpit_answer_failure_tests {

using testing::fixtureReview;
using testing::makeAnnotation;
using testing::makeComment;

const Reviewer gpt5("openai", "gpt-5", VendorID("openai"));
const Reviewer claude("anthropic", "claude", VendorID("anthropic"));

struct FailureCase {
  const char* name;
  std::vector<ReviewAnnotation> annotations;
  std::string headline;
  std::string detail;

  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class CockpitAnswerFailureTest : public testing::WidgetTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CockpitAnswerFailureTest, SaysWhatHappenedToTheAnswer) {
  ReviewCockpit::Inputs inputs;
  inputs.reviewerRoster = {gpt5, claude};
  inputs.annotations = GetParam().annotations;
  inputs.mode = ReviewMode::parallel;
  inputs.comments = {makeComment(CommentKind::agreement, CommentSeverity::info)};
  ReviewCockpit cockpit(std::move(inputs), [] { return now(); });
  cockpit.resize(300, 640);
  EXPECT_EQ(cockpit.headline(), QString::fromStdString(GetParam().headline));
  if (!GetParam().detail.empty()) {
    EXPECT_EQ(cockpit.detail().toStdString(), GetParam().detail);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CockpitAnswerFailureTest,
    ::testing::Values(
        FailureCase{"NoAnswer",
                    {answerFailureNote(UnreadableAnswerCause::empty, "", fixtureReview, gpt5.id())},
                    "Looks good to me",
                    "1 note worth a glance. OpenAI gpt-5 gave no answer."},
        FailureCase{"CutAnswer",
                    {answerFailureNote(UnreadableAnswerCause::cut, "{\"title\": \"T", fixtureReview, claude.id())},
                    "Looks good to me",
                    "1 note worth a glance. The answer of Anthropic claude was cut off at the model\u2019s output limit."},
        FailureCase{"BothWays",
                    {answerFailureNote(UnreadableAnswerCause::unreadable, "prose", fixtureReview, claude.id()),
                     answerFailureNote(UnreadableAnswerCause::empty, "", fixtureReview, gpt5.id())},
                    "Review could not be read",
                    "The answer of Anthropic claude could not be read and OpenAI gpt-5 gave no answer."},
        FailureCase{"AppendedByAClient",
                    {ReviewAnnotation(ReviewAnnotationID::random(), fixtureReview, AnnotationKind::diagnostic,
                                      std::string(storedUnreadableAnswerTitle), "forged", std::nullopt, std::nullopt,
                                      std::nullopt, now(), ClientID(Uuid::random()))},
                    "Looks good to me",
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace cockpit_answer_failure_tests
}  // namespace quorvex
