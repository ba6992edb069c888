/*
 * Translates between the JSON payloads of the agent protocol and typed values: builders make the
 * params the client sends, readers turn replies and notifications into structs. A session update
 * enters through ACPSessionUpdate::parse, which picks a reader by the update's kind text and hands
 * the nested content block or tool call to that type's own parse. List readers skip an element
 * that lacks a required string and keep the rest, so one bad element does not cost the whole
 * payload. The functions keep no state between calls, and results own copies of their strings, so
 * the JSON value may go away afterwards.
 */
#include "ProviderACP/ACPMessages.h"

#include "PlatformFoundation/Text.h"

#include <array>
#include <utility>

namespace quorvex {
namespace {

using Object = ACPJSONValue::Object;

// Copies the string out, because stringMember gives a pointer into the JSON value. A member that
// is missing and one that is not a string look the same to the caller.
std::optional<std::string> optionalString(const ACPJSONValue& value, std::string_view key) {
  if (const auto* text = value.stringMember(key)) return *text;
  return std::nullopt;
}

std::string stringOr(const ACPJSONValue& value, std::string_view key, std::string fallback) {
  if (const auto* text = value.stringMember(key)) return *text;
  return fallback;
}

// The pointer refers into value, so it may be used only while value lives. Null covers both a
// missing member and one that is no array, which lets callers skip their loop with one test.
const ACPJSONValue::Array* arrayMember(const ACPJSONValue& value, std::string_view key) {
  const auto* member = value.member(key);
  return member ? member->arrayValue() : nullptr;
}

// The array size is part of the type, so a new stop reason needs both a row and a higher count.
// stopReason() searches this table from top to bottom.
constexpr std::array<std::pair<std::string_view, AgentStopReason>, 5> stopReasons{{
    {"end_turn", AgentStopReason::endTurn},
    {"max_tokens", AgentStopReason::maxTokens},
    {"max_turn_requests", AgentStopReason::maxTurnRequests},
    {"refusal", AgentStopReason::refusal},
    {"cancelled", AgentStopReason::cancelled},
}};

bool isLetterOrNumber(char32_t scalar) {
  auto group = text::generalCategoryGroup(scalar);
  return group == text::GeneralCategoryGroup::letter || group == text::GeneralCategoryGroup::number;
}

}  // namespace

// Gives nothing rather than an empty list, so a caller holding a value can rely on at least one
// mode. The current mode id is taken as sent and not checked against the list.
std::optional<ACPSessionModes> ACPSessionModes::parse(const ACPJSONValue& result) {
  const auto* modes = result.member("modes");
  if (modes == nullptr || !modes->isObject()) return std::nullopt;
  ACPSessionModes parsed;
  if (const auto* available = arrayMember(*modes, "availableModes")) {
    for (const auto& element : *available) {
      const auto* id = element.stringMember("id");
      if (id == nullptr) continue;
      // The id stands in for a missing name: {"id": "plan"} becomes id "plan" with name "plan".
      // Code that prints or matches names therefore needs no case for an unnamed mode.
      parsed.availableModes.push_back(
          ACPSessionMode{*id, stringOr(element, "name", *id), optionalString(element, "description")});
    }
  }
  if (parsed.availableModes.empty()) return std::nullopt;
  parsed.currentModeId = optionalString(*modes, "currentModeId");
  return parsed;
}

std::string_view rawValue(ACPToolCallStatus status) noexcept {
  switch (status) {
    case ACPToolCallStatus::pending:
      return "pending";
    case ACPToolCallStatus::inProgress:
      return "in_progress";
    case ACPToolCallStatus::completed:
      return "completed";
    case ACPToolCallStatus::failed:
      return "failed";
  }
  return {};
}

// Tries each status in the list against rawValue(), so the texts are written down in one place. A
// new status must also be added to this list, or its text will not be recognised. The match is
// exact, including case.
std::optional<ACPToolCallStatus> acpToolCallStatusFromRawValue(std::string_view text) noexcept {
  for (auto status : {ACPToolCallStatus::pending, ACPToolCallStatus::inProgress, ACPToolCallStatus::completed,
                      ACPToolCallStatus::failed}) {
    if (rawValue(status) == text) return status;
  }
  return std::nullopt;
}

std::optional<ACPToolCallActivity> ACPToolCallActivity::parse(const ACPJSONValue& value) {
  const auto* id = value.stringMember("toolCallId");
  if (id == nullptr) return std::nullopt;
  ACPToolCallActivity activity;
  activity.toolCallId = *id;
  if (const auto* locations = arrayMember(value, "locations")) {
    for (const auto& element : *locations) {
      const auto* path = element.stringMember("path");
      if (path == nullptr) continue;
      const auto* line = element.member("line");
      // A location keeps its path even when the line is missing or gives no integer; only the line
      // is then left empty.
      activity.locations.push_back(ACPToolCallLocation{*path, line ? line->int64Value() : std::nullopt});
    }
  }
  // An unrecognised status text leaves status empty instead of rejecting the tool call. The status
  // has to be set before the failure detail below, which depends on it; an empty status compares
  // unequal to failed.
  if (const auto* status = value.stringMember("status")) activity.status = acpToolCallStatusFromRawValue(*status);
  activity.title = optionalString(value, "title");
  activity.kind = optionalString(value, "kind");
  if (activity.status == ACPToolCallStatus::failed) activity.failureDetail = readFailureDetail(value);
  return activity;
}

std::optional<std::string> ACPToolCallActivity::readFailureDetail(const ACPJSONValue& value) {
  if (const auto* content = arrayMember(value, "content")) {
    std::string joined;
    // A flag rather than a test for an empty string, so that a blank first text still gets its
    // separator: "" followed by "x" gives a line feed and then "x".
    bool first = true;
    for (const auto& element : *content) {
      const auto* inner = element.member("content");
      const auto* text = inner ? inner->stringMember("text") : nullptr;
      if (text == nullptr) continue;
      if (!first) joined.push_back('\n');
      joined += *text;
      first = false;
    }
    // One blank text leaves joined empty, and the search then goes on to rawOutput as if there had
    // been no content.
    if (!joined.empty()) return joined;
  }
  if (const auto* raw = value.member("rawOutput")) {
    if (const auto* text = raw->stringValue(); text && !text->empty()) return *text;
    if (raw->isObject()) {
      for (std::string_view key : {"aggregated_output", "formatted_output", "message", "error", "stderr"}) {
        if (const auto* text = raw->stringMember(key); text && !text->empty()) return *text;
      }
    }
  }
  return std::nullopt;
}

std::optional<ACPContentBlock> ACPContentBlock::parse(const ACPJSONValue& value) {
  const auto* type = value.stringMember("type");
  if (type == nullptr) return std::nullopt;
  if (*type == "text") {
    // A text block whose text is missing falls through to Other{"text"}. Its text() is then null,
    // and agentSessionEvent() makes no event from it.
    if (const auto* text = value.stringMember("text")) return ACPContentBlock{Text{*text}};
  }
  return ACPContentBlock{Other{*type}};
}

// Nothing means the update was malformed: no update object, no kind text, or a message or tool
// call whose required parts are missing. A well-formed update of an unfamiliar kind is returned as
// Kind::unknown with its text, so that it can still be logged. Kind::permissionDeclined does not
// come from here.
std::optional<ACPSessionUpdate> ACPSessionUpdate::parse(const ACPJSONValue& params) {
  const auto* update = params.member("update");
  if (update == nullptr || !update->isObject()) return std::nullopt;
  const auto* kindText = update->stringMember("sessionUpdate");
  if (kindText == nullptr) return std::nullopt;
  const std::string& kind = *kindText;
  ACPSessionUpdate parsed;

  // Both lambdas capture parsed and update by reference and fill parsed only once the nested
  // reader has succeeded, so they must run inside this call.
  auto chunk = [&](Kind chunkKind) -> std::optional<ACPSessionUpdate> {
    const auto* content = update->member("content");
    auto block = content ? ACPContentBlock::parse(*content) : std::nullopt;
    if (!block) return std::nullopt;
    parsed.kind = chunkKind;
    parsed.content = std::move(block);
    return parsed;
  };
  auto toolCall = [&](Kind callKind) -> std::optional<ACPSessionUpdate> {
    auto activity = ACPToolCallActivity::parse(*update);
    if (!activity) return std::nullopt;
    parsed.kind = callKind;
    parsed.activity = std::move(activity);
    return parsed;
  };

  if (kind == "user_message_chunk") return chunk(Kind::userMessage);
  if (kind == "agent_message_chunk") return chunk(Kind::agentMessage);
  if (kind == "agent_thought_chunk") return chunk(Kind::agentThought);
  if (kind == "tool_call") return toolCall(Kind::toolCall);
  if (kind == "tool_call_update") return toolCall(Kind::toolCallUpdate);
  if (kind == "plan") {
    parsed.kind = Kind::plan;
    // A plan without a readable entries array is still returned, with an empty list, unlike a
    // message chunk without content, which is dropped.
    if (const auto* entries = arrayMember(*update, "entries")) {
      for (const auto& element : *entries) {
        const auto* content = element.stringMember("content");
        if (content == nullptr) continue;
        parsed.entries.push_back(
            ACPPlanEntry{*content, stringOr(element, "priority", "medium"), stringOr(element, "status", "pending")});
      }
    }
    return parsed;
  }
  parsed.kind = Kind::unknown;
  parsed.unknownKind = kind;
  return parsed;
}

std::string ACPSessionUpdate::logLabel() const {
  switch (kind) {
    case Kind::userMessage:
      return "userMessage";
    case Kind::agentMessage:
      return "message";
    case Kind::agentThought:
      return "thought";
    case Kind::toolCall:
      return "toolCall";
    case Kind::toolCallUpdate:
      return "toolCallUpdate";
    case Kind::plan:
      return "plan";
    case Kind::unknown:
      return "unknown(" + unknownKind + ")";
    case Kind::permissionDeclined:
      return "permissionDeclined";
  }
  return {};
}

// Always gives a request, even an empty one, so a request that cannot be read in full can still be
// answered.
ACPPermissionRequest ACPPermissionRequest::parse(const ACPJSONValue& params) {
  ACPPermissionRequest request;
  if (const auto* options = arrayMember(params, "options")) {
    for (const auto& element : *options) {
      const auto* id = element.stringMember("optionId");
      const auto* name = element.stringMember("name");
      if (id == nullptr || name == nullptr) continue;
      // An option without a kind counts as "allow_once", so rejectOptionId() will not choose it as
      // a refusal.
      request.options.push_back(ACPPermissionOption{*id, *name, stringOr(element, "kind", "allow_once")});
    }
  }
  if (const auto* toolCall = params.member("toolCall")) request.toolCall = ACPToolCallActivity::parse(*toolCall);
  return request;
}

namespace acp {

// Only reading text files depends on the caller; writing files and terminals are always announced
// as not available, so the agent is told not to count on them.
ACPJSONValue initializeParams(bool readTextFile) {
  Object fs{{"readTextFile", ACPJSONValue(readTextFile)}, {"writeTextFile", ACPJSONValue(false)}};
  Object capabilities{{"fs", ACPJSONValue(std::move(fs))}, {"terminal", ACPJSONValue(false)}};
  return ACPJSONValue(
      Object{{"protocolVersion", ACPJSONValue(1)}, {"clientCapabilities", ACPJSONValue(std::move(capabilities))}});
}

std::optional<std::string> refusedVersionsSupported(const ACPRPCError& error) {
  // Both the error code and attached data are required, because the list is read from that data.
  if (error.code != -32022 || !error.data) return std::nullopt;
  const ACPJSONValue* supported = error.data->member("supported");
  if (supported == nullptr || !supported->isArray()) return std::nullopt;
  std::vector<std::string> versions;
  for (const ACPJSONValue& version : *supported->arrayValue()) {
    if (auto number = version.int64Value()) versions.push_back(std::to_string(*number));
  }
  // A list with no integers, or with more than eight, gives nothing, which keeps the resulting
  // text short. Entries that are not integers were already left out and do not count towards the
  // eight.
  if (versions.empty() || versions.size() > 8) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    // The last separator is " and ", the earlier ones are commas. For 1, 2, 3: i = 1 adds ", ",
    // and i = 2 adds " and " because i + 1 equals the size, giving "1, 2 and 3".
    if (i > 0) text += i + 1 == versions.size() ? " and " : ", ";
    text += versions[i];
  }
  return text;
}


// A missing protocolVersion keeps the default and is not reported as unsupported. An answer of 2
// gives protocolVersion 2 and unsupportedVersion "2". A value that gives no integer leaves
// protocolVersion at 1 but still sets unsupportedVersion, so test that field, not the number, for
// a mismatch.
ACPInitializeReply initializeReply(const ACPJSONValue& result) {
  ACPInitializeReply reply;
  if (const auto* version = result.member("protocolVersion")) {
    const auto number = version->int64Value();
    reply.protocolVersion = number.value_or(acpProtocolVersion);
    if (number != acpProtocolVersion) reply.unsupportedVersion = version->encoded();
  }
  if (const auto* methods = arrayMember(result, "authMethods")) {
    for (const auto& element : *methods) {
      if (const auto* id = element.stringMember("id")) reply.authMethodIds.push_back(*id);
    }
  }
  return reply;
}

ACPJSONValue newSessionParams(const std::string& cwd) {
  return ACPJSONValue(Object{{"cwd", ACPJSONValue(cwd)}, {"mcpServers", ACPJSONValue(ACPJSONValue::Array{})}});
}

// The prompt is an array of content blocks, so the text is wrapped as a single block of type
// "text".
ACPJSONValue promptParams(const std::string& sessionId, const std::string& text) {
  Object block{{"type", ACPJSONValue("text")}, {"text", ACPJSONValue(text)}};
  return ACPJSONValue(Object{{"sessionId", ACPJSONValue(sessionId)},
                             {"prompt", ACPJSONValue(ACPJSONValue::Array{ACPJSONValue(std::move(block))})}});
}

ACPJSONValue sessionIdParams(const std::string& sessionId) {
  return ACPJSONValue(Object{{"sessionId", ACPJSONValue(sessionId)}});
}

std::optional<AgentStopReason> stopReason(std::string_view text) noexcept {
  for (const auto& [wire, reason] : stopReasons) {
    if (wire == text) return reason;
  }
  return std::nullopt;
}

// No chosen option is sent as "cancelled" without an optionId, so the empty result of
// rejectOptionId() can be passed straight in.
ACPJSONValue permissionResult(const std::optional<std::string>& selectedOptionId) {
  Object outcome;
  if (selectedOptionId) {
    outcome.emplace("outcome", ACPJSONValue("selected"));
    outcome.emplace("optionId", ACPJSONValue(*selectedOptionId));
  } else {
    outcome.emplace("outcome", ACPJSONValue("cancelled"));
  }
  return ACPJSONValue(Object{{"outcome", ACPJSONValue(std::move(outcome))}});
}

std::size_t encodedTextBytes(std::string_view text) {
  // Declared outside the if because text is made to view it and is read by the loop below.
  std::string repaired;
  if (!text::isValidUTF8(text)) {
    repaired = text::decodeUTF8Lossy(text);
    text = repaired;
  }
  // Starts at 2 for the enclosing quotes. The text a"b then counts 2 + 1 + 2 + 1 = 6, as its inner
  // quote needs a backslash.
  std::size_t bytes = 2;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      bytes += (byte == '"' || byte == '\\') ? 2 : 1;
    } else {
      bytes += (byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t') ? 2 : 6;
    }
  }
  return bytes;
}

