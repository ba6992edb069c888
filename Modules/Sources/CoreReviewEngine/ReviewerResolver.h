// Turns the reviewers chosen for a review into reviewers ready to run: a model of a configured
// provider gets its API key from the keyring and a Provider from the factory; an external agent
// (provider id "acp") gets a connection from the agent connection factory, the repository folder,
// the file broker and the name of its own read tool.
//
//   ReviewerResolver resolver(catalog, keychain, factory, bundleIdentifier(), agents, folder, broker,
//                             ReasoningEffort::medium);
//   std::vector<ResolvedReviewer> roster = resolver.resolve(chosen, token);
//
// Reviewers are resolved one at a time, in order. The first failure ends the resolution: nothing is
// returned, and agent connections obtained before it are closed (no agent process is left behind).
// An immutable value; resolve() blocks while it waits for agent connections.
#pragma once

#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "PlatformAgentFileBroker/AgentFileBroker.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformKeychain/KeychainStore.h"
#include "ProviderKit/Provider.h"
#include "ProviderKit/ProviderDescriptor.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// Why a reviewer could not be resolved. Carries no user-facing wording: the run controller words it.
class ReviewerResolutionError : public std::runtime_error {
 public:
  enum class Case {
    /// No key, or an empty key, in the keyring; payload: the provider's display name.
    missingKey,
    /// No configured provider with the id, or the factory makes none; payload: the provider id.
    unknownProvider,
    /// An agent reviewer without a connection factory or working folder; payload: the reviewer id.
    agentContextUnavailable,
    /// A provider whose base URL does not parse, so it cannot be called (and is never sent to the
    /// default endpoint instead); payload: the provider's display name and `baseURL()` its URL text.
    invalidBaseURL,
  };

  [[nodiscard]] static ReviewerResolutionError missingKey(std::string provider);
  [[nodiscard]] static ReviewerResolutionError unknownProvider(std::string id);
  [[nodiscard]] static ReviewerResolutionError agentContextUnavailable(std::string id);
  [[nodiscard]] static ReviewerResolutionError invalidBaseURL(std::string provider, std::string baseURL);

  [[nodiscard]] Case kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  /// The URL text of invalidBaseURL; empty for the other cases.
  [[nodiscard]] const std::string& baseURL() const noexcept { return baseURL_; }

  friend bool operator==(const ReviewerResolutionError& a, const ReviewerResolutionError& b) noexcept {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.baseURL_ == b.baseURL_;
  }

 private:
  ReviewerResolutionError(Case kind, std::string text);
  Case kind_;
  std::string text_;
  std::string baseURL_;
};

/// "[<provider display name>] <model label>": the listed model's display name, or the model id.
[[nodiscard]] std::string displayLabel(const ProviderDescriptor& descriptor, std::string_view model);

class ReviewerResolver {
 public:
  ReviewerResolver(std::vector<ProviderDescriptor> providerCatalog, std::shared_ptr<const KeychainStore> keychain,
                   std::shared_ptr<const ProviderFactory> providers, std::string bundleID,
                   std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory,
                   std::optional<std::filesystem::path> agentWorkingDirectory,
                   std::shared_ptr<AgentFileBroker> agentFileBroker, ReasoningEffort reasoningEffort);

  /// One resolved reviewer per reviewer, in order. Throws ReviewerResolutionError, the keyring's
  /// error, the connection factory's error, or CancellationError.
  [[nodiscard]] std::vector<ResolvedReviewer> resolve(const std::vector<Reviewer>& reviewers,
                                                      const CancelToken& token = {}) const;
  /// The provider for a descriptor with its key. Throws missingKey, unknownProvider or the keyring's error.
  [[nodiscard]] std::shared_ptr<Provider> makeProvider(const ProviderDescriptor& descriptor) const;

  [[nodiscard]] const std::vector<ProviderDescriptor>& providerCatalog() const noexcept { return providerCatalog_; }
  [[nodiscard]] ReasoningEffort reasoningEffort() const noexcept { return reasoningEffort_; }

 private:
  std::vector<ProviderDescriptor> providerCatalog_;
  std::shared_ptr<const KeychainStore> keychain_;
  std::shared_ptr<const ProviderFactory> providers_;
  std::string bundleID_;
  std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory_;
  std::optional<std::filesystem::path> agentWorkingDirectory_;
  std::shared_ptr<AgentFileBroker> agentFileBroker_;
  ReasoningEffort reasoningEffort_;
};

}  // namespace quorvex
