/*
 * Turns parsed JSON into the plain structs used for streamed chat chunks, Responses events, the
 * model list, OpenRouter key data and error bodies. The public decode functions near the end call
 * small per-object decoders, which read their members through a few shared helpers; no state is
 * kept between calls. The decode functions throw when a payload has the wrong shape, with the chat
 * chunk's usage as the exception. The two decodeLenient functions take raw error text instead and
 * drop what does not fit, giving nullopt when the body is not a JSON object.
 */
#include "ProviderOpenAI/OpenAIWireTypes.h"

#include <utility>

namespace quorvex {

namespace {

// The streamed payloads are decoded on the hot path of every answer, so these helpers read members
// without building coding paths: a failure only ever means "no chunks", its message is never shown.

void requireObject(const Json& value) {
  // Needed before members are looked up: find on a value that is not an object just reports end(),
  // so without this check a payload such as [] or "x" would pass as an object with every member
  // absent.
  if (!value.is_object()) detail::throwTypeMismatch({}, "Dictionary", value);
}

// The member, or nullptr when it is absent or null.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  // The pointer refers into the caller's object, so it holds only while that object lives and is
  // not changed.
  return &*it;
}

template <typename T>
std::optional<T> optionalValue(const Json& object, std::string_view key) {
  // Only an absent or null member gives nullopt. A value that is present goes to JsonCoding, and
  // whatever that throws passes on to the caller.
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  return JsonCoding<T>::decode(*value, {});
}

template <typename T>
T requiredValue(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) throw JsonError(JsonError::Kind::keyNotFound, std::string(key), "missing");
  if (it->is_null()) throw JsonError(JsonError::Kind::valueNotFound, std::string(key), "null");
  return JsonCoding<T>::decode(*it, {});
}

// The decoder runs only on a value that is present and not null, but that value may be of any JSON
// type, so each decoder passed in checks for an object itself.
template <typename T, typename Decode>
std::optional<T> optionalNested(const Json& object, std::string_view key, Decode decode) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  return decode(*value);
}

template <typename T, typename Decode>
std::optional<std::vector<T>> optionalArray(const Json& object, std::string_view key, Decode decode) {
  const Json* value = member(object, key);
  // Absent or null gives nullopt, while [] gives a vector that is present and empty; decodeDelta
  // depends on that difference.
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) detail::throwTypeMismatch({}, "Array", *value);
  std::vector<T> out;
  out.reserve(value->size());
  // One element that fails to decode throws away the whole array. A null element fails too with
  // the decoders used here, since they begin with requireObject.
  for (const auto& element : *value) out.push_back(decode(element));
  return out;
}

OpenAIChunk::ReasoningDetail decodeReasoningDetail(const Json& json) {
  requireObject(json);
  // The braces fill the struct by position, and both members are strings, so a swapped order would
  // still compile.
  return {optionalValue<std::string>(json, "text"), optionalValue<std::string>(json, "summary")};
}

OpenAIChunk::Function decodeFunction(const Json& json) {
  requireObject(json);
  return {optionalValue<std::string>(json, "name"), optionalValue<std::string>(json, "arguments")};
}

// Every member is optional because a tool call is streamed in pieces: later ones usually carry an
// index and a fragment of the arguments, without id or name. Fragments are passed on as they came;
// nothing is joined here.
OpenAIChunk::ToolCallDelta decodeToolCallDelta(const Json& json) {
  requireObject(json);
  OpenAIChunk::ToolCallDelta out;
  out.index = optionalValue<std::int64_t>(json, "index");
  out.id = optionalValue<std::string>(json, "id");
  out.function = optionalNested<OpenAIChunk::Function>(json, "function", decodeFunction);
  return out;
}

// The text of a content part list's element: a text of its own, or the texts of a list of parts.
void appendPartText(const Json& value, std::string& out) {
  if (value.is_string()) {
    out += value.get_ref<const std::string&>();
  } else if (value.is_array()) {
    // Texts are joined without a separator and the parts' own types are not looked at:
    // [{"text":"a"},{"text":"b"}] appends "ab". Elements that are not objects or have no string
    // text are skipped, and lists nested deeper are not followed.
    for (const Json& part : value) {
      if (!part.is_object()) continue;
      if (const Json* text = member(part, "text"); text != nullptr && text->is_string()) {
        out += text->get_ref<const std::string&>();
      }
    }
  }
}

