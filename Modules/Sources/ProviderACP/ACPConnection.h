// The client side of the Agent Client Protocol for one agent process: starts it through "/usr/bin/env"
// with pipes on its three standard streams, numbers and sends requests and waits for their responses,
// hands the agent's session/update notifications to its owner as a stream, serves the agent's own
// requests (reading a file through the file broker, asking permission through the permission broker;
// a request nobody is asked about is refused with its own reject option, and answered cancelled only
// while the turn is being cancelled; one it declines without asking anyone is also reported on the
// update stream as a permissionDeclined update),
// stops an agent that has gone silent while a request is in flight, and tears everything down once.
//
// Threads: the connection's state lives on one serial executor (its actor). The blocking operations
// may be called from any thread; they hop onto the actor for bookkeeping and wait outside it, so a
// cancel() or a shutdown() from another thread runs while a prompt waits. Standard output is read on
// the process layer's thread and handed to the actor; standard error only reaches the log. File reads
// and permission prompts run on the background executor, so the actor keeps serving frames meanwhile.
//
// Guarantees: request ids are the integers 1, 2, 3, … in sending order; every waiting request ends
// exactly once (its response, its own time-out, or the shutdown's error); the session
// update stream ends when the connection shuts down; the agent's exit is logged once and ends the
// connection; every child is reaped by the process layer. An agent that writes one line longer than the
// frame limit (64 MiB) is shut down with a malformed-response error. While a permission prompt waits
// for the user the inactivity watchdog is paused; "initialize" has its own, shorter start-up limit.
//
// Bounds: writes to the agent never wait (what its pipe does not take is queued; an agent that leaves
// more than a bound of it unread and takes none of it for a while has stopped reading, and one that
// takes it slower than a floor reads too slowly: either is stopped); the answers to its file reads,
// counted in the bytes they will be written as when each is queued, may together hold at most a
// higher bound with what it left unread (an answer past it is refused with an error answer, before
// it is encoded); the agent's own requests served at once and the permission prompts waiting for
// the user are capped (more are refused or declined); session updates the owner has not read yet are
// capped in bytes (past it the connection ends).
//
//   auto connection = ACPConnection::make(launch, log, AgentBrokers{fileBroker, nullptr});
//   connection->spawn(repoFolder);
//   connection->initialize(token);
//   connection->newSession(repoFolder.string(), token);
//   auto updates = connection->takeSessionUpdates();
//   auto stop = connection->prompt(text, token);
//   connection->closeSession(std::chrono::seconds(5));
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderACP/ACPMessages.h"
#include "ProviderACP/ACPTransportError.h"
#include "ProviderACP/ACPWire.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Channel.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvex {

class SerialExecutor;

/// Takes one log line; called from any thread.
using ACPLogFunction = std::function<void(const std::string& line)>;

