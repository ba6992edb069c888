#include "ProviderACP/ACPConnection.h"

#include "ProviderACP/ACPBufferedBytes.h"
#include "ProviderACP/ExternalAgentExecutableResolver.h"
#include "ProviderACP/ProcessEnvironment.h"
#include "ProviderACP/SecretRedaction.h"
#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvex {
namespace {

using Clock = ACPConnection::Clock;
using Object = ACPJSONValue::Object;

// How often a waiting request looks at a clock driven by a test, which no wait can follow.
constexpr auto drivenClockCheck = std::chrono::milliseconds(20);
// A file-read answer's frame around its text: {"jsonrpc":"2.0","id":…,"result":{"content":"…"}} and
// the line feed, with room for any id.
constexpr std::size_t answerFrameOverhead = 128;

// The one-shot answer a waiting request blocks on. The first resolve or fail wins.
class PendingReply {
 public:
  void resolve(ACPJSONValue value) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      value_ = std::move(value);
      done_ = true;
    }
    ready_.notify_all();
  }
  void fail(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      error_ = std::move(error);
      done_ = true;
    }
    ready_.notify_all();
  }
  /// True once answered; false when `deadline` passed first or the waiter was nudged. Throws
  /// CancellationError.
  bool waitUntil(Clock::time_point deadline, const CancelToken& token) {
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = nudges_;
    if (ready_.wait_until(lock, token.stopToken(), deadline, [&] { return done_ || nudges_ != seen; })) {
      if (done_) return true;
    }
    token.throwIfCancelled();
    return false;
  }
  /// Has a waiter look at its deadline again (the connection's watchdog moved it earlier).
  void nudge() {
    {
      std::lock_guard lock(mutex_);
      ++nudges_;
    }
    ready_.notify_all();
  }
  ACPJSONValue take() {
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ready_;
  bool done_ = false;
  std::uint64_t nudges_ = 0;
  ACPJSONValue value_;
  std::exception_ptr error_;
};

std::int64_t wholeSeconds(std::chrono::milliseconds duration) {
  return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}


std::string describe(const AgentFileBrokerError& error) {
  std::string text = caseName(error.kind());
  if (!error.text().empty()) text += "(" + error.text() + ")";
  return text;
}

ACPRPCError rpcError(const AgentFileBrokerError& error) {
  switch (error.kind()) {
    case AgentFileBrokerError::Case::pathEscapesRoot:
      return ACPRPCError{-32602, "path escapes repo root: " + error.text(), std::nullopt};
    case AgentFileBrokerError::Case::fileNotFound:
      return ACPRPCError{-32602, "file not found: " + error.text(), std::nullopt};
    case AgentFileBrokerError::Case::readFailed:
      return ACPRPCError{-32603, error.text(), std::nullopt};
    case AgentFileBrokerError::Case::repoUnavailable:
      return ACPRPCError{-32603, "repo bookmark unavailable", std::nullopt};
  }
  return ACPRPCError{-32603, error.what(), std::nullopt};
}

std::optional<std::int64_t> wholeNumberMember(const ACPJSONValue& params, std::string_view key) {
  const auto* value = params.member(key);
  return value ? value->int64Value() : std::nullopt;
}

std::string spawnLogLine(const ExternalAgentLaunchSpec& launch) {
  std::string line = "acp: spawning " + launch.command + " ";
  bool first = true;
  for (const auto& argument : acp::redactArguments(launch.arguments)) {
    if (!first) line += " ";
    line += argument;
    first = false;
  }
  if (!launch.environment.empty()) {
    std::vector<std::string> pairs;
    for (const auto& [key, value] : launch.environment) {
      pairs.push_back(key + "=" + (acp::looksSecret(key) ? std::string(acp::redactedValue) : acp::redactSecrets(value)));
    }
    std::sort(pairs.begin(), pairs.end());
    line += " env=[";
    for (std::size_t i = 0; i < pairs.size(); ++i) line += (i ? ", " : "") + pairs[i];
    line += "]";
  }
  return line;
}

}  // namespace

struct ACPConnection::FileRead {
  ACPRequestID id;
  std::string path;
  std::optional<std::int64_t> line;
  std::optional<std::int64_t> limit;
};

