// Puts an agent's permission requests to the user: the broker it hands out blocks the asking
// connection (on its background thread) until the user answered on the main thread. At most one
// request waits; a newer one answers the older `refused` and takes its place. Resolving twice
// delivers only the first answer. When the model goes, a request still waiting is answered
// `refused`, and the broker answers later requests so at once. At most `maxWaitingRequests` callers
// wait in the brokers at once; more are answered `refused` at once, without reaching the screen.
// Only the user's own dismissal answers `cancelled`.
//
//   AgentPermissionPromptModel prompts(mainQueue);
//   AgentBrokers brokers{fileBroker, prompts.broker()};
//   connect(&prompts, &AgentPermissionPromptModel::changed, host, &Host::presentSheetIfNeeded);
//   prompts.resolve(AgentPermissionOutcome::selected("allow"));
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "PlatformFoundation/Executors.h"

#include <QObject>

#include <future>
#include <memory>
#include <optional>
#include <string>

namespace quorvex {

/// The identity of a request: the tool call's id (or "no-tool"), "|", then the option ids joined with ",".
[[nodiscard]] std::string permissionRequestID(const AgentPermissionRequest& request);

class AgentPermissionPromptModel : public QObject {
  Q_OBJECT

 public:
  static constexpr int maxWaitingRequests = 4;

  explicit AgentPermissionPromptModel(MainQueue& mainQueue, QObject* parent = nullptr);
  /// Answers a waiting request `refused`.
  ~AgentPermissionPromptModel() override;

  /// The broker to start agent connections with; it may outlive the model.
  [[nodiscard]] std::shared_ptr<AgentPermissionBroker> broker();

  /// The request the user is asked about now.
  [[nodiscard]] const std::optional<AgentPermissionRequest>& pendingRequest() const noexcept { return pendingRequest_; }

  /// Answers the waiting request, if any, and clears it.
  void resolve(const AgentPermissionOutcome& outcome);

 signals:
  void changed();

 private:
  class Broker;
  struct Link;
  void install(AgentPermissionRequest request, std::shared_ptr<std::promise<AgentPermissionOutcome>> caller);

  MainQueue& mainQueue_;
  std::shared_ptr<Link> link_;
  std::optional<AgentPermissionRequest> pendingRequest_;
  std::shared_ptr<std::promise<AgentPermissionOutcome>> continuation_;
};

}  // namespace quorvex
