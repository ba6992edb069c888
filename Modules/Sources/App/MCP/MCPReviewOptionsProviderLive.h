// The reviewer choices "quorvex.reviewers.list" offers an MCP client: every configured API provider
// with its models and whether a key is stored for it, and the enabled external agents.
//
//   MCPReviewOptionsProviderLive options(bundleIdentifier(), keychain, settings);
//   MCPReviewOptions offered = options.reviewOptions();
//
// Every call reads afresh: the provider catalogue and the enabled agent ids from the settings, one
// keychain read per provider, and the user's agents file. Never fails: a keychain read error counts
// as no key, and agents that cannot be listed give an empty list. A key never leaves this class, not
// even into the log. Immutable; any thread, also several calls at once.
#pragma once

#include "PlatformFoundation/SettingsStore.h"
#include "PlatformKeychain/KeychainStore.h"
#include "PlatformMCPServer/Write/MCPReviewOptions.h"
#include "ProviderACP/ExternalAgentCatalog.h"
#include "ProviderKit/ProviderDescriptor.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class MCPReviewOptionsProviderLive final : public MCPReviewOptionsProvider {
 public:
  /// The settings key of the enabled external agents' reviewer ids (a string array).
  static constexpr std::string_view enabledAgentIDsKey = "agents.external.enabledIDs";

  /// `bundleID` is the keychain service of the API keys and names the data folder of the agents file.
  /// `settings` (the application's settings store) and `builtin` must outlive the provider.
  MCPReviewOptionsProviderLive(std::string bundleID, std::shared_ptr<const KeychainStore> keychain,
                               const SettingsStore& settings,
                               const ExternalAgentCatalog& builtin = ExternalAgentCatalog::builtin());

  /// The API providers, then the agents.
  [[nodiscard]] MCPReviewOptions reviewOptions() override;

  /// One option per provider of the catalogue, in catalogue order.
  [[nodiscard]] std::vector<MCPAPIProviderReviewOption> apiProviderOptions() const;
  [[nodiscard]] MCPAPIProviderReviewOption apiProviderOption(const ProviderDescriptor& descriptor) const;
  /// The agents of the catalogue (built-in first, then the user's) whose reviewer id is enabled, in
  /// catalogue order; empty when the agents file cannot be located.
  [[nodiscard]] std::vector<MCPAgentReviewOption> agentOptions() const;

  [[nodiscard]] const std::string& bundleID() const noexcept { return bundleID_; }
  [[nodiscard]] const std::shared_ptr<const KeychainStore>& keychain() const noexcept { return keychain_; }

 private:
  [[nodiscard]] bool hasAPIKey(const ProviderDescriptor& descriptor) const noexcept;

  std::string bundleID_;
  std::shared_ptr<const KeychainStore> keychain_;
  const SettingsStore& settings_;
  const ExternalAgentCatalog& builtin_;
};

}  // namespace quorvex
