// The local stage of the precision gate and the snapping of comments onto lines the diff view can
// show a comment on.
//
// FindingPrecisionGate rejects a finding whose anchor is incomplete or names no new-side line of the
// diff, a repeat of a finding already seen in the caller's set, one that bundles several issues,
// pure style advice, and one whose body says almost nothing. Word tests are substring tests on the
// normalised text (lower-cased, every scalar that is not a letter, mark or number turned into a
// space, spaces collapsed), so "debug" contains "bug". Lengths here count Unicode scalars.
//
//   std::unordered_set<std::string> seen;
//   if (auto reason = FindingPrecisionGate::evaluate(finding, &diff, seen)) drop(finding, *reason);
//
// CommentLineAnchor moves a comment whose line is blank or outside the file's hunks up to the nearest
// commentable line above it.
//
// Pure functions (the duplicate set is the caller's); safe from any thread.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvex {

enum class FindingPrecisionRejectionReason { invalidAnchor, weakEvidence, duplicate, multiIssueBody, nonActionableStyleAdvice };

/// "invalid_anchor", "weak_evidence", "duplicate", "multi_issue_body", "non_actionable_style_advice".
[[nodiscard]] std::string_view rawValue(FindingPrecisionRejectionReason reason) noexcept;
[[nodiscard]] std::optional<FindingPrecisionRejectionReason> findingPrecisionRejectionReasonFromRawValue(
    std::string_view text) noexcept;

class FindingPrecisionGate {
 public:
  FindingPrecisionGate() = delete;

  static constexpr std::array<std::string_view, 8> multiIssuePhrases{
      "also consider", "while here", "as a follow up", "as a followup", "in addition", "separately", "another issue",
      "second issue"};
  static constexpr std::array<std::string_view, 7> styleAdviceWords{"rename", "formatting", "whitespace", "typo",
                                                                    "spelling", "lint", "nitpick"};
  static constexpr std::array<std::string_view, 15> impactWords{
      "crash", "regression", "break", "bug",      "incorrect", "wrong",    "risk",           "leak",
      "race",  "deadlock",   "data loss", "permission", "security", "user", "maintainability"};

  /// The reason to drop the finding, or nothing when it passes. Without a diff the line test passes.
  /// Every call that gets past the anchor tests inserts the finding's duplicate key into `seen`; a
  /// key already there gives `duplicate`.
  [[nodiscard]] static std::optional<FindingPrecisionRejectionReason> evaluate(const RawFinding& finding, const Diff* diff,
                                                                               std::unordered_set<std::string>& seen);

  /// Lower-cased; every scalar that is not a letter, mark or number becomes a space; spaces collapsed.
  [[nodiscard]] static std::string normalizedText(std::string_view text);
  /// Lower-cased kind, path, line and normalised body joined by U+0000.
  [[nodiscard]] static std::string duplicateKey(const RawFinding& finding);
  /// Exactly one or two of path, line and severity present.
  [[nodiscard]] static bool hasPartialAnchor(const RawFinding& finding);
  /// The first file with the finding's path is textual and has a non-removed line with that new line
  /// number; always true without a diff.
  [[nodiscard]] static bool lineIsInDiff(const RawFinding& finding, const Diff* diff);
  [[nodiscard]] static bool containsMultipleIssues(const RawFinding& finding);
  [[nodiscard]] static bool isNonActionableStyleAdvice(const RawFinding& finding);
  /// The text with every scalar that is not a letter, mark or number removed.
  [[nodiscard]] static std::string alphanumericScalars(std::string_view text);
};

class CommentLineAnchor {
 public:
  CommentLineAnchor() = delete;

  /// The same comments in the same order; a comment of this file whose line is not commentable moves
  /// to the nearest commentable line above it, when there is one.
  [[nodiscard]] static std::vector<Comment> snap(const std::vector<Comment>& comments, const DiffFile& file);
  /// New-side line numbers of the lines whose text is not empty after trimming spaces and tabs.
  [[nodiscard]] static std::set<std::int64_t> commentableLines(const DiffFile& file);
};

}  // namespace quorvex