struct ACPConnection::State {
  std::shared_ptr<AgentFileBroker> fileBroker;
  std::shared_ptr<AgentPermissionBroker> permissionBroker;
  ChannelFeed<ACPSessionUpdate> updatesFeed;
  std::optional<Stream<ACPSessionUpdate>> updates;
  std::shared_ptr<Subprocess> process;
  bool inputOpen = false;
  ACPFrameBuffer frameBuffer;
  std::map<ACPRequestID, std::shared_ptr<PendingReply>> pending;
  std::int64_t nextID = 0;
  bool isShutdown = false;
  /// Why the connection ended; later requests report it instead of a bare notStarted.
  std::optional<ACPTransportError> shutdownError;
  std::optional<std::string> sessionId;
  std::optional<ACPSessionModes> sessionModes;
  Clock::time_point lastActivity;
  /// Bytes handed to the agent's input in all: what it took is this less what is still queued.
  std::uint64_t inputBytesQueued = 0;
  /// Since when the agent has taken nothing of ours while past the unread bound, and how much it
  /// had taken then.
  struct ReadingMark {
    std::uint64_t taken;
    Clock::time_point since;
  };
  std::optional<ReadingMark> readingMark;
  /// Agent requests we have not answered yet, and among them the permission prompts waiting for the
  /// user; while one of those waits the watchdog does too.
  int openInboundRequests = 0;
  int waitingPermissionPrompts = 0;
  /// The permission prompts waiting for the user whose answer is still to be sent.
  std::set<ACPRequestID> unansweredPermissions;
  /// We sent session/cancel for the turn in progress: permission requests are answered cancelled.
  bool turnCancelling = false;
  /// Set while "initialize" waits for its answer: the agent has not started before this.
  std::optional<ACPRequestID> initializeID;
  std::optional<Clock::time_point> startupDeadline;
  /// What the owner has not read of the session updates.
  ACPBufferedBytes unreadUpdates;
  /// File reads of the agent's waiting their turn, and those running; at most maxConcurrentFileReads
  /// files' text is held before its answer is counted.
  std::deque<FileRead> waitingReads;
  int runningReads = 0;
  /// The bytes of file-read answers read and not yet queued for the agent; shared with the readers.
  std::shared_ptr<std::atomic<std::size_t>> answersOnTheirWay = std::make_shared<std::atomic<std::size_t>>(0);
  std::size_t currentFrameBytes = 0;
  /// Output chunks handed to the actor and not ingested yet; shared with the reader's callback.
  std::shared_ptr<std::atomic<std::size_t>> uningestedBytes = std::make_shared<std::atomic<std::size_t>>(0);
  std::optional<Clock::time_point> promptStartedAt;
  bool loggedFirstActivity = false;
  int fileReadCount = 0;

  State(ChannelFeed<ACPSessionUpdate> feed, Stream<ACPSessionUpdate> stream, std::size_t maxFrameBytes)
      : updatesFeed(std::move(feed)), updates(std::move(stream)), frameBuffer(maxFrameBytes) {}
};

std::shared_ptr<ACPConnection> ACPConnection::make(ExternalAgentLaunchSpec launch, ACPLogFunction log,
                                                   const AgentBrokers& brokers, Options options) {
  return std::shared_ptr<ACPConnection>(new ACPConnection(std::move(launch), std::move(log), brokers, options));
}

ACPConnection::ACPConnection(ExternalAgentLaunchSpec launch, ACPLogFunction log, const AgentBrokers& brokers,
                             Options options)
    : actor_(std::make_shared<SerialExecutor>("acp.connection")),
      launch_(std::move(launch)),
      log_(log ? std::move(log) : [](const std::string&) {}),
      options_(options) {
  auto [stream, feed] = makeChannel<ACPSessionUpdate>();
  state_ = std::make_unique<State>(std::move(feed), std::move(stream), options.maxFrameBytes);
  state_->fileBroker = brokers.file;
  state_->permissionBroker = brokers.permission;
  state_->lastActivity = clockNow();
}

ACPConnection::~ACPConnection() {
  // Nobody waits any more (a waiter holds us); the process layer terminates and reaps the child.
  if (state_) state_->updatesFeed.finish();
}

