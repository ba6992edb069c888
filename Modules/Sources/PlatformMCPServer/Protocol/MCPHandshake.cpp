/*
 * Runs a connection's opening exchange as a one-way state machine and builds the JSON sent in it.
 * handleInitialize parses the client's params, agrees on a version and moves phase from
 * AwaitingInitialize to AwaitingInitializedNotification; handleInitialized then moves it to Ready,
 * and only from there does ready() hand out what was agreed. The agreed client, version and
 * capabilities travel inside the phase value from step to step.
 */
#include "PlatformMCPServer/Protocol/MCPHandshake.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace quorvex {

namespace {

// A missing member and one that is not a string both give nothing, so callers treat a wrong type
// like an absent field.
std::optional<std::string> optionalText(const MCPJSONValue* value) {
  if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
  return *value->stringValue();
}

/// Writes the value with the JSON writer and reads the text back; nothing when either step fails.
std::optional<MCPJSONValue> roundTrip(const MCPJSONValue& value) {
  auto text = MCPCodec::serialize(value);
  if (!text) return std::nullopt;
  auto json = tryParseJson(*text);
  if (!json) return std::nullopt;
  return MCPJSONValue::fromJson(*json);
}
}  // namespace

const std::vector<MCPProtocolVersion>& MCPProtocolVersion::supported() {
  // Every released version: the tools, resources and results the server sends have the same shape in each.
  static const std::vector<MCPProtocolVersion> versions{{"2025-11-25"}, {"2025-06-18"}, {"2025-03-26"}, {"2024-11-05"}};
  return versions;
}

MCPJSONValue MCPServerInfo::jsonValue() const {
  MCPJSONValue::Object object{{"name", MCPJSONValue::string(name)}, {"version", MCPJSONValue::string(version)}};
  if (title) object.insert_or_assign("title", MCPJSONValue::string(*title));
  return MCPJSONValue::object(std::move(object));
}

MCPServerCapabilities MCPServerCapabilities::server() {
  // No list ever changes, so no listChanged; sampling is the client's capability, not the server's.
  return {ToolsCapability{}, ResourcesCapability{true, {}}, std::nullopt};
}

MCPJSONValue MCPServerCapabilities::jsonValue() const {
  // An unset flag is left out while false is written, so a capability with no flag set still
  // appears, as an empty object. server() thus gives {"tools":{},"resources":{"subscribe":true}}.
  auto flags = [](std::initializer_list<std::pair<const char*, std::optional<bool>>> members) {
    MCPJSONValue::Object object;
    for (const auto& [key, flag] : members)
      if (flag) object.insert_or_assign(key, MCPJSONValue::boolean(*flag));
    return MCPJSONValue::object(std::move(object));
  };
  MCPJSONValue::Object object;
  if (tools) object.insert_or_assign("tools", flags({{"listChanged", tools->listChanged}}));
  if (resources)
    object.insert_or_assign("resources",
                            flags({{"subscribe", resources->subscribe}, {"listChanged", resources->listChanged}}));
  if (sampling) object.insert_or_assign("sampling", MCPJSONValue::object());
  return MCPJSONValue::object(std::move(object));
}

// Only an object with a string protocolVersion is required; anything less gives nothing, which
// handleInitialize answers as malformed. Unusable client details do not fail the handshake: the
// name falls back to "unknown", and title and version stay unset.
std::optional<MCPInitializeParams> MCPInitializeParams::parse(const std::optional<MCPJSONValue>& params) {
  if (!params || params->objectValue() == nullptr) return std::nullopt;
  const auto* version = params->member("protocolVersion");
  if (version == nullptr || version->stringValue() == nullptr) return std::nullopt;
  MCPInitializeParams out{{*version->stringValue()}, {"unknown"}, {}};
  if (const auto* info = params->member("clientInfo"); info != nullptr && info->objectValue() != nullptr) {
    if (auto name = optionalText(info->member("name"))) out.client.name = std::move(*name);
    out.client.title = optionalText(info->member("title"));
    out.client.version = optionalText(info->member("version"));
  }
  // The key's presence alone counts; what it holds is not looked at.
  if (const auto* capabilities = params->member("capabilities"); capabilities != nullptr)
    out.capabilities.sampling = capabilities->member("sampling") != nullptr;
  return out;
}

