// What the review tools need of the application: the reviewers a client may ask for, the repository
// list, and the launcher that starts, cancels and finalizes reviews. All are called from several
// sessions at once and block the calling session's job until they answer.
#pragma once

#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Repo.h"
#include "PlatformFoundation/Json.h"
#include "ProviderMCPSampling/MCPSamplingChannel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// One configured model provider. The key itself never crosses the contract.
struct MCPAPIProviderReviewOption {
  std::string providerId;
  std::string displayName;
  std::vector<std::string> models;
  std::optional<std::string> baseURL;
  bool hasAPIKey = false;
  friend bool operator==(const MCPAPIProviderReviewOption&, const MCPAPIProviderReviewOption&) = default;
};

/// One enabled external coding agent; `agentId` is its reviewer id ("acp/…").
struct MCPAgentReviewOption {
  std::string agentId;
  std::string displayName;
  friend bool operator==(const MCPAgentReviewOption&, const MCPAgentReviewOption&) = default;
};

struct MCPReviewOptions {
  std::vector<MCPAPIProviderReviewOption> apiProviders;
  std::vector<MCPAgentReviewOption> agents;
  friend bool operator==(const MCPReviewOptions&, const MCPReviewOptions&) = default;
};

/// Who runs a review: a configured provider, the client's own model, an external agent, or nobody in
/// the application (the client writes the findings itself).
enum class MCPReviewerMode { apiKey, sampling, agent, external };

/// The reviewer choice that goes with a mode, as the client gave it.
struct MCPReviewLaunchOptions {
  std::optional<std::string> providerId;
  std::optional<std::string> agentId;
  friend bool operator==(const MCPReviewLaunchOptions&, const MCPReviewLaunchOptions&) = default;
};

class MCPReviewOptionsProvider {
 public:
  virtual ~MCPReviewOptionsProvider() = default;
  /// Never fails.
  [[nodiscard]] virtual MCPReviewOptions reviewOptions() = 0;

 protected:
  MCPReviewOptionsProvider() = default;
  MCPReviewOptionsProvider(const MCPReviewOptionsProvider&) = default;
  MCPReviewOptionsProvider& operator=(const MCPReviewOptionsProvider&) = default;
};

class MCPWriteRepoLookup {
 public:
  virtual ~MCPWriteRepoLookup() = default;
  /// The repository with that id text (a UUID in either case); none for a text that is no UUID or
  /// names no repository. Store errors are thrown.
  [[nodiscard]] virtual std::optional<Repo> repo(const std::string& id) = 0;
  /// Every repository in the store's order. Store errors are thrown.
  [[nodiscard]] virtual std::vector<Repo> allRepos() = 0;

 protected:
  MCPWriteRepoLookup() = default;
  MCPWriteRepoLookup(const MCPWriteRepoLookup&) = default;
  MCPWriteRepoLookup& operator=(const MCPWriteRepoLookup&) = default;
};

struct MCPReviewLaunchRequest {
  Repo repo;
  std::string base;
  std::string head;
  std::optional<std::string> prompt;
  std::optional<std::string> model;
  std::optional<std::string> title;
  std::optional<MCPReviewerMode> mode;
  MCPReviewLaunchOptions options;
  MCPConnectionID connection;
  /// Whether the calling client declared the sampling capability in its handshake.
  bool clientSupportsSampling = false;
  /// The calling client as the user reads its name (its title, else its name), one line of at most
  /// 200 characters; empty when it gave none or neither is such a line.
  std::string clientName{};
};

class MCPWriteReviewLauncher {
 public:
  virtual ~MCPWriteReviewLauncher() = default;
  /// Returns as soon as the review exists; a run by the application goes on in the background.
  /// A reviewer that cannot run as asked throws MCPWriteError::providerUnconfigured.
  [[nodiscard]] virtual ReviewID launchReview(const MCPReviewLaunchRequest& request) = 0;
  /// Stops the review's background run, if any, and closes the review. Never fails.
  virtual void cancelReview(const ReviewID& id) noexcept = 0;
  /// Closes the review with the client's summary, model and title; store failures are thrown.
  virtual void finalizeReview(const ReviewID& id, const std::optional<std::string>& summary,
                              const std::optional<std::string>& model, const std::optional<std::string>& title,
                              const MCPConnectionID& connection) = 0;

 protected:
  MCPWriteReviewLauncher() = default;
  MCPWriteReviewLauncher(const MCPWriteReviewLauncher&) = default;
  MCPWriteReviewLauncher& operator=(const MCPWriteReviewLauncher&) = default;
};

template <>
struct JsonCoding<MCPAPIProviderReviewOption> {
  static Json encode(const MCPAPIProviderReviewOption& value);
  static MCPAPIProviderReviewOption decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<MCPAgentReviewOption> {
  static Json encode(const MCPAgentReviewOption& value);
  static MCPAgentReviewOption decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<MCPReviewOptions> {
  static Json encode(const MCPReviewOptions& value);
  static MCPReviewOptions decode(const Json& json, std::string_view path);
};

}  // namespace quorvex
