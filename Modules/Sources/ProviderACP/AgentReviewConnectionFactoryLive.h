// The live source of agent review connections: a new ACPReviewConnection per reviewer, or one it
// started ahead of time ("warm") while the user looked at the diff. Warm-ups are bounded (at most
// `maxWarmCount` per request, `stagger` apart, only agents whose launch allows it), never install
// anything (they warm only agents whose adapter is already installed), and an unclaimed warm
// connection is shut down after the idle timeout. A warm connection whose agent has died is not handed
// out: the reviewer is cold-started, so its real failure reaches the review. Also words start and
// sign-in failures for the user.
//
// Threads: every operation may be called from any thread. The pool is swapped under one lock; warm-ups
// and idle timers run on the background executor and hold the factory only weakly while they wait. A
// warm-up checks its generation after every wait, so an eviction or a newer request simply supersedes
// it; a connection made by a superseded warm-up is shut down by that warm-up.
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderACP/ACPReviewConnection.h"
#include "ProviderACP/ExternalAgentCatalog.h"
#include "ProviderACP/ExternalAgentLaunchPreparation.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct WarmPolicy {
  /// False switches warming off (warm requests then only evict).
  bool isEnabled = true;
  int maxWarmCount = 3;
  /// The n-th reviewer of a request waits n × stagger before its agent is launched.
  std::chrono::milliseconds stagger{150};
};

class AgentReviewConnectionFactoryLive final : public AgentReviewConnectionFactory,
                                               public std::enable_shared_from_this<AgentReviewConnectionFactoryLive> {
 public:
  using LaunchSpecLookup = std::function<std::optional<ExternalAgentLaunchSpec>(const ReviewerID&, ReasoningEffort)>;
  /// The full preparation (programs found, adapter located or installed as `consent` allows). Throws.
  using LaunchSpecPreparation = std::function<std::optional<ExternalAgentLaunchSpec>(
      const ReviewerID&, ReasoningEffort, AdapterInstallConsent, const CancelToken&)>;

  struct Dependencies {
    LaunchSpecLookup resolveLaunchSpec;
    LaunchSpecPreparation prepareLaunchSpec;
    std::function<std::optional<std::string>(const ReviewerID&)> resolveHostReadTool;
    std::function<std::optional<AgentRemediation>(const ReviewerID&)> resolveRemediation;
    std::function<void(const std::string&)> log;
    WarmPolicy policy;
    std::chrono::milliseconds warmIdleTimeout = std::chrono::seconds(60);
    ACPConnection::Options connectionOptions;
  };

  [[nodiscard]] static std::shared_ptr<AgentReviewConnectionFactoryLive> make(Dependencies dependencies);
  ~AgentReviewConnectionFactoryLive() override;

  /// A warm, live connection (already started), or a new one to start; preparing a new one may
  /// install the agent's adapter (the caller is a review the user started).
  [[nodiscard]] std::shared_ptr<AgentReviewConnection> connection(const ReviewerID& reviewer,
                                                                  const CancelToken& token) override;
  void warm(const std::vector<ReviewerID>& reviewers, const std::filesystem::path& workingDirectory,
            const AgentBrokers& brokers) override;
  void discardWarmConnections() override;
  void setReasoningEffort(ReasoningEffort effort) override;
  [[nodiscard]] std::optional<std::string> hostReadToolName(const ReviewerID& reviewer) const override;
  /// The display name the remediation lookup knows for the agent.
  [[nodiscard]] std::optional<std::string> displayName(const ReviewerID& reviewer) const override;
  [[nodiscard]] std::optional<std::string> remediationMessage(const ReviewerID& reviewer,
                                                              const std::exception_ptr& error) const override;

  /// Reviewers with a warm connection, or a warm-up under way (tests, diagnostics).
  [[nodiscard]] std::vector<std::string> warmReviewers() const;

 private:
  struct WarmTask;
  explicit AgentReviewConnectionFactoryLive(Dependencies dependencies);

  [[nodiscard]] std::shared_ptr<ACPReviewConnection> makeConnection(const ReviewerID& reviewer,
                                                                    ExternalAgentLaunchSpec launch) const;
  void warmOne(const ReviewerID& reviewer, int attempt, ReasoningEffort effort, std::chrono::milliseconds delay,
               const std::filesystem::path& workingDirectory, const AgentBrokers& brokers, const CancelToken& token);
  /// With the lock held.
  void scheduleIdleEviction(const std::string& reviewer);
  [[nodiscard]] bool isCurrent(const std::string& reviewer, int attempt) const;
  void finishWarmTask(const std::string& reviewer, int attempt);
  void evict(const std::string& reviewer);

  const Dependencies dependencies_;

  mutable std::mutex mutex_;  // guards the fields below; held only to read or swap them
  ReasoningEffort currentReasoningEffort_ = ReasoningEffort::medium;
  std::map<std::string, std::shared_ptr<ACPReviewConnection>> warmed_;
  std::map<std::string, std::shared_ptr<WarmTask>> warmTasks_;
  std::map<std::string, std::shared_ptr<CancelSource>> idleTasks_;
  std::map<std::string, int> warmAttempt_;
};

}  // namespace quorvex
