// The persistent model of the OpenAI-compatible providers and of the review precision gate: the
// provider configuration, the six presets, the fetched-model cache, their JSON forms and settings
// keys, the keyring account naming of API keys, and the stateless operations that read and write them.
//
//   auto configurations = ProviderEndpointSettings::loadConfigurations(settings);
//   for (const auto& c : configurations) {
//     auto url = ProviderEndpointSettings::baseURL(c);                    // nullopt: default endpoint
//     auto ids = ProviderEndpointSettings::modelIDs(c.models);           // "a, b\nc" -> a, b, c
//   }
//
// Nothing is kept in memory: every operation reads the settings store afresh. A missing or malformed
// stored value reads as empty, silently, and is left as it is until the next save replaces it. Saving
// writes nothing when encoding fails. No operation throws; all may be called from any thread (the
// store's last write wins).
#pragma once

#include "PlatformFoundation/SettingsStore.h"
#include "PlatformFoundation/Time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// A preset the add menu of the providers pane offers; a template only (its id is never stored).
struct PreconfiguredAPIProvider {
  std::string_view id;
  std::string_view displayName;
  std::string_view baseURLString;

  /// The six presets in menu order: OpenAI, OpenRouter, Google Gemini, GroqCloud, Mistral AI, Ollama.
  [[nodiscard]] static const std::array<PreconfiguredAPIProvider, 6>& allCases();

  friend bool operator==(const PreconfiguredAPIProvider&, const PreconfiguredAPIProvider&) = default;
};

/// One configured provider. Identity is `id`; equality covers all five fields.
struct ProviderEndpointConfiguration {
  /// keychainAccountPrefix and a lowercased UUID for every provider the panes create.
  std::string id;
  std::string displayName;
  /// The keyring account of the API key; equal to `id` for the providers the panes create.
  std::string keychainAccount;
  /// As the user typed it; empty means no base URL.
  std::string baseURLString;
  /// The enabled model ids, separated by commas or line feeds.
  std::string models;

  friend bool operator==(const ProviderEndpointConfiguration&, const ProviderEndpointConfiguration&) = default;
};

/// One model as a provider lists it. Identity is `id`; equality covers all three fields.
struct AvailableModelEntry {
  std::string id;
  std::string displayName;
  std::optional<std::int64_t> contextWindow;

  friend bool operator==(const AvailableModelEntry&, const AvailableModelEntry&) = default;
};

/// The last successful model list of one provider.
struct AvailableModelsCacheEntry {
  std::string providerID;
  Timestamp fetchedAt;
  /// The absolute text of the base URL the list came from; empty when the provider had none.
  std::string baseURLString;
  /// In the provider's order.
  std::vector<AvailableModelEntry> models;
  /// How many models the provider listed beyond those kept (ProviderEndpointSettings::boundedModels).
  std::size_t leftOut = 0;

  friend bool operator==(const AvailableModelsCacheEntry&, const AvailableModelsCacheEntry&) = default;
};

/// A fetched model list cut to what the settings keep, and how many of the listed models were left out.
struct BoundedModelList {
  std::vector<AvailableModelEntry> models;
  std::size_t leftOut = 0;

  friend bool operator==(const BoundedModelList&, const BoundedModelList&) = default;
};

struct ProviderEndpointSettings {
  static constexpr std::string_view configurationsKey = "providers.openAICompatible.configurations";
  static constexpr std::string_view availableModelsCacheKey = "providers.openAICompatible.availableModelsCache";
  static constexpr std::string_view keychainAccountPrefix = "openai-compatible.";
  /// Where a stored configurations value that does not decode is copied before a save replaces it.
  static constexpr std::string_view unreadableConfigurationsKey =
      "providers.openAICompatible.configurations.unreadable";