void ACPConnection::spawn(const std::filesystem::path& workingDirectory) {
  actor_->run([&] {
    auto& state = *state_;
    if (state.process) return;
    ProcessOptions options;
    options.executable = "/usr/bin/env";
    options.arguments.push_back(launch_.command);
    options.arguments.insert(options.arguments.end(), launch_.arguments.begin(), launch_.arguments.end());
    auto environment = acp::processEnvironment();
    for (const auto& [key, value] : launch_.environment) environment.insert_or_assign(key, value);
    log_(spawnLogLine(launch_));
    auto path = environment.find("PATH");
    environment["PATH"] = agentSearchPath(
        path == environment.end() ? std::nullopt : std::optional<std::string>(path->second), homeDirectory());
    options.environment = std::move(environment);
    options.workingDirectory = workingDirectory.string();

    // The callbacks run on the process layer's thread. They never take a strong reference there: the
    // last one dropped on that thread would destroy the Subprocess from its own reader.
    std::weak_ptr<ACPConnection> weak = weak_from_this();
    Subprocess::Callbacks callbacks;
    callbacks.onStandardOutput = [actor = actor_, weak, uningested = state.uningestedBytes,
                                  limit = options_.maxUnreadUpdateBytes](std::string_view chunk) {
      // An agent that outruns the actor is stopped rather than held in memory without bound.
      if (uningested->fetch_add(chunk.size()) + chunk.size() > limit) {
        actor->post([weak, limit] {
          if (auto self = weak.lock()) self->shutdownForOutput(limit);
        });
        return;
      }
      actor->post([weak, bytes = std::string(chunk)] {
        if (auto self = weak.lock()) self->ingest(bytes);
      });
    };
    callbacks.onStandardError = [log = log_](std::string_view chunk) {
      if (chunk.empty() || !text::isValidUTF8(chunk)) return;
      auto trimmed = text::trim(chunk, text::TrimSet::whitespacesAndNewlines);
      if (!trimmed.empty()) log("acp[stderr]: " + acp::redactSecrets(trimmed));
    };
    callbacks.onExit = [actor = actor_, weak](std::optional<int> exitCode, std::optional<int> signal) {
      // A signal reads as the shell writes it (128 + signal); an unknown end as -1, never as success.
      const int status = exitCode ? *exitCode : signal ? 128 + *signal : -1;
      actor->post([weak, status] {
        if (auto self = weak.lock()) self->handleExit(status);
      });
    };
    try {
      state.process = Subprocess::spawn(options, std::move(callbacks));
    } catch (const ProcessError& error) {
      throw ACPTransportError::spawnFailed(error.what());
    }
    state.inputOpen = true;
  });
}

void ACPConnection::handleExit(int status) {
  if (state_->isShutdown) return;
  log_("acp: adapter exited with status " + std::to_string(status));
  shutdownOnActor(ACPTransportError::subprocessExited(status));
}

ACPInitializeReply ACPConnection::initialize(const CancelToken& token) {
  const bool readTextFile = actor_->run([&] { return state_->fileBroker != nullptr; });
  log_(std::string("acp: initialize advertising fs.readTextFile=") + (readTextFile ? "true" : "false"));
  ACPJSONValue answer;
  try {
    answer = request("initialize", acp::initializeParams(readTextFile), std::nullopt, token);
  } catch (const ACPTransportError& error) {
    // An agent that refused our version is closed as one that answered with another.
    if (error.kind() == ACPTransportError::Case::unsupportedProtocolVersion) shutdown(error);
    throw;
  }
  auto reply = acp::initializeReply(answer);
  if (reply.unsupportedVersion) {
    // Driven as our version it would misread what it sends; the protocol says to close instead.
    log_("acp: agent answered protocol version " + *reply.unsupportedVersion + "; closing the connection");
    const auto error = ACPTransportError::unsupportedProtocolVersion(*reply.unsupportedVersion);
    shutdown(error);
    throw error;
  }
  return reply;
}

std::string ACPConnection::newSession(const std::string& cwd, const CancelToken& token) {
  auto result = request("session/new", acp::newSessionParams(cwd), std::nullopt, token);
  const auto* id = result.stringMember("sessionId");
  if (id == nullptr) throw ACPTransportError::malformedResponse("session/new response missing sessionId");
  actor_->run([&] {
    state_->sessionId = *id;
    state_->sessionModes = ACPSessionModes::parse(result);
  });
  return *id;
}

void ACPConnection::setMode(const std::string& modeId, const CancelToken& token) {
  auto session = sessionId();
  if (!session) throw ACPTransportError::notStarted();
  (void)request("session/set_mode", ACPJSONValue(Object{{"sessionId", *session}, {"modeId", modeId}}), std::nullopt,
                token);
}

AgentStopReason ACPConnection::prompt(const std::string& text, const CancelToken& token) {
  auto session = actor_->run([&] {
    auto& state = *state_;
    if (!state.sessionId) throw ACPTransportError::notStarted();
    state.promptStartedAt = Clock::now();
    state.turnCancelling = false;
    state.loggedFirstActivity = false;
    state.fileReadCount = 0;
    return *state.sessionId;
  });
  auto result = request("session/prompt", acp::promptParams(session, text), std::nullopt, token);
  actor_->run([&] {
    log_("acp:timing turn complete in " + elapsedSincePrompt() + " \u2014 " + std::to_string(state_->fileReadCount) +
         " file read(s)");
    state_->promptStartedAt.reset();
  });
  const auto* reason = result.stringMember("stopReason");
  auto stop = reason ? acp::stopReason(*reason) : std::nullopt;
  if (!stop) throw ACPTransportError::malformedResponse("session/prompt response missing stopReason");
  return *stop;
}

void ACPConnection::cancel() {
  actor_->run([&] { cancelTurn(); });
}

