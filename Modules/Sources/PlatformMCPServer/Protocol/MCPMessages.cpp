/*
 * Turns one line of input into typed JSON-RPC messages and typed messages back into text. Reading
 * runs from decode through classify to parseInbound, with requestID salvaging an id even from a
 * message that is otherwise rejected, so the error reply can still name it. A line that fails ends
 * as a ParseError or an InvalidEnvelope, and the two reply functions at the end build the matching
 * answers. Writing runs from outboundObject, which picks the shape by message type, to serialize.
 * The functions share no mutable state, so they need no order beyond that flow.
 */
#include "PlatformMCPServer/Protocol/MCPMessages.h"

#include "PlatformFoundation/Text.h"

namespace quorvex {

namespace {
const std::string kVersion = "2.0";
const std::string kEnvelopeInvalid = "JSON-RPC envelope shape invalid";

// Leaves the key out when the optional is empty. A value that is present but null is still
// written, as null.
void putOptional(MCPJSONValue::Object& object, const char* key, const std::optional<MCPJSONValue>& value) {
  if (value) object.insert_or_assign(key, *value);
}
}  // namespace

MCPJSONValue MCPRequestID::jsonValue() const {
  if (const auto* s = std::get_if<std::string>(&value)) return MCPJSONValue::string(*s);
  if (const auto* i = std::get_if<std::int64_t>(&value)) return MCPJSONValue::integer(*i);
  if (const auto* d = std::get_if<double>(&value)) return MCPJSONValue::floating(*d);
  return MCPJSONValue::null();
}

MCPRPCError MCPRPCError::invalidRequest(std::string message) {
  return {MCPRPCErrorCode::invalidRequest, std::move(message), {}};
}
MCPRPCError MCPRPCError::methodNotFound(std::string_view method) {
  return {MCPRPCErrorCode::methodNotFound, "Method not found: " + std::string(method), {}};
}
MCPRPCError MCPRPCError::invalidParams(std::string message) {
  return {MCPRPCErrorCode::invalidParams, std::move(message), {}};
}
MCPRPCError MCPRPCError::internalError(std::string message) {
  return {MCPRPCErrorCode::internalError, std::move(message), {}};
}
MCPRPCError MCPRPCError::withAppCode(std::int64_t code, std::string message, std::string appCode,
                                     const MCPJSONValue::Object& extra) {
  MCPJSONValue::Object data{{"quorvexCode", MCPJSONValue::string(std::move(appCode))}};
  // Assigning rather than plain inserting is what lets an entry of extra replace the code put in
  // above.
  for (const auto& [key, value] : extra) data.insert_or_assign(key, value);
  return {code, std::move(message), MCPJSONValue::object(std::move(data))};
}

namespace MCPCodec {

Decoded decode(std::string_view line) {
  // Checked before the parser runs, so malformed bytes get the same verdict as broken JSON and
  // never reach a string value.
  if (!text::isValidUTF8(line)) return ParseError{};
  auto json = tryParseJson(line);
  if (!json) return ParseError{};
  return classify(MCPJSONValue::fromJson(*json));
}

Decoded classify(const MCPJSONValue& value) {
  if (value.objectValue() != nullptr) {
    if (auto message = parseInbound(value)) return Single{std::move(*message)};
    return InvalidEnvelope{requestID(value)};
  }
  if (const auto* array = value.arrayValue()) {
    // An empty batch holds nothing to answer, so it is invalid as a whole and the verdict carries
    // no id.
    if (array->empty()) return InvalidEnvelope{};
    std::vector<MCPInbound> messages;
    messages.reserve(array->size());
    for (const auto& element : *array) {
      auto message = parseInbound(element);
      // One bad element rejects the whole batch: messages already read are dropped, and the
      // verdict carries the id of the first bad element only. In a batch of a valid request 1 and
      // a broken object with id 2, the verdict names 2. A nested array has no id to give.
      if (!message) return InvalidEnvelope{requestID(element)};
      messages.push_back(std::move(*message));
    }
    return Batch{std::move(messages)};
  }
  return InvalidEnvelope{};
}

std::optional<MCPInbound> parseInbound(const MCPJSONValue& value) {
  if (value.objectValue() == nullptr) return std::nullopt;
  const auto* version = value.member("jsonrpc");
  if (version == nullptr || version->stringValue() == nullptr || *version->stringValue() != kVersion)
    return std::nullopt;
  auto id = requestID(value);
  // An id of a type JSON-RPC does not allow makes the message invalid, not a notification.
  if (!id && value.member("id") != nullptr) return std::nullopt;
  const auto* params = value.member("params");
  std::optional<MCPJSONValue> paramsValue = params ? std::optional(*params) : std::nullopt;
  // A string method decides the shape first, so a result or error beside it is ignored. A method
  // of another type falls through to the response checks: with id 1, method 5 and neither result
  // nor error, the object is no message.
  if (const auto* method = value.member("method"); method && method->stringValue()) {
    // An explicit null id still counts as an id, so such a message is a request that expects an
    // answer, not a notification.
    if (id) return MCPRequest{std::move(*id), *method->stringValue(), std::move(paramsValue)};
    return MCPNotification{*method->stringValue(), std::move(paramsValue)};
  }
  if (!id) return std::nullopt;
  // An error is tried before a result. One that does not parse, such as a plain string, does not
  // reject the message by itself; a result next to it still makes a success.
  if (const auto* error = value.member("error")) {
    if (auto rpcError = parseRPCError(*error)) return MCPResponse::failure(std::move(*id), std::move(*rpcError));
  }
  if (const auto* result = value.member("result")) return MCPResponse::success(std::move(*id), *result);
  return std::nullopt;
}

std::optional<MCPRequestID> requestID(const MCPJSONValue& value) {
  const auto* id = value.member("id");
  if (id == nullptr) return std::nullopt;
  switch (id->kind()) {
    case MCPJSONValue::Kind::string:
      return MCPRequestID::string(*id->stringValue());
    case MCPJSONValue::Kind::integer:
    case MCPJSONValue::Kind::floating:
      // A floating value built in code may be whole, so it is reduced here too: 7.0 and 7 give
      // equal ids, while 1.5 stays a double. The dereference below is sound because both kinds
      // have a double reading.
      if (auto i = id->int64Value()) return MCPRequestID::integer(*i);
      return MCPRequestID::floating(*id->doubleValue());
    case MCPJSONValue::Kind::null:
      return MCPRequestID::null();
    case MCPJSONValue::Kind::boolean:
    case MCPJSONValue::Kind::array:
    case MCPJSONValue::Kind::object:
      break;
  }
  return std::nullopt;
}

std::optional<MCPRPCError> parseRPCError(const MCPJSONValue& value) {
  if (value.objectValue() == nullptr) return std::nullopt;
  const auto* code = value.member("code");
  const auto* message = value.member("message");
  if (code == nullptr || message == nullptr || message->stringValue() == nullptr) return std::nullopt;
  // Goes through the exact integer reading, so -32600.0 is accepted as a code and 1.5 is not.
  auto codeValue = code->int64Value();
  if (!codeValue) return std::nullopt;
  const auto* data = value.member("data");
  return MCPRPCError{*codeValue, *message->stringValue(), data ? std::optional(*data) : std::nullopt};
}

MCPJSONValue errorObject(const MCPRPCError& error) {
  MCPJSONValue::Object object{{"code", MCPJSONValue::integer(error.code)},
                              {"message", MCPJSONValue::string(error.message)}};
  putOptional(object, "data", error.data);
  return MCPJSONValue::object(std::move(object));
}

// Writes whichever of result and error is set. The success and failure factories set exactly one;
// a response filled in by hand is not checked for that.
MCPJSONValue responseObject(const MCPResponse& response) {
  MCPJSONValue::Object object{{"jsonrpc", MCPJSONValue::string(kVersion)}, {"id", response.id.jsonValue()}};
  putOptional(object, "result", response.result);
  if (response.error) object.insert_or_assign("error", errorObject(*response.error));
  return MCPJSONValue::object(std::move(object));
}

MCPJSONValue outboundObject(const MCPOutbound& message) {
  struct Visitor {
    MCPJSONValue operator()(const MCPResponse& response) const { return responseObject(response); }
    MCPJSONValue operator()(const MCPErrorWithoutID& e) const {
      // The null id is written out rather than omitted, as JSON-RPC asks of an error whose request
      // id could not be determined.
      return MCPJSONValue::object({{"jsonrpc", MCPJSONValue::string(kVersion)},
                                   {"id", MCPJSONValue::null()},
                                   {"error", errorObject(e.error)}});
    }
    MCPJSONValue operator()(const MCPRequest& request) const {
      MCPJSONValue::Object object{{"jsonrpc", MCPJSONValue::string(kVersion)},
                                  {"id", request.id.jsonValue()},
                                  {"method", MCPJSONValue::string(request.method)}};
      putOptional(object, "params", request.params);
      return MCPJSONValue::object(std::move(object));
    }
    MCPJSONValue operator()(const MCPNotification& notification) const {
      MCPJSONValue::Object object{{"jsonrpc", MCPJSONValue::string(kVersion)},
                                  {"method", MCPJSONValue::string(notification.method)}};
      putOptional(object, "params", notification.params);
      return MCPJSONValue::object(std::move(object));
    }
  };
  return std::visit(Visitor{}, message);
}

// Only JsonError becomes an empty result, so callers must check for it before sending; other
// exceptions pass through.
std::optional<std::string> serialize(const MCPJSONValue& value) {
  try {
    return writeJson(value.toJson());
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

MCPOutbound replyToParseError() {
  return MCPErrorWithoutID{{MCPRPCErrorCode::parseError, "invalid JSON", {}}};
}

// A null id that was read is still an id and takes the first branch; the JSON written is the same
// as in the branch without one.
MCPOutbound replyToInvalidEnvelope(const std::optional<MCPRequestID>& id) {
  if (id) return MCPResponse::failure(*id, MCPRPCError::invalidRequest(kEnvelopeInvalid));
  return MCPErrorWithoutID{MCPRPCError::invalidRequest(kEnvelopeInvalid)};
}

}  // namespace MCPCodec
}  // namespace quorvex
