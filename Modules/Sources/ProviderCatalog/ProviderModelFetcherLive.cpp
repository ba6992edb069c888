/*
 * Makes a provider for the given id, key and base URL, asks it for its models and converts them to
 * settings entries in the same order. The provider lives only for this one call.
 */
#include "ProviderCatalog/ProviderModelFetcherLive.h"

#include "ProviderKit/ProviderError.h"

#include <utility>

namespace quorvex {

ProviderModelFetcherLive::ProviderModelFetcherLive(std::shared_ptr<const ProviderFactory> factory)
    : factory_(std::move(factory)) {}

std::vector<AvailableModelEntry> ProviderModelFetcherLive::fetchModels(std::string_view providerID,
                                                                       const std::string& apiKey,
                                                                       const std::optional<std::string>& baseURL,
                                                                       const CancelToken& token) const {
  auto provider = factory_->makeProvider(providerID, apiKey, baseURL);
  // The factory may also return null for a base URL it rejects, and that ends in this same
  // message.
  if (!provider) throw ProviderError::invalidResponse("Unknown provider id: " + std::string(providerID));
  std::vector<AvailableModelEntry> entries;
  for (auto& model : provider->listModels(token)) {
    entries.push_back(AvailableModelEntry{std::move(model.id), std::move(model.displayName), model.contextWindow});
  }
  return entries;
}

}  // namespace quorvex
