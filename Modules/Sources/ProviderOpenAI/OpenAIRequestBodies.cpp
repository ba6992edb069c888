/*
 * Turns the typed request bodies of the two OpenAI protocols into the JSON that is sent.
 * `JSONValue` holds free-form JSON such as a tool's parameter schema: `fromAny` reads it from the
 * parser's tree into a normal form that can be compared, and `toJson` turns it back. The `encode`
 * overloads build the nested parts, and the `toJson` of the chat and Responses bodies put these
 * together field by field. Results are new values, and no state is shared between calls.
 */
#include "ProviderOpenAI/OpenAIRequestBodies.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvex {

// Sorting by key lets `operator==` compare members pairwise whatever order they were given in:
// {"b":1,"a":2} equals {"a":2,"b":1}. Keys should be unique, since the sort leaves the order of
// equal ones open.
JSONValue JSONValue::object(Object members) {
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  JSONValue v;
  v.kind_ = Kind::object;
  v.object_ = std::move(members);
  return v;
}
JSONValue JSONValue::array(Array elements) {
  JSONValue v;
  v.kind_ = Kind::array;
  v.array_ = std::move(elements);
  return v;
}
JSONValue JSONValue::string(std::string text) {
  JSONValue v;
  v.kind_ = Kind::string;
  v.string_ = std::move(text);
  return v;
}
JSONValue JSONValue::boolean(bool value) {
  JSONValue v;
  v.kind_ = Kind::boolean;
  v.boolean_ = value;
  return v;
}
JSONValue JSONValue::integer(std::int64_t value) {
  JSONValue v;
  v.kind_ = Kind::integer;
  v.integer_ = value;
  return v;
}
// Keeps the double kind even for a whole number; folding 2.0 into an integer is the work of
// `fromAny`. So `number(2.0)` and `integer(2)` are unequal.
JSONValue JSONValue::number(double value) {
  JSONValue v;
  v.kind_ = Kind::double_;
  v.double_ = value;
  return v;
}

// Values of different kinds are unequal, even 2 and 2.0. Objects compare as lists, which relies on
// the sorting in `object`.
bool operator==(const JSONValue& a, const JSONValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JSONValue::Kind::object:
      return a.object_ == b.object_;
    case JSONValue::Kind::array:
      return a.array_ == b.array_;
    case JSONValue::Kind::string:
      return a.string_ == b.string_;
    case JSONValue::Kind::boolean:
      return a.boolean_ == b.boolean_;
    case JSONValue::Kind::integer:
      return a.integer_ == b.integer_;
    case JSONValue::Kind::double_:
      return a.double_ == b.double_;
    case JSONValue::Kind::null:
      return true;
  }
  return false;
}

// Copies the tree recursively, so the call depth follows the nesting of the input.
JSONValue JSONValue::fromAny(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return null();
    case Json::value_t::boolean:
      return boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return integer(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // 9223372036854775807 is the last value kept as an integer; from 9223372036854775808 on the
      // cast would not fit, so a double is used, which may round: 18446744073709551615 becomes
      // 2^64.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return integer(static_cast<std::int64_t>(u));
      }
      return number(static_cast<double>(u));
    }
    case Json::value_t::number_float: {
      // A number whose double value equals its 64-bit integer value is an integer (2.0 is 2). The
      // range test keeps the conversion defined: 2^63 and beyond stay doubles.
      const double d = value.get<double>();
      constexpr double bound = 9223372036854775808.0;  // 2^63
      // The lower bound is included because -2^63 fits a 64-bit integer, the upper one left out
      // because 2^63 does not. 2.5 fails the `trunc` test and NaN the comparisons, so both stay
      // doubles.
      if (d >= -bound && d < bound && std::trunc(d) == d) return integer(static_cast<std::int64_t>(d));
      return number(d);
    }
    case Json::value_t::string:
      return string(value.get<std::string>());
    case Json::value_t::array: {
      Array elements;
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(fromAny(element));
      return array(std::move(elements));
    }
    case Json::value_t::object: {
      Object members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), fromAny(it.value()));
      return object(std::move(members));
    }
    // Neither kind has a JSON text form, so both become null.
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return null();
  }
  return null();
}

