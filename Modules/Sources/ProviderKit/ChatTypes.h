// The provider-neutral values that cross the Provider contract: the request side (`ChatRequest` with
// its `ChatMessage`s, `ToolDef`s and options) and the streamed answer (`ChatChunk` and its payloads).
//
// The review engine builds requests and consumes chunks; it never sees a wire format. Each provider
// translates a request into its own body and its own answer into chunks.
//
// All types are plain immutable values, safe to hand between threads. An absent optional means "not
// set": the provider sends nothing for it and the server's default applies. Equality and hashing go
// field by field in declaration order; text compares by canonical equivalence, as the rest of the
// system compares text.
//
//   ChatRequest request{
//       .model = "gpt-5",
//       .messages = {ChatMessage{.role = ChatRole::system, .content = prompt},
//                    ChatMessage{.role = ChatRole::user, .content = diff}},
//       .maxTokens = 8192,
//       .metadata = {.requestId = "r-1", .maxRetries = 2}};
#pragma once

#include "CoreDomain/Reviewer.h"
#include "PlatformFoundation/Json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

/// Who speaks a message. Raw values are the case names.
enum class ChatRole { system, user, assistant, tool };

/// Why an answer ended. Raw values are the case names ("toolCalls", not a wire value): each provider
/// maps its own wire values onto these.
enum class FinishReason { stop, length, toolCalls, contentFilter, other };

/// The answer form asked of the endpoint: plain text, or one JSON object.
enum class ResponseFormat { text, jsonObject };

/// Whether the provider may mark cache breakpoints in the prompt where its endpoint supports it.
enum class PromptCachingPolicy { automatic, disabled };

template <>
struct JsonEnumNames<ChatRole> {
  static constexpr std::array names{"system", "user", "assistant", "tool"};
};
template <>
struct JsonEnumNames<FinishReason> {
  static constexpr std::array names{"stop", "length", "toolCalls", "contentFilter", "other"};
};

/// The raw value ("assistant", "toolCalls").
[[nodiscard]] std::string_view rawValue(ChatRole role) noexcept;
[[nodiscard]] std::string_view rawValue(FinishReason reason) noexcept;
/// The case whose raw value is exactly `text` (case-sensitive); nullopt for any other text.
[[nodiscard]] std::optional<ChatRole> chatRoleFromRawValue(std::string_view text) noexcept;
[[nodiscard]] std::optional<FinishReason> finishReasonFromRawValue(std::string_view text) noexcept;

/// A tool offered to the model.
struct ToolDef {
  std::string name{};
  std::string description{};
  /// A JSON Schema object as text, passed through unparsed.
  std::string parametersJSON{};

  friend bool operator==(const ToolDef& a, const ToolDef& b);
};

/// A tool call the model made, kept in the conversation.
struct ToolCall {
  /// The identifier the model gave the call.
  std::string id{};
  std::string name{};
  /// The arguments as JSON text exactly as the model produced them.
  std::string argumentsJSON{};

  friend bool operator==(const ToolCall& a, const ToolCall& b);
};

/// One message of the conversation.
struct ChatMessage {
  ChatRole role = ChatRole::user;
  /// May be empty.
  std::string content{};
  std::optional<std::string> name{};
  /// On a `tool` message: the id of the ToolCall it answers.
  std::optional<std::string> toolCallId{};
  /// On an `assistant` message: the calls the model made in that turn.
  std::optional<std::vector<ToolCall>> toolCalls{};

  friend bool operator==(const ChatMessage& a, const ChatMessage& b);
};

struct RequestMetadata {
  std::string requestId{};
  std::int64_t maxRetries = 0;

  friend bool operator==(const RequestMetadata& a, const RequestMetadata& b);
};

/// One request to a provider.
struct ChatRequest {
  /// The model identifier as the provider knows it.
  std::string model{};
  /// In conversation order.
  std::vector<ChatMessage> messages{};
  std::optional<double> temperature{};
  std::optional<std::int64_t> maxTokens{};
  /// Stop sequences.
  std::optional<std::vector<std::string>> stop{};
  /// Absent means no tools are offered.
  std::optional<std::vector<ToolDef>> toolDefs{};
  std::optional<ResponseFormat> responseFormat{};
  /// Always present. Default: automatic.
  PromptCachingPolicy promptCachingPolicy = PromptCachingPolicy::automatic;
  std::optional<ReasoningEffort> reasoningEffort{};
  /// Always present.
  RequestMetadata metadata{};

  friend bool operator==(const ChatRequest& a, const ChatRequest& b);
};

/// One fragment of a tool call in a streamed answer. Fragments with the same `index` belong to one
/// call; their `argumentsDelta` texts are concatenated in arrival order.
struct ToolCallChunk {
  /// Which tool call of the answer the fragment belongs to.
  std::int64_t index = 0;
  std::string id{};
  std::optional<std::string> name{};
  /// The next fragment of the call's arguments JSON text.
  std::string argumentsDelta{};

