/*
 * Checks the Markdown made from review findings, notes, annotations and summaries by comparing
 * whole output strings, blank lines included. Small builders fill in the constructor arguments a
 * test doesn't care about, and the tests pass the results to the formatters. The whole-review
 * format lists findings as one-line bullets under each file, while the single-file format gives
 * each finding a heading and keeps its line breaks. Line ranges are also checked directly through
 * lineRangeLabel.
 */
#include "CoreReviewEngine/ClipboardFormat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvex {
namespace clipboard_export_tests {

const ReviewID kReview = ReviewID::random();
const RepoID kRepo = RepoID::random();

Timestamp at(int seconds) { return Timestamp{} + std::chrono::seconds(seconds); }

Comment aiComment(std::string path, std::int64_t line, CommentKind kind, CommentSeverity severity,
                  std::optional<std::string> title, std::string body) {
  return Comment(CommentID::random(), kReview, std::move(path), line, severity, kind, std::move(title), std::move(body),
                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, at(0));
}

// The creation time matters just where two notes share a line. The side is the new one; a test
// that needs removed lines changes it afterwards.
UserComment note(std::string path, std::int64_t line, std::optional<std::int64_t> lineEnd, UserCommentType type,
                 std::string body, int created = 0) {
  return UserComment(UserCommentID::random(), kRepo, "main", "feature", std::move(path), DiffSide::new_, line, lineEnd,
                     type, std::move(body), at(created), at(created));
}

ReviewAnnotation annotation(AnnotationKind kind, std::string title, std::string body,
                            std::optional<std::string> section = std::nullopt) {
  return ReviewAnnotation(ReviewAnnotationID::random(), kReview, kind, std::move(title), std::move(body),
                          std::move(section), std::nullopt, std::nullopt, at(0));
}

TEST(ClipboardExportTest, WholeReviewExample) {
  ReviewSummary summary(kReview, "  Looks mostly fine.\n", "m", std::nullopt, std::nullopt, std::nullopt, at(0));
  auto text = AIReviewClipboardFormat::reviewMarkdown(
      summary, {annotation(AnnotationKind::tradeoff, "Caching layer", "Adds memory pressure.")},
      {aiComment("src/app/main.c", 12, CommentKind::bug, CommentSeverity::warning, "Off by one",
                 "The bound skips\n  the last element.")},
      {note("src/app/main.c", 3, 5, UserCommentType::explain, "why this loop?")});
  EXPECT_EQ(text,
            "# AI review\n\n## Summary\n\nLooks mostly fine.\n\n## Architectural notes\n\n"
            "### [Tradeoff] Caching layer\n\nAdds memory pressure.\n\n## Findings\n\n"
            "### src/app/main.c\n- L3-L5 [You/Question] why this loop?\n"
            "- L12 [Bug / Major] Off by one \u2014 The bound skips the last element.");
}

// With nothing to show the result is an empty string, without the top heading. A summary of just
// whitespace counts as nothing.
TEST(ClipboardExportTest, EmptyReviewAndBlankSummaryGiveNothing) {
  EXPECT_EQ(AIReviewClipboardFormat::reviewMarkdown(std::nullopt, {}, {}, {}), "");
  ReviewSummary blank(kReview, " \n\t ", "m", std::nullopt, std::nullopt, std::nullopt, at(0));
  EXPECT_EQ(AIReviewClipboardFormat::reviewMarkdown(blank, {}, {}, {}), "");
  EXPECT_EQ(AIReviewClipboardFormat::fileFindingsMarkdown("a.c", {}, {}), "");
  EXPECT_EQ(AIReviewClipboardFormat::architecturalNotes({}), "");
}

TEST(ClipboardExportTest, FilesAreSortedAndOrdersAreStable) {
  auto text = AIReviewClipboardFormat::reviewMarkdown(
      std::nullopt, {},
      {aiComment("b.c", 9, CommentKind::nit, CommentSeverity::info, std::nullopt, "second"),
       aiComment("b.c", 2, CommentKind::nit, CommentSeverity::suggestion, "  ", "first"),
       aiComment("b.c", 9, CommentKind::proposal, CommentSeverity::error, std::nullopt, "third"),
       aiComment("B.c", 1, CommentKind::question, CommentSeverity::info, std::nullopt, "upper")},
      {note("a.c", 4, std::nullopt, UserCommentType::nit, "later", 5),
       note("a.c", 4, 4, UserCommentType::issue, "earlier", 1)});
  EXPECT_EQ(text,
            "# AI review\n\n## Findings\n\n"
            "### B.c\n- L1 [Question / Info] upper\n\n"
            "### a.c\n- L4 [You/Issue] earlier\n- L4 [You/Nit] later\n\n"
            "### b.c\n- L2 [Nit / Minor] first\n- L9 [Nit / Info] second\n- L9 [Proposal / Critical] third");
}

TEST(ClipboardExportTest, FileFindingsPutsSelfReviewNotesFirstAndKeepsLineBreaks) {
  auto text = AIReviewClipboardFormat::fileFindingsMarkdown(
      "src/x.ts",
      {aiComment("src/x.ts", 7, CommentKind::bug, CommentSeverity::error, "Crash", "line one\nline two  "),
       aiComment("src/x.ts", 3, CommentKind::nit, CommentSeverity::info, std::nullopt, "")},
      {note("src/x.ts", 12, 10, UserCommentType::suggestion, " try this ")});
  EXPECT_EQ(text,
            "## Findings \u2014 src/x.ts\n\n### src/x.ts L10-L12 [You/Suggestion]\ntry this\n\n"
            "### src/x.ts L3 [Nit / Info]\n\n### src/x.ts L7 [Bug / Critical]\nCrash\n\nline one\nline two");
}

TEST(ClipboardExportTest, SingleBlocks) {
  EXPECT_EQ(AIReviewClipboardFormat::commentBlock(
                aiComment("a", 1, CommentKind::agreement, CommentSeverity::info, "Title only", "  ")),
            "### a L1 [Agreement / Info]\nTitle only");
  EXPECT_EQ(AIReviewClipboardFormat::commentBlock(
                aiComment("a", 1, CommentKind::explanation, CommentSeverity::info, " ", "Body only")),
            "### a L1 [Explanation / Info]\nBody only");
  // An annotation's title is part of its heading, so a blank one leaves a space after the bracket
  // instead of a missing line.
  EXPECT_EQ(AIReviewClipboardFormat::annotationBlock(annotation(AnnotationKind::diagnostic, " ", "x")),
            "### [Diagnostic] \n\nx");
  EXPECT_EQ(UserCommentReviewFormat::commentBlock(note("p", 2, std::nullopt, UserCommentType::explain, "")),
            "### p L2 [You/Question]");
  EXPECT_EQ(lineRangeLabel(note("p", 12, 12, UserCommentType::note, "")), "L12");
  // The ends are given in reverse and come out ascending; equal ends, as above, give a single
  // line.
  EXPECT_EQ(lineRangeLabel(note("p", 12, 10, UserCommentType::note, "")), "L10-L12");
}

TEST(ClipboardExportTest, ANoteOnRemovedLinesNamesTheOldSide) {
  UserComment removed = note("p", 93, std::nullopt, UserCommentType::note, "Why?");
  removed.side = DiffSide::old;
  EXPECT_EQ(lineRangeLabel(removed), "removed L93");
  EXPECT_EQ(UserCommentReviewFormat::commentBlock(removed), "### p removed L93 [You/Note]\nWhy?");
  removed.lineEnd = 90;
  EXPECT_EQ(lineRangeLabel(removed), "removed L90-L93");
}

// A section's group stands where the section first appears and collects later members, so r2 joins
// r1 ahead of n. An absent and an empty section share the default heading but form separate
// groups: n and e each come under their own Architectural notes.
TEST(ClipboardExportTest, ArchitecturalNotesGroupBySectionInOrderOfFirstAppearance) {
  auto text = AIReviewClipboardFormat::architecturalNotes(
      {annotation(AnnotationKind::note, "r1", "", "Risks"), annotation(AnnotationKind::note, "n", ""),
       annotation(AnnotationKind::agreement, "r2", "", "Risks"), annotation(AnnotationKind::refinement, "w", "", "Why"),
       annotation(AnnotationKind::counterpoint, "e", "", "")});
  EXPECT_EQ(text,
            "## Risks\n\n### [Note] r1\n\n### [Agreement] r2\n\n"
            "## Architectural notes\n\n### [Note] n\n\n"
            "## Why\n\n### [Refinement] w\n\n"
            "## Architectural notes\n\n### [Counterpoint] e");
}

}  // namespace
}  // namespace quorvex