void ACPConnection::cancelTurn() {
  auto& state = *state_;
  if (!state.sessionId || state.isShutdown) return;
  try {
    send(ACPInbound{ACPNotification{"session/cancel", acp::sessionIdParams(*state.sessionId)}});
  } catch (const std::exception&) {
    // The agent is gone or going; the prompt's own ending reports that.
  }
  if (!state.promptStartedAt) return;
  // The protocol has a cancelled turn's permission requests answered cancelled, at once.
  state.turnCancelling = true;
  for (const auto& id : std::exchange(state.unansweredPermissions, {})) {
    respond(ACPResponse{id, acp::permissionResult(std::nullopt), std::nullopt});
  }
}

void ACPConnection::closeSession(std::chrono::milliseconds timeout) {
  auto session = actor_->run([&] { return state_->isShutdown ? std::nullopt : state_->sessionId; });
  if (session) {
    const std::string method =
        launch_.sessionCleanup == ExternalAgentSessionCleanup::deleteSession ? "session/delete" : "session/close";
    try {
      (void)request(method, acp::sessionIdParams(*session), timeout);
      log_("acp: session cleanup " + method + " succeeded");
    } catch (const std::exception& error) {
      log_("acp: session cleanup " + method + " failed: " + error.what());
    }
  }
  shutdown(ACPTransportError::cancelled());
}

void ACPConnection::shutdown(const ACPTransportError& error) {
  actor_->run([&] { shutdownOnActor(error); });
}

void ACPConnection::shutdownOnActor(const ACPTransportError& error) {
  auto& state = *state_;
  if (state.isShutdown) return;
  state.isShutdown = true;
  state.shutdownError = error;
  auto pending = std::exchange(state.pending, {});
  const auto failure = std::make_exception_ptr(error);
  for (auto& [id, reply] : pending) reply->fail(failure);
  state.updatesFeed.finish();
  state.waitingReads.clear();  // nobody is left to answer
  if (state.process) {
    if (state.inputOpen) state.process->closeStandardInput();
    state.inputOpen = false;
    // terminate() waits out its grace period; the actor must not.
    if (state.process->isRunning()) BackgroundExecutor::shared().post([process = state.process] { process->terminate(); });
  }
}

ACPJSONValue ACPConnection::request(const std::string& method, std::optional<ACPJSONValue> params,
                                    std::optional<std::chrono::milliseconds> timeout, const CancelToken& token) {
  auto [id, reply] = actor_->run([&] {
    auto& state = *state_;
    if (!state.process) throw ACPTransportError::notStarted();
    if (state.isShutdown) {
      // An agent that died (or wedged) before this request says so, rather than "wasn't started".
      if (state.shutdownError && state.shutdownError->kind() != ACPTransportError::Case::cancelled) {
        throw *state.shutdownError;
      }
      throw ACPTransportError::notStarted();
    }
    auto requestId = ACPRequestID::integer(++state.nextID);
    auto slot = std::make_shared<PendingReply>();
    state.pending.emplace(requestId, slot);
    try {
      send(ACPInbound{ACPRequest{requestId, method, std::move(params)}});
    } catch (const std::system_error& error) {
      // The agent closed its input: it is exiting. The request stays pending so that it ends with the
      // agent's exit status (or the watchdog's verdict), which says more than a broken pipe.
      log_(std::string("acp: writing to the agent failed (") + error.what() + "); waiting for it to exit");
      state.inputOpen = false;
    } catch (...) {
      state.pending.erase(requestId);
      throw;
    }
    state.lastActivity = clockNow();
    if (method == "initialize") {
      state.initializeID = requestId;
      state.startupDeadline = state.lastActivity + options_.startupTimeout;
    }
    return std::make_pair(requestId, slot);
  });

  // The waiting caller keeps the time: its own time-out (on the steady clock), and the watchdog of
  // the connection (on its clock, which a test may drive: then it is looked at often).
  const auto ownDeadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    auto [deadline, now] = actor_->run([&] { return std::make_pair(watchdogDeadline(), clockNow()); });
    auto wakeAt = ownDeadline;
    if (deadline != Clock::time_point::max()) {
      auto remaining = std::max<Clock::duration>(deadline - now, Clock::duration::zero());
      if (options_.clock) remaining = std::min<Clock::duration>(remaining, drivenClockCheck);
      wakeAt = std::min(wakeAt, Clock::now() + remaining);
    }
    if (reply->waitUntil(wakeAt, token)) return reply->take();
    if (Clock::now() >= ownDeadline) {
      actor_->run([&] { failRequest(id, ACPTransportError::timedOut(wholeSeconds(*timeout))); });
    } else {
      actor_->run([&] { checkWatchdog(); });
    }
  }
}

void ACPConnection::failRequest(const ACPRequestID& id, const ACPTransportError& error) {
  auto found = state_->pending.find(id);
  if (found == state_->pending.end()) return;
  if (state_->initializeID == id) state_->startupDeadline.reset();
  auto reply = found->second;
  state_->pending.erase(found);
  reply->fail(std::make_exception_ptr(error));
}

