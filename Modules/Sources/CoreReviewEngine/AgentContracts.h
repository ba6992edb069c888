// The contracts through which the review engine and the screens reach external coding agents without
// speaking the Agent Client Protocol themselves: one reviewer's session (`AgentReviewConnection`), the
// source of sessions (`AgentReviewConnectionFactory`) and the broker that asks the user to answer a
// permission request (`AgentPermissionBroker`), with the values they exchange. The read-only file
// broker is `AgentFileBroker` of PlatformAgentFileBroker.
//
// The settings pane learns through `ExternalAgentAvailabilityProbe` whether an agent can be used, and
// lists agents as `ExternalAgentCatalogSnapshot`.
//
// Callers hold the contracts through shared pointers; implementations are called from any thread.
// Blocking operations that may fail throw (CancellationError when their token is cancelled); the
// operations documented as never failing swallow their own errors.
//
//   auto connection = factory.connection(reviewerId, token);
//   connection->start(repoFolder, reviewerId, AgentBrokers{broker, nullptr}, token);
//   connection->setReasoningEffort(ReasoningEffort::medium);
//   auto events = connection->prompt(text);       // the prompt is sent at once
//   while (auto e = events.next(token)) handle(*e);
//   connection->close();
#pragma once

#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentSessionEvent.h"
#include "PlatformAgentFileBroker/AgentFileBroker.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Channel.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {

/// How a permission request was answered: an option the user chose, the turn cancelled (the user
/// dismissed the question), or refused without asking (the connection then picks the request's own
/// reject option).
struct AgentPermissionOutcome {
  enum class Case { selected, cancelled, refused };

  Case which = Case::cancelled;
  /// The chosen option's id; empty for `cancelled`.
  std::string optionId;

  [[nodiscard]] static AgentPermissionOutcome selected(std::string optionId) {
    return AgentPermissionOutcome{Case::selected, std::move(optionId)};
  }
  [[nodiscard]] static AgentPermissionOutcome cancelled() { return AgentPermissionOutcome{Case::cancelled, {}}; }
  [[nodiscard]] static AgentPermissionOutcome refused() { return AgentPermissionOutcome{Case::refused, {}}; }

  friend bool operator==(const AgentPermissionOutcome& a, const AgentPermissionOutcome& b) {
    return a.which == b.which && (a.which != Case::selected || a.optionId == b.optionId);
  }
};

class AgentPermissionBroker {
 public:
  virtual ~AgentPermissionBroker() = default;
  /// Blocks until the user has answered; a dismissed request is `cancelled`, one never put to the
  /// user `refused`. Never fails.
  [[nodiscard]] virtual AgentPermissionOutcome requestPermission(const AgentPermissionRequest& request) = 0;
};

/// The brokers a session is started with; either may be absent.
struct AgentBrokers {
  std::shared_ptr<AgentFileBroker> file;
  std::shared_ptr<AgentPermissionBroker> permission;
};

/// One reviewer's session with one external agent: obtained, started, optionally given a reasoning
/// effort, prompted once (its stream consumed to the end), closed.
class AgentReviewConnection {
 public:
  virtual ~AgentReviewConnection() = default;

  /// Launches the agent for the reviewer in the working folder and opens its session, or takes over a
  /// session started ahead of time. Throws the agent client's error, or CancellationError.
  virtual void start(const std::filesystem::path& workingDirectory, const ReviewerID& reviewer,
                     const AgentBrokers& brokers, const CancelToken& token) = 0;
  /// Returns at once a stream of the session's events; the prompt is sent as soon as the stream
  /// exists. The stream finishes after `stopped`, or fails with the error that broke the session.
  [[nodiscard]] virtual Stream<AgentSessionEvent> prompt(const std::string& text) = 0;
  /// Asks the agent to stop the running prompt; the stream goes on until the agent answers. Never fails.
  virtual void cancel() = 0;
  /// Ends the session and the agent process. Never fails; the connection is not used afterwards.
  virtual void close() = 0;
  /// Applies the effort to the started session. Never fails.
  virtual void setReasoningEffort(ReasoningEffort effort) = 0;

  /// start() without brokers.
  void start(const std::filesystem::path& workingDirectory, const ReviewerID& reviewer, const CancelToken& token) {
    start(workingDirectory, reviewer, AgentBrokers{}, token);
  }
};

/// The factory has no launch configuration for the reviewer.
class AgentReviewConnectionFactoryError : public std::runtime_error {
 public:
  enum class Case { unknownReviewer };

  [[nodiscard]] static AgentReviewConnectionFactoryError unknownReviewer(ReviewerID reviewer);

  [[nodiscard]] Case kind() const noexcept { return kind_; }
  [[nodiscard]] const ReviewerID& reviewer() const noexcept { return reviewer_; }

  friend bool operator==(const AgentReviewConnectionFactoryError& a, const AgentReviewConnectionFactoryError& b) {
    return a.kind_ == b.kind_ && a.reviewer_ == b.reviewer_;
  }

 private:
  AgentReviewConnectionFactoryError(Case kind, ReviewerID reviewer);
  Case kind_;
  ReviewerID reviewer_;
};

/// An agent's reply grew past what a pass collects (`limitBytes`); the pass stops the agent.
class AgentReplyTooLongError : public std::runtime_error {
 public:
  explicit AgentReplyTooLongError(std::size_t limitBytes);
  [[nodiscard]] std::size_t limitBytes() const noexcept { return limitBytes_; }

 private:
  std::size_t limitBytes_;
};

