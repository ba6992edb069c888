/*
 * Builds the reviewer choices in two separate halves that reviewOptions joins. The provider half
 * walks the catalogue loaded from the settings and asks hasAPIKey about each entry, so a provider
 * without a key is still offered, only marked as such. The agent half matches the ids enabled in
 * the settings against a newly loaded agent store. A failed key read or an agents file that cannot
 * be located is absorbed where it happens, so the rest of the answer still reaches the client.
 */
#include "App/MCP/MCPReviewOptionsProviderLive.h"

#include "App/MCP/MCPCompositionRootError.h"
#include "ProviderACP/ExternalAgentStore.h"
#include "ProviderCatalog/ProviderCatalog.h"

#include <exception>
#include <filesystem>
#include <unordered_set>
#include <utility>

namespace quorvex {

MCPReviewOptionsProviderLive::MCPReviewOptionsProviderLive(std::string bundleID,
                                                           std::shared_ptr<const KeychainStore> keychain,
                                                           const SettingsStore& settings,
                                                           const ExternalAgentCatalog& builtin)
    : bundleID_(std::move(bundleID)), keychain_(std::move(keychain)), settings_(settings), builtin_(builtin) {}

MCPReviewOptions MCPReviewOptionsProviderLive::reviewOptions() {
  MCPReviewOptions options;
  options.apiProviders = apiProviderOptions();
  options.agents = agentOptions();
  return options;
}

std::vector<MCPAPIProviderReviewOption> MCPReviewOptionsProviderLive::apiProviderOptions() const {
  std::vector<MCPAPIProviderReviewOption> options;
  for (const auto& descriptor : loadProviderCatalog(settings_)) options.push_back(apiProviderOption(descriptor));
  return options;
}

MCPAPIProviderReviewOption MCPReviewOptionsProviderLive::apiProviderOption(const ProviderDescriptor& descriptor) const {
  MCPAPIProviderReviewOption option;
  option.providerId = descriptor.id.rawValue;
  option.displayName = descriptor.displayName;
  for (const auto& model : descriptor.models) option.models.push_back(model.id);
  option.baseURL = descriptor.baseURL;
  option.hasAPIKey = hasAPIKey(descriptor);
  return option;
}

bool MCPReviewOptionsProviderLive::hasAPIKey(const ProviderDescriptor& descriptor) const noexcept {
  // Without a keychain the providers are still listed, each marked as having no key.
  if (!keychain_) return false;
  try {
    const auto key = keychain_->readString(bundleID_, descriptor.keychainAccount);
    // An entry that exists but holds an empty string counts as no key.
    return key && !key->empty();
  } catch (...) {
    // The keyring is locked or unreachable: the client is told there is no key, as a launch would find.
    return false;
  }
}

std::vector<MCPAgentReviewOption> MCPReviewOptionsProviderLive::agentOptions() const {
  // An unset list means that no agent is enabled, so nothing is offered then, not the whole
  // catalogue.
  const auto stored = settings_.stringArrayValue(enabledAgentIDsKey).value_or(std::vector<std::string>{});
  const std::unordered_set<std::string> enabled(stored.begin(), stored.end());

  std::filesystem::path file;
  try {
    file = ExternalAgentStore::defaultFileURL(bundleID_);
  } catch (const std::exception& error) {
    mcpLog().notice("reviewer options: external agents file not located: {}", error.what());
    return {};
  }
  // A store of its own per call: the file is read afresh and nothing is shared with other callers.
  ExternalAgentStore store(file, builtin_, [](const std::string& line) { mcpLog().notice("{}", line); });
  std::vector<MCPAgentReviewOption> options;
  // Walking the catalogue instead of the enabled ids keeps its order and drops ids no descriptor
  // has: with a and x enabled and descriptors a and b, only a is offered.
  for (const auto& descriptor : store.reloadedSnapshot().descriptors) {
    if (enabled.contains(descriptor.reviewerId.rawValue)) {
      options.push_back({descriptor.reviewerId.rawValue, descriptor.displayName});
    }
  }
  return options;
}

}  // namespace quorvex
