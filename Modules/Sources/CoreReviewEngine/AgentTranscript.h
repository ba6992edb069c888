// How the events of an agent review run are kept as transcript entries and read back as events.
//
// Written: one entry per `thought` (its text as body), per `plan` (the steps as a compact JSON array,
// "/" escaped, as body) and per `toolActivity` (title, status raw value, locations, the call's id as
// `toolId`); a permission request the connection declined keeps its tool call as a `toolCall` entry of
// status failed. `message` chunks are joined into the reply text instead, and progress preambles, other
// permission requests and stops are not kept.
// Read back: `message` and `thought` entries give the event of that name with their body (empty when
// absent); a `plan` entry whose body is not a JSON array of plan steps is skipped; a `toolCall` entry
// gives a tool activity with the entry's `toolId` (the entry id's text when absent), its title, the
// status its text names exactly (none otherwise) and its locations.
//
//   if (auto entry = AgentTranscript::entry(event, session.id, now())) repo.appendTranscriptEntry(*entry);
//   auto events = AgentTranscript::events(repo.transcriptEntries(session.id));
#pragma once

#include "CoreDomain/AgentSession.h"
#include "CoreDomain/Identifiers.h"
#include "CoreReviewEngine/AgentSessionEvent.h"
#include "PlatformFoundation/Time.h"

#include <optional>
#include <vector>

namespace quorvex {

struct AgentTranscript {
  AgentTranscript() = delete;

  /// The entry kept for the event, with a new id; none for the events that are not kept.
  [[nodiscard]] static std::optional<AgentTranscriptEntry> entry(const AgentSessionEvent& event,
                                                                 const AgentReviewSessionID& sessionId,
                                                                 Timestamp createdAt);
  /// The event a stored entry stands for; none for an unreadable plan.
  [[nodiscard]] static std::optional<AgentSessionEvent> event(const AgentTranscriptEntry& entry);
  /// The events of a session's entries, in their order, unreadable plans left out.
  [[nodiscard]] static std::vector<AgentSessionEvent> events(const std::vector<AgentTranscriptEntry>& entries);
};

}  // namespace quorvex
