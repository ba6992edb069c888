// What an external agent (or a model reviewer's tool use) reports while it works on a review: one
// `AgentSessionEvent` per reply chunk, reasoning chunk, plan, tool activity, permission request or stop,
// with the small values they carry.
//
// Plain values with equality and hashing over every field in order (texts by canonical equivalence).
// Text payloads are chunks as they arrive; consumers join consecutive chunks themselves. A tool call's
// later update is folded into what is known of it with `AgentToolActivity::merging`.
//
//   AgentSessionEvent e = AgentSessionEvent::message("Looking at the diff");
//   if (e.kind() == AgentSessionEvent::Kind::message) reply += e.text();
#pragma once

#include "CoreDomain/AgentSession.h"
#include "PlatformFoundation/Json.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

enum class AgentPlanPriority { high, medium, low };
enum class AgentPlanStatus { pending, inProgress, completed };
enum class AgentToolStatus { pending, inProgress, completed, failed };
enum class AgentPermissionKind { allowOnce, allowAlways, rejectOnce, rejectAlways };

template <>
struct JsonEnumNames<AgentPlanPriority> {
  static constexpr std::array names{"high", "medium", "low"};
};
template <>
struct JsonEnumNames<AgentPlanStatus> {
  static constexpr std::array names{"pending", "inProgress", "completed"};
};
template <>
struct JsonEnumNames<AgentToolStatus> {
  static constexpr std::array names{"pending", "inProgress", "completed", "failed"};
};
template <>
struct JsonEnumNames<AgentPermissionKind> {
  static constexpr std::array names{"allowOnce", "allowAlways", "rejectOnce", "rejectAlways"};
};

/// Raw values are the case names; creation from a raw value is exact (case-sensitive).
[[nodiscard]] std::string_view rawValue(AgentStopReason value) noexcept;
[[nodiscard]] std::string_view rawValue(AgentPlanPriority value) noexcept;
[[nodiscard]] std::string_view rawValue(AgentPlanStatus value) noexcept;
[[nodiscard]] std::string_view rawValue(AgentToolStatus value) noexcept;
[[nodiscard]] std::string_view rawValue(AgentPermissionKind value) noexcept;
[[nodiscard]] std::optional<AgentStopReason> agentStopReasonFromRawValue(std::string_view text) noexcept;
[[nodiscard]] std::optional<AgentPlanPriority> agentPlanPriorityFromRawValue(std::string_view text) noexcept;
[[nodiscard]] std::optional<AgentPlanStatus> agentPlanStatusFromRawValue(std::string_view text) noexcept;
[[nodiscard]] std::optional<AgentToolStatus> agentToolStatusFromRawValue(std::string_view text) noexcept;
[[nodiscard]] std::optional<AgentPermissionKind> agentPermissionKindFromRawValue(std::string_view text) noexcept;

/// One step of an agent's plan. JSON {"summary":…,"priority":…,"status":…}, all three required.
struct AgentPlanStep {
  std::string summary;
  AgentPlanPriority priority = AgentPlanPriority::medium;
  AgentPlanStatus status = AgentPlanStatus::pending;

  friend bool operator==(const AgentPlanStep& a, const AgentPlanStep& b);
};

/// A tool call or a later update of it; all updates of one call carry the same `id`. An absent field
/// (an empty `locations`) in an update means the update does not report it.
struct AgentToolActivity {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> kind;
  std::optional<AgentToolStatus> status;
  std::vector<AgentToolLocation> locations;
  std::optional<std::string> failureDetail;

  /// The receiver with every field the update reports (present, or a non-empty location list)
  /// replaced by the update's; the receiver's id is kept.
  [[nodiscard]] AgentToolActivity merging(const AgentToolActivity& update) const;

  friend bool operator==(const AgentToolActivity& a, const AgentToolActivity& b);
};

struct AgentPermissionOption {
  std::string id;
  std::string name;
  AgentPermissionKind kind = AgentPermissionKind::allowOnce;

  friend bool operator==(const AgentPermissionOption& a, const AgentPermissionOption& b);
};

/// Why a connection declined a permission request by itself, without asking anyone: it has no one to
/// ask (a review's agent is granted nothing), or too many of the agent's earlier requests still wait.
enum class AgentPermissionDecline { grantsNone, tooManyWaiting };