  /// The stored configurations, normalised, without those whose id or keychain account is empty, in
  /// stored order. One malformed element makes the whole list read as empty (logged; the stored text
  /// stays as it is).
  [[nodiscard]] static std::vector<ProviderEndpointConfiguration> loadConfigurations(const SettingsStore& settings);
  /// Normalises and filters the list as loading does and stores it as JSON text ("[]" when empty). A
  /// stored value that does not decode is first copied to unreadableConfigurationsKey.
  static void saveConfigurations(const std::vector<ProviderEndpointConfiguration>& configurations,
                                 SettingsStore& settings);
  /// Every field trimmed; an empty keychain account becomes the id. An empty display name stays empty
  /// (as the user left it): displayName() gives the name to show.
  [[nodiscard]] static ProviderEndpointConfiguration normalized(const ProviderEndpointConfiguration& configuration);
  /// A configuration for a provider being added: a fresh id (prefix and lowercased UUID) that is also
  /// its keychain account, and the name "Provider <count + 1>". Stores nothing.
  [[nodiscard]] static ProviderEndpointConfiguration newConfiguration(
      const std::vector<ProviderEndpointConfiguration>& current);
  /// The model ids of a models text: split at commas and line feeds, trimmed of spaces, empty ones
  /// dropped; order and repeats kept.
  [[nodiscard]] static std::vector<std::string> modelIDs(std::string_view models);
  /// The name reviewers, reports and the reviewer picker show: the trimmed display name, "Provider"
  /// when it is empty.
  [[nodiscard]] static std::string displayName(const ProviderEndpointConfiguration& configuration);
  /// The trimmed base URL text when it is not empty; nullopt (the default endpoint) for an empty one.
  /// A text that does not parse as a URL is returned as it is, so that the provider it configures
  /// is refused rather than sent to the default endpoint with this provider's key.
  [[nodiscard]] static std::optional<std::string> baseURL(const ProviderEndpointConfiguration& configuration);

  /// A fetched list is kept in the settings file, so it is bounded: at most this many models, ids of at
  /// most maximumModelIDBytes (a longer id is left out, since a cut one would name another model) and
  /// display names of at most maximumModelNameBytes (a longer name is cut, ending in "…").
  static constexpr std::size_t maximumListedModels = 2000;
  static constexpr std::size_t maximumModelIDBytes = 256;
  static constexpr std::size_t maximumModelNameBytes = 256;
  /// The most the stored cache's text may hold, all providers together: a quarter of what the settings
  /// file may hold, with room for its escaping in the file. Entries fetched longest ago go first.
  static constexpr std::size_t maximumModelsCacheBytes = kSettingsFileMaximumBytes / 4;

  /// The first models of the list that the settings keep, in the provider's order, and how many were
  /// left out.
  [[nodiscard]] static BoundedModelList boundedModels(std::vector<AvailableModelEntry> models);
  /// The sentence shown under a list that left `leftOut` models out; none when it left none out.
  [[nodiscard]] static std::optional<std::string> leftOutNotice(std::size_t leftOut);

  /// The cache, by provider id; empty when missing or malformed.
  [[nodiscard]] static std::map<std::string, AvailableModelsCacheEntry> loadModelsCache(const SettingsStore& settings);
  /// Stores the cache, without the entries fetched longest ago while its text would be larger than
  /// maximumModelsCacheBytes; an empty map removes the key.
  static void saveModelsCache(const std::map<std::string, AvailableModelsCacheEntry>& cache, SettingsStore& settings);
  /// The entry stored under exactly that provider id.
  [[nodiscard]] static std::optional<AvailableModelsCacheEntry> cachedModels(std::string_view providerID,
                                                                             const SettingsStore& settings);
  /// Puts the entry under its provider id, then keeps only the entries of stored configurations.
  static void storeCachedModels(const AvailableModelsCacheEntry& entry, SettingsStore& settings);
  /// Removes one provider's entry; writes nothing when it has none.
  static void removeCachedModels(std::string_view providerID, SettingsStore& settings);

  ProviderEndpointSettings() = delete;
};

struct ReviewPrecisionGateSettings {
  static constexpr std::string_view enabledKey = "review.precisionGate.enabled";
  static constexpr std::string_view modelKey = "review.precisionGate.model";
  static constexpr std::string_view defaultModel = "deepseek/deepseek-v4-flash";
  static constexpr std::array<std::string_view, 4> suggestedModels{
      "deepseek/deepseek-v4-flash", "openai/gpt-5.4-mini", "google/gemini-3-flash-preview", "qwen/qwen3.7-plus"};

  /// The stored flag; false when missing.
  [[nodiscard]] static bool isEnabled(const SettingsStore& settings);
  /// The stored model id trimmed; defaultModel when missing, not text, or blank.
  [[nodiscard]] static std::string model(const SettingsStore& settings);

  ReviewPrecisionGateSettings() = delete;
};

}  // namespace quorvex
