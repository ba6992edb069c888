/*
 * Stores and reads agent sessions and their transcripts through the shared AppDatabase. Writes
 * turn the domain value into a row and bind its arguments; reads decode each row and convert it
 * back. Both tables reference their parent, so a session needs its review stored first, and a
 * transcript entry needs its session.
 */
#include "PersistenceRepositories/AgentReviewSessionsRepositoryLive.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceDatabase/RowMapping.h"
#include "PersistenceRepositories/AgentReviewSessionRows.h"
#include "PersistenceRepositories/StatementText.h"

#include <utility>

namespace quorvex {

// Shared ownership keeps the database alive for as long as this repository exists.
AgentReviewSessionsRepositoryLive::AgentReviewSessionsRepositoryLive(std::shared_ptr<const AppDatabase> database)
    : database_(std::move(database)) {}

void AgentReviewSessionsRepositoryLive::insertSession(const AgentReviewSession& session) {
  auto row = AgentReviewSessionRow::fromDomain(session);
  database_->write(
      [&](Database& db) { db.execute(persistence::insertStatement<AgentReviewSessionRow>(), row.arguments()); });
}

void AgentReviewSessionsRepositoryLive::finishSession(const AgentReviewSessionID& id, Timestamp finishedAt,
                                                      AgentStopReason stopReason) {
  // An unknown id changes nothing; that is no error.
  database_->write([&](Database& db) {
    // The WHERE clause tests only the id, so a second call overwrites the earlier end time and
    // reason.
    db.execute("UPDATE agent_review_sessions SET finished_at = ?, stop_reason = ? WHERE id = ?", finishedAt,
               storedText(stopReason), id.description());
  });
}

std::vector<AgentReviewSession> AgentReviewSessionsRepositoryLive::sessions(const ReviewID& reviewId) {
  // Built once, on the first call; initialization of a local static is thread-safe and the text is
  // constant afterwards, so concurrent calls can share it.
  static const std::string sql =
      persistence::selectStatement<AgentReviewSessionRow>("WHERE review_id = ? ORDER BY created_at");
  return database_->read([&](Database& db) {
    // Conversion happens inside the read, so a row that decode() rejects fails the whole call
    // instead of being skipped.
    return db.query(sql, reviewId.description()).map([](const Row& row) {
      return AgentReviewSessionRow::decode(row).toDomain();
    });
  });
}

void AgentReviewSessionsRepositoryLive::appendTranscriptEntry(const AgentTranscriptEntry& entry) {
  auto row = AgentTranscriptRow::fromDomain(entry);
  database_->write(
      [&](Database& db) { db.execute(persistence::insertStatement<AgentTranscriptRow>(), row.arguments()); });
}

std::vector<AgentTranscriptEntry> AgentReviewSessionsRepositoryLive::transcriptEntries(
    const AgentReviewSessionID& sessionId) {
  // The index on session_id and created_at can serve both this filter and the ordering.
  static const std::string sql =
      persistence::selectStatement<AgentTranscriptRow>("WHERE session_id = ? ORDER BY created_at");
  return database_->read([&](Database& db) {
    return db.query(sql, sessionId.description()).map([](const Row& row) {
      return AgentTranscriptRow::decode(row).toDomain();
    });
  });
}

}  // namespace quorvex