// Mistral's content as a list of parts ("text" parts are the answer, "thinking" parts its
// reasoning), or the plain text every other server sends.
void decodeContent(const Json& json, OpenAIChunk::Delta& out) {
  const Json* content = member(json, "content");
  // Everything but a list takes the strict path, null and absent included, which leave the content
  // absent.
  if (content == nullptr || !content->is_array()) {
    out.content = optionalValue<std::string>(json, "content");
    return;
  }
  // Answer and reasoning parts may alternate in one list. Each kind is gathered in its own string,
  // so order is kept within a kind but not between the two.
  std::string text;
  std::string thinking;
  for (const Json& part : *content) {
    if (!part.is_object()) continue;
    const Json* type = member(part, "type");
    // Parts without a string type, like those of an unknown kind below, are passed over instead of
    // failing the chunk.
    if (type == nullptr || !type->is_string()) continue;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "text") {
      if (const Json* value = member(part, "text")) appendPartText(*value, text);
    } else if (kind == "thinking") {
      if (const Json* value = member(part, "thinking")) appendPartText(*value, thinking);
    }
  }
  // A list that yields no text leaves the member absent, whereas a plain "content": "" is stored
  // as a present, empty string.
  if (!text.empty()) out.content = std::move(text);
  if (!thinking.empty()) out.content_thinking = std::move(thinking);
}

OpenAIChunk::Delta decodeDelta(const Json& json) {
  requireObject(json);
  OpenAIChunk::Delta out;
  decodeContent(json, out);
  out.reasoning_content = optionalValue<std::string>(json, "reasoning_content");
  // Must be read before the fallback below, which tests for presence and not for text: an empty
  // list here already keeps "reasoning" from being read.
  out.reasoning_details = optionalArray<OpenAIChunk::ReasoningDetail>(json, "reasoning_details", decodeReasoningDetail);
  // vLLM and Ollama name the field "reasoning"; OpenRouter sends it beside "reasoning_details" with
  // the same text, read once from there.
  if (!out.reasoning_content && !out.reasoning_details) out.reasoning_content = optionalValue<std::string>(json, "reasoning");
  out.tool_calls = optionalArray<OpenAIChunk::ToolCallDelta>(json, "tool_calls", decodeToolCallDelta);
  return out;
}

OpenAIChunk::Choice decodeChoice(const Json& json) {
  requireObject(json);
  OpenAIChunk::Choice out;
  // A null delta counts as missing and lets "message" be tried, but an empty object {} is a
  // present delta and stops the search.
  out.delta = optionalNested<OpenAIChunk::Delta>(json, "delta", decodeDelta);
  // A whole completion (a server that did not stream) holds the same fields under "message".
  if (!out.delta) out.delta = optionalNested<OpenAIChunk::Delta>(json, "message", decodeDelta);
  out.finish_reason = optionalValue<std::string>(json, "finish_reason");
  return out;
}

// The counts are taken as sent; a missing total is not worked out from the other two. Anything
// thrown here is caught in OpenAIChunk::decode.
OpenAIChunk::Usage decodeChatUsage(const Json& json) {
  requireObject(json);
  OpenAIChunk::Usage out;
  out.prompt_tokens = optionalValue<std::int64_t>(json, "prompt_tokens");
  out.completion_tokens = optionalValue<std::int64_t>(json, "completion_tokens");
  out.total_tokens = optionalValue<std::int64_t>(json, "total_tokens");
  out.completion_tokens_details =
      optionalNested<OpenAIChunk::CompletionTokensDetails>(json, "completion_tokens_details", [](const Json& v) {
        requireObject(v);
        return OpenAIChunk::CompletionTokensDetails{optionalValue<std::int64_t>(v, "reasoning_tokens")};
      });
  out.prompt_tokens_details =
      optionalNested<OpenAIChunk::PromptTokensDetails>(json, "prompt_tokens_details", [](const Json& v) {
        requireObject(v);
        // Filled by position with two integers of the same type, so the order must follow the
        // struct's declaration.
        return OpenAIChunk::PromptTokensDetails{optionalValue<std::int64_t>(v, "cached_tokens"),
                                                optionalValue<std::int64_t>(v, "cache_write_tokens")};
      });
  return out;
}

