/*
 * Turns each chosen reviewer into one that can run, along one of two paths. An agent reviewer gets
 * a connection, a display name and the name of its read tool from the agent connection factory;
 * any other is looked up in the provider catalog and passed to makeProvider(), which reads the key
 * and asks the provider factory. Results collect in a local list in input order, and the first
 * exception closes the connections in that list and goes on to the caller. The error factories at
 * the top build the exceptions both paths throw.
 */
#include "CoreReviewEngine/ReviewerResolver.h"

#include "PlatformHTTP/URL.h"
#include "ProviderKit/VendorCatalog.h"

#include <utility>

namespace quorvex {

namespace {

// Gives the enumerator's spelling for the start of what(). The switch has no default, so a
// compiler can warn when a new case is added without a name here; the empty text after it serves
// only values outside the enum.
std::string_view caseName(ReviewerResolutionError::Case kind) {
  switch (kind) {
    case ReviewerResolutionError::Case::missingKey: return "missingKey";
    case ReviewerResolutionError::Case::unknownProvider: return "unknownProvider";
    case ReviewerResolutionError::Case::agentContextUnavailable: return "agentContextUnavailable";
    case ReviewerResolutionError::Case::invalidBaseURL: return "invalidBaseURL";
  }
  return "";
}

}  // namespace

// The base class is initialised first, so the message is built from text before text is moved into
// text_. An unknown provider "x" gives what() as unknownProvider("x").
ReviewerResolutionError::ReviewerResolutionError(Case kind, std::string text)
    : std::runtime_error(std::string(caseName(kind)) + "(\"" + text + "\")"), kind_(kind), text_(std::move(text)) {}

ReviewerResolutionError ReviewerResolutionError::missingKey(std::string provider) {
  return ReviewerResolutionError(Case::missingKey, std::move(provider));
}
ReviewerResolutionError ReviewerResolutionError::unknownProvider(std::string id) {
  return ReviewerResolutionError(Case::unknownProvider, std::move(id));
}
ReviewerResolutionError ReviewerResolutionError::agentContextUnavailable(std::string id) {
  return ReviewerResolutionError(Case::agentContextUnavailable, std::move(id));
}
// The URL is stored after construction, so what() shows only the provider's name and the URL is
// reached through baseURL().
ReviewerResolutionError ReviewerResolutionError::invalidBaseURL(std::string provider, std::string baseURL) {
  ReviewerResolutionError error(Case::invalidBaseURL, std::move(provider));
  error.baseURL_ = std::move(baseURL);
  return error;
}

// Starts from the model id and replaces it only when the catalog lists that id, so an unlisted
// model "m1" of a provider shown as "P" becomes "[P] m1". The first matching entry wins.
std::string displayLabel(const ProviderDescriptor& descriptor, std::string_view model) {
  std::string modelLabel(model);
  for (const auto& info : descriptor.models) {
    if (info.id == model) {
      modelLabel = info.displayName;
      break;
    }
  }
  return "[" + descriptor.displayName + "] " + modelLabel;
}

ReviewerResolver::ReviewerResolver(std::vector<ProviderDescriptor> providerCatalog,
                                   std::shared_ptr<const KeychainStore> keychain,
                                   std::shared_ptr<const ProviderFactory> providers, std::string bundleID,
                                   std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory,
                                   std::optional<std::filesystem::path> agentWorkingDirectory,
                                   std::shared_ptr<AgentFileBroker> agentFileBroker, ReasoningEffort reasoningEffort)
    : providerCatalog_(std::move(providerCatalog)),
      keychain_(std::move(keychain)),
      providers_(std::move(providers)),
      bundleID_(std::move(bundleID)),
      agentConnectionFactory_(std::move(agentConnectionFactory)),
      agentWorkingDirectory_(std::move(agentWorkingDirectory)),
      agentFileBroker_(std::move(agentFileBroker)),
      reasoningEffort_(reasoningEffort) {}

// Checks run from the descriptor to the key to the factory, so a malformed base URL is reported
// before the keyring is read. A descriptor without a base URL passes the first check, and the
// factory then receives the empty optional.
std::shared_ptr<Provider> ReviewerResolver::makeProvider(const ProviderDescriptor& descriptor) const {
  // Checked before anything else: such a provider is refused, never sent to another endpoint.
  if (descriptor.baseURL && !URLComponents::parse(*descriptor.baseURL)) {
    throw ReviewerResolutionError::invalidBaseURL(descriptor.displayName, *descriptor.baseURL);
  }
  const std::optional<std::string> key = keychain_->readString(bundleID_, descriptor.keychainAccount);
  // Not trimmed: a key of blanks is the user's key.
  if (!key || key->empty()) throw ReviewerResolutionError::missingKey(descriptor.displayName);
  auto provider = providers_->makeProvider(descriptor.id.rawValue, *key, descriptor.baseURL);
  // A null result from the factory means it makes no provider for this id. Turning it into an
  // exception here means callers get a non-null pointer.
  if (!provider) throw ReviewerResolutionError::unknownProvider(descriptor.id.rawValue);
  return provider;
}

// Each pass of the loop either appends one entry or throws, so a returned list matches the input
// in length and order. A reviewer listed twice is resolved twice.
std::vector<ResolvedReviewer> ReviewerResolver::resolve(const std::vector<Reviewer>& reviewers,
                                                        const CancelToken& token) const {
  // Declared outside the try block so that the handler below can still reach the connections
  // gathered so far.
  std::vector<ResolvedReviewer> resolved;
  try {
    for (const Reviewer& chosen : reviewers) {
      const ReviewerID id(chosen.providerId, chosen.model);
      // The vendor is worked out anew from provider id and model; a vendor already set on the
      // chosen reviewer is not consulted.
      Reviewer reviewer(chosen.providerId, chosen.model, VendorResolver::resolve(chosen.providerId, chosen.model));
      if (id.isACP()) {
        // Both are optional for a roster without agents, so they are checked only here, before a
        // connection is requested.
        if (!agentConnectionFactory_ || !agentWorkingDirectory_)
          throw ReviewerResolutionError::agentContextUnavailable(id.rawValue);
        auto connection = agentConnectionFactory_->connection(id, token);
        auto hostReadTool = agentConnectionFactory_->hostReadToolName(id);
        // Named as the user reads it in summaries and failures, not by its id.
        std::string name = agentConnectionFactory_->displayName(id).value_or(chosen.model);
        resolved.push_back(ResolvedReviewer::makeAgent(std::move(reviewer), std::move(name), std::move(connection),
                                                       agentWorkingDirectory_, agentFileBroker_,
                                                       std::move(hostReadTool), reasoningEffort_));
        continue;
      }
      const ProviderDescriptor* descriptor = nullptr;
      // The pointer refers into providerCatalog_, which this const method leaves unchanged, so it
      // stays valid for the rest of the iteration.
      for (const auto& candidate : providerCatalog_) {
        if (candidate.id.rawValue == chosen.providerId) {
          descriptor = &candidate;
          break;
        }
      }
      if (!descriptor) throw ReviewerResolutionError::unknownProvider(chosen.providerId);
      auto provider = makeProvider(*descriptor);
      const bool supportsTools = descriptor->supportsTools(chosen.model);
      resolved.push_back(ResolvedReviewer::makeProvider(std::move(reviewer), displayLabel(*descriptor, chosen.model),
                                                        std::move(provider), supportsTools, reasoningEffort_));
    }
  } catch (...) {
    // The resolution fails as a whole: the agent sessions already obtained would otherwise keep their
    // agent processes running with nobody to close them.
    for (auto& reviewer : resolved) {
      if (!reviewer.agentConnection) continue;
      // A failing close must neither stop the remaining connections from being closed nor replace
      // the error that ended the resolution, so it is swallowed.
      try {
        reviewer.agentConnection->close();
      } catch (...) {
      }
    }
    // Rethrows the original exception with its own type, so callers can still tell a cancellation
    // from a resolution error.
    throw;
  }
  return resolved;
}

}  // namespace quorvex
