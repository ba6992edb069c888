// The agent reply reader over the runner fixture's real diff: candidate choice, findings that do not
// decode, anchoring, demotion and the annotation kinds.
#include "CoreReviewEngine/AgentFindingsExtractor.h"

#include "ReviewRunnerFixture.h"

#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace agent_findings_extractor_tests {

using enginetest::envelopeJSON;
using enginetest::lineFindingJSON;
using enginetest::noteFindingJSON;

// The opening prose and the trailing newline let two of these replies be concatenated, with the
// second fence still starting on its own line.
std::string fenced(const std::string& json) { return "Here is my review.\n```json\n" + json + "\n```\n"; }

// Candidates are tried from the end of the reply: later fenced blocks come before earlier ones,
// and a bare JSON object in the prose is the fallback.
TEST(AgentFindingsExtractorDecodeTest, UsesTheLastFencedBlockThenTheLastObject) {
  auto reply = fenced(envelopeJSON({}, "First")) + fenced(envelopeJSON({}, "Second"));
  EXPECT_EQ(AgentFindingsExtractor::decodeEnvelope(reply).title, "Second");

  // The fence comes last but its content does not parse, so the object embedded in the prose is
  // taken instead.
  auto broken = "Prose " + envelopeJSON({}, "Balanced") + "\n```json\n{not json\n```\n";
  EXPECT_EQ(AgentFindingsExtractor::decodeEnvelope(broken).title, "Balanced");

  // With no candidate that decodes, the caller gets an envelope with unset texts and no findings
  // rather than an exception.
  auto invalid = AgentFindingsExtractor::decodeEnvelope("```json\n{nope\n```");
  EXPECT_FALSE(invalid.title);
  EXPECT_TRUE(invalid.findings.empty());

  // The trailing {} is valid JSON and stands last, so position alone would pick it and lose the
  // finding. It has to be passed over in favour of the object before it.
  auto emptyAfter = AgentFindingsExtractor::decodeEnvelope(envelopeJSON({noteFindingJSON("t", "b")}) + fenced("{}"));
  EXPECT_EQ(emptyAfter.findings.size(), 1U) << "an empty object after the review is no review";
}

TEST(AgentFindingsExtractorDecodeTest, AnEnvelopeWithoutFindingsKeepsItsTexts) {
  // The literal is raw, so the \n in the summary reaches the JSON decoder as an escape and becomes
  // a real newline there, which trimming then removes. The findings key is missing altogether,
  // which must not cost the title and summary.
  auto decoded = AgentFindingsExtractor::decodeEnvelope(
      fenced(R"({"title":"  T  ","summary":"\n S \n","readiness":" "})"));
  EXPECT_EQ(decoded.title, "T");
  EXPECT_EQ(decoded.summary, "S");
  EXPECT_FALSE(decoded.readiness) << "blank after trimming";
  EXPECT_TRUE(decoded.findings.empty());
}

TEST(AgentFindingsExtractorDecodeTest, AFindingThatDoesNotDecodeIsSkippedAndTheRestKept) {
  // The log store is read by time window. Starting one millisecond early keeps in an entry stamped
  // in the same instant as the call, while entries of earlier tests mostly fall outside.
  const Timestamp since = now() - std::chrono::milliseconds(1);
  // The middle finding gives its line as the string "12" where a number is expected, so that
  // element fails by itself. Title, readiness and both neighbours must survive.
  auto reply = fenced(envelopeJSON({noteFindingJSON("kept", "one"), R"({"kind":"bug","body":"x","line":"12"})",
                                    noteFindingJSON("also kept", "two")},
                                   "Title", "Summary", "needsChanges"));
  auto decoded = AgentFindingsExtractor::decodeEnvelope(reply);
  ASSERT_EQ(decoded.findings.size(), 2u);
  EXPECT_EQ(decoded.findings[0].title, "kept");
  EXPECT_EQ(decoded.findings[1].title, "also kept");
  EXPECT_EQ(decoded.readiness, "needsChanges");
  // The skipped finding is logged with its zero-based position in the reply, so the middle of
  // three is index=1, and it must be logged exactly once.
  std::size_t lines = 0;
  for (const auto& entry : LogStore::read(kLogSubsystem, since, now() + std::chrono::hours(1))) {
    if (entry.category == "ReviewEngine.AgentFindings" && entry.message.find("index=1") != std::string::npos) ++lines;
  }
  EXPECT_EQ(lines, 1u);
}

class AgentFindingsExtractorTest : public ::testing::Test {
 protected:
  // Passing a null diff turns anchoring off, which is how the tests compare anchored findings with
  // unanchored ones.
  AgentFindingsExtractor::Result extract(const std::vector<std::string>& findings, bool withDiff = true) {
    return AgentFindingsExtractor::extract(fenced(envelopeJSON(findings)), f.review.id, reviewer,
                                           withDiff ? &f.diff : nullptr, ReviewedDiffIdentity(f.review), {});
  }

