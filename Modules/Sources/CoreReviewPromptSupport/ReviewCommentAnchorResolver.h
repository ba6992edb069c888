// Places one finding on a commentable line of the reviewed diff: it stays on the line it names
// (accepted), moves to the one place in the file where its target code stands (relocated), or
// cannot be placed (rejected), with the reason in a diagnostic.
//
// Lines are compared in a normalised form: the rendered diff's decorations ("[  12]", "[ ---]", a
// leading "+" or "-") stripped, then every white space and line break removed; texts then compare
// by canonical equivalence. A target code of several lines matches only consecutive commentable new
// lines. A match counts only where the changed file still holds the diff's text (fresh).
//
//   auto resolution = ReviewCommentAnchorResolver::resolve(finding, anchors, std::nullopt);
//   if (auto anchor = resolution.anchor()) comment.line = anchor->line;
//
// Pure functions of their arguments; they never fail and never log.
#pragma once

#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "CoreReviewPromptSupport/ReviewedDiffCommentAnchors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// Where a comment goes.
struct ResolvedCommentAnchor {
  /// The matched file's path (its new path, also when the finding named the old one).
  std::string path;
  std::int64_t line = 0;
  friend bool operator==(const ResolvedCommentAnchor& a, const ResolvedCommentAnchor& b);
};

enum class ReviewCommentAnchorDiagnosticReason {
  missingAnchorFields,
  fileNotInDiff,
  ambiguousFile,
  nonTextualDiff,
  lineNotCommentable,
  missingTargetCode,
  snippetMismatch,
  ambiguousSnippet,
  staleAnchor,
  relocatedSnippet,
};

/// "missing_anchor_fields" … "relocated_snippet".
[[nodiscard]] std::string_view rawValue(ReviewCommentAnchorDiagnosticReason reason) noexcept;
[[nodiscard]] std::optional<ReviewCommentAnchorDiagnosticReason> reviewCommentAnchorDiagnosticReasonFromRawValue(
    std::string_view text) noexcept;

struct ReviewCommentAnchorDiagnostic {
  enum class Outcome { rejected, relocated };

  Outcome outcome = Outcome::rejected;
  ReviewCommentAnchorDiagnosticReason reason = ReviewCommentAnchorDiagnosticReason::missingAnchorFields;
  /// The finding's path and line as the model wrote them.
  std::optional<std::string> requestedPath{};
  std::optional<std::int64_t> requestedLine{};
  /// For a relocation the matched file's path and the new line; absent for a rejection.
  std::optional<std::string> resolvedPath{};
  std::optional<std::int64_t> resolvedLine{};
  /// Always the anchors' own identity and policy.
  ReviewedDiffIdentity identity = ReviewedDiffIdentity::empty();
  ReviewedDiffCommentAnchoringPolicy policy{};

  friend bool operator==(const ReviewCommentAnchorDiagnostic& a, const ReviewCommentAnchorDiagnostic& b);
};

/// "rejected", "relocated".
[[nodiscard]] std::string_view rawValue(ReviewCommentAnchorDiagnostic::Outcome outcome) noexcept;
[[nodiscard]] std::optional<ReviewCommentAnchorDiagnostic::Outcome> reviewCommentAnchorOutcomeFromRawValue(
    std::string_view text) noexcept;

/// Accepted with an anchor, relocated with an anchor and a diagnostic, or rejected with a diagnostic.
class ReviewCommentAnchorResolution {
 public:
  enum class Case { accepted, relocated, rejected };

  [[nodiscard]] static ReviewCommentAnchorResolution accepted(ResolvedCommentAnchor anchor) {
    return {Case::accepted, std::move(anchor), std::nullopt};
  }
  [[nodiscard]] static ReviewCommentAnchorResolution relocated(ResolvedCommentAnchor anchor,
                                                               ReviewCommentAnchorDiagnostic diagnostic) {
    return {Case::relocated, std::move(anchor), std::move(diagnostic)};
  }
  [[nodiscard]] static ReviewCommentAnchorResolution rejected(ReviewCommentAnchorDiagnostic diagnostic) {
    return {Case::rejected, std::nullopt, std::move(diagnostic)};
  }

  [[nodiscard]] Case which() const noexcept { return case_; }
  /// The anchor of accepted and relocated; nothing for rejected.
  [[nodiscard]] const std::optional<ResolvedCommentAnchor>& anchor() const noexcept { return anchor_; }
  /// The diagnostic of relocated and rejected; nothing for accepted.
  [[nodiscard]] const std::optional<ReviewCommentAnchorDiagnostic>& diagnostic() const noexcept { return diagnostic_; }

  friend bool operator==(const ReviewCommentAnchorResolution&, const ReviewCommentAnchorResolution&) = default;

 private:
  ReviewCommentAnchorResolution(Case c, std::optional<ResolvedCommentAnchor> anchor,
                                std::optional<ReviewCommentAnchorDiagnostic> diagnostic)
      : case_(c), anchor_(std::move(anchor)), diagnostic_(std::move(diagnostic)) {}
  Case case_;
  std::optional<ResolvedCommentAnchor> anchor_;
  std::optional<ReviewCommentAnchorDiagnostic> diagnostic_;
};

class ReviewCommentAnchorResolver {
 public:
  ReviewCommentAnchorResolver() = delete;

  using CommentableLines = std::map<std::int64_t, const ReviewedDiffCommentLine*>;

  /// Decides one finding against the anchors; an expected identity that differs in any field
  /// rejects it as stale before anything else.
  [[nodiscard]] static ReviewCommentAnchorResolution resolve(const RawFinding& finding,
                                                             const ReviewedDiffCommentAnchors& anchors,
                                                             const std::optional<ReviewedDiffIdentity>& expected);
  /// Over a diff and post-change lines: anchors with the empty identity, the default policy and no
  /// rendered diff; the anchor of an accepted or relocated finding, nothing for a rejected one.
  [[nodiscard]] static std::optional<ResolvedCommentAnchor> resolvedAnchor(const RawFinding& finding, const Diff& diff,
                                                                           const PostChangeLines& postChangeLines);

  /// Trimmed; a leading "[<number>]", "[]" or "[---]" marker and then one "+" or "-" removed.
  [[nodiscard]] static std::string strippingDiffDecoration(std::string_view text);
  /// Every white space and line break removed.
  [[nodiscard]] static std::string removingWhitespace(std::string_view text);
  /// removingWhitespace(strippingDiffDecoration(text)).
  [[nodiscard]] static std::string normalizedLine(std::string_view text);
  /// The target code's lines in normalised form, empty ones dropped; nothing when none is left.
  [[nodiscard]] static std::optional<std::vector<std::string>> normalizedSnippet(const std::optional<std::string>& targetCode);
  /// The snippet's lines equal the normalised texts of consecutive commentable lines from `line` on.
  [[nodiscard]] static bool snippetMatches(const std::vector<std::string>& snippet, std::int64_t line,
                                           const CommentableLines& lines);
  /// Every commentable line at which the snippet matches.
  [[nodiscard]] static std::set<std::int64_t> snippetCandidates(const std::vector<std::string>& snippet,
                                                                const CommentableLines& lines);
  /// The line is commentable and the changed file still holds its diff text there (or was not read).
  [[nodiscard]] static bool isFresh(std::int64_t line, const CommentableLines& lines);
};

}  // namespace quorvex