ACPConnection::Clock::time_point ACPConnection::clockNow() const {
  return options_.clock ? options_.clock() : Clock::now();
}

ACPConnection::Clock::time_point ACPConnection::watchdogDeadline() const {
  const auto& state = *state_;
  if (state.isShutdown) return Clock::time_point::max();
  if (state.startupDeadline) return *state.startupDeadline;
  const auto stall = state.readingMark ? state.readingMark->since + options_.readStallTimeout : Clock::time_point::max();
  if (state.waitingPermissionPrompts > 0) return std::min(stall, clockNow() + options_.inactivityTimeout);
  return std::min(stall, state.lastActivity + options_.inactivityTimeout);
}

std::optional<ACPTransportError> ACPConnection::readingStall() {
  auto& state = *state_;
  if (!state.process) return std::nullopt;
  const auto unread = state.process->queuedInputBytes();
  if (unread <= options_.maxUnreadInputBytes) {
    state.readingMark.reset();
    return std::nullopt;
  }
  const auto taken = state.inputBytesQueued - unread;
  const auto now = clockNow();
  if (!state.readingMark) {
    log_("acp: agent has " + std::to_string(unread) + " bytes of our messages unread; waiting for it to read on");
    state.readingMark = State::ReadingMark{taken, now};
    // The waiting requests keep the watchdog's time: its deadline is earlier now.
    for (auto& [id, reply] : state.pending) reply->nudge();
    return std::nullopt;
  }
  // Judged over whole stall times: a byte now and then is not reading on.
  const auto elapsed = now - state.readingMark->since;
  if (elapsed < options_.readStallTimeout) return std::nullopt;
  const auto read = taken - state.readingMark->taken;
  if (read == 0) {
    log_("acp: agent left " + std::to_string(unread) + " bytes of our messages unread; terminating adapter");
    return ACPTransportError::stoppedReading(static_cast<std::int64_t>(unread));
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (static_cast<double>(read) < static_cast<double>(options_.minReadBytesPerSecond) * seconds) {
    log_(fmt::format("acp: agent read {} bytes of our messages in {:.0f}s with {} unread, slower than {} a second; "
                     "terminating adapter",
                     read, seconds, unread, options_.minReadBytesPerSecond));
    return ACPTransportError::tooSlowReader(static_cast<std::int64_t>(options_.minReadBytesPerSecond));
  }
  state.readingMark = State::ReadingMark{taken, now};
  return std::nullopt;
}

void ACPConnection::checkWatchdog() {
  auto& state = *state_;
  if (state.isShutdown || state.pending.empty()) return;
  const auto now = clockNow();
  if (state.startupDeadline) {
    if (now < *state.startupDeadline) return;
    const auto seconds = wholeSeconds(options_.startupTimeout);
    log_("acp: no answer to initialize within " + std::to_string(seconds) + "s; terminating adapter that did not start");
    shutdownOnActor(ACPTransportError::startTimedOut(seconds));
    return;
  }
  if (auto stall = readingStall()) {
    shutdownOnActor(*stall);
    return;
  }
  if (state.waitingPermissionPrompts > 0) return;
  if (now - state.lastActivity < options_.inactivityTimeout) return;
  const auto seconds = wholeSeconds(options_.inactivityTimeout);
  log_("acp: no activity for " + std::to_string(seconds) +
       "s with a request in flight; terminating wedged adapter");
  shutdownOnActor(ACPTransportError::timedOut(seconds));
}

void ACPConnection::send(const ACPInbound& message) {
  auto& state = *state_;
  if (!state.process || !state.inputOpen) throw ACPTransportError::notStarted();
  // Writing never waits for the agent. One that reads on gets all it is sent, however much waits;
  // one that took nothing of a backlog past the bound for the stall time has stopped reading.
  if (auto stall = readingStall()) {
    shutdownOnActor(*stall);
    throw *stall;
  }
  const auto frame = ACPFrameBuffer::frame(message.jsonValue().encoded());
  if (!state.process->queueWrite(frame)) {
    throw std::system_error(std::make_error_code(std::errc::broken_pipe), "writing to the agent");
  }
  state.inputBytesQueued += frame.size();
  (void)readingStall();  // notes the moment the backlog passes the bound
}

void ACPConnection::respond(ACPResponse response) {
  if (state_->isShutdown) return;
  try {
    send(ACPInbound{std::move(response)});
  } catch (const std::exception&) {
    // A response the agent cannot take any more is of no use to anyone.
  }
}

void ACPConnection::shutdownForOutput(std::size_t limit) {
  if (state_->isShutdown) return;
  log_("acp: agent output waiting to be read passed " + std::to_string(limit) + " bytes; terminating adapter");
  shutdownOnActor(ACPTransportError::outputLimitExceeded(static_cast<std::int64_t>(limit)));
}

void ACPConnection::ingest(const std::string& chunk) {
  auto& state = *state_;
  state.uningestedBytes->fetch_sub(chunk.size());
  if (state.isShutdown || chunk.empty()) return;
  state.lastActivity = clockNow();
  state.frameBuffer.append(chunk);
  for (const auto& frame : state.frameBuffer.drainFrames()) {
    if (state.isShutdown) return;
    state.currentFrameBytes = frame.size();
    handleFrame(frame);
  }
  if (state.frameBuffer.exceededLimit() && !state.isShutdown) {
    const auto limit = state.frameBuffer.maxFrameBytes();
    log_("acp: agent wrote a line longer than " + std::to_string(limit) + " bytes; terminating adapter");
    shutdownOnActor(ACPTransportError::malformedResponse("a message longer than " + std::to_string(limit) + " bytes"));
  }
}

void ACPConnection::handleFrame(const std::string& frame) {
  std::optional<ACPJSONValue> value;
  try {
    value = ACPJSONValue::parse(frame);
  } catch (const JsonError&) {
    log_("acp: dropping non-JSON frame");
    return;
  }
  auto message = value->isObject() ? ACPInbound::classify(*value) : std::nullopt;
  if (!message) {
    log_("acp: dropping frame that is not a JSON-RPC message");
    return;
  }
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ACPRequest>) {
          handleRequest(m);
        } else if constexpr (std::is_same_v<M, ACPNotification>) {
          handleNotification(m);
        } else {
          handleResponse(m);
        }
      },
      message->message);
}

