// Reply threads of a finished review's findings. Any comment or annotation may answer another through
// `respondsTo`, also across the two categories. A thread is one root finding, the findings of its own
// category that answer it directly or through other replies (depth-first, in pre-order), and the
// findings of the other category that answer any member of the thread.
//
//   auto threads = AnnotationThread::threads(annotations, comments);
//   for (const auto& group : AnnotationSectionGroup::groups(threads)) ...
//
// Input order is the only order: nothing is sorted. Every finding is placed at most once; replies
// whose parent is absent from the input become roots in their own input position; cycles and
// self-answers are broken (their first member in input order becomes a root). Pure functions with
// linear cost (hash sets, an explicit stack: long reply chains cannot exhaust the call stack).
#pragma once

#include "CoreDomain/Findings.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct AnnotationThread {
  ReviewAnnotation root;
  std::vector<ReviewAnnotation> replies;
  /// Comments answering the root or any reply, in the order of the comment input.
  std::vector<Comment> crossCategoryReplies;

  [[nodiscard]] const ReviewAnnotationID& id() const noexcept { return root.id; }

  /// First the threads of annotations that answer nothing (or an absent finding), then the threads
  /// of annotations no root reaches (cycles), each group in input order. Empty without annotations.
  [[nodiscard]] static std::vector<AnnotationThread> threads(const std::vector<ReviewAnnotation>& annotations,
                                                             const std::vector<Comment>& comments);

  friend bool operator==(const AnnotationThread&, const AnnotationThread&) = default;
};

/// The mirror of AnnotationThread with the two categories exchanged. No equality.
struct CommentThread {
  Comment root;
  std::vector<Comment> replies;
  std::vector<ReviewAnnotation> crossCategoryReplies;

  [[nodiscard]] const CommentID& id() const noexcept { return root.id; }

  [[nodiscard]] static std::vector<CommentThread> threads(const std::vector<Comment>& comments,
                                                          const std::vector<ReviewAnnotation>& annotations);
};

/// Annotation threads grouped by the section named on their root.
struct AnnotationSectionGroup {
  /// The trimmed section name; absent for the group of roots without a (non-blank) section.
  std::optional<std::string> section;
  std::vector<AnnotationThread> threads;

  /// The section, or "" for the unsectioned group.
  [[nodiscard]] std::string id() const { return section.value_or(std::string()); }

  /// The unsectioned group first (when there is one), then one group per trimmed section name in the
  /// order of first appearance; threads keep their input order. Names are compared exactly.
  [[nodiscard]] static std::vector<AnnotationSectionGroup> groups(std::vector<AnnotationThread> threads);
  /// The anchor slug of a section: ASCII letters (lower-cased) and digits kept, every run of other
  /// characters one "-", no trailing "-": "Data flow & caching" gives "data-flow-caching". Absent gives "".
  [[nodiscard]] static std::string sectionSlug(const std::optional<std::string>& section);

  friend bool operator==(const AnnotationSectionGroup&, const AnnotationSectionGroup&) = default;
};

}  // namespace quorvex
