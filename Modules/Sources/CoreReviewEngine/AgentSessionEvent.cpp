/*
 * Gives the events of an agent session their value behaviour: building, comparing, printing and
 * hashing them, and turning their enums into text and back. An event pairs a kind with one
 * payload; the factories set both together, and the operators switch on the kind before they read
 * the payload, so a new kind needs a case in each of those switches. Equality and hashing cover
 * the same fields and must go on doing so, or equal values could hash differently. Two helpers
 * turn a declined permission request into a sentence and into a failed tool activity.
 */
#include "CoreReviewEngine/AgentSessionEvent.h"

#include "PlatformFoundation/ValueHashing.h"

#include <utility>

namespace quorvex {

namespace {

// Shared by the five parsers below, so that they treat text naming no enumerator alike: the
// optional result reports it without an exception, which noexcept would not let out.
template <typename E>
std::optional<E> fromRaw(std::string_view text) noexcept {
  return enumFromName<E>(text);
}

}  // namespace

// This text also goes into the hashes and the printed events below, so a changed name shows up in
// both.
std::string_view rawValue(AgentStopReason value) noexcept { return enumName(value); }
std::string_view rawValue(AgentPlanPriority value) noexcept { return enumName(value); }
std::string_view rawValue(AgentPlanStatus value) noexcept { return enumName(value); }
std::string_view rawValue(AgentToolStatus value) noexcept { return enumName(value); }
std::string_view rawValue(AgentPermissionKind value) noexcept { return enumName(value); }

std::optional<AgentStopReason> agentStopReasonFromRawValue(std::string_view text) noexcept {
  return fromRaw<AgentStopReason>(text);
}
std::optional<AgentPlanPriority> agentPlanPriorityFromRawValue(std::string_view text) noexcept {
  return fromRaw<AgentPlanPriority>(text);
}
std::optional<AgentPlanStatus> agentPlanStatusFromRawValue(std::string_view text) noexcept {
  return fromRaw<AgentPlanStatus>(text);
}
std::optional<AgentToolStatus> agentToolStatusFromRawValue(std::string_view text) noexcept {
  return fromRaw<AgentToolStatus>(text);
}
std::optional<AgentPermissionKind> agentPermissionKindFromRawValue(std::string_view text) noexcept {
  return fromRaw<AgentPermissionKind>(text);
}

// Texts are compared with textEqual, here and in the comparisons below, where hashValue uses
// addText for the same fields. The two must agree on which texts count as equal.
bool operator==(const AgentPlanStep& a, const AgentPlanStep& b) {
  return textEqual(a.summary, b.summary) && a.priority == b.priority && a.status == b.status;
}

// Lays a later, partial update over a copy of this activity. A field the update lacks keeps its
// value, so an update cannot clear one, and an empty list of locations counts as lacking. The id
// stays this activity's and is not compared with the update's, so pairing the two is up to the
// caller. For example, an activity with a title and two locations, merged with an update that
// holds only the status failed, keeps its title and both locations and becomes failed.
AgentToolActivity AgentToolActivity::merging(const AgentToolActivity& update) const {
  AgentToolActivity merged = *this;
  if (update.title) merged.title = update.title;
  if (update.kind) merged.kind = update.kind;
  if (update.status) merged.status = update.status;
  // Locations are replaced as a whole, not appended: two old ones and one new one leave one.
  if (!update.locations.empty()) merged.locations = update.locations;
  if (update.failureDetail) merged.failureDetail = update.failureDetail;
  return merged;
}

bool operator==(const AgentToolActivity& a, const AgentToolActivity& b) {
  return textEqual(a.id, b.id) && textEqual(a.title, b.title) && textEqual(a.kind, b.kind) && a.status == b.status &&
         a.locations == b.locations && textEqual(a.failureDetail, b.failureDetail);
}

bool operator==(const AgentPermissionOption& a, const AgentPermissionOption& b) {
  return textEqual(a.id, b.id) && textEqual(a.name, b.name) && a.kind == b.kind;
}

// The declined reason takes part, so a request and its declined copy are different values.
bool operator==(const AgentPermissionRequest& a, const AgentPermissionRequest& b) {
  return a.toolActivity == b.toolActivity && a.options == b.options && a.declined == b.declined;
}

// Gives no text for a request that was not declined. With the title "Run tests" the sentence
// speaks of a request for permission to “Run tests”; with no activity, no title or an empty title
// it speaks of a request for a permission.
std::optional<std::string> declinedPermissionText(const AgentPermissionRequest& request) {
  if (!request.declined) return std::nullopt;
  // One branch is nullopt, so the conditional makes a temporary optional; binding it to a const
  // reference keeps it alive until the function returns.
  const std::optional<std::string>& title = request.toolActivity ? request.toolActivity->title : std::nullopt;
  const std::string what = title && !title->empty() ? "permission to \u201c" + *title + "\u201d" : "a permission";
  switch (*request.declined) {
    case AgentPermissionDecline::grantsNone:
      return "Quorvex declined the agent\u2019s request for " + what + ": reviews grant agents no permissions.";
    case AgentPermissionDecline::tooManyWaiting:
      return "Quorvex declined the agent\u2019s request for " + what +
             " because its earlier requests still wait for your answer.";
  }
  // Reached only by a reason that has no case above.
  return std::nullopt;
}

// Needs a declined request whose activity has an id. The copy keeps the title, kind, locations and
// failure detail of the request; whatever status it had is overwritten.
std::optional<AgentToolActivity> declinedToolActivity(const AgentPermissionRequest& request) {
  if (!request.declined || !request.toolActivity || request.toolActivity->id.empty()) return std::nullopt;
  AgentToolActivity activity = *request.toolActivity;
  activity.status = AgentToolStatus::failed;
  return activity;
}

// Progress preambles, messages and thoughts all hold a plain string, so the kind alone tells them
// apart.
AgentSessionEvent AgentSessionEvent::progressPreamble(std::string text) {
  return AgentSessionEvent(Kind::progressPreamble, std::move(text));
}
AgentSessionEvent AgentSessionEvent::message(std::string text) { return AgentSessionEvent(Kind::message, std::move(text)); }
AgentSessionEvent AgentSessionEvent::thought(std::string text) { return AgentSessionEvent(Kind::thought, std::move(text)); }
AgentSessionEvent AgentSessionEvent::plan(std::vector<AgentPlanStep> steps) {
  return AgentSessionEvent(Kind::plan, std::move(steps));
}
AgentSessionEvent AgentSessionEvent::toolActivity(AgentToolActivity activity) {
  return AgentSessionEvent(Kind::toolActivity, std::move(activity));
}
AgentSessionEvent AgentSessionEvent::permissionRequested(AgentPermissionRequest request) {
  return AgentSessionEvent(Kind::permissionRequested, std::move(request));
}
AgentSessionEvent AgentSessionEvent::stopped(AgentStopReason reason) { return AgentSessionEvent(Kind::stopped, reason); }

bool operator==(const AgentSessionEvent& a, const AgentSessionEvent& b) {
  // Must come first: past this line both events hold the same type of payload, so one accessor
  // suits both. A message and a thought with the same text are unequal.
  if (a.kind_ != b.kind_) return false;
  // With no default label, a compiler can warn about a kind that has no case here.
  switch (a.kind_) {
    case AgentSessionEvent::Kind::progressPreamble:
    case AgentSessionEvent::Kind::message:
    case AgentSessionEvent::Kind::thought:
      return textEqual(a.text(), b.text());
    case AgentSessionEvent::Kind::plan:
      return a.planSteps() == b.planSteps();
    case AgentSessionEvent::Kind::toolActivity:
      return a.activity() == b.activity();
    case AgentSessionEvent::Kind::permissionRequested:
      return a.permissionRequest() == b.permissionRequest();
    case AgentSessionEvent::Kind::stopped:
      return a.stopReason() == b.stopReason();
  }
  return false;
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view caseName(AgentSessionEvent::Kind kind) noexcept {
  switch (kind) {
    case AgentSessionEvent::Kind::progressPreamble: return "progressPreamble";
    case AgentSessionEvent::Kind::message: return "message";
    case AgentSessionEvent::Kind::thought: return "thought";
    case AgentSessionEvent::Kind::plan: return "plan";
    case AgentSessionEvent::Kind::toolActivity: return "toolActivity";
    case AgentSessionEvent::Kind::permissionRequested: return "permissionRequested";
    case AgentSessionEvent::Kind::stopped: return "stopped";
  }
  return "";
}

// Prints forms such as message("text"), plan(3 steps) and toolActivity(id: "7", title: "Read").
// Plans and permission requests show only counts, so different events can print alike; compare
// events with operator==, not by this text.
std::ostream& operator<<(std::ostream& out, const AgentSessionEvent& event) {
  out << caseName(event.kind()) << "(";
  switch (event.kind()) {
    case AgentSessionEvent::Kind::progressPreamble:
    case AgentSessionEvent::Kind::message:
    case AgentSessionEvent::Kind::thought:
      out << '"' << event.text() << '"';
      break;
    case AgentSessionEvent::Kind::plan:
      out << event.planSteps().size() << " steps";
      break;
    case AgentSessionEvent::Kind::toolActivity: {
      const auto& a = event.activity();
      out << "id: \"" << a.id << "\"";
      if (a.title) out << ", title: \"" << *a.title << "\"";
      if (a.status) out << ", status: " << rawValue(*a.status);
      break;
    }
    case AgentSessionEvent::Kind::permissionRequested:
      out << event.permissionRequest().options.size() << " options";
      if (event.permissionRequest().declined) out << ", declined";
      break;
    case AgentSessionEvent::Kind::stopped:
      out << rawValue(event.stopReason());
      break;
  }
  return out << ")";
}

std::size_t hashValue(const AgentPlanStep& value) {
  return Hasher().addText(value.summary).addText(rawValue(value.priority)).addText(rawValue(value.status)).finish();
}

std::size_t hashValue(const AgentToolActivity& value) {
  Hasher h;
  h.addText(value.id).addText(value.title).addText(value.kind);
  // Whether there is a status enters the hash before its text, which keeps an absent status apart
  // from the fields that follow.
  h.addRaw(value.status ? 1U : 0U);
  if (value.status) h.addText(rawValue(*value.status));
  h.addAll(value.locations).addText(value.failureDetail);
  return h.finish();
}

std::size_t hashValue(const AgentPermissionOption& value) {
  return Hasher().addText(value.id).addText(value.name).addText(rawValue(value.kind)).finish();
}

std::size_t hashValue(const AgentPermissionRequest& value) {
  Hasher h;
  h.add(value.toolActivity).addAll(value.options);
  // Zero stands for a request that was not declined, so the reasons are shifted up by one. Without
  // the shift, a reason whose value is 0 would hash like no reason at all.
  h.addRaw(value.declined ? static_cast<std::size_t>(*value.declined) + 1 : std::size_t{0});
  return h.finish();
}

std::size_t hashValue(const AgentSessionEvent& value) {
  Hasher h;
  // Without the kind, a message and a thought with the same text would hash alike although they
  // are unequal.
  h.addRaw(static_cast<std::size_t>(value.kind()));
  switch (value.kind()) {
    case AgentSessionEvent::Kind::progressPreamble:
    case AgentSessionEvent::Kind::message:
    case AgentSessionEvent::Kind::thought:
      h.addText(value.text());
      break;
    case AgentSessionEvent::Kind::plan:
      h.addAll(value.planSteps());
      break;
    case AgentSessionEvent::Kind::toolActivity:
      h.add(value.activity());
      break;
    case AgentSessionEvent::Kind::permissionRequested:
      h.add(value.permissionRequest());
      break;
    case AgentSessionEvent::Kind::stopped:
      h.addText(rawValue(value.stopReason()));
      break;
  }
  return h.finish();
}

// All three keys are read as required, so a step that lacks one gets no default.
AgentPlanStep JsonCoding<AgentPlanStep>::decode(const Json& value, std::string_view path) {
  JsonObjectReader reader(value, std::string(path));
  AgentPlanStep step;
  step.summary = reader.required<std::string>("summary");
  step.priority = reader.required<AgentPlanPriority>("priority");
  step.status = reader.required<AgentPlanStatus>("status");
  return step;
}

// Writes the same three keys that decode requires; renaming one here means renaming it there, or
// written steps can no longer be read back.
Json JsonCoding<AgentPlanStep>::encode(const AgentPlanStep& step) {
  JsonObjectWriter writer;
  writer.set("summary", step.summary).set("priority", step.priority).set("status", step.status);
  return writer.take();
}

}  // namespace quorvex
