/*
 * Checks how one raw finding of a model becomes a comment or a diagnostic annotation: its kind,
 * severity, title, body and reply link, and the text that records what happened to its anchor.
 * Each test fills a RawFinding through lineFinding, hands it to comment, commentBody or
 * annotation, and compares the result with literal values. No runner or repository takes part, and
 * the ids the tests share are random, so no expected text spells one out.
 */
#include "CoreReviewEngine/FindingMaterialization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace finding_materialization_tests {

// Path and line are filled in for each finding, because commentBody adds the impact only to a
// finding that has a line; a test that needs one without a line resets it afterwards.
RawFinding lineFinding(std::string kind, std::optional<std::string> severity, std::string body = "Body",
                       std::optional<std::string> impact = std::nullopt) {
  RawFinding f;
  f.kind = std::move(kind);
  f.path = "src/cache.ts";
  f.line = 42;
  f.severity = std::move(severity);
  f.body = std::move(body);
  f.impact = std::move(impact);
  return f;
}

const ReviewID kReview = ReviewID::random();
const FindingParent kParent = FindingParent::comment(CommentID::random());

struct KindCase {
  std::string name;
  std::string kind;
  std::optional<std::string> respondsTo;
  CommentKind expected;
};

class CommentKinds : public ::testing::TestWithParam<KindCase> {};

// The handle map knows "F2" alone, so the reply link must be set exactly when the finding names
// that text. "F9" and "f2" leave it empty, and the kind is then chosen as for a finding that
// replies to nothing.
TEST_P(CommentKinds, FollowTheReplyLink) {
  const auto& c = GetParam();
  RawFinding f = lineFinding(c.kind, "info");
  f.respondsTo = c.respondsTo;
  const FindingHandles handles{{"F2", kParent}};
  Comment made = comment(f, kReview, std::nullopt, handles);
  EXPECT_EQ(made.kind, c.expected);
  EXPECT_EQ(made.respondsTo.has_value(), c.respondsTo == std::optional<std::string>("F2"));
}

// The kind is read trimmed and without regard to case: " Explain " gives explanation. With a
// resolved link, agreement and counterpoint stay what they are, while bug and an unknown kind
// become refinement. Without one, agreement and an unknown kind fall back to proposal.
INSTANTIATE_TEST_SUITE_P(
    Materialization, CommentKinds,
    ::testing::Values(KindCase{"BugRoot", "bug", std::nullopt, CommentKind::bug},
                      KindCase{"BugReply", "bug", "F2", CommentKind::refinement},
                      KindCase{"ExplainCapital", " Explain ", std::nullopt, CommentKind::explanation},
                      KindCase{"UnknownRoot", "praise", std::nullopt, CommentKind::proposal},
                      KindCase{"UnknownReply", "praise", "F2", CommentKind::refinement},
                      KindCase{"AgreementWithoutKnownHandle", "agreement", "F9", CommentKind::proposal},
                      KindCase{"HandleCaseMatters", "agreement", "f2", CommentKind::proposal},
                      KindCase{"CounterpointReply", "counterpoint", "F2", CommentKind::counterpoint},
                      KindCase{"AgreementReply", "agreement", "F2", CommentKind::agreement}),
    [](const auto& info) { return info.param.name; });

