#include "PersistenceRepositories/ReviewOverviewRows.h"

#include "PersistenceDatabase/RowMapping.h"

#include <utility>

namespace quorvex {

ReviewSummaryRow ReviewSummaryRow::fromDomain(const ReviewSummary& summary) {
  std::optional<std::string> readinessText;
  if (summary.readiness) readinessText = storedText(*summary.readiness);
  // The summary's own id is the review's id and lands in `reviewId`, which is how saving and
  // fetching find the row.
  return ReviewSummaryRow{summary.id.description(),   summary.body,  summary.model, summary.promptTokens,
                          summary.completionTokens, readinessText, summary.generatedAt};
}

ReviewSummary ReviewSummaryRow::toDomain() const {
  return ReviewSummary(identifierFromStored<ReviewID>(reviewId), body, model, promptTokens, completionTokens,
                       optionalEnumFromStored<ReviewReadiness>(readiness), generatedAt);
}

ReviewSummaryRow ReviewSummaryRow::decode(const Row& row) {
  // Token counts are read as optionals, so an unknown count (NULL) stays distinct from a count of
  // zero.
  return ReviewSummaryRow{row.get<std::string>(0),
                          row.get<std::string>(1),
                          row.get<std::string>(2),
                          row.get<std::optional<std::int64_t>>(3),
                          row.get<std::optional<std::int64_t>>(4),
                          row.get<std::optional<std::string>>(5),
                          row.get<Timestamp>(6)};
}

StatementArguments ReviewSummaryRow::arguments() const {
  return {reviewId, body, model, promptTokens, completionTokens, readiness, generatedAt};
}

ReviewAnnotationRow ReviewAnnotationRow::fromDomain(const ReviewAnnotation& annotation) {
  std::optional<std::string> parentAnnotation;
  std::optional<std::string> parentComment;
  if (annotation.respondsTo) {
    // Here `respondsTo` names an annotation and `respondsToComment` a comment, while in CommentRow
    // `respondsTo` names a comment. An answer to comment C thus leaves `respondsTo` empty and puts
    // C's id in `respondsToComment`.
    switch (annotation.respondsTo->which()) {
      case FindingParent::Case::annotation:
        parentAnnotation = annotation.respondsTo->annotationId()->description();
        break;
      case FindingParent::Case::comment:
        parentComment = annotation.respondsTo->commentId()->description();
        break;
    }
  }
  std::optional<std::string> reviewerText;
  if (annotation.reviewer) reviewerText = annotation.reviewer->rawValue;
  std::optional<std::string> clientText;
  if (annotation.clientId) clientText = annotation.clientId->description();
  return ReviewAnnotationRow{annotation.id.description(),
                             annotation.reviewId.description(),
                             storedText(annotation.kind),
                             annotation.title,
                             annotation.body,
                             annotation.section,
                             parentAnnotation,
                             parentComment,
                             reviewerText,
                             clientText,
                             annotation.createdAt};
}

ReviewAnnotation ReviewAnnotationRow::toDomain() const {
  std::optional<FindingParent> parent;
  // If both columns hold valid ids the annotation wins, the reverse of CommentRow, where the
  // comment does. An annotation id that does not parse falls through to the comment column.
  if (auto annotationParent = optionalIdentifierFromStored<ReviewAnnotationID>(respondsTo)) {
    parent = FindingParent::annotation(*annotationParent);
  } else if (auto commentParent = optionalIdentifierFromStored<CommentID>(respondsToComment)) {
    parent = FindingParent::comment(*commentParent);
  }
  std::optional<ReviewerID> reviewer;
  if (reviewerId) reviewer = ReviewerID(*reviewerId);
  // An unknown kind reads as a note. The constructor takes the client id last, after the creation
  // time, whereas the row keeps it before; the argument order here is not the column order.
  return ReviewAnnotation(identifierFromStored<ReviewAnnotationID>(id), identifierFromStored<ReviewID>(reviewId),
                          enumFromStored(kind, AnnotationKind::note), title, body, section, parent,
                          std::move(reviewer), createdAt, optionalIdentifierFromStored<ClientID>(clientId));
}

ReviewAnnotationRow ReviewAnnotationRow::decode(const Row& row) {
  // Indexes 6 to 9 are four optional texts in a row: annotation parent, comment parent, reviewer,
  // client. The compiler would not notice two of them swapped.
  return ReviewAnnotationRow{row.get<std::string>(0),
                             row.get<std::string>(1),
                             row.get<std::string>(2),
                             row.get<std::string>(3),
                             row.get<std::string>(4),
                             row.get<std::optional<std::string>>(5),
                             row.get<std::optional<std::string>>(6),
                             row.get<std::optional<std::string>>(7),
                             row.get<std::optional<std::string>>(8),
                             row.get<std::optional<std::string>>(9),
                             row.get<Timestamp>(10)};
}

StatementArguments ReviewAnnotationRow::arguments() const {
  // Serves the insert only; the in-place update binds the fields itself because its id comes last.
  return {id, reviewId, kind, title, body, section, respondsTo, respondsToComment, reviewerId, clientId, createdAt};
}

}  // namespace quorvex
