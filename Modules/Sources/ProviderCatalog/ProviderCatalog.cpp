/*
 * Joins the stored provider configurations with the model lists cached for them.
 * cachedModelEntries() decides whether a cached list applies to a configuration;
 * loadProviderCatalog() uses it to fill in names and context windows, and contextWindow() searches
 * that catalogue before going to the cache directly. Settings are read afresh on each call, so
 * nothing is kept between calls.
 */
#include "ProviderCatalog/ProviderCatalog.h"

#include "ProviderKit/VendorCatalog.h"

#include <utility>

namespace quorvex {

std::map<std::string, AvailableModelEntry> cachedModelEntries(const ProviderEndpointConfiguration& configuration,
                                                              const SettingsStore& settings) {
  auto entry = ProviderEndpointSettings::cachedModels(configuration.id, settings);
  if (!entry) return {};
  // A configuration without a base URL compares as "", so it matches only a list stored with an
  // empty one.
  const std::string baseURL = ProviderEndpointSettings::baseURL(configuration).value_or("");
  // A list fetched from another endpoint says nothing about this one.
  if (entry->baseURLString != baseURL) return {};
  std::map<std::string, AvailableModelEntry> byID;
  for (auto& model : entry->models) {
    // The id is copied first because the model holding it is moved into the map in the same call.
    std::string id = model.id;
    byID.insert_or_assign(std::move(id), std::move(model));
  }
  return byID;
}

std::vector<ProviderDescriptor> loadProviderCatalog(const SettingsStore& settings) {
  std::vector<ProviderDescriptor> catalog;
  for (const auto& configuration : ProviderEndpointSettings::loadConfigurations(settings)) {
    const auto cached = cachedModelEntries(configuration, settings);
    std::vector<ModelInfo> models;
    for (auto& id : ProviderEndpointSettings::modelIDs(configuration.models)) {
      ModelInfo model;
      if (auto it = cached.find(id); it != cached.end()) {
        model.displayName = it->second.displayName;
        model.contextWindow = it->second.contextWindow;
      } else {
        model.displayName = id;
      }
      model.supportsTools = VendorCapabilities::supportsTools(id, configuration.id);
      // Moved last: the lookup, the fallback name and the tools check above still need the id.
      model.id = std::move(id);
      models.push_back(std::move(model));
    }
    catalog.push_back(ProviderDescriptor{ProviderID(configuration.id), ProviderEndpointSettings::displayName(configuration),
                                         configuration.keychainAccount, std::move(models),
                                         ProviderEndpointSettings::baseURL(configuration)});
  }
  return catalog;
}

std::optional<std::int64_t> contextWindow(std::string_view modelID, std::string_view providerID,
                                          const SettingsStore& settings) {
  for (const auto& descriptor : loadProviderCatalog(settings)) {
    if (descriptor.id.rawValue != providerID) continue;
    for (const auto& model : descriptor.models) {
      if (model.id != modelID) continue;
      if (model.contextWindow) return model.contextWindow;
      // A configured model without a window does not end the search; the cached list below is
      // asked next.
      break;
    }
    break;
  }
  for (const auto& configuration : ProviderEndpointSettings::loadConfigurations(settings)) {
    if (configuration.id != providerID) continue;
    const auto cached = cachedModelEntries(configuration, settings);
    auto it = cached.find(std::string(modelID));
    // The first configuration with this id decides; later ones are not tried.
    if (it == cached.end()) return std::nullopt;
    return it->second.contextWindow;
  }
  return std::nullopt;
}

}  // namespace quorvex
