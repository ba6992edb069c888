// The request bodies of the OpenAI-compatible HTTP API: the chat-completions body (`OpenAIRequestBody`)
// and the Responses API body (`OpenAIResponsesRequestBody`) with the records they are made of, and
// `JSONValue`, the JSON value that carries a tool's parameter schema.
//
// Members are named exactly as the JSON keys and encoded in declaration order; an absent optional
// member is left out of the object (never written as null). The bodies are only encoded. OpenAIProvider
// builds them from a ChatRequest (makeChatRequestBody, makeResponsesRequestBody).
#pragma once

#include "PlatformFoundation/Json.h"
#include "ProviderKit/ChatTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvex {

/// One JSON value, as a tool parameter schema holds it.
class JSONValue {
 public:
  enum class Kind { object, array, string, boolean, integer, double_, null };
  /// Members in key order; keys are unique.
  using Object = std::vector<std::pair<std::string, JSONValue>>;
  using Array = std::vector<JSONValue>;

  JSONValue() = default;  // null
  [[nodiscard]] static JSONValue object(Object members);
  [[nodiscard]] static JSONValue array(Array elements);
  [[nodiscard]] static JSONValue string(std::string text);
  [[nodiscard]] static JSONValue boolean(bool value);
  [[nodiscard]] static JSONValue integer(std::int64_t value);
  [[nodiscard]] static JSONValue number(double value);
  [[nodiscard]] static JSONValue null() { return {}; }

  /// Any parsed JSON value, total: a boolean stays one; a number that equals its 64-bit integer value
  /// becomes an integer (2.0 becomes 2), any other number a double (2.5); strings, arrays and objects
  /// convert member by member.
  [[nodiscard]] static JSONValue fromAny(const Json& value);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] Json toJson() const;

  friend bool operator==(const JSONValue& a, const JSONValue& b);

 private:
  // One member per kind rather than a variant: a variant of containers of the type itself trips
  // GCC's uninitialised-use analysis in optimised builds.
  Kind kind_ = Kind::null;
  bool boolean_ = false;
  std::int64_t integer_ = 0;
  double double_ = 0;
  std::string string_;
  Array array_;
  Object object_;
};

// Chat completions.

struct OpenAIPromptCacheControl {
  std::string type = "ephemeral";
};

struct OpenAITextContentBlock {
  std::string type = "text";
  std::string text;
  std::optional<OpenAIPromptCacheControl> cache_control;
};

/// A plain string, or, for a cache breakpoint, one text block marked with cache_control ephemeral.
struct OpenAIMessageContent {
  enum class Kind { text, cachedText };
  Kind kind = Kind::text;
  std::string value;

  [[nodiscard]] static OpenAIMessageContent text(std::string value) { return {Kind::text, std::move(value)}; }
  [[nodiscard]] static OpenAIMessageContent cachedText(std::string value) {
    return {Kind::cachedText, std::move(value)};
  }
};

struct OpenAIToolCallFunction {
  std::string name;
  /// The tool call's arguments JSON text, unchanged.
  std::string arguments;
};

struct OpenAIToolCall {
  std::string id;
  std::string type = "function";
  OpenAIToolCallFunction function;
};

struct OpenAIMessage {
  std::string role;
  OpenAIMessageContent content;
  std::optional<std::string> name;
  std::optional<std::string> tool_call_id;
  std::optional<std::vector<OpenAIToolCall>> tool_calls;
};

struct OpenAIFunction {
  std::string name;
  std::string description;
  JSONValue parameters;
};

struct OpenAITool {
  std::string type = "function";
  OpenAIFunction function;
};

struct OpenAIStreamOptions {
  bool include_usage = true;
};

struct OpenAIResponseFormat {
  /// "text" or "json_object".
  std::string type;
};

struct OpenAIReasoning {
  std::optional<std::string> effort;
  std::optional<std::string> summary;
};

struct OpenAIRequestBody {
  std::string model;
  std::vector<OpenAIMessage> messages;
  std::optional<double> temperature;
  std::optional<std::int64_t> max_tokens;
  std::optional<std::vector<std::string>> stop;
  bool stream = true;
  std::optional<OpenAIStreamOptions> stream_options;
  std::optional<OpenAIResponseFormat> response_format;
  std::optional<std::vector<OpenAITool>> tools;
  std::optional<std::string> tool_choice;
  std::optional<std::string> reasoning_effort;
  std::optional<OpenAIReasoning> reasoning;

  [[nodiscard]] Json toJson() const;
};

// Responses API.

struct OpenAICacheControlEphemeral {
  std::string type = "ephemeral";
};

struct OpenAIResponsesContentBlock {
  std::string type = "input_text";
  std::string text;
  OpenAICacheControlEphemeral cache_control;
};

/// One item of the "input" list.
struct OpenAIResponsesInputItem {
  struct Message {
    std::string role;
    std::string content;
    bool cacheBreakpoint = false;
  };
  struct FunctionCall {
    ToolCall call;
  };
  struct FunctionCallOutput {
    std::string callID;
    std::string output;
  };
  std::variant<Message, FunctionCall, FunctionCallOutput> value;

  [[nodiscard]] static OpenAIResponsesInputItem message(std::string role, std::string content, bool cacheBreakpoint) {
    return {Message{std::move(role), std::move(content), cacheBreakpoint}};
  }
  [[nodiscard]] static OpenAIResponsesInputItem functionCall(ToolCall call) { return {FunctionCall{std::move(call)}}; }
  [[nodiscard]] static OpenAIResponsesInputItem functionCallOutput(std::string callID, std::string output) {
    return {FunctionCallOutput{std::move(callID), std::move(output)}};
  }

  [[nodiscard]] Json toJson() const;
};

struct OpenAIResponsesTool {
  std::string type = "function";
  std::string name;
  std::string description;
  JSONValue parameters;
};

struct OpenAIResponsesTextFormat {
  OpenAIResponseFormat format;
};

struct OpenAIResponsesRequestBody {
  std::string model;
  std::vector<OpenAIResponsesInputItem> input;
  std::optional<double> temperature;
  std::optional<std::int64_t> max_output_tokens;
  bool stream = true;
  std::optional<OpenAIResponsesTextFormat> text;
  std::optional<std::vector<OpenAIResponsesTool>> tools;
  std::optional<std::string> tool_choice;
  std::optional<bool> parallel_tool_calls;
  std::optional<OpenAIReasoning> reasoning;

  [[nodiscard]] Json toJson() const;
};

}  // namespace quorvex
