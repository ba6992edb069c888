// Markdown of a review's findings for the clipboard: the whole review, one file's findings, the
// architectural notes, single findings and single self-review notes. The caller puts the text on the
// clipboard.
//
//   std::string md = AIReviewClipboardFormat::reviewMarkdown(summary, annotations, comments, notes);
//
// Pure functions of their arguments; no result ends with a line feed. Ids, reviewers, reply links,
// token counts and readiness never appear. "Trimmed" removes the whitespace-and-newline set at both
// ends; "collapsed" also turns every inner run of white space into one space.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/UserComment.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// "L12", or "L10-L12" for a range (smaller number first); a note on removed lines says so: "removed L12".
[[nodiscard]] std::string lineRangeLabel(const UserComment& comment);

struct AIReviewClipboardFormat {
  AIReviewClipboardFormat() = delete;

  /// "# AI review" with the summary, the architectural notes and the findings grouped by file;
  /// empty when there is nothing to show.
  /// reviewMarkdown would not be empty; answered without making it.
  [[nodiscard]] static bool hasReviewMarkdown(const std::optional<ReviewSummary>& summary,
                                              const std::vector<ReviewAnnotation>& annotations,
                                              const std::vector<Comment>& comments,
                                              const std::vector<UserComment>& userComments);
  [[nodiscard]] static std::string reviewMarkdown(const std::optional<ReviewSummary>& summary,
                                                  const std::vector<ReviewAnnotation>& annotations,
                                                  const std::vector<Comment>& comments,
                                                  const std::vector<UserComment>& userComments);
  /// "## Findings — <path>", the self-review notes, then the AI comments; empty when both are empty.
  [[nodiscard]] static std::string fileFindingsMarkdown(std::string_view path, const std::vector<Comment>& comments,
                                                        const std::vector<UserComment>& userComments);
  /// The notes grouped by section in order of first appearance; empty for no notes.
  [[nodiscard]] static std::string architecturalNotes(const std::vector<ReviewAnnotation>& annotations);
  [[nodiscard]] static std::string commentBlock(const Comment& comment);
  [[nodiscard]] static std::string annotationBlock(const ReviewAnnotation& annotation);

  /// "Info", "Minor", "Major", "Critical".
  [[nodiscard]] static std::string_view severityLabel(CommentSeverity severity) noexcept;
  /// The case name with its first letter upper-cased ("Bug", "Tradeoff").
  [[nodiscard]] static std::string kindLabel(CommentKind kind);
  [[nodiscard]] static std::string kindLabel(AnnotationKind kind);

  // The steps the texts above are made of.
  [[nodiscard]] static std::string sectionBlock(const std::optional<std::string>& section,
                                                const std::vector<ReviewAnnotation>& annotations);
  [[nodiscard]] static std::string commentLine(const Comment& comment);
  [[nodiscard]] static std::string userCommentLine(const UserComment& comment);
  /// Stable: by line, then by creation time.
  [[nodiscard]] static std::vector<UserComment> userCommentOrder(std::vector<UserComment> comments);
};

struct UserCommentReviewFormat {
  UserCommentReviewFormat() = delete;

  /// "### <path> <range> [You/<type>]" and the trimmed body.
  [[nodiscard]] static std::string commentBlock(const UserComment& comment);
  /// "Note", "Suggestion", "Issue", "Nit", "Question" (for explain).
  [[nodiscard]] static std::string_view typeLabel(UserCommentType type) noexcept;
};

}  // namespace quorvex