// The reverse of `fromAny`, up to its folding of numbers: what came in as 2.0 goes out as 2.
Json JSONValue::toJson() const {
  switch (kind_) {
    case Kind::object: {
      // Starting from an explicit object keeps an empty one as {}; a default `Json` would be null.
      // The explicit arrays in this file serve the same end.
      Json out = Json::object();
      // Should a key occur twice, the later member overwrites the earlier one.
      for (const auto& [key, member] : object_) out[key] = member.toJson();
      return out;
    }
    case Kind::array: {
      Json out = Json::array();
      for (const auto& element : array_) out.push_back(element.toJson());
      return out;
    }
    case Kind::string:
      return Json(string_);
    case Kind::boolean:
      return Json(boolean_);
    case Kind::integer:
      return Json(integer_);
    case Kind::double_:
      // A NaN or infinity is written as null once the JSON is dumped.
      return Json(double_);
    case Kind::null:
      return Json(nullptr);
  }
  return Json(nullptr);
}

namespace {

Json encode(const OpenAIReasoning& reasoning) {
  JsonObjectWriter w;
  w.setOptional("effort", reasoning.effort);
  w.setOptional("summary", reasoning.summary);
  return w.take();
}

Json encode(const OpenAIResponseFormat& format) { return JsonObjectWriter().set("type", format.type).take(); }

// Plain text goes out as a bare string. Cached text becomes an array of one text block, since the
// cache marker needs an object to sit on.
Json encode(const OpenAIMessageContent& content) {
  switch (content.kind) {
    case OpenAIMessageContent::Kind::text:
      return Json(content.value);
    case OpenAIMessageContent::Kind::cachedText: {
      const OpenAITextContentBlock block{.text = content.value, .cache_control = OpenAIPromptCacheControl{}};
      JsonObjectWriter w;
      w.set("type", block.type).set("text", block.text);
      if (block.cache_control) w.setJson("cache_control", JsonObjectWriter().set("type", block.cache_control->type).take());
      Json array = Json::array();
      array.push_back(w.take());
      return array;
    }
  }
  return Json(content.value);
}

// The arguments go in through `set` as a string, not as nested JSON, which is the form the
// protocol uses for them.
Json encode(const OpenAIToolCall& call) {
  return JsonObjectWriter()
      .set("id", call.id)
      .set("type", call.type)
      .setJson("function",
               JsonObjectWriter().set("name", call.function.name).set("arguments", call.function.arguments).take())
      .take();
}

Json encode(const OpenAIMessage& message) {
  JsonObjectWriter w;
  w.set("role", message.role);
  w.setJson("content", encode(message.content));
  w.setOptional("name", message.name);
  w.setOptional("tool_call_id", message.tool_call_id);
  // A list that is present but empty is still written, as [].
  if (message.tool_calls) {
    Json calls = Json::array();
    for (const auto& call : *message.tool_calls) calls.push_back(encode(call));
    w.setJson("tool_calls", std::move(calls));
  }
  return w.take();
}

// Chat completions nest name, description and parameters under "function"; the Responses form in
// the next overload has them beside "type".
Json encode(const OpenAITool& tool) {
  return JsonObjectWriter()
      .set("type", tool.type)
      .setJson("function", JsonObjectWriter()
                               .set("name", tool.function.name)
                               .set("description", tool.function.description)
                               .setJson("parameters", tool.function.parameters.toJson())
                               .take())
      .take();
}

Json encode(const OpenAIResponsesTool& tool) {
  return JsonObjectWriter()
      .set("type", tool.type)
      .set("name", tool.name)
      .set("description", tool.description)
      .setJson("parameters", tool.parameters.toJson())
      .take();
}

}  // namespace

