// An agent connection that shows every event of its prompt stream to an observer on the main thread
// before passing it on, so the screen's models see each event before the run does, in the same order.
// Every other operation goes straight to the connection it wraps.
//
// The prompt's events are pumped on the background executor: each one is handed to the main queue,
// waited for, then pushed to the returned stream. When the stream's consumer stops, the pump stops
// and the observer sees nothing more.
//
//   auto teed = std::make_shared<TeeingConnection>(connection, mainQueue, [&](const AgentSessionEvent& e) { show(e); });
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "PlatformFoundation/Executors.h"

#include <functional>
#include <memory>

namespace quorvex {

class TeeingConnection final : public AgentReviewConnection {
 public:
  using Observer = std::function<void(const AgentSessionEvent& event)>;

  /// `observe` runs on the main thread of `mainQueue`, which must outlive the prompt streams.
  TeeingConnection(std::shared_ptr<AgentReviewConnection> inner, MainQueue& mainQueue, Observer observe);

  void start(const std::filesystem::path& workingDirectory, const ReviewerID& reviewer, const AgentBrokers& brokers,
             const CancelToken& token) override;
  using AgentReviewConnection::start;
  [[nodiscard]] Stream<AgentSessionEvent> prompt(const std::string& text) override;
  void cancel() override;
  void close() override;
  void setReasoningEffort(ReasoningEffort effort) override;

  [[nodiscard]] const std::shared_ptr<AgentReviewConnection>& inner() const noexcept { return inner_; }

 private:
  std::shared_ptr<AgentReviewConnection> inner_;
  MainQueue& mainQueue_;
  std::shared_ptr<const Observer> observe_;
};

}  // namespace quorvex