  enginetest::RunFixture f;
  const ReviewerID reviewer{"acp/agent"};
};

TEST_F(AgentFindingsExtractorTest, AnchorsLineFindingsAndRecordsRelocationsAndRejections) {
  auto result = extract({lineFindingJSON(5, "int v5 = 500;", "stays"), lineFindingJSON(8, "int extra = 13;", "moves"),
                         lineFindingJSON(6, "", "no code")});
  ASSERT_EQ(result.comments.size(), 2u);
  EXPECT_EQ(result.comments[0].line, 5);
  EXPECT_EQ(result.comments[1].line, 13);
  ASSERT_EQ(result.annotations.size(), 2u);
  EXPECT_EQ(result.annotations[0].kind, AnnotationKind::diagnostic);
  EXPECT_EQ(result.annotations[0].title, "comment_anchor");
  EXPECT_NE(result.annotations[0].body.find("outcome: relocated"), std::string::npos);
  EXPECT_NE(result.annotations[1].body.find("outcome: rejected"), std::string::npos);
  EXPECT_EQ(result.title, "Title");
  EXPECT_EQ(result.readiness, ReviewReadiness::minorComments);
  EXPECT_FALSE(result.isEmpty());
}

TEST_F(AgentFindingsExtractorTest, WithoutADiffFindingsKeepTheirOwnPlace) {
  // The same finding is rejected when a diff is given. Without one there is nothing to check the
  // quoted code against, so path and line are taken as the agent wrote them.
  auto result = extract({lineFindingJSON(6, "", "no code")}, false);
  ASSERT_EQ(result.comments.size(), 1u);
  EXPECT_EQ(result.comments[0].filePath, "src/app.c");
  EXPECT_EQ(result.comments[0].line, 6);
  EXPECT_TRUE(result.annotations.empty());
}

TEST_F(AgentFindingsExtractorTest, DemotionSeveritiesAndKinds) {
  // Six findings split into two comments and four annotations, each list in reply order. A warning
  // needs a non-blank impact to stay a comment, so "   " demotes the first one to a note. The
  // handles F3 and F1 resolve to no earlier finding here: the line agreement becomes a proposal
  // and the other a note, both without a parent. "Tradeoff" shows that the case of a kind does not
  // matter.
  auto result = extract({
      lineFindingJSON(5, "int v5 = 500;", "unexplained", "Warning", "bug", std::nullopt, "   "),
      lineFindingJSON(5, "int v5 = 500;", "explained", "Warning", "bug", std::nullopt, " breaks callers "),
      lineFindingJSON(5, "int v5 = 500;", "critical", "critical", "agreement", "F3"),
      R"({"kind":"bug","path":"src/app.c","line":5,"body":"no severity"})",
      noteFindingJSON("Trade", "b", "Tradeoff"),
      noteFindingJSON("Agree", "b", "agreement", "F1"),
  });
  ASSERT_EQ(result.comments.size(), 2u);
  EXPECT_EQ(result.comments[0].body, "explained\n\nImpact: breaks callers");
  EXPECT_EQ(result.comments[0].severity, CommentSeverity::warning);
  EXPECT_EQ(result.comments[1].severity, CommentSeverity::info);
  EXPECT_EQ(result.comments[1].kind, CommentKind::proposal);
  EXPECT_FALSE(result.comments[1].respondsTo);
  ASSERT_EQ(result.annotations.size(), 4u);
  EXPECT_EQ(result.annotations[0].kind, AnnotationKind::note);
  EXPECT_EQ(result.annotations[0].body, "unexplained");
  EXPECT_EQ(result.annotations[1].kind, AnnotationKind::note) << "no severity: architectural, whatever the kind";
  EXPECT_EQ(result.annotations[2].kind, AnnotationKind::tradeoff);
  EXPECT_EQ(result.annotations[3].kind, AnnotationKind::note);
  EXPECT_FALSE(result.annotations[3].respondsTo);
}

TEST_F(AgentFindingsExtractorTest, AReplyWithoutEnvelopeIsEmpty) {
  // Prose alone is not an error at this level; the result is just empty, and it is for the caller
  // to decide what that means for the run.
  auto result = AgentFindingsExtractor::extract("No JSON here.", f.review.id, reviewer, &f.diff,
                                                ReviewedDiffIdentity(f.review), {});
  EXPECT_TRUE(result.isEmpty());
  EXPECT_FALSE(result.readiness);
}

}  // namespace
}  // namespace quorvex