MCPJSONValue MCPInitializeResult::jsonValue() const {
  MCPJSONValue::Object object{{"protocolVersion", MCPJSONValue::string(protocolVersion.rawValue)},
                              {"instructions", MCPJSONValue::string(instructions)}};
  // A value that fails the round trip loses its key, and the rest of the result is still returned.
  if (auto value = roundTrip(capabilities.jsonValue())) object.insert_or_assign("capabilities", std::move(*value));
  if (auto value = roundTrip(serverInfo.jsonValue())) object.insert_or_assign("serverInfo", std::move(*value));
  return MCPJSONValue::object(std::move(object));
}

const std::string& mcpServerInstructions() {
  static const std::string text =
      R"TEXT(Quorvex MCP lets you review code through Quorvex. First call quorvex.repo.list or read quorvex://repos to find authorized repos, and call quorvex.reviewers.list before asking Quorvex to run a configured provider or ACP agent so you can pass returned providerId/model or agentId values to quorvex.review.start. Start agent-driven reviews with quorvex.review.start({repoId, base, head, reviewerMode:"external", prompt:"optional user-authored review brief"}); legacy intent is accepted as a prompt alias. Then read the structured diff with quorvex.review.diff({reviewId}) or resources/read quorvex://review/{reviewId}/diff; for large diffs, call quorvex.review.diff({reviewId, includeAllFiles:true}) or fetch resource per-file diffs at quorvex://review/{reviewId}/diff/{filePath}. Post line findings with quorvex.comment.append and review-level notes with quorvex.annotation.append, poll quorvex.review.results for the stored prompt/comments/annotations when resources are unavailable, then close with quorvex.review.finalize. For comments, path should match a diff file path and line is the new-file line number from the diff's newLine field; positive lines outside the diff are accepted but may render as unpaired/orphan comments. Quorvex's internal provider prompts are not exposed through MCP.)TEXT"
      " Full reference: " + std::string(mcpClientReferenceURL) + ".";
  return text;
}

MCPHandshakeState::InitializeOutcome MCPHandshakeState::handleInitialize(const std::optional<MCPJSONValue>& params,
                                                                         const MCPServerInfo& serverInfo,
                                                                         const MCPServerCapabilities& capabilities) {
  // Checked before parsing, so a repeated initialize is a Reentry even with bad params and leaves
  // the agreed values untouched.
  if (!std::holds_alternative<AwaitingInitialize>(phase)) return Reentry{};
  auto parsed = MCPInitializeParams::parse(params);
  // phase has not moved yet, so a client may send initialize again after a malformed one.
  if (!parsed) return Malformed{MCPRPCError::invalidParams("initialize params malformed")};
  const auto& supported = MCPProtocolVersion::supported();
  MCPProtocolVersion agreed = parsed->protocolVersion;
  // A version outside the list is no error: the answer names latest() instead, and the client has
  // to decide whether it can go on with that.
  if (std::find(supported.begin(), supported.end(), agreed) == supported.end()) agreed = MCPProtocolVersion::latest();
  phase = AwaitingInitializedNotification{{parsed->client, agreed, parsed->capabilities}};
  return Accepted{{agreed, capabilities, serverInfo, mcpServerInstructions()}};
}

// Outside the middle phase this does nothing: a notification sent too early does not open the
// gate, and a repeated one keeps the agreed values.
void MCPHandshakeState::handleInitialized() {
  // The agreed values are copied into a new Ready before the assignment replaces the alternative
  // that awaiting points into.
  if (const auto* awaiting = std::get_if<AwaitingInitializedNotification>(&phase)) phase = Ready{awaiting->agreed};
}

// The pointer reaches into phase, so it is valid only while this state lives and phase is not
// reassigned.
const MCPHandshakeState::Agreed* MCPHandshakeState::ready() const {
  const auto* r = std::get_if<Ready>(&phase);
  return r ? &r->agreed : nullptr;
}

}  // namespace quorvex
