// What is recorded of an external agent's review: one session per agent reviewer
// (`AgentReviewSession`) and the transcript of what the agent said and did (`AgentTranscriptEntry`,
// with the file locations its tool calls touched). The agent client creates them; the database
// stores them. Declared here, below both, so that neither depends on the other.
//
// Plain values with equality and hashing over every field in order (texts by canonical
// equivalence). `AgentToolLocation` has a JSON form, {"path":"…","line":12} with "line" left out
// when absent. The enumerations' JSON names are their case names; the raw value of the transcript
// kind `toolCall` (its stored and exchanged form) is "tool_call".
#pragma once

#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Reviewer.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

/// Why an agent session ended.
enum class AgentStopReason { endTurn, maxTokens, maxTurnRequests, refusal, cancelled };

/// What a transcript item is.
enum class AgentTranscriptKind { message, thought, plan, toolCall };

template <>
struct JsonEnumNames<AgentStopReason> {
  static constexpr std::array names{"endTurn", "maxTokens", "maxTurnRequests", "refusal", "cancelled"};
};
template <>
struct JsonEnumNames<AgentTranscriptKind> {
  static constexpr std::array names{"message", "thought", "plan", "toolCall"};
};

/// "message", "thought", "plan" and "tool_call".
[[nodiscard]] std::string_view rawValue(AgentTranscriptKind kind) noexcept;
/// Exactly one of the four raw values; "toolCall" gives none.
[[nodiscard]] std::optional<AgentTranscriptKind> agentTranscriptKindFromRawValue(std::string_view text) noexcept;

/// One external agent's review session.
struct AgentReviewSession {
  AgentReviewSessionID id;
  ReviewID reviewId;
  /// The agent reviewer.
  ReviewerID reviewer;
  Timestamp createdAt;
  /// Absent while the session runs.
  std::optional<Timestamp> finishedAt;
  std::optional<AgentStopReason> stopReason;

  AgentReviewSession(AgentReviewSessionID id, ReviewID reviewId, ReviewerID reviewer, Timestamp createdAt,
                     std::optional<Timestamp> finishedAt, std::optional<AgentStopReason> stopReason)
      : id(id),
        reviewId(reviewId),
        reviewer(std::move(reviewer)),
        createdAt(createdAt),
        finishedAt(finishedAt),
        stopReason(stopReason) {}

  friend bool operator==(const AgentReviewSession& a, const AgentReviewSession& b);
};

/// A file location touched by an agent's tool call.
struct AgentToolLocation {
  std::string path;
  std::optional<std::int64_t> line;

  AgentToolLocation(std::string path, std::optional<std::int64_t> line) : path(std::move(path)), line(line) {}

  friend bool operator==(const AgentToolLocation& a, const AgentToolLocation& b);
};

/// One item of an agent session's transcript.
struct AgentTranscriptEntry {
  AgentTranscriptEntryID id;
  AgentReviewSessionID sessionId;
  AgentTranscriptKind kind;
  std::optional<std::string> title;
  std::optional<std::string> body;
  /// The status of a tool call.
  std::optional<std::string> status;
  std::vector<AgentToolLocation> locations;
  /// The agent's identifier of a tool call.
  std::optional<std::string> toolId;
  Timestamp createdAt;

  AgentTranscriptEntry(AgentTranscriptEntryID id, AgentReviewSessionID sessionId, AgentTranscriptKind kind,
                       std::optional<std::string> title, std::optional<std::string> body,
                       std::optional<std::string> status, std::vector<AgentToolLocation> locations,
                       std::optional<std::string> toolId, Timestamp createdAt)
      : id(id),
        sessionId(sessionId),
        kind(kind),
        title(std::move(title)),
        body(std::move(body)),
        status(std::move(status)),
        locations(std::move(locations)),
        toolId(std::move(toolId)),
        createdAt(createdAt) {}

  friend bool operator==(const AgentTranscriptEntry& a, const AgentTranscriptEntry& b);
};

[[nodiscard]] std::size_t hashValue(const AgentReviewSession& value);
[[nodiscard]] std::size_t hashValue(const AgentToolLocation& value);
[[nodiscard]] std::size_t hashValue(const AgentTranscriptEntry& value);

/// "path" is required (a string); "line" is optional (an integer) and left out when absent.
template <>
struct JsonCoding<AgentToolLocation> {
  static AgentToolLocation decode(const Json& value, std::string_view path);
  static Json encode(const AgentToolLocation& location);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::AgentReviewSession> {
  std::size_t operator()(const quorvex::AgentReviewSession& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::AgentToolLocation> {
  std::size_t operator()(const quorvex::AgentToolLocation& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::AgentTranscriptEntry> {
  std::size_t operator()(const quorvex::AgentTranscriptEntry& v) const { return quorvex::hashValue(v); }
};
