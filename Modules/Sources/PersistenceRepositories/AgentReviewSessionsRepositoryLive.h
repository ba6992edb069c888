// AgentReviewSessionsRepository over the application's SQLite database (tables
// `agent_review_sessions` and `agent_transcript_entries`). Holds only the shared database; see
// AgentReviewSessionsRepository for the guarantees.
#pragma once

#include "PersistenceRepositories/AgentReviewSessionsRepository.h"

#include <memory>

namespace quorvex {

class AppDatabase;

class AgentReviewSessionsRepositoryLive final : public AgentReviewSessionsRepository {
 public:
  explicit AgentReviewSessionsRepositoryLive(std::shared_ptr<const AppDatabase> database);

  void insertSession(const AgentReviewSession& session) override;
  void finishSession(const AgentReviewSessionID& id, Timestamp finishedAt, AgentStopReason stopReason) override;
  [[nodiscard]] std::vector<AgentReviewSession> sessions(const ReviewID& reviewId) override;
  void appendTranscriptEntry(const AgentTranscriptEntry& entry) override;
  [[nodiscard]] std::vector<AgentTranscriptEntry> transcriptEntries(const AgentReviewSessionID& sessionId) override;

 private:
  std::shared_ptr<const AppDatabase> database_;
};

}  // namespace quorvex