void ACPConnection::handleResponse(const ACPResponse& response) {
  auto found = state_->pending.find(response.id);
  if (found == state_->pending.end()) {
    log_("acp: response for unknown request id; dropping");
    return;
  }
  const bool initializeAnswer = state_->initializeID == response.id;
  if (initializeAnswer) state_->startupDeadline.reset();
  auto reply = found->second;
  state_->pending.erase(found);
  if (response.error && initializeAnswer) {
    // An agent that refuses our version says in data.supported which ones it speaks.
    if (auto versions = acp::refusedVersionsSupported(*response.error)) {
      log_("acp: agent refused our protocol version; it supports " + *versions);
      reply->fail(std::make_exception_ptr(ACPTransportError::unsupportedProtocolVersion(*versions)));
      return;
    }
  }
  if (response.error) {
    reply->fail(std::make_exception_ptr(ACPTransportError::rpc(response.error->code, response.error->message)));
  } else {
    reply->resolve(response.result.value_or(ACPJSONValue(Object{})));
  }
}

void ACPConnection::handleNotification(const ACPNotification& notification) {
  if (notification.method != "session/update") {
    log_("acp: ignoring notification '" + notification.method + "'");
    return;
  }
  auto update = notification.params ? ACPSessionUpdate::parse(*notification.params) : std::nullopt;
  if (!update) {
    log_("acp: undecodable session/update; ignoring");
    return;
  }
  auto& state = *state_;
  using Kind = ACPSessionUpdate::Kind;
  const bool isAgentActivity = update->kind != Kind::userMessage && update->kind != Kind::unknown;
  if (state.promptStartedAt && !state.loggedFirstActivity && isAgentActivity) {
    state.loggedFirstActivity = true;
    log_("acp:timing first agent activity after " + elapsedSincePrompt() + " (" + update->logLabel() + ")");
  }
  if (update->kind == Kind::unknown) log_("acp: ignoring unknown session/update variant '" + update->unknownKind + "'");
  if (update->activity && update->activity->status == ACPToolCallStatus::failed) {
    const auto& activity = *update->activity;
    log_("acp: tool '" + activity.title.value_or(activity.toolCallId) +
         "' FAILED: " + acp::redactSecrets(activity.failureDetail.value_or("(no details)")));
  }
  pushUpdate(std::move(*update));
}

void ACPConnection::pushUpdate(ACPSessionUpdate update) {
  auto& state = *state_;
  if (state.unreadUpdates.pushed(state.updatesFeed.bufferedCount(), state.currentFrameBytes) >
      options_.maxUnreadUpdateBytes) {
    shutdownForOutput(options_.maxUnreadUpdateBytes);
    return;
  }
  state.updatesFeed.push(std::move(update));
}

void ACPConnection::handleRequest(const ACPRequest& request) {
  if (request.method == "session/request_permission") return handlePermissionRequest(request);
  if (request.method == "fs/read_text_file") return serveReadTextFile(request);
  if (request.method == "fs/write_text_file") {
    log_("acp: fs/write_text_file denied (writes never advertised; review is read-only)");
  } else {
    log_("acp: inbound '" + request.method + "' unsupported (no capability advertised)");
  }
  respond(ACPResponse{request.id, std::nullopt, ACPRPCError{-32601, "Method not found: " + request.method, std::nullopt}});
}

