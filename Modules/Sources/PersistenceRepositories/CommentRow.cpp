#include "PersistenceRepositories/CommentRow.h"

#include "PersistenceDatabase/RowMapping.h"

#include <utility>

namespace quorvex {

CommentRow CommentRow::fromDomain(const Comment& comment) {
  std::optional<std::string> reviewerText;
  if (comment.reviewer) reviewerText = comment.reviewer->rawValue;
  std::optional<std::string> parentComment;
  std::optional<std::string> parentAnnotation;
  if (comment.respondsTo) {
    // A parent is one case or the other, so at most one of the two link columns is filled: an
    // answer to annotation A stores NULL in `responds_to` and A's id in `responds_to_annotation`.
    switch (comment.respondsTo->which()) {
      case FindingParent::Case::comment:
        parentComment = comment.respondsTo->commentId()->description();
        break;
      case FindingParent::Case::annotation:
        parentAnnotation = comment.respondsTo->annotationId()->description();
        break;
    }
  }
  std::optional<std::string> clientText;
  if (comment.clientId) clientText = comment.clientId->description();
  return CommentRow{comment.id.description(),
                    comment.reviewId.description(),
                    comment.filePath,
                    comment.line,
                    storedText(comment.severity),
                    storedText(comment.kind),
                    comment.title,
                    comment.body,
                    comment.agentId,
                    clientText,
                    reviewerText,
                    reviewerText,
                    parentComment,
                    parentAnnotation,
                    comment.createdAt};
}

Comment CommentRow::toDomain() const {
  std::optional<ReviewerID> reviewerValue;
  // The test is for NULL, not for content: whatever text `reviewer_id` holds wins over `reviewer`.
  if (reviewerId) reviewerValue = ReviewerID(*reviewerId);
  else if (reviewer) reviewerValue = ReviewerID(*reviewer);

  std::optional<FindingParent> parent;
  // A comment parent that does not parse counts as absent, so the annotation column still gets its
  // chance.
  if (auto commentParent = optionalIdentifierFromStored<CommentID>(respondsTo)) {
    parent = FindingParent::comment(*commentParent);
  } else if (auto annotationParent = optionalIdentifierFromStored<ReviewAnnotationID>(respondsToAnnotation)) {
    parent = FindingParent::annotation(*annotationParent);
  }

  return Comment(identifierFromStored<CommentID>(id), identifierFromStored<ReviewID>(reviewId), filePath, line,
                 enumFromStored(severity, CommentSeverity::info), enumFromStored(kind, CommentKind::proposal), title,
                 body, agentId, optionalIdentifierFromStored<ClientID>(clientId), std::move(reviewerValue), parent,
                 createdAt);
}

CommentRow CommentRow::decode(const Row& row) {
  // Columns are read by position, 0 to 14; swapping two of the same type, such as 12 and 13, would
  // compile and silently exchange the parent links.
  return CommentRow{row.get<std::string>(0),
                    row.get<std::string>(1),
                    row.get<std::string>(2),
                    row.get<std::int64_t>(3),
                    row.get<std::string>(4),
                    row.get<std::string>(5),
                    row.get<std::optional<std::string>>(6),
                    row.get<std::string>(7),
                    row.get<std::optional<std::string>>(8),
                    row.get<std::optional<std::string>>(9),
                    row.get<std::optional<std::string>>(10),
                    row.get<std::optional<std::string>>(11),
                    row.get<std::optional<std::string>>(12),
                    row.get<std::optional<std::string>>(13),
                    row.get<Timestamp>(14)};
}

StatementArguments CommentRow::arguments() const {
  return {id,       reviewId, filePath, line,       severity,   kind,                 title,    body,
          agentId,  clientId, reviewer, reviewerId, respondsTo, respondsToAnnotation, createdAt};
}

}  // namespace quorvex
