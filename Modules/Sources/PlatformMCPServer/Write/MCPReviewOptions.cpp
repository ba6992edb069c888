/*
 * Converts the reviewer options to and from JSON objects. The coding of the whole set hands its
 * two vectors to the writer and reader, whose elements are the provider and agent types coded
 * here. Encode and decode must agree on every key, since each spells the keys out separately.
 */
#include "PlatformMCPServer/Write/MCPReviewOptions.h"

namespace quorvex {

Json JsonCoding<MCPAPIProviderReviewOption>::encode(const MCPAPIProviderReviewOption& value) {
  JsonObjectWriter w;
  w.set("providerId", value.providerId);
  w.set("displayName", value.displayName);
  w.set("models", value.models);
  w.setOptional("baseURL", value.baseURL);
  w.set("hasAPIKey", value.hasAPIKey);
  return w.take();
}

MCPAPIProviderReviewOption JsonCoding<MCPAPIProviderReviewOption>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  // The values fill the struct by position, so their order must follow the field declarations.
  // Swapping providerId and displayName would still compile, as both are strings. Braced
  // initialization also fixes the order of the reads, left to right.
  return {r.required<std::string>("providerId"), r.required<std::string>("displayName"),
          r.required<std::vector<std::string>>("models"), r.optional<std::string>("baseURL"),
          r.required<bool>("hasAPIKey")};
}

Json JsonCoding<MCPAgentReviewOption>::encode(const MCPAgentReviewOption& value) {
  JsonObjectWriter w;
  w.set("agentId", value.agentId);
  w.set("displayName", value.displayName);
  return w.take();
}

MCPAgentReviewOption JsonCoding<MCPAgentReviewOption>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  return {r.required<std::string>("agentId"), r.required<std::string>("displayName")};
}

Json JsonCoding<MCPReviewOptions>::encode(const MCPReviewOptions& value) {
  JsonObjectWriter w;
  w.set("apiProviders", value.apiProviders);
  w.set("agents", value.agents);
  return w.take();
}

MCPReviewOptions JsonCoding<MCPReviewOptions>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  return {r.required<std::vector<MCPAPIProviderReviewOption>>("apiProviders"),
          r.required<std::vector<MCPAgentReviewOption>>("agents")};
}

}  // namespace quorvex