std::optional<std::string> rejectOptionId(const ACPPermissionRequest& request) {
  // Kinds form the outer loop, so a "reject_once" listed last still wins over a "reject_always"
  // listed first.
  for (const char* kind : {"reject_once", "reject_always"}) {
    for (const auto& option : request.options) {
      if (option.kind == kind) return option.optionId;
    }
  }
  return std::nullopt;
}

// Two full passes, so that an exact match late in the list beats a word match early in it. With
// the name "high" and modes "high-fast", "high", the first pass picks the second mode; merging the
// loops would pick "high-fast". Only the mode's side is lowercased in the first pass.
std::optional<std::string> sessionModeId(ReasoningEffort effort, const std::vector<ACPSessionMode>& modes) {
  const std::string name(enumName(effort));
  for (const auto& mode : modes) {
    if (text::lowercased(mode.id) == name || text::lowercased(mode.name) == name) return mode.id;
  }
  for (const auto& mode : modes) {
    if (containsWord(name, mode.id) || containsWord(name, mode.name)) return mode.id;
  }
  return std::nullopt;
}

bool containsWord(std::string_view word, std::string_view text) {
  const auto needle = text::toScalars(text::lowercased(word));
  // Works on whole code points, not UTF-8 bytes, so that the neighbour tested below is a complete
  // character even outside ASCII.
  const auto haystack = text::toScalars(text::lowercased(text));
  // An empty word would be found at every position without moving the search forward, so it is
  // turned away first.
  if (needle.empty()) return false;
  // A rejected occurrence does not end the search. For "high" in "xhigh high", the hit at 1 fails
  // because of the "x", the search resumes at 5, and the hit at 6 follows a space and ends the
  // text, so the result is true.
  for (auto at = haystack.find(needle); at != std::u32string::npos; at = haystack.find(needle, at + needle.size())) {
    const auto after = at + needle.size();
    const bool startOk = at == 0 || !isLetterOrNumber(haystack[at - 1]);
    const bool endOk = after >= haystack.size() || !isLetterOrNumber(haystack[after]);
    if (startOk && endOk) return true;
  }
  return false;
}

}  // namespace acp
}  // namespace quorvex
