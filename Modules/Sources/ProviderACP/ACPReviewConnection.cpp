/*
 * Drives an agent over an ACPConnection and presents its session updates as a stream of
 * AgentSessionEvent. start() must come first: it spawns the agent, shakes hands and opens a
 * session, or reuses the connection already held for the same reviewer. prompt() then runs a turn
 * in the background, one task waiting for the reply while another forwards updates. The connection
 * and its reviewer are shared state under mutex_; methods copy or move them out under the lock and
 * then make slow calls without it. close() and shutdown() remove the connection before ending it.
 */
#include "ProviderACP/ACPReviewConnection.h"

#include "ProviderACP/ACPBufferedBytes.h"
#include "PlatformFoundation/Executors.h"

#include <fmt/format.h>

#include <utility>

namespace quorvex {
namespace {

using Clock = std::chrono::steady_clock;

// Unrecognised texts fall back to medium priority and pending status, the same defaults
// ACPSessionUpdate::parse uses for missing ones.
AgentPlanStep planStep(const ACPPlanEntry& entry) {
  AgentPlanStep step;
  step.summary = entry.content;
  step.priority = entry.priority == "high"  ? AgentPlanPriority::high
                  : entry.priority == "low" ? AgentPlanPriority::low
                                            : AgentPlanPriority::medium;
  step.status = entry.status == "in_progress" ? AgentPlanStatus::inProgress
                : entry.status == "completed" ? AgentPlanStatus::completed
                                              : AgentPlanStatus::pending;
  return step;
}

// What an event holds in memory, near enough for a bound: its text plus a share for the rest.
std::size_t approximateBytes(const AgentSessionEvent& event) {
  // The fixed share keeps events without text from counting as nothing: a message of 1000 bytes
  // counts 1256, while a plan or tool event counts 256 whatever its size.
  constexpr std::size_t overhead = 256;
  const bool hasText = event.kind() == AgentSessionEvent::Kind::message || event.kind() == AgentSessionEvent::Kind::thought;
  return overhead + (hasText ? event.text().size() : 0);
}

// The name is added only when it differs from the id, so a mode that came without a name is not
// printed twice: "fast, deep (Deep work)".
std::string modeList(const ACPSessionModes& modes) {
  std::string list;
  for (std::size_t i = 0; i < modes.availableModes.size(); ++i) {
    const auto& mode = modes.availableModes[i];
    if (i > 0) list += ", ";
    list += mode.id;
    if (mode.name != mode.id) list += " (" + mode.name + ")";
  }
  return list;
}

}  // namespace

// An empty result means there is nothing to show the consumer, not that something failed; the
// forwarder in prompt() skips such updates. User messages and unknown kinds end this way, as do
// message chunks that hold no text.
std::optional<AgentSessionEvent> agentSessionEvent(const ACPSessionUpdate& update) {
  using Kind = ACPSessionUpdate::Kind;
  switch (update.kind) {
    case Kind::agentMessage:
    case Kind::agentThought: {
      const auto* text = update.content ? update.content->text() : nullptr;
      if (text == nullptr) return std::nullopt;
      return update.kind == Kind::agentMessage ? AgentSessionEvent::message(*text) : AgentSessionEvent::thought(*text);
    }
    case Kind::toolCall:
    case Kind::toolCallUpdate:
      if (!update.activity) return std::nullopt;
      return AgentSessionEvent::toolActivity(agentToolActivity(*update.activity));
    case Kind::plan: {
      std::vector<AgentPlanStep> steps;
      steps.reserve(update.entries.size());
      for (const auto& entry : update.entries) steps.push_back(planStep(entry));
      return AgentSessionEvent::plan(std::move(steps));
    }
    case Kind::permissionDeclined: {
      if (!update.permission) return std::nullopt;
      AgentPermissionRequest request = agentPermissionRequest(*update.permission);
      // A decline recorded without a reason is reported as grantsNone, so declined is set on each
      // permission event made here.
      request.declined = update.declined.value_or(AgentPermissionDecline::grantsNone);
      return AgentSessionEvent::permissionRequested(std::move(request));
    }
    case Kind::userMessage:
    case Kind::unknown:
      return std::nullopt;
  }
  return std::nullopt;
}

// A missing log function is replaced by one that does nothing, so log_ can be called without a
// test.
ACPReviewConnection::ACPReviewConnection(ACPLaunchSpecResolver resolveLaunchSpec, ACPLogFunction log,
                                         ACPConnection::Options connectionOptions)
    : resolveLaunchSpec_(std::move(resolveLaunchSpec)),
      log_(log ? std::move(log) : [](const std::string&) {}),
      connectionOptions_(connectionOptions) {}

ACPReviewConnection::~ACPReviewConnection() = default;

// Copies the handles under the lock, so the caller can make slow calls on the connection without
// holding mutex_, and its copy stays usable if take() empties the member meanwhile.
std::optional<ACPReviewConnection::Started> ACPReviewConnection::snapshot() const {
  std::lock_guard lock(mutex_);
  return started_;
}

// Clears connection and reviewer together and hands the connection to one caller only. If close()
// and shutdown() race, the second finds nothing and does nothing.
std::optional<ACPReviewConnection::Started> ACPReviewConnection::take() {
  std::lock_guard lock(mutex_);
  startedReviewer_.reset();
  return std::exchange(started_, std::nullopt);
}

bool ACPReviewConnection::isStarted() const { return snapshot().has_value(); }

bool ACPReviewConnection::isAlive() const {
  auto started = snapshot();
  return started && started->connection->isOpen();
}

void ACPReviewConnection::start(const std::filesystem::path& workingDirectory, const ReviewerID& reviewer,
                                const AgentBrokers& brokers, const CancelToken& token) {
  std::optional<Started> replaced;
  {
    std::lock_guard lock(mutex_);
    // For the same reviewer the running agent is kept, and only the file broker is swapped for the
    // one of this call. The launch resolver is not asked again.
    if (started_ && startedReviewer_ == reviewer) {
      started_->connection->setFileBroker(brokers.file);
      log_("acp:timing start: reused warmed connection (spawn/handshake skipped) for " + reviewer.rawValue);
      return;
    }
    replaced = std::exchange(started_, std::nullopt);
    startedReviewer_.reset();
  }
  // Shut down after the lock is released, so that isStarted() or cancel() on another thread need
  // not wait for it.
  if (replaced) replaced->connection->shutdown(ACPTransportError::cancelled());

  // An empty resolver is treated like one that knows no command for the reviewer: both end in
  // spawnFailed. The former connection is gone by then.
  auto launch = resolveLaunchSpec_ ? resolveLaunchSpec_(reviewer) : std::nullopt;
  if (!launch) throw ACPTransportError::spawnFailed("no launch command for reviewer '" + reviewer.rawValue + "'");
  const auto startedAt = Clock::now();
  auto connection = ACPConnection::make(std::move(*launch), log_, brokers, connectionOptions_);
  connection->spawn(workingDirectory);
  // The update stream is taken once for each connection and kept beside it, since successive
  // prompts go on reading the same stream.
  auto updates = std::make_shared<Stream<ACPSessionUpdate>>(connection->takeSessionUpdates());
  {
    std::lock_guard lock(mutex_);
    // Stored before the handshake, so that cancel() or shutdown() from another thread can reach
    // the connection while initialize and newSession are still waiting.
    started_ = Started{connection, updates};
    startedReviewer_ = reviewer;
  }
  (void)connection->initialize(token);
  (void)connection->newSession(workingDirectory.string(), token);
  const std::chrono::duration<double> elapsed = Clock::now() - startedAt;
  log_(fmt::format("acp:timing start: cold spawn+initialize+session in {:.1f}s (not warmed) for {}", elapsed.count(),
                   reviewer.rawValue));
}

// Returns at once; the turn's events, its stop reason or its error arrive through the stream. Even
// a missing start() is reported there instead of being thrown, so callers handle errors in one
// place.
Stream<AgentSessionEvent> ACPReviewConnection::prompt(const std::string& text) {
  auto [events, feed] = makeChannel<AgentSessionEvent>();
  auto started = snapshot();
  if (!started) {
    feed.fail(std::make_exception_ptr(ACPTransportError::notStarted()));
    return std::move(events);
  }
  // A consumer that stops listening stops the wait for the turn (the request itself stays open until the
  // agent answers it; cancel() is what stops the agent).
  auto stop = std::make_shared<CancelSource>();
  feed.onTermination([stop](ChannelTermination) { stop->cancel(); });
  // Captures copies and not this, so a turn under way does not depend on the ACPReviewConnection
  // object staying alive.
  BackgroundExecutor::shared().post([started = *started, feed, text, stop, log = log_,
                                     limit = connectionOptions_.maxUnreadUpdateBytes] {
    auto& connection = *started.connection;
    CancelSource forwarding;
    // Runs beside the waiting prompt call so that events reach the consumer during the turn. A
    // turn thus occupies two background tasks, the outer one waiting for this one at the end.
    auto forwarder = BackgroundExecutor::shared().submit([connection = started.connection, updates = started.updates, feed,
                                                          token = forwarding.token(), log, limit] {
      ACPBufferedBytes unread;
      try {
        while (auto update = updates->next(token)) {
          auto event = agentSessionEvent(*update);
          // Updates without an event are skipped before the size check, so they do not count
          // towards the limit.
          if (!event) continue;
          // A consumer that falls this far behind would have us hold the agent's whole output.
          if (unread.pushed(feed.bufferedCount(), approximateBytes(*event)) > limit) {
            log("acp: agent events waiting to be read passed " + std::to_string(limit) + " bytes; ending the turn");
            const auto error = ACPTransportError::outputLimitExceeded(static_cast<std::int64_t>(limit));
            // The feed is failed before the shutdown, so the limit error is there before the
            // closing connection can make the outer prompt call end with an error of its own.
            feed.fail(std::make_exception_ptr(error));
            connection->shutdown(error);
            return;
          }
          feed.push(std::move(*event));
        }
      } catch (const CancellationError&) {
        // Stopped once everything that arrived before the prompt's reply was handed on.
      }
    });
    // Updates reach the update stream before the reply that follows them, so when the turn ends every
    // update of it is already buffered: stopping the forwarder then only lets it drain that buffer.
    auto finishForwarding = [&] {
      forwarding.cancel();
      forwarder.wait();
    };
    try {
      const auto reason = connection.prompt(text, stop->token());
      finishForwarding();
      feed.push(AgentSessionEvent::stopped(reason));
      feed.finish();
    } catch (...) {
      finishForwarding();
      feed.fail(std::current_exception());
    }
  });
  return std::move(events);
}

// Leaves the connection in place, unlike close() and shutdown(), so it can serve another prompt.
void ACPReviewConnection::cancel() {
  if (auto started = snapshot()) started->connection->cancel();
}

// Removes the connection first, so isStarted() is false while closeSession, given five seconds, is
// still running.
void ACPReviewConnection::close() {
  if (auto started = take()) started->connection->closeSession(std::chrono::seconds(5));
}

void ACPReviewConnection::shutdown() {
  if (auto started = take()) started->connection->shutdown(ACPTransportError::cancelled());
}

// Changing the mode is an optional extra: no connection, no modes, no match or a std::exception
// from setMode each leave the session as it is, and all but the first are logged.
void ACPReviewConnection::setReasoningEffort(ReasoningEffort effort) {
  std::optional<Started> started;
  std::string label = "agent";
  {
    // Connection and label are read under one lock, so the log lines name the reviewer this
    // connection belongs to.
    std::lock_guard lock(mutex_);
    started = started_;
    if (startedReviewer_) label = startedReviewer_->rawValue;
  }
  if (!started) return;
  const std::string effortName(enumName(effort));
  auto modes = started->connection->sessionModes();
  if (!modes) {
    log_("acp: " + label + " advertised no session modes \u2014 leaving reasoning effort at the adapter default");
    return;
  }
  log_("acp: " + label + " advertises session modes [" + modeList(*modes) + "] (current: " +
       modes->currentModeId.value_or("none") + ")");
  // Gives the mode's id in the agent's own spelling, which is what setMode needs, even when the
  // match was made on the name.
  auto modeId = acp::sessionModeId(effort, modes->availableModes);
  if (!modeId) {
    log_("acp: no session mode matches reasoning effort '" + effortName + "' for " + label +
         " \u2014 adapter default kept");
    return;
  }
  try {
    started->connection->setMode(*modeId);
    log_("acp: applied reasoning effort '" + effortName + "' via session mode '" + *modeId + "'");
  } catch (const std::exception& error) {
    log_("acp: session/set_mode '" + *modeId + "' for effort '" + effortName + "' failed: " + error.what());
  }
}

}  // namespace quorvex