TEST(FindingMaterializationTest, SeverityTitleAndBody) {
  const auto make = [](std::optional<std::string> severity) {
    return comment(lineFinding("bug", std::move(severity)), kReview, ReviewerID("p", "m"), {});
  };
  // Severity ignores case but, unlike the kind, is not trimmed: "ERROR" is error, while " error"
  // falls back to info like an unknown or absent value.
  EXPECT_EQ(make("ERROR").severity, CommentSeverity::error);
  EXPECT_EQ(make(" error").severity, CommentSeverity::info);
  EXPECT_EQ(make("critical").severity, CommentSeverity::info);
  EXPECT_EQ(make(std::nullopt).severity, CommentSeverity::info);
  RawFinding titled = lineFinding("bug", "info");
  // A title of spaces alone counts as no title.
  titled.title = "   ";
  Comment c = comment(titled, kReview, ReviewerID("p", "m"), {});
  EXPECT_FALSE(c.title);
  EXPECT_EQ(c.filePath, "src/cache.ts");
  EXPECT_EQ(c.line, 42);
  EXPECT_EQ(c.reviewer, std::optional(ReviewerID("p", "m")));
  EXPECT_FALSE(c.agentId);
  EXPECT_FALSE(c.clientId);

  // The impact joins the body only for severity warning or error, in whatever case, on a finding
  // with a line and an impact that is not blank. Both parts are then trimmed and set apart by an
  // empty line.
  EXPECT_EQ(commentBody(lineFinding("bug", "Warning", " Leaks the handle. ", "Crashes on reload")),
            "Leaks the handle.\n\nImpact: Crashes on reload");
  // With a blank body the impact stands alone, without the empty line before it.
  EXPECT_EQ(commentBody(lineFinding("bug", "error", "  ", " Data loss ")), "Impact: Data loss");
  // When no impact is added, the body comes back untouched, so " b " keeps its spaces.
  EXPECT_EQ(commentBody(lineFinding("bug", "warning", " b ", "   ")), " b ");
  EXPECT_EQ(commentBody(lineFinding("bug", "suggestion", " b ", "x")), " b ");
  RawFinding withoutLine = lineFinding("bug", "warning", " b ", "x");
  withoutLine.line.reset();
  EXPECT_EQ(commentBody(withoutLine), " b ");
}

TEST(FindingMaterializationTest, AnchorDiagnosticLines) {
  ReviewCommentAnchorDiagnostic relocated;
  relocated.outcome = ReviewCommentAnchorDiagnostic::Outcome::relocated;
  relocated.reason = ReviewCommentAnchorDiagnosticReason::relocatedSnippet;
  relocated.requestedPath = "src/cache.ts";
  relocated.requestedLine = 40;
  relocated.resolvedPath = "src/cache.ts";
  relocated.resolvedLine = 42;
  relocated.identity = ReviewedDiffIdentity("main", "working tree", std::nullopt, "");
  relocated.policy = ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines();
  // The finding's own line is 42, yet the text gives 40 as requested_line: the requested and
  // resolved places are taken from the diagnostic, and the finding supplies its kind and title.
  RawFinding f = lineFinding("bug", "info");
  ReviewAnnotation a = annotation(relocated, f, kReview, std::nullopt);
  EXPECT_EQ(a.kind, AnnotationKind::diagnostic);
  EXPECT_EQ(a.title, "comment_anchor");
  EXPECT_FALSE(a.section);
  EXPECT_FALSE(a.respondsTo);
  EXPECT_EQ(a.body,
            "outcome: relocated\nreason: relocated_snippet\npolicy: local_pre_push_context_lines\n"
            "allows_context_lines: true\nfinding_kind: bug\nrequested_path: src/cache.ts\nrequested_line: 40\n"
            "resolved_path: src/cache.ts\nresolved_line: 42\nbase_ref: main\nhead_ref: working tree");

  // Only identity and policy are set here, so the outcome "rejected" and the reason
  // "missing_anchor_fields" are the defaults of a new diagnostic. Places that were never set get
  // no line in the text.
  ReviewCommentAnchorDiagnostic rejected;
  rejected.identity = ReviewedDiffIdentity("main", "feature", "abc", "def");
  rejected.policy = ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines();
  // The kind is written as the model gave it, hence the two spaces after "finding_kind:", while
  // the title is trimmed.
  RawFinding titled = lineFinding(" Bug", "info");
  titled.title = " Stale ";
  EXPECT_EQ(annotation(rejected, titled, kReview, ReviewerID("p", "m")).body,
            "outcome: rejected\nreason: missing_anchor_fields\npolicy: local_pre_push_context_lines\n"
            "allows_context_lines: true\nfinding_kind:  Bug\nbase_ref: main\nhead_ref: feature\nbase_sha: abc\n"
            "head_sha: def\nfinding_title: Stale");
}

}  // namespace
}  // namespace quorvex
