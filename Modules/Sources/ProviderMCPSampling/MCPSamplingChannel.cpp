/*
 * Translates sampling calls and replies between their C++ values and JSON, and compares those
 * values. Decoding goes from the outer object inwards and hands each nested reader the path of its
 * own value, so a failure deep in a message list is reported against that place. Encoding goes the
 * other way: the content object is finished first, then taken into the object that encloses it.
 * Calls and replies share one content decoder, which accepts more forms than the encoders write.
 */
#include "ProviderMCPSampling/MCPSamplingChannel.h"

#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

bool operator==(const MCPSamplingMessage& a, const MCPSamplingMessage& b) {
  return a.role == b.role && textEqual(a.text, b.text);
}

bool operator==(const MCPSamplingCall& a, const MCPSamplingCall& b) {
  // An unset optional equals only another unset one, so a call with temperature 0 differs from a
  // call without a temperature.
  return a.messages == b.messages && textEqual(a.systemPrompt, b.systemPrompt) && a.maxTokens == b.maxTokens &&
         a.temperature == b.temperature;
}

bool operator==(const MCPSamplingResult& a, const MCPSamplingResult& b) {
  return a.role == b.role && textEqual(a.text, b.text) && textEqual(a.stopReason, b.stopReason);
}

namespace {

// "content": an object whose "text" string is the text (empty when absent), or a plain string.
std::string decodeContentText(const Json& content, const std::string& path) {
  // A plain string must be picked out before the object reader takes over. The "type" member is
  // not looked at: {"type": "image"} without "text" decodes to an empty text.
  if (content.is_string()) return content.get<std::string>();
  JsonObjectReader reader(content, path);
  return reader.value<std::string>("text", "");
}

}  // namespace

MCPSamplingCall JsonCoding<MCPSamplingCall>::decode(const Json& value, std::string_view path) {
  JsonObjectReader reader(value, std::string(path));
  MCPSamplingCall call;
  const Json messages = reader.required<Json>("messages");
  const std::string messagesPath = reader.pathOf("messages");
  // An empty array passes and gives a call without messages; only a value of another type is
  // refused.
  if (!messages.is_array()) detail::throwTypeMismatch(messagesPath, "Array", messages);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string itemPath = jsonPathIndex(messagesPath, i);
    JsonObjectReader item(messages[i], itemPath);
    MCPSamplingMessage message;
    message.role = item.required<MCPSamplingMessage::Role>("role");
    message.text = decodeContentText(item.required<Json>("content"), item.pathOf("content"));
    call.messages.push_back(std::move(message));
  }
  call.systemPrompt = reader.optional<std::string>("systemPrompt");
  call.maxTokens = reader.optional<std::int64_t>("maxTokens");
  call.temperature = reader.optional<double>("temperature");
  return call;
}

Json JsonCoding<MCPSamplingCall>::encode(const MCPSamplingCall& call) {
  Json messages = Json::array();
  for (const auto& message : call.messages) {
    JsonObjectWriter content;
    // The object form is written even for a message that was read from a plain string: "hi" goes
    // out as {"type": "text", "text": "hi"}.
    content.set("type", "text").set("text", message.text);
    JsonObjectWriter item;
    item.set("role", message.role).setJson("content", content.take());
    messages.push_back(item.take());
  }
  JsonObjectWriter params;
  params.setJson("messages", std::move(messages));
  params.setOptional("systemPrompt", call.systemPrompt);
  params.setOptional("maxTokens", call.maxTokens);
  params.setOptional("temperature", call.temperature);
  return params.take();
}

MCPSamplingResult JsonCoding<MCPSamplingResult>::decode(const Json& value, std::string_view path) {
  JsonObjectReader reader(value, std::string(path));
  MCPSamplingResult result;
  result.role = reader.required<MCPSamplingMessage::Role>("role");
  result.text = decodeContentText(reader.required<Json>("content"), reader.pathOf("content"));
  // Kept as the client's raw text; SamplingProvider::finishReason interprets it later.
  result.stopReason = reader.optional<std::string>("stopReason");
  return result;
}

Json JsonCoding<MCPSamplingResult>::encode(const MCPSamplingResult& result) {
  JsonObjectWriter content;
  content.set("type", "text").set("text", result.text);
  JsonObjectWriter out;
  out.set("role", result.role).setJson("content", content.take());
  out.setOptional("stopReason", result.stopReason);
  return out.take();
}

}  // namespace quorvex