struct AgentPermissionRequest {
  std::optional<AgentToolActivity> toolActivity;
  std::vector<AgentPermissionOption> options;
  /// Set when the connection already declined the request itself; the event then only reports it.
  std::optional<AgentPermissionDecline> declined;

  friend bool operator==(const AgentPermissionRequest& a, const AgentPermissionRequest& b);
};

/// The line that tells the user a request was declined, naming the tool by its title when it has one;
/// none for a request that was not declined by the connection.
[[nodiscard]] std::optional<std::string> declinedPermissionText(const AgentPermissionRequest& request);
/// The request's tool activity marked failed: what a declined request leaves of its tool call. None
/// without a tool activity or when the request was not declined.
[[nodiscard]] std::optional<AgentToolActivity> declinedToolActivity(const AgentPermissionRequest& request);

/// One event of a reviewer's session. Equal when the same case with equal payloads.
class AgentSessionEvent {
 public:
  enum class Kind { progressPreamble, message, thought, plan, toolActivity, permissionRequested, stopped };

  [[nodiscard]] static AgentSessionEvent progressPreamble(std::string text);
  [[nodiscard]] static AgentSessionEvent message(std::string text);
  [[nodiscard]] static AgentSessionEvent thought(std::string text);
  [[nodiscard]] static AgentSessionEvent plan(std::vector<AgentPlanStep> steps);
  [[nodiscard]] static AgentSessionEvent toolActivity(AgentToolActivity activity);
  [[nodiscard]] static AgentSessionEvent permissionRequested(AgentPermissionRequest request);
  [[nodiscard]] static AgentSessionEvent stopped(AgentStopReason reason);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The payload of progressPreamble, message and thought (std::bad_variant_access otherwise).
  [[nodiscard]] const std::string& text() const { return std::get<std::string>(payload_); }
  [[nodiscard]] const std::vector<AgentPlanStep>& planSteps() const { return std::get<std::vector<AgentPlanStep>>(payload_); }
  [[nodiscard]] const AgentToolActivity& activity() const { return std::get<AgentToolActivity>(payload_); }
  [[nodiscard]] const AgentPermissionRequest& permissionRequest() const {
    return std::get<AgentPermissionRequest>(payload_);
  }
  [[nodiscard]] AgentStopReason stopReason() const { return std::get<AgentStopReason>(payload_); }

  friend bool operator==(const AgentSessionEvent& a, const AgentSessionEvent& b);

 private:
  using Payload = std::variant<std::string, std::vector<AgentPlanStep>, AgentToolActivity, AgentPermissionRequest,
                               AgentStopReason>;
  AgentSessionEvent(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

[[nodiscard]] std::string_view caseName(AgentSessionEvent::Kind kind) noexcept;
/// Debug form for test output: `message("hi")`, `stopped(endTurn)`, `toolActivity(id: "t1", …)`.
std::ostream& operator<<(std::ostream& out, const AgentSessionEvent& event);

[[nodiscard]] std::size_t hashValue(const AgentPlanStep& value);
[[nodiscard]] std::size_t hashValue(const AgentToolActivity& value);
[[nodiscard]] std::size_t hashValue(const AgentPermissionOption& value);
[[nodiscard]] std::size_t hashValue(const AgentPermissionRequest& value);
[[nodiscard]] std::size_t hashValue(const AgentSessionEvent& value);

template <>
struct JsonCoding<AgentPlanStep> {
  static AgentPlanStep decode(const Json& value, std::string_view path);
  static Json encode(const AgentPlanStep& step);
};

}  // namespace quorvex

#define QUORVEX_AGENT_EVENT_HASH(Type)                                                      \
  template <>                                                                               \
  struct std::hash<quorvex::Type> {                                                         \
    std::size_t operator()(const quorvex::Type& v) const { return quorvex::hashValue(v); } \
  };
QUORVEX_AGENT_EVENT_HASH(AgentPlanStep)
QUORVEX_AGENT_EVENT_HASH(AgentToolActivity)
QUORVEX_AGENT_EVENT_HASH(AgentPermissionOption)
QUORVEX_AGENT_EVENT_HASH(AgentPermissionRequest)
QUORVEX_AGENT_EVENT_HASH(AgentSessionEvent)
#undef QUORVEX_AGENT_EVENT_HASH
