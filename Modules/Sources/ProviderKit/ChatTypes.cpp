/*
 * Gives the chat value types their equality, hashing, enum names, debug printing and the named
 * constructors of `ChatChunk`. Equality and hashing are two halves of one contract, since the
 * header's `std::hash` specialisations forward to `hashValue`: values that compare equal must hash
 * equal, so a field added to one side has to be considered on the other. Composite types build on
 * their parts, with a request comparing its messages and a message its tool calls. Operations on
 * `ChatChunk` switch on the kind before they read the payload.
 */
#include "ProviderKit/ChatTypes.h"

#include "PlatformFoundation/ValueHashing.h"

#include <functional>

namespace quorvex {

std::string_view rawValue(ChatRole role) noexcept { return enumName(role); }
std::string_view rawValue(FinishReason reason) noexcept { return enumName(reason); }

// The raw values are ASCII without any letter that has a canonically equivalent non-ASCII form, so
// byte comparison is exactly the text comparison here.
std::optional<ChatRole> chatRoleFromRawValue(std::string_view text) noexcept { return enumFromName<ChatRole>(text); }
std::optional<FinishReason> finishReasonFromRawValue(std::string_view text) noexcept {
  return enumFromName<FinishReason>(text);
}

// The schema is compared as text, not as parsed JSON, so `{"a":1}` and `{"a": 1}` make two unequal
// tools.
bool operator==(const ToolDef& a, const ToolDef& b) {
  return textEqual(a.name, b.name) && textEqual(a.description, b.description) &&
         textEqual(a.parametersJSON, b.parametersJSON);
}

bool operator==(const ToolCall& a, const ToolCall& b) {
  return textEqual(a.id, b.id) && textEqual(a.name, b.name) && textEqual(a.argumentsJSON, b.argumentsJSON);
}

// An absent `toolCalls` and a present but empty list are unequal, as `std::optional` compares
// presence first. The calls themselves compare in order.
bool operator==(const ChatMessage& a, const ChatMessage& b) {
  return a.role == b.role && textEqual(a.content, b.content) && textEqual(a.name, b.name) &&
         textEqual(a.toolCallId, b.toolCallId) && a.toolCalls == b.toolCalls;
}

bool operator==(const RequestMetadata& a, const RequestMetadata& b) {
  return textEqual(a.requestId, b.requestId) && a.maxRetries == b.maxRetries;
}

// Message order counts. A NaN temperature makes a request unequal even to its own copy.
bool operator==(const ChatRequest& a, const ChatRequest& b) {
  return textEqual(a.model, b.model) && a.messages == b.messages && a.temperature == b.temperature &&
         a.maxTokens == b.maxTokens && textEqual(a.stop, b.stop) && a.toolDefs == b.toolDefs &&
         a.responseFormat == b.responseFormat && a.promptCachingPolicy == b.promptCachingPolicy &&
         a.reasoningEffort == b.reasoningEffort && a.metadata == b.metadata;
}

bool operator==(const ToolCallChunk& a, const ToolCallChunk& b) {
  return a.index == b.index && textEqual(a.id, b.id) && textEqual(a.name, b.name) &&
         textEqual(a.argumentsDelta, b.argumentsDelta);
}

// The constructor is private, so these five functions are what keeps kind and payload type in
// step. Text and thinking both store a `std::string`, which leaves the kind as the sole difference
// between them.
ChatChunk ChatChunk::text(std::string fragment) { return ChatChunk(Kind::text, std::move(fragment)); }
ChatChunk ChatChunk::thinking(std::string fragment) { return ChatChunk(Kind::thinking, std::move(fragment)); }
ChatChunk ChatChunk::toolCall(ToolCallChunk call) { return ChatChunk(Kind::toolCall, std::move(call)); }
ChatChunk ChatChunk::usage(TokenUsage usage) { return ChatChunk(Kind::usage, usage); }
ChatChunk ChatChunk::finish(FinishReason reason) { return ChatChunk(Kind::finish, reason); }

bool operator==(const ChatChunk& a, const ChatChunk& b) {
  // This must come first: without it `text("a")` would equal `thinking("a")`, and a text chunk
  // against a usage chunk would throw `std::bad_variant_access`.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case ChatChunk::Kind::text:
    case ChatChunk::Kind::thinking:
      return textEqual(a.fragment(), b.fragment());
    case ChatChunk::Kind::toolCall:
      return a.toolCall() == b.toolCall();
    case ChatChunk::Kind::usage:
      return a.usage() == b.usage();
    case ChatChunk::Kind::finish:
      return a.finishReason() == b.finishReason();
  }
  return false;
}

std::string_view caseName(ChatChunk::Kind kind) noexcept {
  switch (kind) {
    case ChatChunk::Kind::text: return "text";
    case ChatChunk::Kind::thinking: return "thinking";
    case ChatChunk::Kind::toolCall: return "toolCall";
    case ChatChunk::Kind::usage: return "usage";
    case ChatChunk::Kind::finish: return "finish";
  }
  return "";
}