  friend bool operator==(const ToolCallChunk& a, const ToolCallChunk& b);
};

/// Token counts of one answer; the optional ones are absent when the endpoint did not report them.
struct TokenUsage {
  std::int64_t promptTokens = 0;
  std::int64_t completionTokens = 0;
  std::int64_t totalTokens = 0;
  std::optional<std::int64_t> reasoningTokens{};
  std::optional<std::int64_t> cachedPromptTokens{};
  std::optional<std::int64_t> cacheWriteTokens{};

  friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

/// One element of a streamed answer: a fragment of the visible text, a fragment of the reasoning, a
/// tool-call fragment, the token usage, or the end reason. Two chunks are equal when they have the
/// same kind and equal payloads (an empty text chunk is valid and differs from an empty thinking one).
///
///   switch (chunk.kind()) {
///     case ChatChunk::Kind::text: out += chunk.fragment(); break;
///     case ChatChunk::Kind::toolCall: join(chunk.toolCall()); break;
///     ...
///   }
class ChatChunk {
 public:
  enum class Kind { text, thinking, toolCall, usage, finish };

  [[nodiscard]] static ChatChunk text(std::string fragment);
  [[nodiscard]] static ChatChunk thinking(std::string fragment);
  [[nodiscard]] static ChatChunk toolCall(ToolCallChunk call);
  [[nodiscard]] static ChatChunk usage(TokenUsage usage);
  [[nodiscard]] static ChatChunk finish(FinishReason reason);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The payload of a text or thinking chunk. Throws std::bad_variant_access for other kinds.
  [[nodiscard]] const std::string& fragment() const { return std::get<std::string>(payload_); }
  /// The payload of a toolCall chunk (throws std::bad_variant_access for other kinds).
  [[nodiscard]] const ToolCallChunk& toolCall() const { return std::get<ToolCallChunk>(payload_); }
  /// The payload of a usage chunk (throws std::bad_variant_access for other kinds).
  [[nodiscard]] const TokenUsage& usage() const { return std::get<TokenUsage>(payload_); }
  /// The payload of a finish chunk (throws std::bad_variant_access for other kinds).
  [[nodiscard]] FinishReason finishReason() const { return std::get<FinishReason>(payload_); }

  friend bool operator==(const ChatChunk& a, const ChatChunk& b);

 private:
  using Payload = std::variant<std::string, ToolCallChunk, TokenUsage, FinishReason>;
  ChatChunk(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

[[nodiscard]] std::string_view caseName(ChatChunk::Kind kind) noexcept;

/// Debug forms for logs and test output: `text("hi")`, `finish(toolCalls)`,
/// `toolCall(index: 0, id: "c1", name: "grep", argumentsDelta: "{")`.
std::ostream& operator<<(std::ostream& out, ChatRole role);
std::ostream& operator<<(std::ostream& out, FinishReason reason);
std::ostream& operator<<(std::ostream& out, const ToolCallChunk& chunk);
std::ostream& operator<<(std::ostream& out, const TokenUsage& usage);
std::ostream& operator<<(std::ostream& out, const ChatChunk& chunk);

[[nodiscard]] std::size_t hashValue(const ToolDef& value);
[[nodiscard]] std::size_t hashValue(const ToolCall& value);
[[nodiscard]] std::size_t hashValue(const ChatMessage& value);
[[nodiscard]] std::size_t hashValue(const RequestMetadata& value);
[[nodiscard]] std::size_t hashValue(const ChatRequest& value);
[[nodiscard]] std::size_t hashValue(const ToolCallChunk& value);
[[nodiscard]] std::size_t hashValue(const TokenUsage& value);
[[nodiscard]] std::size_t hashValue(const ChatChunk& value);

}  // namespace quorvex

#define QUORVEX_PROVIDERKIT_HASH(Type)                                                      \
  template <>                                                                               \
  struct std::hash<quorvex::Type> {                                                         \
    std::size_t operator()(const quorvex::Type& v) const { return quorvex::hashValue(v); } \
  };
QUORVEX_PROVIDERKIT_HASH(ToolDef)
QUORVEX_PROVIDERKIT_HASH(ToolCall)
QUORVEX_PROVIDERKIT_HASH(ChatMessage)
QUORVEX_PROVIDERKIT_HASH(RequestMetadata)
QUORVEX_PROVIDERKIT_HASH(ChatRequest)
QUORVEX_PROVIDERKIT_HASH(ToolCallChunk)
QUORVEX_PROVIDERKIT_HASH(TokenUsage)
QUORVEX_PROVIDERKIT_HASH(ChatChunk)
#undef QUORVEX_PROVIDERKIT_HASH
