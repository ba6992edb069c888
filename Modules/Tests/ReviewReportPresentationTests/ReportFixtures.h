// Findings, notes and reviewers for the report's tests, built with only the fields that matter.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Reviewer.h"
#include "CoreDomain/UserComment.h"

#include "PlatformFoundation/Time.h"

#include <optional>
#include <string>

namespace quorvex::testing {

inline const ReviewID fixtureReview = ReviewID::random();

inline Comment makeComment(CommentKind kind, CommentSeverity severity, std::string filePath = "src/a.cpp",
                           std::int64_t line = 1, std::optional<std::string> title = std::nullopt,
                           std::string body = {}, std::optional<ReviewerID> reviewer = std::nullopt,
                           std::optional<FindingParent> respondsTo = std::nullopt) {
  return Comment(CommentID::random(), fixtureReview, std::move(filePath), line, severity, kind, std::move(title),
                 std::move(body), std::nullopt, std::nullopt, std::move(reviewer), respondsTo, now());
}

inline ReviewAnnotation makeAnnotation(AnnotationKind kind = AnnotationKind::note, std::string title = "Note",
                                       std::string body = {}, std::optional<std::string> section = std::nullopt,
                                       std::optional<ReviewerID> reviewer = std::nullopt,
                                       std::optional<FindingParent> respondsTo = std::nullopt) {
  return ReviewAnnotation(ReviewAnnotationID::random(), fixtureReview, kind, std::move(title), std::move(body),
                          std::move(section), respondsTo, std::move(reviewer), now());
}

inline UserComment makeUserComment(std::string filePath, std::int64_t line, std::optional<std::int64_t> lineEnd,
                                   UserCommentType type, std::string body) {
  return UserComment(UserCommentID::random(), RepoID::random(), "main", "feature", std::move(filePath),
                     DiffSide::new_, line, lineEnd, type, std::move(body), now(), now());
}

}  // namespace quorvex::testing