namespace {

// Escapes quotes, backslashes, newlines, carriage returns and tabs, which keeps a fragment on one
// log line: a fragment `{"a"` prints as `"{\"a\""`. Other bytes, UTF-8 sequences among them, go
// out unchanged.
void writeQuoted(std::ostream& out, std::string_view text) {
  out << '"';
  for (char c : text) {
    switch (c) {
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      case '\t': out << "\\t"; break;
      default: out << c;
    }
  }
  out << '"';
}

// Streams the value without quotes, which suits the token counts; the optional name of a tool call
// goes through `writeQuoted` instead.
template <typename T>
void writeOptional(std::ostream& out, const std::optional<T>& value) {
  if (value) {
    out << *value;
  } else {
    out << "nil";
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, ChatRole role) { return out << rawValue(role); }
std::ostream& operator<<(std::ostream& out, FinishReason reason) { return out << rawValue(reason); }

std::ostream& operator<<(std::ostream& out, const ToolCallChunk& chunk) {
  out << "toolCall(index: " << chunk.index << ", id: ";
  writeQuoted(out, chunk.id);
  out << ", name: ";
  // An absent name prints as bare `nil`, so it stays distinct from an empty name, `""`, and from a
  // tool called nil, `"nil"`.
  if (chunk.name) {
    writeQuoted(out, *chunk.name);
  } else {
    out << "nil";
  }
  out << ", argumentsDelta: ";
  writeQuoted(out, chunk.argumentsDelta);
  return out << ')';
}

// Prints the total as stored rather than adding up the parts. Counts of 10, 5 and 15 with nothing
// optional give `usage(prompt: 10, completion: 5, total: 15, reasoning: nil, cachedPrompt: nil,
// cacheWrite: nil)`.
std::ostream& operator<<(std::ostream& out, const TokenUsage& usage) {
  out << "usage(prompt: " << usage.promptTokens << ", completion: " << usage.completionTokens
      << ", total: " << usage.totalTokens << ", reasoning: ";
  writeOptional(out, usage.reasoningTokens);
  out << ", cachedPrompt: ";
  writeOptional(out, usage.cachedPromptTokens);
  out << ", cacheWrite: ";
  writeOptional(out, usage.cacheWriteTokens);
  return out << ')';
}

std::ostream& operator<<(std::ostream& out, const ChatChunk& chunk) {
  switch (chunk.kind()) {
    case ChatChunk::Kind::text:
    case ChatChunk::Kind::thinking:
      out << caseName(chunk.kind()) << '(';
      writeQuoted(out, chunk.fragment());
      return out << ')';
    case ChatChunk::Kind::toolCall:
      // The payload's own operator already writes the `toolCall(` label, as the one for usage
      // does, so no case name is added here.
      return out << chunk.toolCall();
    case ChatChunk::Kind::usage:
      return out << chunk.usage();
    case ChatChunk::Kind::finish:
      return out << "finish(" << chunk.finishReason() << ')';
  }
  return out;
}

// Fields that equality compares with `textEqual` go in through `addText`, the others through
// `add`. Hashing raw bytes instead could give two equal texts different hashes.
std::size_t hashValue(const ToolDef& v) {
  return Hasher().addText(v.name).addText(v.description).addText(v.parametersJSON).finish();
}

std::size_t hashValue(const ToolCall& v) {
  return Hasher().addText(v.id).addText(v.name).addText(v.argumentsJSON).finish();
}

std::size_t hashValue(const ChatMessage& v) {
  return Hasher().add(v.role).addText(v.content).addText(v.name).addText(v.toolCallId).add(v.toolCalls).finish();
}

std::size_t hashValue(const RequestMetadata& v) { return Hasher().addText(v.requestId).add(v.maxRetries).finish(); }

std::size_t hashValue(const ChatRequest& v) {
  return Hasher()
      .addText(v.model)
      .add(v.messages)
      .add(v.temperature)
      .add(v.maxTokens)
      .addText(v.stop)
      .add(v.toolDefs)
      .add(v.responseFormat)
      .add(v.promptCachingPolicy)
      .add(v.reasoningEffort)
      .add(v.metadata)
      .finish();
}

std::size_t hashValue(const ToolCallChunk& v) {
  return Hasher().add(v.index).addText(v.id).addText(v.name).addText(v.argumentsDelta).finish();
}

// Equality for this type is defaulted in the header and picks up a new field by itself; this list
// does not. A field left out here costs only extra collisions.
std::size_t hashValue(const TokenUsage& v) {
  return Hasher()
      .add(v.promptTokens)
      .add(v.completionTokens)
      .add(v.totalTokens)
      .add(v.reasoningTokens)
      .add(v.cachedPromptTokens)
      .add(v.cacheWriteTokens)
      .finish();
}

std::size_t hashValue(const ChatChunk& v) {
  Hasher h;
  // Mixing in the kind separates text and thinking chunks that carry the same fragment.
  h.add(v.kind());
  switch (v.kind()) {
    case ChatChunk::Kind::text:
    case ChatChunk::Kind::thinking:
      h.addText(v.fragment());
      break;
    case ChatChunk::Kind::toolCall:
      h.add(v.toolCall());
      break;
    case ChatChunk::Kind::usage:
      h.add(v.usage());
      break;
    case ChatChunk::Kind::finish:
      h.add(v.finishReason());
      break;
  }
  return h.finish();
}

}  // namespace quorvex
