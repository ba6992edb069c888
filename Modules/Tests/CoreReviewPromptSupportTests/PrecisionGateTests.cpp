/*
 * Pins down which findings a precision gate rejects, with which reason, and how comments are moved
 * to lines that can carry them. The table test evaluates one finding per case against gateDiff
 * with a fresh set of seen keys, so no case there can be a duplicate. The duplicate test shares a
 * set between calls instead, which makes the order of its calls matter. The rest covers the text
 * normalisation behind the checks and the snapping of comment lines.
 */
#include "CoreReviewPromptSupport/FindingPrecisionGate.h"

#include "DiffBuilders.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace precision_gate_tests {

using namespace quorvex::testing;
using Reason = FindingPrecisionRejectionReason;

Diff gateDiff() {
  return Diff({file("src/a.c", {Hunk(1, 1, {ctx(1, 1, "a"), del(2, "b"), add(2, "c")})}),
               file("img.png", {Hunk(1, 1, {add(1, "x")})}, DiffFile::Status::modified, true)});
}

RawFinding anchored(std::string body, std::optional<std::string> title = std::nullopt, std::int64_t line = 2,
                    std::string path = "src/a.c") {
  return RawFinding{.kind = "bug", .path = std::move(path), .line = line, .severity = "warning", .title = std::move(title),
                    .body = std::move(body)};
}

RawFinding general(std::string body) { return RawFinding{.kind = "note", .body = std::move(body)}; }

struct GateCase {
  const char* name;
  RawFinding finding;
  bool withDiff;
  std::optional<Reason> expected;
};

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, GivesTheFirstReasonThatApplies) {
  const Diff diff = gateDiff();
  std::unordered_set<std::string> seen;
  EXPECT_EQ(FindingPrecisionGate::evaluate(GetParam().finding, GetParam().withDiff ? &diff : nullptr, seen),
            GetParam().expected);
}

// Path, line and severity belong together: a finding with some of them but not all is rejected for
// its anchor, while one with none passes as a general remark.
RawFinding withoutSeverity() {
  RawFinding f = anchored("The handle leaks when open fails.");
  f.severity.reset();
  return f;
}

RawFinding onlySeverity() {
  RawFinding f = general("The handle leaks when open fails.");
  f.severity = "warning";
  return f;
}