OpenAIResponseStreamEvent::Item decodeItem(const Json& json) {
  requireObject(json);
  OpenAIResponseStreamEvent::Item out;
  out.type = optionalValue<std::string>(json, "type");
  out.id = optionalValue<std::string>(json, "id");
  out.call_id = optionalValue<std::string>(json, "call_id");
  out.name = optionalValue<std::string>(json, "name");
  out.arguments = optionalValue<std::string>(json, "arguments");
  return out;
}

OpenAIResponseStreamEvent::Usage decodeResponsesUsage(const Json& json) {
  requireObject(json);
  OpenAIResponseStreamEvent::Usage out;
  out.input_tokens = optionalValue<std::int64_t>(json, "input_tokens");
  out.output_tokens = optionalValue<std::int64_t>(json, "output_tokens");
  out.total_tokens = optionalValue<std::int64_t>(json, "total_tokens");
  out.output_tokens_details = optionalNested<OpenAIResponseStreamEvent::OutputTokensDetails>(
      json, "output_tokens_details", [](const Json& v) {
        requireObject(v);
        return OpenAIResponseStreamEvent::OutputTokensDetails{optionalValue<std::int64_t>(v, "reasoning_tokens")};
      });
  out.input_tokens_details = optionalNested<OpenAIResponseStreamEvent::InputTokensDetails>(
      json, "input_tokens_details", [](const Json& v) {
        requireObject(v);
        return OpenAIResponseStreamEvent::InputTokensDetails{optionalValue<std::int64_t>(v, "cached_tokens"),
                                                             optionalValue<std::int64_t>(v, "cache_write_tokens")};
      });
  return out;
}

OpenAIResponseStreamEvent::Response decodeResponse(const Json& json) {
  requireObject(json);
  OpenAIResponseStreamEvent::Response out;
  out.output = optionalArray<OpenAIResponseStreamEvent::Item>(json, "output", decodeItem);
  out.usage = optionalNested<OpenAIResponseStreamEvent::Usage>(json, "usage", decodeResponsesUsage);
  return out;
}