void ACPConnection::serveReadTextFile(const ACPRequest& request) {
  auto& state = *state_;
  if (!state.fileBroker) {
    log_("acp: fs/read_text_file received but no broker is wired; returning method-not-found");
    respond(ACPResponse{request.id, std::nullopt, ACPRPCError{-32601, "Method not found: " + request.method, std::nullopt}});
    return;
  }
  const ACPJSONValue params = request.params.value_or(ACPJSONValue());
  const auto* path = params.stringMember("path");
  if (path == nullptr) {
    respond(ACPResponse{request.id, std::nullopt, ACPRPCError{-32602, "missing 'path'", std::nullopt}});
    return;
  }
  if (state.openInboundRequests >= options_.maxOpenAgentRequests) {
    log_("acp: fs/read_text_file refused: " + std::to_string(state.openInboundRequests) +
         " requests of the agent are still being served");
    respond(ACPResponse{request.id, std::nullopt,
                        ACPRPCError{-32000, "too many requests in flight; wait for the earlier answers", std::nullopt}});
    return;
  }
  if (const auto unread = (state.process ? state.process->queuedInputBytes() : 0) + state.answersOnTheirWay->load();
      unread > options_.maxUnreadInputBytesForReads) {
    log_("acp: fs/read_text_file refused: the agent has " + std::to_string(unread) + " bytes of our messages unread");
    respond(ACPResponse{request.id, std::nullopt,
                        ACPRPCError{-32000, "too much of the earlier answers is unread; read them before asking for more",
                                    std::nullopt}});
    return;
  }
  ++state.fileReadCount;
  ++state.openInboundRequests;
  state.waitingReads.push_back(
      FileRead{request.id, *path, wholeNumberMember(params, "line"), wholeNumberMember(params, "limit")});
  startFileReads();
}

void ACPConnection::startFileReads() {
  auto& state = *state_;
  while (state.runningReads < options_.maxConcurrentFileReads && !state.waitingReads.empty() && !state.isShutdown) {
    auto read = std::move(state.waitingReads.front());
    state.waitingReads.pop_front();
    ++state.runningReads;
    startFileRead(std::move(read));
  }
}

void ACPConnection::startFileRead(FileRead read) {
  auto& state = *state_;
  BackgroundExecutor::shared().post([self = shared_from_this(), broker = state.fileBroker, process = state.process,
                                     onTheirWay = state.answersOnTheirWay, bound = options_.maxUnreadInputBytesForReads,
                                     id = read.id, path = std::move(read.path), line = read.line, limit = read.limit] {
    ACPResponse response{id, std::nullopt, std::nullopt};
    std::size_t reserved = 0;
    try {
      auto content = broker->readFile(path, line, limit);
      // Counted as it will be written, escapes included, before it is encoded: past the bound with
      // what waits for the agent already, it is refused and never built.
      const std::size_t bytes = acp::encodedTextBytes(content) + answerFrameOverhead;
      const std::size_t unread = process->queuedInputBytes();
      std::size_t before = onTheirWay->load();
      while (unread + before + bytes <= bound && !onTheirWay->compare_exchange_weak(before, before + bytes)) {
      }
      if (unread + before + bytes > bound) {
        self->log_("acp: fs/read_text_file answer for '" + path + "' refused: its " + std::to_string(bytes) +
                   " bytes would leave more than " + std::to_string(bound) + " bytes for the agent to read");
        response.error = ACPRPCError{-32000,
                                     "the answer (" + std::to_string(bytes) + " bytes) would leave more than " +
                                         std::to_string(bound) +
                                         " bytes of answers unread; read the earlier answers, or ask for fewer lines",
                                     std::nullopt};
      } else {
        reserved = bytes;
        response.result = ACPJSONValue(Object{{"content", std::move(content)}});
      }
    } catch (const AgentFileBrokerError& error) {
      self->log_("acp: fs/read_text_file failed for '" + path + "': " + describe(error));
      response.error = rpcError(error);
    } catch (const std::exception& error) {
      self->log_("acp: fs/read_text_file failed for '" + path + "': " + error.what());
      response.error = ACPRPCError{-32603, error.what(), std::nullopt};
    }
    self->actor_->post([self, reserved, response = std::move(response)]() mutable {
      self->finishInboundRequest(false);
      self->respond(std::move(response));
      // Queued now, or dropped with the connection: either way no longer on its way.
      self->state_->answersOnTheirWay->fetch_sub(reserved);
      --self->state_->runningReads;
      self->startFileReads();
    });
  });
}