/// A model's answer (a provider's stream, or an MCP client's sampled answer) grew past what a pass
/// collects (`limitBytes`); the pass stops reading it, which cancels the stream.
class ModelReplyTooLongError : public std::runtime_error {
 public:
  explicit ModelReplyTooLongError(std::size_t limitBytes);
  [[nodiscard]] std::size_t limitBytes() const noexcept { return limitBytes_; }

 private:
  std::size_t limitBytes_;
};

class AgentReviewConnectionFactory {
 public:
  virtual ~AgentReviewConnectionFactory() = default;

  /// A connection for the agent, possibly already started. Throws unknownReviewer, the launch
  /// preparation's error, or CancellationError.
  [[nodiscard]] virtual std::shared_ptr<AgentReviewConnection> connection(const ReviewerID& reviewer,
                                                                          const CancelToken& token) = 0;
  /// Starts connections ahead of a review. Never fails.
  virtual void warm(const std::vector<ReviewerID>& reviewers, const std::filesystem::path& workingDirectory,
                    const AgentBrokers& brokers) = 0;
  /// Closes and forgets every connection started ahead of time. Never fails.
  virtual void discardWarmConnections() = 0;
  /// The effort of the connections handed out next. Never fails.
  virtual void setReasoningEffort(ReasoningEffort effort) = 0;
  /// The name of the agent's own file-read tool; absent when none is known.
  [[nodiscard]] virtual std::optional<std::string> hostReadToolName(const ReviewerID& reviewer) const = 0;
  /// How the user makes the agent usable, when the error shows it is not installed or not signed in.
  [[nodiscard]] virtual std::optional<std::string> remediationMessage(const ReviewerID& reviewer,
                                                                      const std::exception_ptr& error) const = 0;
  /// The agent's name as the user reads it ("Claude Code"); absent when none is known.
  [[nodiscard]] virtual std::optional<std::string> displayName(const ReviewerID& reviewer) const {
    (void)reviewer;
    return std::nullopt;
  }
};

/// An external agent offered as a reviewer. Equal when both members are; its identity in lists is
/// `reviewerId` ("acp/<name>") alone.
struct ExternalAgentDescriptor {
  ReviewerID reviewerId;
  std::string displayName;

  [[nodiscard]] const ReviewerID& id() const noexcept { return reviewerId; }

  friend bool operator==(const ExternalAgentDescriptor&, const ExternalAgentDescriptor&) = default;
};

/// What the settings pane shows: built-in agents first, then the user's own (which may be removed).
/// Equal when the descriptors are, in order, and the removable ids are, as sets.
struct ExternalAgentCatalogSnapshot {
  std::vector<ExternalAgentDescriptor> descriptors;
  std::unordered_set<ReviewerID> removableIDs;

  friend bool operator==(const ExternalAgentCatalogSnapshot&, const ExternalAgentCatalogSnapshot&) = default;
};

/// Whether an agent can be used. An absent notLoggedIn message differs from an empty one.
struct ExternalAgentAvailability {
  enum class Case { checking, available, notInstalled, notLoggedIn, error };

  Case which = Case::checking;
  std::optional<std::string> message;

  [[nodiscard]] static ExternalAgentAvailability checking() { return {Case::checking, std::nullopt}; }
  [[nodiscard]] static ExternalAgentAvailability available() { return {Case::available, std::nullopt}; }
  [[nodiscard]] static ExternalAgentAvailability notInstalled() { return {Case::notInstalled, std::nullopt}; }
  [[nodiscard]] static ExternalAgentAvailability notLoggedIn(std::optional<std::string> message = std::nullopt) {
    return {Case::notLoggedIn, std::move(message)};
  }
  [[nodiscard]] static ExternalAgentAvailability error(std::string message) { return {Case::error, std::move(message)}; }

  /// Same case; for notLoggedIn and error also equal messages (the other cases carry none).
  friend bool operator==(const ExternalAgentAvailability& a, const ExternalAgentAvailability& b);
};

/// Tells the settings pane whether an agent can be started. Never fails, installs nothing.
class ExternalAgentAvailabilityProbe {
 public:
  virtual ~ExternalAgentAvailabilityProbe() = default;
  [[nodiscard]] virtual ExternalAgentAvailability availability(const ReviewerID& reviewer) const = 0;
};

/// Hashes agreeing with the equalities above: the case position first, then the payload.
[[nodiscard]] std::size_t hashValue(const AgentPermissionOutcome& value);
[[nodiscard]] std::size_t hashValue(const AgentReviewConnectionFactoryError& value);
[[nodiscard]] std::size_t hashValue(const ExternalAgentDescriptor& value);
[[nodiscard]] std::size_t hashValue(const ExternalAgentCatalogSnapshot& value);
[[nodiscard]] std::size_t hashValue(const ExternalAgentAvailability& value);

}  // namespace quorvex

#define QUORVEX_AGENT_CONTRACT_HASH(Type)                                                   \
  template <>                                                                               \
  struct std::hash<quorvex::Type> {                                                         \
    std::size_t operator()(const quorvex::Type& v) const { return quorvex::hashValue(v); } \
  };
QUORVEX_AGENT_CONTRACT_HASH(AgentPermissionOutcome)
QUORVEX_AGENT_CONTRACT_HASH(AgentReviewConnectionFactoryError)
QUORVEX_AGENT_CONTRACT_HASH(ExternalAgentDescriptor)
QUORVEX_AGENT_CONTRACT_HASH(ExternalAgentCatalogSnapshot)
QUORVEX_AGENT_CONTRACT_HASH(ExternalAgentAvailability)
#undef QUORVEX_AGENT_CONTRACT_HASH
