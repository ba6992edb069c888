// ProviderModelFetcherLive: the application's ProviderModelFetcher. Each call makes a provider with
// the factory from exactly the id, key and base URL given and lists its models; nothing is cached.
//
//   ProviderModelFetcherLive fetcher(std::make_shared<ProviderFactoryLive>(8));
//   auto models = fetcher.fetchModels(id, key, baseURL, token);
//
// Throws ProviderError::invalidResponse("Unknown provider id: <id>") for an id the factory does not
// serve, before any network access; otherwise the provider's errors unchanged (a CancellationError
// while the limiter makes the call wait, ProviderError::cancelled() once it runs).
#pragma once

#include "ProviderKit/Provider.h"
#include "ProviderSettings/ProviderModelFetcher.h"

#include <memory>

namespace quorvex {

class ProviderModelFetcherLive final : public ProviderModelFetcher {
 public:
  explicit ProviderModelFetcherLive(std::shared_ptr<const ProviderFactory> factory);

  [[nodiscard]] std::vector<AvailableModelEntry> fetchModels(std::string_view providerID, const std::string& apiKey,
                                                             const std::optional<std::string>& baseURL,
                                                             const CancelToken& token) const override;

  [[nodiscard]] const std::shared_ptr<const ProviderFactory>& factory() const noexcept { return factory_; }

 private:
  std::shared_ptr<const ProviderFactory> factory_;
};

}  // namespace quorvex
