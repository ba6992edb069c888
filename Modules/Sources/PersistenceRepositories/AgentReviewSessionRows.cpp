#include "PersistenceRepositories/AgentReviewSessionRows.h"

#include "PersistenceDatabase/RowMapping.h"

namespace quorvex {

std::string_view storedTranscriptKindText(AgentTranscriptKind kind) { return rawValue(kind); }

AgentReviewSessionRow AgentReviewSessionRow::fromDomain(const AgentReviewSession& session) {
  std::optional<std::string> stopReasonText;
  // A session without a stop reason keeps the text absent, which is stored as NULL.
  if (session.stopReason) stopReasonText = storedText(*session.stopReason);
  return AgentReviewSessionRow{session.id.description(), session.reviewId.description(), session.reviewer.rawValue,
                               session.createdAt,        session.finishedAt,             stopReasonText};
}

// An id that does not parse gets a fresh random value on each call, so two reads of such a row
// give different ids.
AgentReviewSession AgentReviewSessionRow::toDomain() const {
  return AgentReviewSession(identifierFromStored<AgentReviewSessionID>(id), identifierFromStored<ReviewID>(reviewId),
                            ReviewerID(reviewerId), createdAt, finishedAt,
                            optionalEnumFromStored<AgentStopReason>(stopReason));
}

AgentReviewSessionRow AgentReviewSessionRow::decode(const Row& row) {
  // The indexes follow `selection`. The first three columns are all text, so swapping two of them
  // would still compile and read without an error.
  return AgentReviewSessionRow{row.get<std::string>(0), row.get<std::string>(1),
                               row.get<std::string>(2), row.get<Timestamp>(3),
                               row.get<std::optional<Timestamp>>(4), row.get<std::optional<std::string>>(5)};
}

StatementArguments AgentReviewSessionRow::arguments() const {
  return {id, reviewId, reviewerId, createdAt, finishedAt, stopReason};
}

// Locations become NULL both for an empty list and when encoding fails, so a failed encoding does
// not stop the entry from being stored.
AgentTranscriptRow AgentTranscriptRow::fromDomain(const AgentTranscriptEntry& entry) {
  return AgentTranscriptRow{entry.id.description(),
                            entry.sessionId.description(),
                            std::string(storedTranscriptKindText(entry.kind)),
                            entry.title,
                            entry.body,
                            entry.status,
                            storedJsonList(entry.locations, {.escapeSlashes = true}),
                            entry.toolId,
                            entry.createdAt};
}

AgentTranscriptEntry AgentTranscriptRow::toDomain() const {
  // The kind is matched against raw values, the same form storedTranscriptKindText() writes, and
  // not against case names as the stop reason is.
  return AgentTranscriptEntry(identifierFromStored<AgentTranscriptEntryID>(id),
                              identifierFromStored<AgentReviewSessionID>(sessionId),
                              agentTranscriptKindFromRawValue(kind).value_or(AgentTranscriptKind::message), title, body,
                              status, jsonListFromStored<AgentToolLocation>(locationsJson), toolId, createdAt);
}

AgentTranscriptRow AgentTranscriptRow::decode(const Row& row) {
  // Indexes 3 to 7 are all optional text, so only their order ties each value to its field.
  return AgentTranscriptRow{row.get<std::string>(0),
                            row.get<std::string>(1),
                            row.get<std::string>(2),
                            row.get<std::optional<std::string>>(3),
                            row.get<std::optional<std::string>>(4),
                            row.get<std::optional<std::string>>(5),
                            row.get<std::optional<std::string>>(6),
                            row.get<std::optional<std::string>>(7),
                            row.get<Timestamp>(8)};
}

StatementArguments AgentTranscriptRow::arguments() const {
  return {id, sessionId, kind, title, body, status, locationsJson, toolId, createdAt};
}

}  // namespace quorvex
