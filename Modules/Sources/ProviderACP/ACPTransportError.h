// The error of the agent client (`ACPTransportError`, with the text a user reads when an agent review
// fails), its classification for a remediation hint (`ACPFailureKind`), the launch specification of
// an agent process, and the conversion of the protocol's tool calls and permission requests into the
// agent contract values.
#pragma once

#include "CoreReviewEngine/AgentSessionEvent.h"
#include "ProviderACP/ACPMessages.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {

/// Every failure of an agent connection. what() is the user-facing text.
class ACPTransportError : public std::runtime_error {
 public:
  enum class Case {
    spawnFailed,
    subprocessExited,
    timedOut,
    rpc,
    malformedResponse,
    notStarted,
    cancelled,
    startTimedOut,
    stoppedReading,
    outputLimitExceeded,
    unsupportedProtocolVersion,
    tooSlowReader,
  };

  /// Launching failed (the platform's description), or no launch specification exists.
  [[nodiscard]] static ACPTransportError spawnFailed(std::string description);
  /// The agent process ended with this termination status.
  [[nodiscard]] static ACPTransportError subprocessExited(std::int32_t code);
  /// The inactivity watchdog or a request's own time-out, in whole seconds.
  [[nodiscard]] static ACPTransportError timedOut(std::int64_t seconds);
  [[nodiscard]] static ACPTransportError rpc(std::int64_t code, std::string message);
  [[nodiscard]] static ACPTransportError malformedResponse(std::string description);
  [[nodiscard]] static ACPTransportError notStarted();
  [[nodiscard]] static ACPTransportError cancelled();
  /// The agent did not answer "initialize" within the start-up limit, in whole seconds.
  [[nodiscard]] static ACPTransportError startTimedOut(std::int64_t seconds);
  /// The agent left this many bytes of ours unread and kept going.
  [[nodiscard]] static ACPTransportError stoppedReading(std::int64_t unreadBytes);
  /// The agent's output waiting to be read passed this many bytes.
  [[nodiscard]] static ACPTransportError outputLimitExceeded(std::int64_t limitBytes);
  /// The agent answered "initialize" with this protocol version (its JSON text), not ours.
  [[nodiscard]] static ACPTransportError unsupportedProtocolVersion(std::string version);
  /// The agent read what we queued for it slower than this many bytes a second.
  [[nodiscard]] static ACPTransportError tooSlowReader(std::int64_t bytesPerSecond);

  [[nodiscard]] Case kind() const noexcept { return kind_; }
  /// spawnFailed, malformedResponse, rpc and unsupportedProtocolVersion: their text.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  /// subprocessExited and rpc: the code; timedOut and startTimedOut: the seconds; stoppedReading and
  /// outputLimitExceeded: the bytes; tooSlowReader: the bytes a second.
  [[nodiscard]] std::int64_t code() const noexcept { return code_; }

  /// Lower-cased, holds "auth", "not logged in", "sign in", "sign-in", "unauthorized",
  /// "invalid credential" or "login".
  [[nodiscard]] static bool isAuthenticationMessage(std::string_view message);

  friend bool operator==(const ACPTransportError& a, const ACPTransportError& b) noexcept {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.code_ == b.code_;
  }

 private:
  ACPTransportError(Case kind, std::string text, std::int64_t code);
  Case kind_;
  std::string text_;
  std::int64_t code_;
};

[[nodiscard]] const char* caseName(ACPTransportError::Case kind) noexcept;

/// Why an agent could not be used, when a hint can fix it.
enum class ACPFailureKind { agentCommandMissing, authenticationRequired };

/// agentCommandMissing for exit status 126 or 127, authenticationRequired for an rpc error whose
/// message passes the authentication test; nothing for anything else (other errors included).
[[nodiscard]] std::optional<ACPFailureKind> acpFailureKind(const std::exception_ptr& error);

/// The request that ends an agent session: "session/close" or "session/delete".
enum class ExternalAgentSessionCleanup { close, deleteSession };

/// How an agent process is started.
struct ExternalAgentLaunchSpec {
  /// A name looked up on the agent search path, or a path; run through "/usr/bin/env".
  std::string command;
  std::vector<std::string> arguments;
  /// Added to or replacing the application's environment.
  std::map<std::string, std::string> environment;
  ExternalAgentSessionCleanup sessionCleanup = ExternalAgentSessionCleanup::close;
  /// Whether the agent may be started before a review needs it.
  bool allowsSpeculativeWarm = true;

  friend bool operator==(const ExternalAgentLaunchSpec&, const ExternalAgentLaunchSpec&) = default;
};

/// "allow_always", "reject_once", "reject_always"; every other text is allowOnce.
[[nodiscard]] AgentPermissionKind agentPermissionKind(std::string_view acpKind) noexcept;
[[nodiscard]] AgentToolStatus agentToolStatus(ACPToolCallStatus status) noexcept;
[[nodiscard]] AgentToolActivity agentToolActivity(const ACPToolCallActivity& activity);
[[nodiscard]] AgentPermissionRequest agentPermissionRequest(const ACPPermissionRequest& request);

}  // namespace quorvex
