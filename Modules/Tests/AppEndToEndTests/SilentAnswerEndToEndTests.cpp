// The application as the executable assembles it, with a custom OpenAI-compatible provider pointed at
// the scripted model server, whose model answers a review with nothing: a stream without content, or
// reasoning until its output limit. Neither is a pass: the AI review tab shows the review failed with
// the sentence that says what happened, and the database keeps it failed with that sentence and a note
// of the answer. Pictured as SilentAnswer-NN-<case>-<appearance>.png.
#include "EndToEndFixture.h"

#include "FeaturesAIReview/AIReviewCompleteView.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::testing {
namespace silent_answer_end_to_end_tests {

using namespace end_to_end;

// One scripted answer and what it must lead to: `events` is streamed as it stands, `sentence` is
// compared whole with both the tab's detail text and the stored failure message, and `noteTitle`
// with the stored diagnostic's title.
struct SilentCase {
  // Also becomes the test's name suffix and part of the picture's name, so it must be unique and
  // hold only characters GoogleTest accepts in a test name.
  const char* name;
  std::vector<std::string> events;
  std::string sentence;
  std::string noteTitle;

  // GoogleTest finds this by argument-dependent lookup and prints the short name for the parameter
  // instead of the whole struct.
  friend void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }
};

class SilentAnswerEndToEndTest : public EndToEndTest, public ::testing::WithParamInterface<SilentCase> {
 protected:
  SilentAnswerEndToEndTest() : EndToEndTest("app.quorvex.silent-answer", "SilentAnswer") {}

  void SetUp() override {
    EndToEndTest::SetUp();
    repo.write("src/ledger.c", "int fee = 5;\n").commit("Add the ledger");
    repo.checkoutNewBranch("feature/fees");
    repo.write("src/ledger.c", "int fee = 500;\n").commit("Raise the fee");
    // The handler keeps its own copy of the events and ignores the request, so a repeated request
    // gets the same silent answer. It is set, and the provider configured, before the application
    // starts.
    server.setHandler([events = GetParam().events](const RecordedRequest&) { return ScriptedResponse::sse(events); });
    configureScriptedProvider();
    startApp();
  }
};

TEST_P(SilentAnswerEndToEndTest, IsShownAndStoredFailedWithItsSentence) {
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  RepoDetailAIReviewTab* aiTab = startReview(*detail);
  ASSERT_NE(aiTab, nullptr);
  ASSERT_TRUE(waitUntil([&] { return aiTab->completeView() != nullptr; }, 30000));
  EXPECT_EQ(aiTab->completeView()->headlineText(), "Review failed");
  EXPECT_EQ(aiTab->completeView()->detailText().toStdString(), GetParam().sentence);
  picture(*window, GetParam().name);
  RepoDetailModel& model = detail->screenModel().model();
  // The model is waited for separately from the view, and before the application is closed.
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->status == ReviewStatus::failed; }));

  closeApp();
  const auto stored = readBack([](Database& db) {
    // Without a WHERE clause the comparison also proves that exactly one review was stored. A null
    // message reads as "failed|-", so a lost sentence fails the test rather than throwing.
    return db.query(R"(SELECT "status", "failure_message" FROM "reviews")").map([](const Row& row) {
      return row.get<std::string>(0) + "|" + row.get<std::optional<std::string>>(1).value_or("-");
    });
  });
  EXPECT_EQ(stored, std::vector<std::string>{"failed|" + GetParam().sentence});
  const auto notes = readBack([](Database& db) {
    return db.query(R"(SELECT "title" FROM "review_annotations" WHERE "kind" = 'diagnostic')")
        .map([](const Row& row) { return row.get<std::string>(0); });
  });
  EXPECT_EQ(notes, std::vector<std::string>{GetParam().noteTitle});
}

// A delta with one field: the key decides whether the text streams as reasoning or as answer.
Json content(const char* key, const char* text) {
  Json delta = Json::object();
  delta[key] = text;
  return delta;
}

// The first case ends normally with an empty delta. The second streams reasoning, then JSON that
// breaks off inside a key (`"bo`), and finishes with "length": a partial answer must not count as
// a verdict either.
INSTANTIATE_TEST_SUITE_P(
    Answers, SilentAnswerEndToEndTest,
    ::testing::Values(
        SilentCase{"noContent",
                   {sseEvent(Json::object(), "stop"), "data: [DONE]\n\n"},
                   "[Scripted] scripted-reviewer gave no answer, so this review has no verdict. Re-run the review, "
                   "or choose another model.",
                   "No answer"},
        SilentCase{"cutAtTheOutputLimit",
                   {sseEvent(content("reasoning_content", "Line 5 raises the fee; let me weigh every caller")),
                    sseEvent(content("content", "```json\n{\"title\": \"Fee\", \"findings\": [{\"kind\": \"note\", \"bo")),
                    sseEvent(Json::object(), "length"), "data: [DONE]\n\n"},
                   "The answer of [Scripted] scripted-reviewer was cut off at the model\u2019s output limit, so this "
                   "review has no verdict. Re-run the review with a narrower scope of changes or a lower reasoning "
                   "effort, or choose a model with a larger output limit.",
                   "Answer cut off"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace silent_answer_end_to_end_tests
}  // namespace quorvex::testing
