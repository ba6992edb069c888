// The provider catalogue: the configured OpenAI-compatible providers as ProviderDescriptor values,
// built from the stored settings (configurations and the fetched-model cache), and the context window
// of one configured model.
//
//   std::vector<ProviderDescriptor> providers = loadProviderCatalog(settings);
//   std::optional<std::int64_t> window = contextWindow("gpt-5", "openai-compatible.1234…", settings);
//
// A provider's models are the ids of its configuration's models text, in that order. Each takes its
// display name and context window from the cached model list, but only when that list was fetched
// from the configuration's current base URL; otherwise the id is its name and it has no context
// window. A provider without a name is listed as "Provider". Synchronous, reads only the settings
// store, never fails; any thread.
#pragma once

#include "PlatformFoundation/SettingsStore.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ProviderSettings/ProviderEndpointSettings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// One descriptor per stored configuration, in stored order; empty when nothing (readable) is stored.
[[nodiscard]] std::vector<ProviderDescriptor> loadProviderCatalog(const SettingsStore& settings);

/// The cached models of the configuration by id (a later duplicate wins); empty when nothing is
/// cached for it or the cache was fetched from another base URL.
[[nodiscard]] std::map<std::string, AvailableModelEntry> cachedModelEntries(
    const ProviderEndpointConfiguration& configuration, const SettingsStore& settings);

/// The context window of one model of one configured provider: from the catalogue, else from the
/// provider's cached models (so a cached model that is not configured is found too); nullopt when
/// neither knows it.
[[nodiscard]] std::optional<std::int64_t> contextWindow(std::string_view modelID, std::string_view providerID,
                                                        const SettingsStore& settings);

}  // namespace quorvex
