// The agent review connection over the Agent Client Protocol: one reviewer's session with one agent
// process. It starts the agent and its session through an ACPConnection (or takes over one started
// ahead of time), applies the reasoning effort through the agent's session modes, sends the review
// prompt and turns the agent's session updates into AgentSessionEvent values ending with `stopped`,
// forwards a cancellation, and closes the session and the process.
//
// Threads: every operation may be called from any thread. The recorded connection is swapped under a
// lock; the waiting happens outside it, so cancel() and shutdown() run while start() or a prompt waits.
// A prompt runs on the background executor; once its stream holds more unread events than the
// connection options' maxUnreadUpdateBytes, it fails with outputLimitExceeded and the agent is
// stopped. Releasing the object
// sends no session/close: callers end a started connection with close() or shutdown().
//
//   ACPReviewConnection connection(resolveSpec, log);
//   connection.start(repoFolder, reviewer, AgentBrokers{fileBroker, nullptr}, token);
//   auto events = connection.prompt(text);
//   while (auto event = events.next(token)) consume(*event);
//   connection.close();
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderACP/ACPConnection.h"
#include "ProviderACP/ACPTransportError.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvex {

/// The launch specification of a reviewer, or nothing; called from any thread.
using ACPLaunchSpecResolver = std::function<std::optional<ExternalAgentLaunchSpec>(const ReviewerID& reviewer)>;

/// The event a session update becomes, when any: message and thought text chunks, tool activities,
/// plans and the permission requests the connection declined; user messages, non-text blocks and
/// unknown kinds give none.
[[nodiscard]] std::optional<AgentSessionEvent> agentSessionEvent(const ACPSessionUpdate& update);

class ACPReviewConnection final : public AgentReviewConnection {
 public:
  ACPReviewConnection(ACPLaunchSpecResolver resolveLaunchSpec, ACPLogFunction log,
                      ACPConnection::Options connectionOptions = {});
  ~ACPReviewConnection() override;

  /// Reuses the recorded connection when it was started for the same reviewer (installing the new
  /// file broker); otherwise shuts any recorded one down and spawns, initializes and opens a session.
  /// Throws ACPTransportError (spawnFailed when no launch specification exists) or CancellationError.
  void start(const std::filesystem::path& workingDirectory, const ReviewerID& reviewer, const AgentBrokers& brokers,
             const CancelToken& token) override;
  using AgentReviewConnection::start;
  /// Fails at once with notStarted before start().
  [[nodiscard]] Stream<AgentSessionEvent> prompt(const std::string& text) override;
  void cancel() override;
  /// session/close (or session/delete) waiting at most 5 seconds, then the process ends.
  void close() override;
  void setReasoningEffort(ReasoningEffort effort) override;
  /// Ends the process at once; pending requests fail with cancelled.
  void shutdown();

  [[nodiscard]] bool isStarted() const;
  /// Started, and its agent process still runs.
  [[nodiscard]] bool isAlive() const;

 private:
  struct Started {
    std::shared_ptr<ACPConnection> connection;
    std::shared_ptr<Stream<ACPSessionUpdate>> updates;
  };
  [[nodiscard]] std::optional<Started> snapshot() const;
  [[nodiscard]] std::optional<Started> take();

  const ACPLaunchSpecResolver resolveLaunchSpec_;
  const ACPLogFunction log_;
  const ACPConnection::Options connectionOptions_;

  mutable std::mutex mutex_;  // guards the two fields below; held only to swap them
  std::optional<Started> started_;
  std::optional<ReviewerID> startedReviewer_;
};

}  // namespace quorvex