void ACPConnection::handlePermissionRequest(const ACPRequest& request) {
  auto& state = *state_;
  auto parsed = ACPPermissionRequest::parse(request.params.value_or(ACPJSONValue()));
  if (state.turnCancelling) {
    respond(ACPResponse{request.id, acp::permissionResult(std::nullopt), std::nullopt});
    return;
  }
  if (!state.permissionBroker) {
    log_("acp: session/request_permission received; auto-declining (no broker wired)");
    refusePermission(request.id, parsed);
    reportDeclined(std::move(parsed), AgentPermissionDecline::grantsNone);
    return;
  }
  if (state.waitingPermissionPrompts >= options_.maxWaitingPermissionPrompts ||
      state.openInboundRequests >= options_.maxOpenAgentRequests) {
    // Each waiting prompt holds a thread until the user answers; past the bound the agent is told no.
    log_("acp: session/request_permission declined: " + std::to_string(state.waitingPermissionPrompts) +
         " prompt(s) already wait for the user");
    refusePermission(request.id, parsed);
    reportDeclined(std::move(parsed), AgentPermissionDecline::tooManyWaiting);
    return;
  }
  ++state.openInboundRequests;
  ++state.waitingPermissionPrompts;
  state.unansweredPermissions.insert(request.id);
  BackgroundExecutor::shared().post([self = shared_from_this(), broker = state.permissionBroker, id = request.id,
                                     parsed, converted = agentPermissionRequest(parsed)] {
    auto outcome = broker->requestPermission(converted);
    self->actor_->post([self, id, parsed, outcome] {
      self->finishInboundRequest(true);
      // Answered cancelled already when the turn was cancelled meanwhile.
      if (self->state_->unansweredPermissions.erase(id) == 0) return;
      switch (outcome.which) {
        case AgentPermissionOutcome::Case::selected:
          self->respond(ACPResponse{id, acp::permissionResult(outcome.optionId), std::nullopt});
          break;
        case AgentPermissionOutcome::Case::refused:
          self->refusePermission(id, parsed);
          break;
        case AgentPermissionOutcome::Case::cancelled:
          // The user dismissed the question: the turn ends, as the protocol reserves cancelled for.
          self->respond(ACPResponse{id, acp::permissionResult(std::nullopt), std::nullopt});
          self->cancelTurn();
          break;
      }
    });
  });
}

void ACPConnection::refusePermission(const ACPRequestID& id, const ACPPermissionRequest& request) {
  if (auto reject = acp::rejectOptionId(request)) {
    respond(ACPResponse{id, acp::permissionResult(*reject), std::nullopt});
    return;
  }
  log_("acp: session/request_permission offers no option to reject; answering with an error");
  respond(ACPResponse{id, std::nullopt,
                      ACPRPCError{-32000, "permission refused: Quorvex grants no permissions, and the request offers no "
                                          "option to reject it",
                                  std::nullopt}});
}

void ACPConnection::reportDeclined(ACPPermissionRequest request, AgentPermissionDecline reason) {
  ACPSessionUpdate update;
  update.kind = ACPSessionUpdate::Kind::permissionDeclined;
  update.permission = std::move(request);
  update.declined = reason;
  pushUpdate(std::move(update));
}

void ACPConnection::finishInboundRequest(bool permissionPrompt) {
  --state_->openInboundRequests;
  if (!permissionPrompt) return;
  --state_->waitingPermissionPrompts;
  // The agent waited on the user; its silence meanwhile was no sign of a wedge, so the clock starts afresh.
  state_->lastActivity = clockNow();
}

std::string ACPConnection::elapsedSincePrompt() const {
  if (!state_->promptStartedAt) return "?";
  const std::chrono::duration<double> elapsed = Clock::now() - *state_->promptStartedAt;
  return fmt::format("{:.1f}s", elapsed.count());
}

Stream<ACPSessionUpdate> ACPConnection::takeSessionUpdates() {
  auto taken = actor_->run([&] { return std::exchange(state_->updates, std::nullopt); });
  if (taken) return std::move(*taken);
  auto [stream, feed] = makeChannel<ACPSessionUpdate>();
  feed.finish();
  return std::move(stream);
}

std::optional<ACPSessionModes> ACPConnection::sessionModes() const {
  return actor_->run([&] { return state_->sessionModes; });
}

std::optional<std::string> ACPConnection::sessionId() const {
  return actor_->run([&] { return state_->sessionId; });
}

std::size_t ACPConnection::openRequestCount() const {
  return actor_->run([&] { return state_->pending.size(); });
}

void ACPConnection::setFileBroker(std::shared_ptr<AgentFileBroker> broker) {
  actor_->run([&] { state_->fileBroker = std::move(broker); });
}

bool ACPConnection::isOpen() const {
  return actor_->run([&] { return state_->process && !state_->isShutdown && state_->process->isRunning(); });
}

std::string ACPConnection::agentSearchPath(const std::optional<std::string>& inherited, const std::filesystem::path& home) {
  return ExternalAgentExecutableResolver::joinedSearchPath(inherited, home);
}

}  // namespace quorvex