// A lenient member: the string when it is one, else absent.
std::optional<std::string> stringMember(const Json& object, std::string_view key) {
  // Unlike optionalValue, a value of another type reads as absent and does not throw. The string
  // is copied, so it outlives the parsed document, which is a local of the decodeLenient callers.
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A member that is absent, null or a string; anything else makes the enclosing value undecodable.
bool readOptionalString(const Json& object, std::string_view key, std::optional<std::string>& out) {
  // The output is written only when a string is found, so it keeps its former value both when the
  // member is absent and when false is returned.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

OpenAIChunk OpenAIChunk::decode(const Json& json) {
  requireObject(json);
  OpenAIChunk out;
  out.choices = optionalArray<Choice>(json, "choices", decodeChoice);
  // A usage the payload cannot hand over costs the usage only, never the answer's text beside it.
  try {
    // Only usage stands inside the try. With "usage": 5 the choices decoded above are kept, while
    // a malformed choice still throws out of this function.
    out.usage = optionalNested<Usage>(json, "usage", decodeChatUsage);
  } catch (const JsonError&) {
    out.usage.reset();
  }
  return out;
}

OpenAIResponseStreamEvent OpenAIResponseStreamEvent::decode(const Json& json) {
  requireObject(json);
  OpenAIResponseStreamEvent out;
  // One flat struct serves all event types, each of which fills only some members, so a reader has
  // to look at the type first and expect the others to be absent. A failure in any member, nested
  // item or response rejects the whole event.
  out.type = optionalValue<std::string>(json, "type");
  out.delta = optionalValue<std::string>(json, "delta");
  out.item_id = optionalValue<std::string>(json, "item_id");
  out.output_index = optionalValue<std::int64_t>(json, "output_index");
  out.call_id = optionalValue<std::string>(json, "call_id");
  out.name = optionalValue<std::string>(json, "name");
  out.arguments = optionalValue<std::string>(json, "arguments");
  out.item = optionalNested<Item>(json, "item", decodeItem);
  out.response = optionalNested<Response>(json, "response", decodeResponse);
  return out;
}

OpenAIModelsResponse OpenAIModelsResponse::decode(const Json& json) {
  // The reader is used here, not the helpers above, because it tracks the path, so an error can
  // name the row and member that failed.
  JsonObjectReader r(json);
  // Missing and null fail here (keyNotFound, valueNotFound).
  const Json dataValue = r.required<Json>("data");
  // Points at the local copy above, which lives until the function returns.
  const Json* data = &dataValue;
  if (!data->is_array()) detail::throwTypeMismatch(r.pathOf("data"), "Array", *data);
  OpenAIModelsResponse out;
  out.data.reserve(data->size());
  for (std::size_t i = 0; i < data->size(); ++i) {
    JsonObjectReader row((*data)[i], jsonPathIndex(r.pathOf("data"), i));
    Row decoded;
    // The only member a row must have; one row without it fails the whole list.
    decoded.id = row.required<std::string>("id");
    decoded.name = row.optional<std::string>("name");
    decoded.display_name = row.optional<std::string>("display_name");
    decoded.context_length = row.optional<std::int64_t>("context_length");
    // Both window members are kept as sent, and no choice between them is made here.
    decoded.context_window = row.optional<std::int64_t>("context_window");
    decoded.supported_parameters = row.optional<std::vector<std::string>>("supported_parameters");
    out.data.push_back(std::move(decoded));
  }
  return out;
}

OpenRouterKeyResponse OpenRouterKeyResponse::decode(const Json& json) {
  requireObject(json);
  OpenRouterKeyResponse out;
  // Without "data" the result is still returned, but empty, and fetchKeyInformation then reports
  // no details. If decoding throws, rateLimitDetails swallows the error, so the original 429 still
  // reaches the caller.
  out.data = optionalNested<KeyData>(json, "data", [](const Json& d) {
    requireObject(d);
    KeyData k;
    // A figure that is absent or null stays absent and does not become 0, so an unknown remainder
    // cannot be taken for a spent limit.
    k.limit = optionalValue<double>(d, "limit");
    k.limit_reset = optionalValue<std::string>(d, "limit_reset");
    k.limit_remaining = optionalValue<double>(d, "limit_remaining");
    k.include_byok_in_limit = optionalValue<bool>(d, "include_byok_in_limit");
    k.usage = optionalValue<double>(d, "usage");
    k.usage_daily = optionalValue<double>(d, "usage_daily");
    k.usage_weekly = optionalValue<double>(d, "usage_weekly");
    k.usage_monthly = optionalValue<double>(d, "usage_monthly");
    k.byok_usage = optionalValue<double>(d, "byok_usage");
    k.byok_usage_daily = optionalValue<double>(d, "byok_usage_daily");
    k.byok_usage_weekly = optionalValue<double>(d, "byok_usage_weekly");
    k.byok_usage_monthly = optionalValue<double>(d, "byok_usage_monthly");
    k.is_free_tier = optionalValue<bool>(d, "is_free_tier");
    return k;
  });
  return out;
}

std::optional<ProviderErrorEnvelope> ProviderErrorEnvelope::decodeLenient(std::string_view body) {
  auto json = tryParseJson(body);
  if (!json || !json->is_object()) return std::nullopt;
  ProviderErrorEnvelope out;
  if (auto it = json->find("error"); it != json->end() && it->is_object()) {
    ProviderErrorPayload payload;
    // A param of the wrong type drops the whole error object but not the envelope:
    // {"error":{"param":5},"param":"x"} gives no error and the outer param "x". An empty error
    // object is kept, with its param absent.
    if (readOptionalString(*it, "param", payload.param)) out.error = std::move(payload);
  }
  out.param = stringMember(*json, "param");
  return out;
}

std::optional<OpenAIModelErrorEnvelope> OpenAIModelErrorEnvelope::decodeLenient(std::string_view body) {
  auto json = tryParseJson(body);
  if (!json || !json->is_object()) return std::nullopt;
  OpenAIModelErrorEnvelope out;
  if (auto it = json->find("error"); it != json->end() && it->is_object()) {
    Payload payload;
    // Both members must be readable for the payload to be kept: a numeric type beside a good
    // message discards the message as well.
    if (readOptionalString(*it, "message", payload.message) && readOptionalString(*it, "type", payload.type)) {
      out.error = std::move(payload);
    }
  }
  // The outer members are read whether or not an error object was found, so both places can be
  // filled at once and the caller decides which to use.
  out.message = stringMember(*json, "message");
  out.type = stringMember(*json, "type");
  return out;
}

}  // namespace quorvex
