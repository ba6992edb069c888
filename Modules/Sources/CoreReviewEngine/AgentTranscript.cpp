/*
 * Converts live session events into storable transcript entries and stored entries back into
 * events. Each direction switches on a kind: writing goes through the small builders in the
 * unnamed namespace, while reading rebuilds an event from the entry's own fields. The round trip
 * is lossy, since a tool activity's kind and failure detail are not written and come back absent.
 * No state is kept between calls.
 */
#include "CoreReviewEngine/AgentTranscript.h"

#include <exception>
#include <string>
#include <utility>

namespace quorvex {

namespace {

// A plan that fails to encode gives no body instead of an exception, so the entry is still made;
// event() later skips it.
std::optional<std::string> encodedPlan(const std::vector<AgentPlanStep>& steps) {
  try {
    return encodeJsonText(steps, {.escapeSlashes = true});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An absent body and a decoding failure both end as none, so one bad entry does not stop events()
// from reading the rest.
std::optional<std::vector<AgentPlanStep>> decodedPlan(const std::optional<std::string>& body) {
  if (!body) return std::nullopt;
  try {
    return decodeJsonText<std::vector<AgentPlanStep>>(*body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The id is random on every call, so two updates of one tool call become two entries tied together
// only by their toolId.
AgentTranscriptEntry makeEntry(const AgentReviewSessionID& sessionId, AgentTranscriptKind kind,
                               std::optional<std::string> title, std::optional<std::string> body,
                               std::optional<std::string> status, std::vector<AgentToolLocation> locations,
                               std::optional<std::string> toolId, Timestamp createdAt) {
  return AgentTranscriptEntry(AgentTranscriptEntryID::random(), sessionId, kind, std::move(title), std::move(body),
                              std::move(status), std::move(locations), std::move(toolId), createdAt);
}

AgentTranscriptEntry toolEntry(const AgentToolActivity& activity, const AgentReviewSessionID& sessionId,
                               Timestamp createdAt) {
  std::optional<std::string> status;
  // Stored by case name, which event() must match exactly; renaming a case would make entries
  // already stored lose their status.
  if (activity.status) status = std::string(rawValue(*activity.status));
  return makeEntry(sessionId, AgentTranscriptKind::toolCall, activity.title, std::nullopt, std::move(status),
                   activity.locations, activity.id, createdAt);
}

}  // namespace

std::optional<AgentTranscriptEntry> AgentTranscript::entry(const AgentSessionEvent& event,
                                                           const AgentReviewSessionID& sessionId,
                                                           Timestamp createdAt) {
  switch (event.kind()) {
    case AgentSessionEvent::Kind::thought:
      return makeEntry(sessionId, AgentTranscriptKind::thought, std::nullopt, event.text(), std::nullopt, {},
                       std::nullopt, createdAt);
    case AgentSessionEvent::Kind::plan:
      return makeEntry(sessionId, AgentTranscriptKind::plan, std::nullopt, encodedPlan(event.planSteps()),
                       std::nullopt, {}, std::nullopt, createdAt);
    case AgentSessionEvent::Kind::toolActivity:
      return toolEntry(event.activity(), sessionId, createdAt);
    case AgentSessionEvent::Kind::permissionRequested: {
      // None here covers two cases: the connection did not decline the request, or it had no tool
      // activity to record.
      auto declined = declinedToolActivity(event.permissionRequest());
      if (!declined) return std::nullopt;
      return toolEntry(*declined, sessionId, createdAt);
    }
    case AgentSessionEvent::Kind::progressPreamble:
    case AgentSessionEvent::Kind::message:
    case AgentSessionEvent::Kind::stopped:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<AgentSessionEvent> AgentTranscript::event(const AgentTranscriptEntry& entry) {
  switch (entry.kind) {
    // entry() makes no message entries, yet stored ones are still read back.
    case AgentTranscriptKind::message:
      return AgentSessionEvent::message(entry.body.value_or(""));
    case AgentTranscriptKind::thought:
      return AgentSessionEvent::thought(entry.body.value_or(""));
    case AgentTranscriptKind::plan: {
      auto steps = decodedPlan(entry.body);
      if (!steps) return std::nullopt;
      return AgentSessionEvent::plan(std::move(*steps));
    }
    case AgentTranscriptKind::toolCall: {
      std::optional<AgentToolStatus> status;
      if (entry.status) status = agentToolStatusFromRawValue(*entry.status);
      // The initializers are positional: the two nullopt values are kind and failureDetail, so
      // reordering AgentToolActivity's fields would break this.
      return AgentSessionEvent::toolActivity(AgentToolActivity{entry.toolId.value_or(entry.id.description()),
                                                               entry.title, std::nullopt, status, entry.locations,
                                                               std::nullopt});
    }
  }
  return std::nullopt;
}

std::vector<AgentSessionEvent> AgentTranscript::events(const std::vector<AgentTranscriptEntry>& entries) {
  std::vector<AgentSessionEvent> result;
  result.reserve(entries.size());
  for (const auto& entry : entries) {
    if (auto e = event(entry)) result.push_back(std::move(*e));
  }
  return result;
}

}  // namespace quorvex
