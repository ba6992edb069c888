// The row forms of an external agent's review session (table `agent_review_sessions`) and of one
// item of its transcript (table `agent_transcript_entries`).
//
// The transcript kind `toolCall` is stored as "tool_call", unlike every other enumeration. Tool
// locations are stored as one compact JSON array ("/" escaped as "\/", as the platform's encoder writes
// it), NULL when there are none; NULL or text that does not decode reads as no locations.
#pragma once

#include "CoreDomain/AgentSession.h"
#include "PersistenceDatabase/DatabaseAccess.h"
#include "PlatformFoundation/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct AgentReviewSessionRow {
  static constexpr std::string_view databaseTableName = "agent_review_sessions";
  static constexpr std::string_view selection = "id, review_id, reviewer_id, created_at, finished_at, stop_reason";

  std::string id;
  std::string reviewId;
  std::string reviewerId;
  Timestamp createdAt;
  std::optional<Timestamp> finishedAt;
  std::optional<std::string> stopReason;

  [[nodiscard]] static AgentReviewSessionRow fromDomain(const AgentReviewSession& session);
  /// Unparseable ids read as new random ids; an unknown stop reason as none.
  [[nodiscard]] AgentReviewSession toDomain() const;
  [[nodiscard]] static AgentReviewSessionRow decode(const Row& row);
  [[nodiscard]] StatementArguments arguments() const;
};

struct AgentTranscriptRow {
  static constexpr std::string_view databaseTableName = "agent_transcript_entries";
  static constexpr std::string_view selection =
      "id, session_id, kind, title, body, status, locations_json, tool_id, created_at";

  std::string id;
  std::string sessionId;
  std::string kind;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> status;
  std::optional<std::string> locationsJson;
  std::optional<std::string> toolId;
  Timestamp createdAt;

  [[nodiscard]] static AgentTranscriptRow fromDomain(const AgentTranscriptEntry& entry);
  /// Unparseable ids read as new random ids; an unknown kind ("toolCall" included) as `message`.
  [[nodiscard]] AgentTranscriptEntry toDomain() const;
  [[nodiscard]] static AgentTranscriptRow decode(const Row& row);
  [[nodiscard]] StatementArguments arguments() const;
};

/// The stored text of a transcript kind: its case name, "tool_call" for `toolCall`.
[[nodiscard]] std::string_view storedTranscriptKindText(AgentTranscriptKind kind);

}  // namespace quorvex
