// Client sessions and the one loop that does their socket I/O. The loop polls every session's
// descriptor on its own serial executor: it reads at most 4096 bytes per pass, splits them into
// frames, and hands a session's next frame to a job on the shared pool once the job before has
// handled its frame and the client has taken its answers (the frames of all sessions handed over in
// one pass leave in one job, which spreads them over the pool). Writes are queued to the loop and
// flushed without blocking. A client is read on while its frames wait, so one that writes many
// requests before it reads an answer never blocks against the server; one whose frames waiting to be
// handled grow past the limit is told so in a last message and closed, as is one whose unsent output
// behind the message on its way grows past its limit (one message may be of any size). A line over
// the frame cap is answered with an error and skipped. A connection that has not completed the
// handshake in time is told so and closed. Only the loop closes descriptors, and only after taking
// them out of its poll set, so a reused number never reaches a stale entry.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformMCPServer/Protocol/MCPDispatcher.h"
#include "PlatformMCPServer/Protocol/MCPFrameBuffer.h"
#include "PlatformMCPServer/Runtime/MCPSessionWriter.h"
#include "PlatformMCPServer/Runtime/MCPSocket.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class MCPSession;

class MCPSessionLoop {
 public:
  struct Limits {
    std::size_t maxFrameBytes = MCPFrameBuffer::defaultMaxFrameBytes;
    /// Unsent output a session may hold behind the message on its way before it is closed as not
    /// reading.
    std::size_t maxPendingWriteBytes = 4 * MCPFrameBuffer::defaultMaxFrameBytes;
    /// Bytes of frames read and not yet handled a session may hold before it is ended as not
    /// reading its answers.
    std::size_t maxUnhandledBytes = 8 * MCPFrameBuffer::defaultMaxFrameBytes;
    /// Connections the server serves at once; a client connecting past it is told so and closed.
    std::size_t maxSessions = 32;
    /// How long a connection may take to complete the handshake ("notifications/initialized"); one
    /// that has not is told so and closed, so silent connections cannot hold the places of others.
    std::chrono::milliseconds handshakeTimeout{5000};
    /// How long a served client must have been idle (no message from it, no request of its being
    /// handled, no request of the server awaiting its answer) before it gives its place to a client
    /// connecting while every place is taken: the one idle longest is told so and closed.
    std::chrono::milliseconds idleTimeBeforeYielding{60000};
    std::chrono::milliseconds pollPeriod{250};
    /// The time handshake deadlines and idle times are measured in.
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  };

  explicit MCPSessionLoop(Limits limits);
  MCPSessionLoop() : MCPSessionLoop(Limits{}) {}
  /// Closes every session still open and waits for the loop to end.
  ~MCPSessionLoop();
  MCPSessionLoop(const MCPSessionLoop&) = delete;
  MCPSessionLoop& operator=(const MCPSessionLoop&) = delete;

  [[nodiscard]] const Limits& limits() const noexcept;

  struct Inbox;

 private:
  friend class MCPSession;
  std::shared_ptr<Inbox> inbox_;
  std::unique_ptr<SerialExecutor> executor_;
};

/// One accepted connection: its handshake state and dispatcher. Frames are handled one job at a
/// time in the order received; close() cancels the request being handled.
class MCPSession final : public MCPSessionWriter, public std::enable_shared_from_this<MCPSession> {
 public:
  /// A client's answer to a request of the server (sampling).
  using ResponseHandler = std::function<void(const MCPResponse&, const MCPConnectionID&)>;
  /// Called once, on a pool thread, when the connection has been closed for whatever reason.
  using ClosedHandler = std::function<void(const MCPConnectionID&)>;

  MCPSession(MCPConnectionID connectionID, MCPFileDescriptor fd, MCPDispatcher dispatcher, MCPSessionLoop& loop,
             ResponseHandler onResponse, ClosedHandler onClosed);
  ~MCPSession() override;

  /// Hands the descriptor to the loop, which starts reading.
  void start();
  /// Before start: the connection is not served. Its first request is answered with `refusal` (a
  /// message without an id when it sends none in time), and then it is closed.
  void refuse(MCPRPCError refusal);
  [[nodiscard]] const std::optional<MCPRPCError>& refusal() const noexcept { return refusal_; }
  /// The client has sent "notifications/initialized" after an accepted "initialize".
  [[nodiscard]] bool isHandshakeComplete() const noexcept { return handshakeComplete_.load(); }
  /// Since when the client has been idle: the last time a message was read from it or one of its
  /// requests was answered. None while it has not completed the handshake, while a request of it is
  /// handled, while a request of the server awaits its answer, and once it is closed.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> idleSince() const noexcept;
  /// Sends `message` as a last message without an id, then closes the connection.
  void end(const MCPRPCError& message);
  void send(const std::vector<MCPOutbound>& messages) override;
  /// Closes the connection once; later calls do nothing.
  void close();
  [[nodiscard]] bool isOpen() const noexcept { return open_.load(); }
  [[nodiscard]] const MCPConnectionID& connectionID() const noexcept { return connectionID_; }

  // For the session loop only.
  /// Handles frames the loop read, on the loop's handling job.
  void handleFrames(const std::vector<std::string>& frames);
  /// The descriptor, taken over by the loop when it adds the session.
  MCPFileDescriptor& fdForLoop() noexcept { return fd_; }
  /// When the connection is closed unless it has completed the handshake: the handshake time after start().
  [[nodiscard]] std::chrono::steady_clock::time_point handshakeDeadline() const noexcept { return handshakeDeadline_; }
  /// The loop read bytes from the client.
  void noteHeard() noexcept;
  /// The loop took the connection down.
  void markClosed();
  /// Calls the closed handler, once.
  void reportClosed();

 private:
  void handleFrame(const std::string& frame);
  /// The refusal as the answer to a frame: to its first request, else without an id.
  void answerRefused(const std::string& frame);
  /// False when the session is closing and nothing more is to be answered.
  bool handleMessage(const MCPInbound& message, std::vector<MCPOutbound>& replies);
  void write(std::string frame);

  MCPConnectionID connectionID_;
  MCPFileDescriptor fd_;
  MCPDispatcher dispatcher_;
  std::shared_ptr<MCPSessionLoop::Inbox> inbox_;
  ResponseHandler onResponse_;
  ClosedHandler onClosed_;
  /// Touched only by the handling job, which runs once at a time per session.
  MCPHandshakeState handshake_;
  CancelSource cancel_;
  std::optional<MCPRPCError> refusal_;
  std::chrono::steady_clock::time_point handshakeDeadline_{};
  std::atomic<bool> handshakeComplete_{false};
  /// The last time heard from the client, in ticks of the loop's clock.
  std::atomic<std::chrono::steady_clock::rep> lastHeard_{0};
  /// Frames being handled, and requests of the server sent and not yet answered.
  std::atomic<int> handling_{0};
  std::atomic<int> awaitingClient_{0};
  std::atomic<bool> open_{true};
  std::atomic<bool> closedReported_{false};
};

}  // namespace quorvex