// Writes the fields as they stand and checks no combination. `reasoning_effort` and `reasoning`
// are independent here, so whoever fills the body decides which of them is sent.
Json OpenAIRequestBody::toJson() const {
  JsonObjectWriter w;
  w.set("model", model);
  Json encodedMessages = Json::array();
  for (const auto& message : messages) encodedMessages.push_back(encode(message));
  w.setJson("messages", std::move(encodedMessages));
  w.setOptional("temperature", temperature);
  w.setOptional("max_tokens", max_tokens);
  w.setOptional("stop", stop);
  w.set("stream", stream);
  if (stream_options) w.setJson("stream_options", JsonObjectWriter().set("include_usage", stream_options->include_usage).take());
  if (response_format) w.setJson("response_format", encode(*response_format));
  if (tools) {
    Json encodedTools = Json::array();
    for (const auto& tool : *tools) encodedTools.push_back(encode(tool));
    w.setJson("tools", std::move(encodedTools));
  }
  w.setOptional("tool_choice", tool_choice);
  w.setOptional("reasoning_effort", reasoning_effort);
  if (reasoning) w.setJson("reasoning", encode(*reasoning));
  return w.take();
}

// Writes the one alternative the item holds: a message, a function call or the output of a call.
Json OpenAIResponsesInputItem::toJson() const {
  if (const auto* message = std::get_if<Message>(&value)) {
    JsonObjectWriter w;
    w.set("type", "message").set("role", message->role);
    // As in chat messages, a cache breakpoint turns the string content into an array of one block
    // that carries the marker.
    if (message->cacheBreakpoint) {
      const OpenAIResponsesContentBlock block{.text = message->content, .cache_control = {}};
      Json content = Json::array();
      content.push_back(JsonObjectWriter()
                            .set("type", block.type)
                            .set("text", block.text)
                            .setJson("cache_control", JsonObjectWriter().set("type", block.cache_control.type).take())
                            .take());
      w.setJson("content", std::move(content));
    } else {
      w.set("content", message->content);
    }
    return w.take();
  }
  if (const auto* call = std::get_if<FunctionCall>(&value)) {
    return JsonObjectWriter()
        .set("type", "function_call")
        .set("call_id", call->call.id)
        .set("name", call->call.name)
        .set("arguments", call->call.argumentsJSON)
        .take();
  }
  // `std::get` throws for any other alternative, so this line relies on the two tests above. A new
  // alternative needs its own branch before it.
  const auto& output = std::get<FunctionCallOutput>(value);
  // The output carries the same "call_id" key as the function call, which is how the server pairs
  // the two.
  return JsonObjectWriter()
      .set("type", "function_call_output")
      .set("call_id", output.callID)
      .set("output", output.output)
      .take();
}

// The Responses counterpart of the chat body, with its own names: "input" for the messages and
// "max_output_tokens" for the limit.
Json OpenAIResponsesRequestBody::toJson() const {
  JsonObjectWriter w;
  w.set("model", model);
  Json encodedInput = Json::array();
  for (const auto& item : input) encodedInput.push_back(item.toJson());
  w.setJson("input", std::move(encodedInput));
  w.setOptional("temperature", temperature);
  w.setOptional("max_output_tokens", max_output_tokens);
  w.set("stream", stream);
  // The format sits at "text.format" here, where the chat body has a top-level "response_format";
  // both use the same `encode`.
  if (text) w.setJson("text", JsonObjectWriter().setJson("format", encode(text->format)).take());
  if (tools) {
    Json encodedTools = Json::array();
    for (const auto& tool : *tools) encodedTools.push_back(encode(tool));
    w.setJson("tools", std::move(encodedTools));
  }
  w.setOptional("tool_choice", tool_choice);
  w.setOptional("parallel_tool_calls", parallel_tool_calls);
  if (reasoning) w.setJson("reasoning", encode(*reasoning));
  return w.take();
}

}  // namespace quorvex
