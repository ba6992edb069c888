// ProviderModelFetcher: the contract through which the settings list a provider's models. The shell
// implements it over its provider factory (ProviderModelFetcherLive); previews use a stub.
//
//   std::vector<AvailableModelEntry> models = fetcher.fetchModels(id, apiKey, baseURL, token);
//
// fetchModels blocks the calling thread and may be called from any thread, several calls at once.
// It throws the provider's errors (ProviderError, or a CancellationError while it waits to be let
// through); callers show them with the error's description.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "ProviderSettings/ProviderEndpointSettings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class ProviderModelFetcher {
 public:
  virtual ~ProviderModelFetcher() = default;

  /// The models of the provider with this id, key and base URL, in the provider's order.
  [[nodiscard]] virtual std::vector<AvailableModelEntry> fetchModels(std::string_view providerID,
                                                                     const std::string& apiKey,
                                                                     const std::optional<std::string>& baseURL,
                                                                     const CancelToken& token) const = 0;

 protected:
  ProviderModelFetcher() = default;
  ProviderModelFetcher(const ProviderModelFetcher&) = default;
  ProviderModelFetcher& operator=(const ProviderModelFetcher&) = default;
};

}  // namespace quorvex
