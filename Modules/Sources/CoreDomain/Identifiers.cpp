/*
 * Carries the UUID of every `Identifier` type to and from its one-member JSON object; the
 * `JsonCoding` template calls both functions.
 */
#include "CoreDomain/Identifiers.h"

namespace quorvex::detail {

Uuid decodeIdentifierValue(const Json& value, std::string_view path) {
  JsonObjectReader reader(value, std::string(path));
  const auto text = reader.required<std::string>("value");
  auto uuid = Uuid::parse(text);
  if (!uuid) {
    // The error carries the path of the member, not that of the object around it.
    throw JsonError(JsonError::Kind::dataCorrupted, reader.pathOf("value"),
                    "Attempted to decode UUID from invalid UUID string.");
  }
  return *uuid;
}

Json encodeIdentifierValue(const Uuid& value) {
  JsonObjectWriter writer;
  writer.set("value", value.string());
  return writer.take();
}

}  // namespace quorvex::detail
