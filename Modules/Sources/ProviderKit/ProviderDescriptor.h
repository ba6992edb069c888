// A configured model provider as the settings and the review engine see it (`ProviderDescriptor`),
// its identifier (`ProviderID`) and the models it offers (`ModelInfo`).
//
// Plain immutable values; equality and hashing field by field, text by canonical equivalence.
// `ProviderID` encodes to JSON as its bare raw string.
#pragma once

#include "PlatformFoundation/Json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

/// Every string is a valid id; its text form is the raw value itself.
struct ProviderID {
  std::string rawValue{};

  explicit ProviderID(std::string rawValue) : rawValue(std::move(rawValue)) {}
  [[nodiscard]] const std::string& description() const noexcept { return rawValue; }

  friend bool operator==(const ProviderID& a, const ProviderID& b);
  friend std::ostream& operator<<(std::ostream& out, const ProviderID& id) { return out << id.rawValue; }
};

/// A model a provider offers. `id` is also the value's identity.
struct ModelInfo {
  std::string id{};
  std::string displayName{};
  /// The context size in tokens.
  std::optional<std::int64_t> contextWindow{};
  bool supportsTools = false;

  friend bool operator==(const ModelInfo& a, const ModelInfo& b);
};

/// A configured provider. `id` is also the value's identity.
struct ProviderDescriptor {
  ProviderID id;
  std::string displayName{};
  /// The keyring account under which the provider's API key is stored.
  std::string keychainAccount{};
  std::vector<ModelInfo> models{};
  /// The endpoint's absolute base URL; absent for the provider's default endpoint.
  std::optional<std::string> baseURL{};

  /// Whether `model` may be offered tools: the `supportsTools` of the first listed model whose id
  /// equals `model`; for a model not listed, VendorCapabilities::supportsTools with this provider's id.
  [[nodiscard]] bool supportsTools(std::string_view model) const;

  friend bool operator==(const ProviderDescriptor& a, const ProviderDescriptor& b);
};

std::ostream& operator<<(std::ostream& out, const ModelInfo& model);

[[nodiscard]] std::size_t hashValue(const ProviderID& value);
[[nodiscard]] std::size_t hashValue(const ModelInfo& value);
[[nodiscard]] std::size_t hashValue(const ProviderDescriptor& value);

/// A bare JSON string; any string decodes.
template <>
struct JsonCoding<ProviderID> {
  static ProviderID decode(const Json& value, std::string_view path);
  static Json encode(const ProviderID& id);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::ProviderID> {
  std::size_t operator()(const quorvex::ProviderID& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ModelInfo> {
  std::size_t operator()(const quorvex::ModelInfo& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ProviderDescriptor> {
  std::size_t operator()(const quorvex::ProviderDescriptor& v) const { return quorvex::hashValue(v); }
};
