// The contract for external agents' review sessions and their transcripts.
//
// Every operation blocks until the store answered and throws the store's error on failure.
// Implementations hold no mutable state and may be called from any thread at once. There is no
// stream and no delete: sessions and transcripts go only with their review.
#pragma once

#include "CoreDomain/AgentSession.h"
#include "CoreDomain/Identifiers.h"
#include "PlatformFoundation/Time.h"

#include <vector>

namespace quorvex {

class AgentReviewSessionsRepository {
 public:
  virtual ~AgentReviewSessionsRepository() = default;

  /// Stores a new session; its id must be new and its review must exist.
  virtual void insertSession(const AgentReviewSession& session) = 0;
  /// Records the session's end; an unknown id changes nothing and is no error. The last call wins.
  virtual void finishSession(const AgentReviewSessionID& id, Timestamp finishedAt, AgentStopReason stopReason) = 0;
  /// The review's sessions, oldest first.
  [[nodiscard]] virtual std::vector<AgentReviewSession> sessions(const ReviewID& reviewId) = 0;
  /// Stores one transcript item; its id must be new and its session must exist.
  virtual void appendTranscriptEntry(const AgentTranscriptEntry& entry) = 0;
  /// The session's transcript, oldest first.
  [[nodiscard]] virtual std::vector<AgentTranscriptEntry> transcriptEntries(const AgentReviewSessionID& sessionId) = 0;
};

}  // namespace quorvex
