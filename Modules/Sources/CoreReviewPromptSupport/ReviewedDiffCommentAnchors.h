// The commentable lines of one reviewed diff: for each file its anchor status (is its diff text
// reviewable, and if not why) and every diff line with its numbers, its text, the changed file's
// text at its new line number and whether a comment may be placed on it under the anchoring policy.
//
// Built once per review run (and once per agent reply) from the diff, the review's identity, the
// policy every caller uses (`localPrePushContextLines`, context lines allowed) and the post-change
// lines already loaded. Findings are checked against it by ReviewCommentAnchorResolver. The record
// keeps the post-change lines it was built from (shared, never copied when given shared) and the
// buffers of the diff lines' texts (shared with the diff, never copied); its lines' texts and
// post-change texts are views into them.
//
//   ReviewedDiffCommentAnchors anchors(diff, ReviewedDiffIdentity(review),
//                                      ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines(),
//                                      fileLines, std::nullopt);
//
// Immutable values; equality and hashing over every field (texts by canonical equivalence).
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quorvex {

/// Post-change lines by file path; element i is line i + 1.
using PostChangeLines = std::unordered_map<std::string, std::vector<std::string>, text::CanonicalHash, text::CanonicalEqual>;

/// Names the diff that was reviewed.
struct ReviewedDiffIdentity {
  std::string baseRef;
  std::string headRef;
  std::optional<std::string> baseSha;
  std::optional<std::string> headSha;

  ReviewedDiffIdentity(std::string baseRef, std::string headRef, std::optional<std::string> baseSha,
                       std::optional<std::string> headSha)
      : baseRef(std::move(baseRef)), headRef(std::move(headRef)), baseSha(std::move(baseSha)), headSha(std::move(headSha)) {}
  /// branchBase, branchHead, baseSha and headSha of the review.
  explicit ReviewedDiffIdentity(const Review& review);
  /// Empty refs, no commit ids.
  [[nodiscard]] static ReviewedDiffIdentity empty() { return {{}, {}, std::nullopt, std::nullopt}; }

  friend bool operator==(const ReviewedDiffIdentity& a, const ReviewedDiffIdentity& b);
};

enum class ReviewedDiffLineStatus { added, context, removed };

/// Why the prompt renderer left a file's diff out.
enum class ReviewedDiffOmissionReason { userExcludedPath, deletedFile, binaryFile, lockFile, largeFile, diffBudget };

/// Which diff lines take comments.
struct ReviewedDiffCommentAnchoringPolicy {
  std::string id;
  bool allowsContextLines = false;

  /// "local_pre_push_context_lines", context lines allowed: the policy every caller uses.
  [[nodiscard]] static const ReviewedDiffCommentAnchoringPolicy& localPrePushContextLines();

  /// True for added lines, allowsContextLines for context lines, false for removed lines.
  [[nodiscard]] bool isCommentable(ReviewedDiffLineStatus status) const noexcept;

  friend bool operator==(const ReviewedDiffCommentAnchoringPolicy& a, const ReviewedDiffCommentAnchoringPolicy& b);
};

/// "added", "context", "removed".
[[nodiscard]] std::string_view rawValue(ReviewedDiffLineStatus status) noexcept;
/// "user_excluded_path", "deleted_file", "binary_file", "lock_file", "large_file", "diff_budget".
[[nodiscard]] std::string_view rawValue(ReviewedDiffOmissionReason reason) noexcept;
/// Exactly the raw values (case-sensitive); nothing for any other text.
[[nodiscard]] std::optional<ReviewedDiffLineStatus> reviewedDiffLineStatusFromRawValue(std::string_view text) noexcept;
[[nodiscard]] std::optional<ReviewedDiffOmissionReason> reviewedDiffOmissionReasonFromRawValue(std::string_view text) noexcept;
/// The anchor reason for a renderer reason.
[[nodiscard]] ReviewedDiffOmissionReason reviewedDiffOmissionReason(ReviewDiffRenderer::OmissionReason reason) noexcept;

/// Whether a file's diff text is reviewable. Only `textual` files take anchored comments.
class ReviewedDiffFileAnchorStatus {
 public:
  enum class Case { textual, binary, deleted, omitted, renameOnly, modeOnly, noTextualHunks };

  [[nodiscard]] static ReviewedDiffFileAnchorStatus textual() { return ReviewedDiffFileAnchorStatus(Case::textual); }
  [[nodiscard]] static ReviewedDiffFileAnchorStatus binary() { return ReviewedDiffFileAnchorStatus(Case::binary); }
  [[nodiscard]] static ReviewedDiffFileAnchorStatus deleted() { return ReviewedDiffFileAnchorStatus(Case::deleted); }
  [[nodiscard]] static ReviewedDiffFileAnchorStatus omitted(ReviewedDiffOmissionReason reason) {
    return ReviewedDiffFileAnchorStatus(Case::omitted, reason);
  }
  [[nodiscard]] static ReviewedDiffFileAnchorStatus renameOnly() { return ReviewedDiffFileAnchorStatus(Case::renameOnly); }
  [[nodiscard]] static ReviewedDiffFileAnchorStatus modeOnly() { return ReviewedDiffFileAnchorStatus(Case::modeOnly); }
  [[nodiscard]] static ReviewedDiffFileAnchorStatus noTextualHunks() {
    return ReviewedDiffFileAnchorStatus(Case::noTextualHunks);
  }

  [[nodiscard]] Case which() const noexcept { return case_; }
  /// The reason of `omitted`; nothing for the other cases.
  [[nodiscard]] std::optional<ReviewedDiffOmissionReason> omissionReason() const noexcept { return reason_; }
  [[nodiscard]] bool isTextual() const noexcept { return case_ == Case::textual; }

  friend bool operator==(const ReviewedDiffFileAnchorStatus&, const ReviewedDiffFileAnchorStatus&) = default;

 private:
  explicit ReviewedDiffFileAnchorStatus(Case c, std::optional<ReviewedDiffOmissionReason> reason = std::nullopt)
      : case_(c), reason_(reason) {}
  Case case_;
  std::optional<ReviewedDiffOmissionReason> reason_;
};

/// One line of a file's diff.
struct ReviewedDiffCommentLine {
  DiffSide side = DiffSide::new_;
  ReviewedDiffLineStatus status = ReviewedDiffLineStatus::context;
  std::optional<std::int64_t> oldLine;
  std::optional<std::int64_t> newLine;
  /// The diff line's text: a view into the diff's text buffers its anchors keep.
  std::string_view text;
  /// The changed file's line at newLine, when the caller supplied the file's lines and it lies inside:
  /// a view into the post-change lines its anchors keep.
  std::optional<std::string_view> postChangeText;
  /// Implies newLine is present.
  bool isCommentable = false;

  friend bool operator==(const ReviewedDiffCommentLine& a, const ReviewedDiffCommentLine& b);
};

/// One file of the reviewed diff.
struct ReviewedDiffAnchorFile {
  std::string path;
  std::optional<std::string> oldPath;
  DiffFile::Status status = DiffFile::Status::modified;
  ReviewedDiffFileAnchorStatus anchorStatus = ReviewedDiffFileAnchorStatus::textual();
  /// Every line of every hunk, in diff order.
  std::vector<ReviewedDiffCommentLine> lines;

  /// The commentable lines that have a new line number, by that number (the first one kept when a
  /// malformed diff repeats a number).
  [[nodiscard]] std::map<std::int64_t, const ReviewedDiffCommentLine*> commentableLinesByNewLine() const;

  friend bool operator==(const ReviewedDiffAnchorFile& a, const ReviewedDiffAnchorFile& b);
};

/// The result of looking a path up in the anchors.
struct ReviewedDiffFileMatch {
  enum class Case { matched, missing, ambiguous };
  Case which = Case::missing;
  /// The matched file; only for `matched`. Points into the anchors it was found in.
  const ReviewedDiffAnchorFile* file = nullptr;
};

/// The record every finding of one pass is checked against.
struct ReviewedDiffCommentAnchors {
  ReviewedDiffIdentity identity;
  ReviewedDiffCommentAnchoringPolicy policy;
  /// One per diff file, in diff order.
  std::vector<ReviewedDiffAnchorFile> files;

  ReviewedDiffCommentAnchors(ReviewedDiffIdentity identity, ReviewedDiffCommentAnchoringPolicy policy,
                             std::vector<ReviewedDiffAnchorFile> files)
      : identity(std::move(identity)), policy(std::move(policy)), files(std::move(files)) {}
  /// Builds the record over the shared lines; without a rendered diff, the diff is rendered with the
  /// default options and 4 characters per token, and only its omission reasons are read.
  ReviewedDiffCommentAnchors(const Diff& diff, ReviewedDiffIdentity identity, ReviewedDiffCommentAnchoringPolicy policy,
                             std::shared_ptr<const PostChangeLines> postChangeLines,
                             const std::optional<ReviewDiffRenderer::RenderedDiff>& renderedDiff);
  /// `anchors` with the post-change texts of `postChangeLines` in place of its own: equal to building
  /// them over those lines at once, for a caller that builds the anchors while the lines load.
  ReviewedDiffCommentAnchors(ReviewedDiffCommentAnchors anchors, std::shared_ptr<const PostChangeLines> postChangeLines);
  /// The same over a copy of `postChangeLines`.
  ReviewedDiffCommentAnchors(const Diff& diff, ReviewedDiffIdentity identity, ReviewedDiffCommentAnchoringPolicy policy,
                             const PostChangeLines& postChangeLines,
                             const std::optional<ReviewDiffRenderer::RenderedDiff>& renderedDiff);

  /// The file the path names: equal to one file's path (exactly: no trimming, case folding or prefix
  /// handling), else to one file's former path; ambiguous when two match at the same step.
  [[nodiscard]] ReviewedDiffFileMatch fileMatch(std::string_view path) const;

  friend bool operator==(const ReviewedDiffCommentAnchors& a, const ReviewedDiffCommentAnchors& b);

 private:
  /// Sets every line's post-change text from postChangeLines_.
  void takePostChangeTexts();

  /// What the post-change texts of `files` point into.
  std::shared_ptr<const PostChangeLines> postChangeLines_;
  /// What the texts of `files` point into: one text of each buffer of the diff lines' texts.
  std::shared_ptr<const std::vector<DiffLineText>> lineTexts_;
};

[[nodiscard]] std::size_t hashValue(const ReviewedDiffIdentity& value);
[[nodiscard]] std::size_t hashValue(const ReviewedDiffCommentAnchoringPolicy& value);
[[nodiscard]] std::size_t hashValue(const ReviewedDiffFileAnchorStatus& value);
[[nodiscard]] std::size_t hashValue(const ReviewedDiffCommentLine& value);
[[nodiscard]] std::size_t hashValue(const ReviewedDiffAnchorFile& value);
[[nodiscard]] std::size_t hashValue(const ReviewedDiffCommentAnchors& value);

}  // namespace quorvex

#define QUORVEX_ANCHORS_HASH(Type)                                                          \
  template <>                                                                               \
  struct std::hash<quorvex::Type> {                                                         \
    std::size_t operator()(const quorvex::Type& v) const { return quorvex::hashValue(v); } \
  };
QUORVEX_ANCHORS_HASH(ReviewedDiffIdentity)
QUORVEX_ANCHORS_HASH(ReviewedDiffCommentAnchoringPolicy)
QUORVEX_ANCHORS_HASH(ReviewedDiffFileAnchorStatus)
QUORVEX_ANCHORS_HASH(ReviewedDiffCommentLine)
QUORVEX_ANCHORS_HASH(ReviewedDiffAnchorFile)
QUORVEX_ANCHORS_HASH(ReviewedDiffCommentAnchors)
#undef QUORVEX_ANCHORS_HASH
