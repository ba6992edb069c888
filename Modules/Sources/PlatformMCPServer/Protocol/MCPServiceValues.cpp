/*
 * Reads tool calls and resource reads out of JSON-RPC params, and writes results, contents and
 * listings back as JSON. Parsing answers with nothing when the required string is missing or of
 * another type, which leaves the choice of error to the caller. Writing leaves an absent optional
 * member out of the object rather than setting it to null.
 */
#include "PlatformMCPServer/Protocol/MCPServiceValues.h"

#include <utility>

namespace quorvex {

namespace {
// The test is for presence, not content: an empty text is still written as "".
void putText(MCPJSONValue::Object& object, const char* key, const std::optional<std::string>& text) {
  if (text) object.insert_or_assign(key, MCPJSONValue::string(*text));
}

/// The string member `key` of object params.
const std::string* stringMember(const std::optional<MCPJSONValue>& params, const char* key) {
  // One null result covers absent params, a missing key and a member that is no string, so callers
  // need a single test. They copy the string at once and do not keep the pointer.
  if (!params) return nullptr;
  const auto* member = params->member(key);
  return member ? member->stringValue() : nullptr;
}
}  // namespace

std::optional<MCPToolCall> MCPToolCall::fromParams(const std::optional<MCPJSONValue>& params) {
  const auto* name = stringMember(params, "name");
  if (name == nullptr) return std::nullopt;
  // A name was found, so params surely hold a value and can be dereferenced without another test.
  const auto* arguments = params->member("arguments");
  return MCPToolCall{*name, arguments ? std::optional(*arguments) : std::nullopt};
}

MCPJSONValue MCPToolContent::jsonValue() const {
  return MCPJSONValue::object({{"type", MCPJSONValue::string("text")}, {"text", MCPJSONValue::string(text)}});
}

MCPToolResult MCPToolResult::text(std::string text, bool isError) { return {{MCPToolContent{std::move(text)}}, isError}; }

MCPJSONValue MCPToolResult::jsonValue() const {
  MCPJSONValue::Array items;
  items.reserve(content.size());
  for (const auto& item : content) items.push_back(item.jsonValue());
  return MCPJSONValue::object(
      {{"content", MCPJSONValue::array(std::move(items))}, {"isError", MCPJSONValue::boolean(isError)}});
}

std::optional<MCPResourceRead> MCPResourceRead::fromParams(const std::optional<MCPJSONValue>& params) {
  const auto* uri = stringMember(params, "uri");
  if (uri == nullptr) return std::nullopt;
  return MCPResourceRead{*uri};
}

MCPJSONValue MCPResourceContent::jsonValue() const {
  MCPJSONValue::Object object{{"uri", MCPJSONValue::string(uri)}};
  putText(object, "mimeType", mimeType);
  putText(object, "text", text);
  return MCPJSONValue::object(std::move(object));
}

MCPJSONValue MCPResourceListing::jsonValue() const {
  MCPJSONValue::Object object{{"uri", MCPJSONValue::string(uri)}, {"name", MCPJSONValue::string(name)}};
  putText(object, "description", description);
  putText(object, "mimeType", mimeType);
  return MCPJSONValue::object(std::move(object));
}

MCPJSONValue MCPToolDescriptor::jsonValue() const {
  MCPJSONValue::Object object{{"name", MCPJSONValue::string(name)}};
  putText(object, "title", title);
  putText(object, "description", description);
  if (inputSchema) object.insert_or_assign("inputSchema", *inputSchema);
  return MCPJSONValue::object(std::move(object));
}

}  // namespace quorvex
