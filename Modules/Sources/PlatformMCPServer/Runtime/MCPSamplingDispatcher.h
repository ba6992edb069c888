// Sends "sampling/createMessage" to a connected client and waits for its answer, and keeps the
// registry of connection writers (which resource notices use too). One per process.
#pragma once

#include "PlatformFoundation/Executors.h"
#include "PlatformMCPServer/Runtime/MCPSessionWriter.h"
#include "ProviderMCPSampling/MCPSamplingChannel.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace quorvex {

/// State changes run one at a time on the dispatcher's own executor; createMessage blocks only its
/// caller, for at most the response time-out. Errors are MCPServerError: connectionNotFound,
/// samplingRemote, malformedResponse, connectionLost, samplingTimedOut; cancelling the caller's token
/// ends the wait with CancellationError.
class MCPSamplingDispatcher final : public MCPSamplingChannel {
 public:
  static constexpr std::chrono::milliseconds defaultResponseTimeout = std::chrono::minutes(5);

  explicit MCPSamplingDispatcher(std::chrono::milliseconds responseTimeout = defaultResponseTimeout);
  ~MCPSamplingDispatcher() override;
  MCPSamplingDispatcher(const MCPSamplingDispatcher&) = delete;
  MCPSamplingDispatcher& operator=(const MCPSamplingDispatcher&) = delete;

  /// Records the connection's writer, replacing an earlier one; null removes it.
  void registerWriter(const MCPConnectionID& connection, std::shared_ptr<MCPSessionWriter> writer);
  [[nodiscard]] std::shared_ptr<MCPSessionWriter> writer(const MCPConnectionID& connection);
  /// Forgets the writer and fails the connection's waiting calls with connectionLost.
  void unregister(const MCPConnectionID& connection);

  MCPSamplingResult createMessage(const MCPSamplingCall& call, const MCPConnectionID& connection,
                                  const CancelToken& cancel) override;
  /// A client's answer; resumes the call it answers when it came on that call's connection.
  void deliverResponse(const MCPResponse& response, const MCPConnectionID& from);

  /// Requests sent and not yet finished.
  [[nodiscard]] std::size_t pendingCount();

  /// The reply's result as a sampling result, or nothing when it does not read as one.
  [[nodiscard]] static std::optional<MCPSamplingResult> readResult(const MCPJSONValue& result);

 private:
  struct State;
  std::chrono::milliseconds responseTimeout_;
  std::unique_ptr<State> state_;
  SerialExecutor executor_{"mcp.sampling"};
};

}  // namespace quorvex