class ACPConnection : public std::enable_shared_from_this<ACPConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    /// The watchdog stops an agent silent this long while a request of ours is pending.
    std::chrono::milliseconds inactivityTimeout = std::chrono::seconds(180);
    /// The longest line the agent may write.
    std::size_t maxFrameBytes = ACPFrameBuffer::defaultMaxFrameBytes;
    /// The agent must answer "initialize" this long after it was sent, or it did not start.
    std::chrono::milliseconds startupTimeout = std::chrono::seconds(60);
    /// Bytes of ours the agent may leave unread. Past them, an agent that takes none of them for
    /// readStallTimeout has stopped reading and is stopped (stoppedReading), and one that takes fewer
    /// than minReadBytesPerSecond over that time reads too slowly and is stopped (tooSlowReader).
    std::size_t maxUnreadInputBytes = std::size_t{32} * 1024 * 1024;
    std::chrono::milliseconds readStallTimeout = std::chrono::seconds(60);
    std::size_t minReadBytesPerSecond = std::size_t{64} * 1024;
    /// What the agent's answers may hold at once, counted in the bytes they will be written as
    /// (escapes included): those it has left unread and those on their way to it. A file read whose
    /// answer would pass it gets an error answer instead, as does one asked while it is passed.
    std::size_t maxUnreadInputBytesForReads = std::size_t{128} * 1024 * 1024;
    /// The agent's requests (file reads, permission prompts) served at once; more get an error answer.
    int maxOpenAgentRequests = 16;
    /// File reads running at once; the others of those served wait their turn, so at most this many
    /// files' text is held before its answer is counted against maxUnreadInputBytesForReads.
    int maxConcurrentFileReads = 4;
    /// Permission prompts waiting for the user at once; more are declined.
    int maxWaitingPermissionPrompts = 2;
    /// Bytes of the agent's output its reader has not taken yet (the session updates, and a review
    /// connection's events), past which the connection ends with outputLimitExceeded.
    std::size_t maxUnreadUpdateBytes = std::size_t{64} * 1024 * 1024;
    /// What the watchdog and the start-up limit read the time from; the steady clock when empty. A
    /// test drives it to make an agent look silent without waiting. Called on any thread.
    std::function<Clock::time_point()> clock;
  };

  [[nodiscard]] static std::shared_ptr<ACPConnection> make(ExternalAgentLaunchSpec launch, ACPLogFunction log,
                                                           const AgentBrokers& brokers, Options options);
  [[nodiscard]] static std::shared_ptr<ACPConnection> make(ExternalAgentLaunchSpec launch, ACPLogFunction log,
                                                           const AgentBrokers& brokers) {
    return make(std::move(launch), std::move(log), brokers, Options{});
  }
  /// Terminates a running agent; no request is sent.
  ~ACPConnection();
  ACPConnection(const ACPConnection&) = delete;
  ACPConnection& operator=(const ACPConnection&) = delete;

  /// Starts the agent in the folder; does nothing when it was started before (also after a shutdown).
  /// Throws ACPTransportError spawnFailed.
  void spawn(const std::filesystem::path& workingDirectory);
  /// The "initialize" handshake, advertising file reading exactly when a file broker is wired.
  [[nodiscard]] ACPInitializeReply initialize(const CancelToken& token = {});
  /// "session/new"; stores and returns the session id and keeps the advertised modes.
  std::string newSession(const std::string& cwd, const CancelToken& token = {});
  /// "session/set_mode"; notStarted before a session exists.
  void setMode(const std::string& modeId, const CancelToken& token = {});
  /// One "session/prompt" turn; its stop reason. notStarted before a session exists.
  AgentStopReason prompt(const std::string& text, const CancelToken& token = {});
  /// "session/cancel" for the session; nothing without one. Never fails.
  void cancel();
  /// "session/close" or "session/delete" (as the launch specification says) waiting at most
  /// `timeout`, then shutdown(cancelled). Never fails.
  void closeSession(std::chrono::milliseconds timeout);
  /// Fails every pending request with `error`, ends the update stream, terminates the agent. Once.
  void shutdown(const ACPTransportError& error);

  /// Sends a request and waits for its result. Throws notStarted before spawn or after the owner's
  /// shutdown, the error that ended the connection (the agent's exit, the watchdog) after any other,
  /// a serialisation error, rpc for an error answer, timedOut after `timeout`, the shutdown's error, or
  /// CancellationError when `token` is cancelled (the request stays pending until answered), or
  /// stoppedReading when the agent stopped reading ours. Sending never waits for the agent.
  /// When the agent has closed its input the request waits for its exit status.
  ACPJSONValue request(const std::string& method, std::optional<ACPJSONValue> params,
                       std::optional<std::chrono::milliseconds> timeout, const CancelToken& token = {});

  /// The session updates, in arrival order; it ends when the connection shuts down. Handed out once:
  /// later calls get a stream that has already ended.
  [[nodiscard]] Stream<ACPSessionUpdate> takeSessionUpdates();
  [[nodiscard]] std::optional<ACPSessionModes> sessionModes() const;
  [[nodiscard]] std::optional<std::string> sessionId() const;
  /// Requests sent to the agent and not yet answered.
  [[nodiscard]] std::size_t openRequestCount() const;
  /// Serves later file reads with this broker (what "initialize" advertised stays as it was).
  void setFileBroker(std::shared_ptr<AgentFileBroker> broker);
  /// Spawned, not shut down, and the process still runs.
  [[nodiscard]] bool isOpen() const;

  /// The PATH the agent gets: fixed system folders, the usual per-user tool folders under `home`, then
  /// the inherited entries, each once, empty entries dropped.
  [[nodiscard]] static std::string agentSearchPath(const std::optional<std::string>& inherited,
                                                   const std::filesystem::path& home);

 private:
  struct State;
  struct FileRead;
  ACPConnection(ExternalAgentLaunchSpec launch, ACPLogFunction log, const AgentBrokers& brokers, Options options);

  // Everything below runs on the actor.
  void ingest(const std::string& chunk);
  void handleFrame(const std::string& frame);
  void handleResponse(const ACPResponse& response);
  void handleNotification(const ACPNotification& notification);
  void handleRequest(const ACPRequest& request);
  void serveReadTextFile(const ACPRequest& request);
  /// Starts waiting file reads while fewer than maxConcurrentFileReads run.
  void startFileReads();
  void startFileRead(FileRead read);
  void handlePermissionRequest(const ACPRequest& request);
  /// Selects the request's reject option (an error answer when it has none).
  void refusePermission(const ACPRequestID& id, const ACPPermissionRequest& request);
  /// Tells the update stream's reader of a request declined without asking anyone.
  void reportDeclined(ACPPermissionRequest request, AgentPermissionDecline reason);
  /// Hands an update to the owner, or ends the connection when too much of its output is unread.
  void pushUpdate(ACPSessionUpdate update);
  /// session/cancel, and during a turn every permission prompt still waiting answered cancelled.
  void cancelTurn();
  void finishInboundRequest(bool permissionPrompt);
  [[nodiscard]] Clock::time_point clockNow() const;
  [[nodiscard]] Clock::time_point watchdogDeadline() const;
  void respond(ACPResponse response);
  void send(const ACPInbound& message);
  void failRequest(const ACPRequestID& id, const ACPTransportError& error);
  /// Why the agent is stopped as a reader: past the unread bound, it took none of our bytes for the
  /// stall time (stoppedReading) or fewer than the floor (tooSlowReader); none otherwise. Notes where
  /// the agent stands, and logs the verdict.
  [[nodiscard]] std::optional<ACPTransportError> readingStall();
  void checkWatchdog();
  void shutdownOnActor(const ACPTransportError& error);
  void shutdownForOutput(std::size_t limit);
  void handleExit(int status);
  [[nodiscard]] std::string elapsedSincePrompt() const;

  const std::shared_ptr<SerialExecutor> actor_;
  const ExternalAgentLaunchSpec launch_;
  const ACPLogFunction log_;
  const Options options_;
  std::unique_ptr<State> state_;
};

}  // namespace quorvex
