// Findings, notes and reviewers for the report's tests, built with only the fields that matter.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Reviewer.h"
#include "CoreDomain/UserComment.h"

#include "PlatformFoundation/Time.h"

#include <optional>
#include <string>

namespace quorvex::testing {

// One random id per run, shared by the comments and annotations built below so that they belong to
// the same review. Tests can compare it but not rely on its value.
inline const ReviewID fixtureReview = ReviewID::random();

// Each call draws a new random id, so two comments with equal arguments still differ. A reply must
// therefore take its parent's id from a comment that is already built.
inline Comment makeComment(CommentKind kind, CommentSeverity severity, std::string filePath = "src/a.cpp",
                           std::int64_t line = 1, std::optional<std::string> title = std::nullopt,
                           std::string body = {}, std::optional<ReviewerID> reviewer = std::nullopt,
                           std::optional<FindingParent> respondsTo = std::nullopt) {
  // The constructor takes the severity before the kind, the reverse of this helper's order.
  return Comment(CommentID::random(), fixtureReview, std::move(filePath), line, severity, kind, std::move(title),
                 std::move(body), std::nullopt, std::nullopt, std::move(reviewer), respondsTo, now());
}

inline ReviewAnnotation makeAnnotation(AnnotationKind kind = AnnotationKind::note, std::string title = "Note",
                                       std::string body = {}, std::optional<std::string> section = std::nullopt,
                                       std::optional<ReviewerID> reviewer = std::nullopt,
                                       std::optional<FindingParent> respondsTo = std::nullopt) {
  // As with comments, the id is new on each call; without arguments the result is a note titled
  // "Note" with no section, reviewer or parent.
  return ReviewAnnotation(ReviewAnnotationID::random(), fixtureReview, kind, std::move(title), std::move(body),
                          std::move(section), respondsTo, std::move(reviewer), now());
}

// The repository id is random on each call, so two user comments never share one.
inline UserComment makeUserComment(std::string filePath, std::int64_t line, std::optional<std::int64_t> lineEnd,
                                   UserCommentType type, std::string body) {
  return UserComment(UserCommentID::random(), RepoID::random(), "main", "feature", std::move(filePath),
                     DiffSide::new_, line, lineEnd, type, std::move(body), now(), now());
}

}  // namespace quorvex::testing

#include "CoreDomain/DiffModel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

namespace quorvex::testing {

/// A diff of one file whose single hunk holds context lines `first`… with the given texts.
inline Diff contextDiff(const std::string& path, std::int64_t first, const std::vector<std::string>& texts) {
  std::vector<DiffLine> lines;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto number = first + static_cast<std::int64_t>(i);
    lines.emplace_back(DiffLine::Kind::context, texts[i], number, number);
  }
  return Diff({DiffFile(path, std::nullopt, {Hunk(first, first, std::move(lines))}, DiffFile::Status::modified, false)});
}

/// The descendants of `root` of a widget class without meta-object, in tree order.
template <typename T>
std::vector<T*> descendants(const QWidget& root, Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
  // findChildren needs a meta-object to filter by type, so this asks for all widgets and picks the
  // matches with dynamic_cast. Subclasses of T match too; `root` itself is not among the results.
  std::vector<T*> found;
  for (auto* widget : root.findChildren<QWidget*>(QString(), options)) {
    if (auto* match = dynamic_cast<T*>(widget)) found.push_back(match);
  }
  return found;
}

/// The pointer enters or leaves `widget`.
inline void hoverOver(QWidget& widget, bool inside) {
  if (inside) {
    QPointF centre(widget.width() / 2.0, widget.height() / 2.0);
    // The centre serves as both the local and the window position; only the global one is mapped.
    // sendEvent delivers before it returns, so the event can live on the stack.
    QEnterEvent enter(centre, centre, widget.mapToGlobal(centre));
    QApplication::sendEvent(&widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
  }
}

}  // namespace quorvex::testing
