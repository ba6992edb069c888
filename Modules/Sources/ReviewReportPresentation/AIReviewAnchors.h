// The anchors of a review's report: a stable text id for every navigable target (a section header, an
// architectural note, a finding, a self-review note), the per-file group the findings section lists,
// and the positions the targets report under their ids.
//
// A widget that is a target is marked with `reportAnchorPosition(widget, id, space)`: its object name
// becomes the id and it reports into the coordinate space of that name. The screen names its scrolling
// content with `nameReportSpace`; `anchorPositions` then gives each marked descendant's top edge in
// that content, a later report of an id replacing an earlier one.
//
//   reportAnchorPosition(header, Anchors::findings, QStringLiteral("AIReviewOverviewReport"));
//   auto positions = anchorPositions(*content);   // {"section.findings": 412, ...}
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/UserComment.h"

#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quorvex {

namespace Anchors {

inline constexpr const char* summary = "section.summary";
inline constexpr const char* notes = "section.notes";
inline constexpr const char* findings = "section.findings";

/// "annotation." and the UUID in upper case.
[[nodiscard]] std::string annotation(const ReviewAnnotationID& id);
/// "finding." and the UUID in upper case.
[[nodiscard]] std::string finding(const CommentID& id);
/// "self-review." and the UUID in upper case.
[[nodiscard]] std::string selfReview(const UserCommentID& id);
/// "section.notes." and the section's slug; "section.notes" when the slug is empty.
[[nodiscard]] std::string noteSection(const std::optional<std::string>& section);

}  // namespace Anchors

/// One file of the findings section.
struct FindingsFileGroup {
  /// Repository-relative path; also the group's identity.
  std::string path;
  std::vector<Comment> comments;
  std::vector<UserComment> userComments;
  /// Whether the file is part of the diff under review.
  bool isInDiff = true;

  [[nodiscard]] std::size_t totalCount() const noexcept { return comments.size() + userComments.size(); }
};

/// Anchor id to the top edge of its target, in points of the report's coordinate space.
using AnchorPositions = std::map<std::string, double>;

/// Folds `next` into `accumulated`; an id present in both takes the value of `next`.
void mergeAnchorPositions(AnchorPositions& accumulated, const AnchorPositions& next);

/// Marks `target` as the navigation target `anchor`, reporting its position into `reportSpace`.
void reportAnchorPosition(QWidget* target, const std::string& anchor, const QString& reportSpace);
/// The anchor `widget` was marked with; empty when it is none.
[[nodiscard]] std::string reportedAnchor(const QWidget& widget);
/// Gives `content` the coordinate-space name its targets report into.
void nameReportSpace(QWidget* content, const QString& name);
/// The positions of the marked descendants of `content` that report into its space, folded in
/// tree order (a parent before its children, siblings in order).
[[nodiscard]] AnchorPositions anchorPositions(const QWidget& content);

}  // namespace quorvex