// The body "Also, consider renaming this." could fail as several issues or as style advice, and
// the first of these wins. Style wording is let through when the text also speaks of something
// with an effect, such as a crash or a message shown to the user. The check for several issues
// applies to anchored findings and not to general ones.
INSTANTIATE_TEST_SUITE_P(
    Findings, Gate,
    ::testing::Values(
        GateCase{"passes", anchored("The handle leaks when open fails."), true, std::nullopt},
        GateCase{"pathAndLineWithoutSeverity", withoutSeverity(), true, Reason::invalidAnchor},
        GateCase{"onlySeverity", onlySeverity(), true, Reason::invalidAnchor},
        GateCase{"removedLine", anchored("Body that is long enough.", std::nullopt, 3), true, Reason::invalidAnchor},
        GateCase{"binaryFile", anchored("Body that is long enough.", std::nullopt, 1, "img.png"), true, Reason::invalidAnchor},
        GateCase{"fileNotInDiff", anchored("Body that is long enough.", std::nullopt, 1, "src/b.c"), true, Reason::invalidAnchor},
        GateCase{"lineZero", anchored("Body that is long enough.", std::nullopt, 0), true, Reason::invalidAnchor},
        GateCase{"lineZeroWithoutDiff", anchored("Body that is long enough.", std::nullopt, 0), false, std::nullopt},
        GateCase{"generalLGTM", general("LGTM"), true, std::nullopt},
        GateCase{"anchoredLGTM", anchored("LGTM"), true, std::nullopt},
        GateCase{"anchoredOk", anchored(" ok!\n"), true, Reason::weakEvidence},
        GateCase{"multiIssueBeforeStyle", anchored("Also, consider renaming this."), true, Reason::multiIssueBody},
        GateCase{"typo", anchored("Typo in the comment"), true, Reason::nonActionableStyleAdvice},
        GateCase{"typoShownToUser", anchored("Typo in the error message shown to the user"), true, std::nullopt},
        GateCase{"nitpickAboutACrash", anchored("Dereferencing here will crash on empty input.", "Nitpick"), true,
                 std::nullopt},
        GateCase{"renamedIsStyle", anchored("This was renamed for clarity."), true, Reason::nonActionableStyleAdvice},
        GateCase{"debugContainsBug", anchored("Please rename the debug flag."), true, std::nullopt},
        GateCase{"generalMultiIssueIsNotChecked", general("Also consider a rename."), true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindingPrecisionGate, DuplicatesAreFoundAmongCallsSharingASet) {
  const Diff diff = gateDiff();
  std::unordered_set<std::string> seen;
  RawFinding first = anchored("The handle leaks, when open fails!", "A title");
  RawFinding second = anchored("the handle leaks when open fails", "Another title");
  second.kind = "BUG";
  second.severity = "error";
  // Title, severity, punctuation and letter case do not enter the key, so these two findings share
  // one although their fields differ.
  EXPECT_EQ(FindingPrecisionGate::duplicateKey(first), FindingPrecisionGate::duplicateKey(second));
  EXPECT_EQ(FindingPrecisionGate::evaluate(first, &diff, seen), std::nullopt);
  // The call before this one put the key into seen. The same finding passes below with a fresh
  // set, so the memory lies in the caller's set and not in the gate.
  EXPECT_EQ(FindingPrecisionGate::evaluate(second, &diff, seen), Reason::duplicate);
  std::unordered_set<std::string> fresh;
  EXPECT_EQ(FindingPrecisionGate::evaluate(second, &diff, fresh), std::nullopt);

  // A finding rejected after the duplicate test still leaves its key behind.
  std::unordered_set<std::string> shared;
  EXPECT_EQ(FindingPrecisionGate::evaluate(anchored("ok"), &diff, shared), Reason::weakEvidence);
  // "OK." has the same key as "ok" and is as weak, yet the answer is duplicate, because that test
  // runs before the one for evidence.
  EXPECT_EQ(FindingPrecisionGate::evaluate(anchored("OK."), &diff, shared), Reason::duplicate);
  // One rejected for its anchor does not.
  EXPECT_EQ(FindingPrecisionGate::evaluate(onlySeverity(), &diff, shared), Reason::invalidAnchor);
  // The two short bodies share one key and the anchor rejection added none, which leaves a single
  // entry.
  EXPECT_EQ(shared.size(), 1U);
}

TEST(FindingPrecisionGate, NormalisesByScalars) {
  EXPECT_EQ(FindingPrecisionGate::normalizedText("Also, consider X!"), "also consider x");
  // The dash stands alone between spaces and disappears with them into a single space, the outer
  // whitespace is trimmed, and accented capitals are lowered too.
  EXPECT_EQ(FindingPrecisionGate::normalizedText("  \u00C9T\u00C9 \u2014 d\u00E9j\u00E0\t"), "\u00E9t\u00E9 d\u00E9j\u00E0");
  EXPECT_EQ(FindingPrecisionGate::alphanumericScalars("a-b_c 1\u0301!"), "abc1\u0301");
  // Scalars, not characters: "e" plus a combining accent is one character of two scalars.
  std::unordered_set<std::string> seen;
  const Diff diff = gateDiff();
  // Two scalars are too few and three are enough: the accent counts as one, so "e" with an accent
  // fails and a further "e" lets it pass.
  EXPECT_EQ(FindingPrecisionGate::evaluate(anchored("e\u0301"), &diff, seen), Reason::weakEvidence);
  EXPECT_EQ(FindingPrecisionGate::evaluate(anchored("e\u0301e"), &diff, seen), std::nullopt);
  EXPECT_EQ(rawValue(Reason::nonActionableStyleAdvice), "non_actionable_style_advice");
  EXPECT_EQ(findingPrecisionRejectionReasonFromRawValue("multi_issue_body"), Reason::multiIssueBody);
  // The raw value must match exactly; a trailing space is not trimmed.
  EXPECT_EQ(findingPrecisionRejectionReasonFromRawValue("duplicate "), std::nullopt);
}

Comment commentOn(std::string path, std::int64_t line) {
  // The ids are random for each call, so the id comparison in the snapping test shows that a
  // comment keeps its identity.
  return Comment(CommentID::random(), ReviewID::random(), std::move(path), line, CommentSeverity::warning,
                 CommentKind::bug, std::nullopt, "body", std::nullopt, std::nullopt, std::nullopt, std::nullopt, now());
}

TEST(CommentLineAnchor, SnapsUpToTheNearestCommentableLine) {
  const DiffFile f = file("src/a.c", {Hunk(3, 3, {ctx(3, 3, "x"), add(4, " \t"), ctx(4, 5, ""), del(5, "gone"),
                                                 add(6, "\r"), add(7, "y")}),
                                      Hunk(20, 15, {ctx(20, 15, "z")})});
  EXPECT_EQ(CommentLineAnchor::commentableLines(f), (std::set<std::int64_t>{3, 6, 7, 15}));
  const std::vector<Comment> comments{commentOn("src/a.c", 12), commentOn("src/a.c", 2), commentOn("src/b.c", 12),
                                      commentOn("src/a.c", 7), commentOn("src/a.c", 5)};
  const std::vector<Comment> snapped = CommentLineAnchor::snap(comments, f);
  ASSERT_EQ(snapped.size(), comments.size());
  EXPECT_EQ(snapped[0].line, 7);
  // No commentable line comes before 2, so the comment stays where it is; the next one stays
  // because it belongs to another file.
  EXPECT_EQ(snapped[1].line, 2);
  EXPECT_EQ(snapped[2].line, 12);
  EXPECT_EQ(snapped[3].line, 7);
  EXPECT_EQ(snapped[4].line, 3);
  for (std::size_t i = 0; i < comments.size(); ++i) {
    EXPECT_EQ(snapped[i].id, comments[i].id);
    EXPECT_EQ(snapped[i].body, comments[i].body);
  }
}

}  // namespace
}  // namespace quorvex
