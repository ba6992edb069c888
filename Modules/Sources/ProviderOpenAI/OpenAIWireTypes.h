// The answers of the OpenAI-compatible HTTP API as the provider reads them: streamed payloads of the
// chat-completions API (`OpenAIChunk`) and of the Responses API (`OpenAIResponseStreamEvent`), the
// models listing (`OpenAIModelsResponse`), OpenRouter's key information (`OpenRouterKeyResponse`) and
// the two error envelopes read from refused answers.
//
// Members are named exactly as the JSON keys. All are decode-only. Strict decoding (`decode`) follows
// the platform's JSON decoder: an absent key and null are the same, unknown keys are ignored, and a
// value of another JSON type fails the whole value with JsonError. The error envelopes are read
// leniently instead (`decodeLenient`): only a body that is not a JSON object fails; a member of the
// wrong shape counts as absent.
#pragma once

#include "PlatformFoundation/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// One payload of a chat-completions stream.
struct OpenAIChunk {
  struct ReasoningDetail {
    std::optional<std::string> text;
    std::optional<std::string> summary;
  };
  struct Function {
    std::optional<std::string> name;
    /// A fragment of the arguments' JSON text.
    std::optional<std::string> arguments;
  };
  struct ToolCallDelta {
    std::optional<std::int64_t> index;
    std::optional<std::string> id;
    std::optional<Function> function;
  };
  struct Delta {
    std::optional<std::string> content;
    /// The "thinking" parts of a content list (Mistral).
    std::optional<std::string> content_thinking;
    std::optional<std::string> reasoning_content;
    std::optional<std::vector<ReasoningDetail>> reasoning_details;
    std::optional<std::vector<ToolCallDelta>> tool_calls;
  };
  struct Choice {
    std::optional<Delta> delta;
    std::optional<std::string> finish_reason;
  };
  struct CompletionTokensDetails {
    std::optional<std::int64_t> reasoning_tokens;
  };
  struct PromptTokensDetails {
    std::optional<std::int64_t> cached_tokens;
    std::optional<std::int64_t> cache_write_tokens;
  };
  /// Each count may be missing (some servers leave out "total_tokens").
  struct Usage {
    std::optional<std::int64_t> prompt_tokens;
    std::optional<std::int64_t> completion_tokens;
    std::optional<std::int64_t> total_tokens;
    std::optional<CompletionTokensDetails> completion_tokens_details;
    std::optional<PromptTokensDetails> prompt_tokens_details;
  };

  std::optional<std::vector<Choice>> choices;
  std::optional<Usage> usage;

  /// Throws JsonError when the payload does not decode.
  [[nodiscard]] static OpenAIChunk decode(const Json& json);
};

/// One event of a Responses stream.
struct OpenAIResponseStreamEvent {
  /// One output item.
  struct Item {
    std::optional<std::string> type;
    std::optional<std::string> id;
    std::optional<std::string> call_id;
    std::optional<std::string> name;
    std::optional<std::string> arguments;
  };
  struct OutputTokensDetails {
    std::optional<std::int64_t> reasoning_tokens;
  };
  struct InputTokensDetails {
    std::optional<std::int64_t> cached_tokens;
    std::optional<std::int64_t> cache_write_tokens;
  };
  struct Usage {
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::int64_t> total_tokens;
    std::optional<OutputTokensDetails> output_tokens_details;
    std::optional<InputTokensDetails> input_tokens_details;
  };
  struct Response {
    std::optional<std::vector<Item>> output;
    std::optional<Usage> usage;
  };

  std::optional<std::string> type;
  std::optional<std::string> delta;
  std::optional<std::string> item_id;
  std::optional<std::int64_t> output_index;
  std::optional<std::string> call_id;
  std::optional<std::string> name;
  std::optional<std::string> arguments;
  std::optional<Item> item;
  std::optional<Response> response;

  /// Throws JsonError when the event does not decode.
  [[nodiscard]] static OpenAIResponseStreamEvent decode(const Json& json);
};

/// The answer of the models endpoint.
struct OpenAIModelsResponse {
  struct Row {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> display_name;
    std::optional<std::int64_t> context_length;
    std::optional<std::int64_t> context_window;
    std::optional<std::vector<std::string>> supported_parameters;
  };
  std::vector<Row> data;

  /// Throws JsonError; "data" and each row's "id" are mandatory.
  [[nodiscard]] static OpenAIModelsResponse decode(const Json& json);
};

/// The answer of OpenRouter's key-information endpoint.
struct OpenRouterKeyResponse {
  struct KeyData {
    std::optional<double> limit;
    std::optional<std::string> limit_reset;
    std::optional<double> limit_remaining;
    std::optional<bool> include_byok_in_limit;
    std::optional<double> usage;
    std::optional<double> usage_daily;
    std::optional<double> usage_weekly;
    std::optional<double> usage_monthly;
    std::optional<double> byok_usage;
    std::optional<double> byok_usage_daily;
    std::optional<double> byok_usage_weekly;
    std::optional<double> byok_usage_monthly;
    std::optional<bool> is_free_tier;
  };
  std::optional<KeyData> data;

  /// Throws JsonError.
  [[nodiscard]] static OpenRouterKeyResponse decode(const Json& json);
};

/// Where a refused answer names the parameter it rejected: {"error": {"param": …}} or {"param": …}.
struct ProviderErrorEnvelope {
  struct ProviderErrorPayload {
    std::optional<std::string> param;
  };
  std::optional<ProviderErrorPayload> error;
  std::optional<std::string> param;

  /// nullopt only when the body is not a JSON object. A non-string "param" inside "error" makes the
  /// whole "error" absent.
  [[nodiscard]] static std::optional<ProviderErrorEnvelope> decodeLenient(std::string_view body);
};

/// Where a refused answer says what went wrong: nested under "error" or flat.
struct OpenAIModelErrorEnvelope {
  struct Payload {
    std::optional<std::string> message;
    std::optional<std::string> type;
  };
  std::optional<Payload> error;
  std::optional<std::string> message;
  std::optional<std::string> type;

  /// nullopt only when the body is not a JSON object. A non-string member inside "error" makes the
  /// whole "error" absent.
  [[nodiscard]] static std::optional<OpenAIModelErrorEnvelope> decodeLenient(std::string_view body);
};

}  // namespace quorvex
