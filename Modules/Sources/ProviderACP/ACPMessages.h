// The payloads of the Agent Client Protocol methods the client uses: the params it sends
// ("initialize", "session/new", "session/prompt", …) and the readers of what the agent sends back
// (session modes, session updates with their content blocks, tool calls and plan entries, permission
// requests), with the stop-reason table and the choice of a session mode for a reasoning effort.
//
// Every reader is total: a payload of the wrong shape gives nothing, an empty list or a stated default,
// never an error. Only members named here are read.
#pragma once

#include "CoreDomain/AgentSession.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentSessionEvent.h"
#include "ProviderACP/ACPWire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

struct ACPSessionMode {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  friend bool operator==(const ACPSessionMode&, const ACPSessionMode&) = default;
};

struct ACPSessionModes {
  std::optional<std::string> currentModeId;
  std::vector<ACPSessionMode> availableModes;

  /// From a "session/new" result; nothing when no mode could be read.
  [[nodiscard]] static std::optional<ACPSessionModes> parse(const ACPJSONValue& result);
  friend bool operator==(const ACPSessionModes&, const ACPSessionModes&) = default;
};

enum class ACPToolCallStatus { pending, inProgress, completed, failed };

/// "pending", "in_progress", "completed", "failed".
[[nodiscard]] std::string_view rawValue(ACPToolCallStatus status) noexcept;
[[nodiscard]] std::optional<ACPToolCallStatus> acpToolCallStatusFromRawValue(std::string_view text) noexcept;

struct ACPToolCallLocation {
  std::string path;
  std::optional<std::int64_t> line;
  friend bool operator==(const ACPToolCallLocation&, const ACPToolCallLocation&) = default;
};

struct ACPToolCallActivity {
  std::string toolCallId;
  std::optional<std::string> title;
  std::optional<std::string> kind;
  std::optional<ACPToolCallStatus> status;
  std::vector<ACPToolCallLocation> locations;
  std::optional<std::string> failureDetail;

  /// Needs a string "toolCallId"; the failure detail is read only for the status failed.
  [[nodiscard]] static std::optional<ACPToolCallActivity> parse(const ACPJSONValue& value);
  /// The texts of "content[].content.text" joined by line feeds, else a non-empty "rawOutput" string
  /// or the first non-empty of its members "aggregated_output", "formatted_output", "message",
  /// "error", "stderr".
  [[nodiscard]] static std::optional<std::string> readFailureDetail(const ACPJSONValue& value);
  friend bool operator==(const ACPToolCallActivity&, const ACPToolCallActivity&) = default;
};

struct ACPContentBlock {
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Other {
    std::string type;
    friend bool operator==(const Other&, const Other&) = default;
  };
  std::variant<Text, Other> kind;

  /// Needs a string "type"; a "text" block without a string "text" is `Other`.
  [[nodiscard]] static std::optional<ACPContentBlock> parse(const ACPJSONValue& value);
  [[nodiscard]] const std::string* text() const {
    const auto* block = std::get_if<Text>(&kind);
    return block ? &block->text : nullptr;
  }
  friend bool operator==(const ACPContentBlock&, const ACPContentBlock&) = default;
};

struct ACPPlanEntry {
  std::string content;
  std::string priority;
  std::string status;
  friend bool operator==(const ACPPlanEntry&, const ACPPlanEntry&) = default;
};

struct ACPPermissionOption {
  std::string optionId;
  std::string name;
  std::string kind;
  friend bool operator==(const ACPPermissionOption&, const ACPPermissionOption&) = default;
};

struct ACPPermissionRequest {
  std::optional<ACPToolCallActivity> toolCall;
  std::vector<ACPPermissionOption> options;

  [[nodiscard]] static ACPPermissionRequest parse(const ACPJSONValue& params);
  friend bool operator==(const ACPPermissionRequest&, const ACPPermissionRequest&) = default;
};

/// One "session/update" notification, or the connection's own note of a permission request it declined.
struct ACPSessionUpdate {
  enum class Kind { userMessage, agentMessage, agentThought, toolCall, toolCallUpdate, plan, unknown, permissionDeclined };

  Kind kind = Kind::unknown;
  /// userMessage, agentMessage, agentThought.
  std::optional<ACPContentBlock> content;
  /// toolCall, toolCallUpdate.
  std::optional<ACPToolCallActivity> activity;
  /// plan.
  std::vector<ACPPlanEntry> entries;
  /// unknown: the update kind text.
  std::string unknownKind;
  /// permissionDeclined: the request, and why it was declined.
  std::optional<ACPPermissionRequest> permission;
  std::optional<AgentPermissionDecline> declined;

  /// From the notification's params; nothing when undecodable.
  [[nodiscard]] static std::optional<ACPSessionUpdate> parse(const ACPJSONValue& params);
  /// "message", "thought", "toolCall", …, "permissionDeclined" and "unknown(<kind>)".
  [[nodiscard]] std::string logLabel() const;
  friend bool operator==(const ACPSessionUpdate&, const ACPSessionUpdate&) = default;
};

/// The one protocol version the client speaks.
inline constexpr std::int64_t acpProtocolVersion = 1;

/// What the client reads of the "initialize" reply.
struct ACPInitializeReply {
  std::int64_t protocolVersion = acpProtocolVersion;
  std::vector<std::string> authMethodIds;
  /// The "protocolVersion" the agent answered, as JSON text, when it is not the one we speak.
  std::optional<std::string> unsupportedVersion;
  friend bool operator==(const ACPInitializeReply&, const ACPInitializeReply&) = default;
};

namespace acp {

[[nodiscard]] ACPJSONValue initializeParams(bool readTextFile);
[[nodiscard]] ACPInitializeReply initializeReply(const ACPJSONValue& result);
/// The versions an "initialize" refusal (-32022, "Unsupported protocol version") names in its
/// data.supported, as text ("2", "2 and 3"); none for any other error.
[[nodiscard]] std::optional<std::string> refusedVersionsSupported(const ACPRPCError& error);
[[nodiscard]] ACPJSONValue newSessionParams(const std::string& cwd);
[[nodiscard]] ACPJSONValue promptParams(const std::string& sessionId, const std::string& text);
[[nodiscard]] ACPJSONValue sessionIdParams(const std::string& sessionId);
/// "end_turn", "max_tokens", "max_turn_requests", "refusal", "cancelled"; nothing otherwise.
[[nodiscard]] std::optional<AgentStopReason> stopReason(std::string_view text) noexcept;
/// {"outcome": {"outcome": "selected", "optionId": …}} or {"outcome": {"outcome": "cancelled"}}.
[[nodiscard]] ACPJSONValue permissionResult(const std::optional<std::string>& selectedOptionId);
/// The bytes a text takes in an encoded message: quotes, escapes (up to six bytes for a control
/// character) and the replacement of invalid UTF-8 included.
[[nodiscard]] std::size_t encodedTextBytes(std::string_view text);
/// The option that refuses the request: the first of kind "reject_once", else of "reject_always".
[[nodiscard]] std::optional<std::string> rejectOptionId(const ACPPermissionRequest& request);
/// The mode whose id or name is the effort's name (ignoring case), else the first holding it as a
/// whole word; its id.
[[nodiscard]] std::optional<std::string> sessionModeId(ReasoningEffort effort, const std::vector<ACPSessionMode>& modes);
/// Case-insensitive; an occurrence counts when neither neighbour is a Unicode letter or number.
[[nodiscard]] bool containsWord(std::string_view word, std::string_view text);

}  // namespace acp
}  // namespace quorvex
