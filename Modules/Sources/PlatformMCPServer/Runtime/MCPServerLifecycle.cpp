#include "PlatformMCPServer/Runtime/MCPServerLifecycle.h"

#include "PlatformFoundation/Memory.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace quorvex {

Stream<bool> MCPServerToggleStatic::changes() {
  auto [stream, feed] = makeChannel<bool>();
  feed.push(enabled_);  // never finished: the stream ends only when its consumer lets go
  return std::move(stream);
}

bool MCPServerToggleMutable::isEnabled() const {
  std::lock_guard lock(mutex_);
  return value_;
}

Stream<bool> MCPServerToggleMutable::changes() {
  auto [stream, feed] = makeChannel<bool>();
  const auto id = Uuid::random();
  bool value = false;
  {
    std::lock_guard lock(mutex_);
    feeds_.emplace(id, feed);
    value = value_;
  }
  feed.push(value);
  feed.onTermination([weak = weak_from_this(), id](ChannelTermination) {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      self->feeds_.erase(id);
    }
  });
  return std::move(stream);
}

void MCPServerToggleMutable::setEnabled(bool enabled) {
  std::vector<ChannelFeed<bool>> feeds;
  {
    std::lock_guard lock(mutex_);
    if (enabled == value_) return;
    value_ = enabled;
    for (const auto& [id, feed] : feeds_) feeds.push_back(feed);
  }
  for (const auto& feed : feeds) feed.push(enabled);
}

MCPServerToggleSettings::MCPServerToggleSettings(SettingsStore& settings, std::string key)
    : settings_(settings),
      key_(std::move(key)),
      inner_(std::make_shared<MCPServerToggleMutable>(settings_.boolValue(key_).value_or(false))) {
  observation_ = settings_.observe(key_, [inner = std::weak_ptr(inner_), &settings = settings_, key = key_] {
    if (auto toggle = inner.lock()) toggle->setEnabled(settings.boolValue(key).value_or(false));
  });
}

MCPServerConfiguration MCPServerConfiguration::forDirectory(const std::string& directoryName, std::string serverName,
                                                            std::string serverVersion,
                                                            MCPServerCapabilities capabilities) {
  return {MCPSocketLocation::defaultURL(directoryName), {std::move(serverName), {}, std::move(serverVersion)},
          std::move(capabilities)};
}

namespace {

MCPRPCError tooManyClients(std::size_t limit) {
  return MCPRPCError::invalidRequest(
      "Quorvex serves at most " + std::to_string(limit) +
      " MCP clients at once, so it closed this connection. Close a client you no longer use, then connect again.");
}

/// Tells a client past the connection limit why it is closed; a best effort that never waits.
void refuseConnection(const MCPFileDescriptor& fd, std::size_t limit) {
  const auto text = MCPCodec::serialize(MCPCodec::outboundObject(MCPErrorWithoutID{tooManyClients(limit)}));
  if (!text) return;
  const auto frame = MCPFrameBuffer::encodeFrame(*text);
  [[maybe_unused]] const auto sent = ::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The last message of the client that gives its place to a new one.
MCPRPCError yieldedPlace(std::size_t limit) {
  return MCPRPCError::invalidRequest(
      "Quorvex serves at most " + std::to_string(limit) +
      " MCP clients at once and another client connected, so it closed this connection, the one idle longest. "
      "Connect again when you need Quorvex.");
}

}  // namespace

MCPServerLifecycle::MCPServerLifecycle(MCPServerConfiguration configuration, std::shared_ptr<MCPServerToggle> toggle,
                                       std::shared_ptr<MCPToolInvoker> tools,
                                       std::shared_ptr<MCPResourceProvider> resources,
                                       std::shared_ptr<MCPAuthorization> authorization,
                                       std::shared_ptr<MCPSamplingDispatcher> samplingDispatcher,
                                       MCPSessionLoop::Limits limits)
    : configuration_(std::move(configuration)),
      toggle_(std::move(toggle)),
      samplingDispatcher_(std::move(samplingDispatcher)),
      tools_(std::move(tools)),
      resources_(std::move(resources)),
      authorization_(std::move(authorization)),
      loop_(limits) {}

MCPServerLifecycle::~MCPServerLifecycle() {
  if (following_) following_->cancel();
  // As at a stop: the sampling dispatcher outlives the server and must not keep its sessions' writers.
  stopListening();
}

std::optional<MCPServerError> MCPServerLifecycle::lastBindError() {
  return state_.run([&] { return lastBindError_; });
}

void MCPServerLifecycle::setTools(std::shared_ptr<MCPToolInvoker> tools) {
  state_.run([&] { tools_ = std::move(tools); });
}
void MCPServerLifecycle::setResources(std::shared_ptr<MCPResourceProvider> resources) {
  state_.run([&] { resources_ = std::move(resources); });
}
void MCPServerLifecycle::setAuthorization(std::shared_ptr<MCPAuthorization> authorization) {
  state_.run([&] { authorization_ = std::move(authorization); });
}

bool MCPServerLifecycle::isListening() {
  return state_.run([&] { return listener_ != nullptr && listenerStarted_; });
}

std::size_t MCPServerLifecycle::sessionCount() {
  return state_.run([&] { return sessions_.size(); });
}

std::size_t MCPServerLifecycle::refusedCount() {
  return state_.run([&] { return refused_.size(); });
}

void MCPServerLifecycle::start() {
  auto token = state_.run([&]() -> std::optional<CancelToken> {
    if (following_) return std::nullopt;
    following_ = std::make_unique<CancelSource>();
    return following_->token();
  });
  if (!token) return;
  // One pool job follows the switch; it holds the lifecycle only while applying a value.
  BackgroundExecutor::shared().post([weak = weak_from_this(), toggle = toggle_, token = *token] {
    auto changes = toggle->changes();
    try {
      while (auto enabled = changes.next(token)) {
        auto self = weak.lock();
        if (!self || token.isCancelled()) return;
        if (*enabled) self->startListening();
        else self->stopListening();
      }
    } catch (const CancellationError&) {
    }
  });
}

void MCPServerLifecycle::stop() {
  state_.run([&] {
    if (following_) following_->cancel();
    following_.reset();
  });
  stopListening();
}

void MCPServerLifecycle::bind() {
  // The handler never owns the server: as the last owner it would run the destructor on the accept
  // loop, which the destructor then waits for. Raw `this` holds: every listener is stopped, its loop
  // ended, before the destructor lets a member go.
  auto listener = std::make_shared<MCPSocketListener>(configuration_.socketURL, ::getuid(),
                                                      [this](MCPFileDescriptor fd) { accept(std::move(fd)); });
  // Recorded before it starts: accept() serves only while a listener is recorded, and the first
  // client may be accepted before start() has returned.
  state_.run([&] {
    listener_ = listener;
    listenerStarted_ = false;
  });
  try {
    listener->start();
    state_.run([&] {
      if (listener_ == listener) listenerStarted_ = true;
    });
  } catch (...) {
    state_.run([&] {
      if (listener_ == listener) listener_.reset();
    });
    throw;
  }
}

void MCPServerLifecycle::startListening() {
  control_.run([&] {
    if (isListening()) {
      state_.run([&] { lastBindError_.reset(); });
      return;
    }
    std::optional<MCPServerError> failure;
    try {
      bind();
    } catch (const MCPServerError& error) {
      failure = error;
    } catch (const std::exception& error) {
      failure = MCPServerError::socketBindFailed(configuration_.socketURL, error.what());
    }
    state_.run([&] { lastBindError_ = failure; });
  });
}

void MCPServerLifecycle::ensureListening() {
  control_.run([&] {
    if (!isListening()) bind();
  });
}

void MCPServerLifecycle::stopListening() {
  control_.run([&] {
    // The listener stops outside the state executor: its accept loop may be waiting to hand over.
    auto listener = state_.run([&] { return std::exchange(listener_, nullptr); });
    if (listener) listener->stop();
    auto [sessions, refused] = state_.run([&] {
      lastBindError_.reset();
      return std::pair(std::exchange(sessions_, {}), std::exchange(refused_, {}));
    });
    for (auto& [id, session] : refused) session->close();
    for (auto& [id, entry] : sessions) {
      samplingDispatcher_->unregister(id);
      entry.resources->releaseSubscriptions(id);
      entry.session->close();
    }
  });
}

std::optional<std::pair<MCPConnectionID, MCPServerLifecycle::SessionEntry>> MCPServerLifecycle::takeIdleLongest() {
  const auto& limits = loop_.limits();
  const auto now = limits.clock();
  auto longest = sessions_.end();
  std::chrono::steady_clock::time_point longestSince{};
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    const auto since = it->second.session->idleSince();
    if (!since || now - *since < limits.idleTimeBeforeYielding) continue;
    if (longest == sessions_.end() || *since < longestSince) {
      longest = it;
      longestSince = *since;
    }
  }
  if (longest == sessions_.end()) return std::nullopt;
  auto taken = std::pair(longest->first, std::move(longest->second));
  sessions_.erase(longest);
  return taken;
}

void MCPServerLifecycle::accept(MCPFileDescriptor fd) {
  std::optional<std::pair<MCPConnectionID, SessionEntry>> yielded;
  const auto limit = loop_.limits().maxSessions;
  state_.run([&] {
    if (!listener_) return;  // stopped meanwhile: the descriptor closes here
    // Every place taken: the client idle longest (past the idle time) gives its place to this one.
    if (sessions_.size() >= limit) yielded = takeIdleLongest();
    const bool full = sessions_.size() >= limit;
    if (full && refused_.size() >= limit) {
      refuseConnection(fd, limit);
      return;  // the descriptor closes here
    }
    const MCPConnectionID id{Uuid::random()};
    MCPDispatcher dispatcher(configuration_.serverInfo, configuration_.capabilities, id, tools_, resources_,
                             authorization_);
    if (full) {
      // Refused as the answer to its first request, which a client shows; closed after it, or when
      // it sends none within the handshake time.
      auto session = std::make_shared<MCPSession>(
          id, std::move(fd), std::move(dispatcher), loop_, nullptr, [weak = weak_from_this()](const MCPConnectionID& closed) {
            if (auto self = weak.lock()) self->state_.run([&] { self->refused_.erase(closed); });
          });
      session->refuse(tooManyClients(limit));
      refused_.emplace(id, session);
      session->start();
      return;
    }
    auto session = std::make_shared<MCPSession>(
        id, std::move(fd), std::move(dispatcher), loop_,
        // Weak: the dispatcher holds the session as the connection's writer.
        [weak = std::weak_ptr(samplingDispatcher_)](const MCPResponse& response, const MCPConnectionID& from) {
          if (auto sampling = weak.lock()) sampling->deliverResponse(response, from);
        },
        [weak = weak_from_this()](const MCPConnectionID& closed) {
          if (auto self = weak.lock()) self->sessionClosed(closed);
        });
    sessions_.emplace(id, SessionEntry{session, resources_});
    samplingDispatcher_->registerWriter(id, session);
    session->start();
  });
  if (!yielded) return;
  auto& [id, entry] = *yielded;
  samplingDispatcher_->unregister(id);
  entry.resources->releaseSubscriptions(id);
  entry.session->end(yieldedPlace(limit));
}

void MCPServerLifecycle::sessionClosed(const MCPConnectionID& connection) {
  // A session gone on its own account: drop it with its buffers, its writer and its subscriptions.
  auto entry = state_.run([&]() -> std::optional<SessionEntry> {
    auto it = sessions_.find(connection);
    if (it == sessions_.end()) return std::nullopt;
    auto taken = std::move(it->second);
    sessions_.erase(it);
    return taken;
  });
  if (!entry) return;
  samplingDispatcher_->unregister(connection);
  entry->resources->releaseSubscriptions(connection);
  // What the connection held (its buffers, the answers it was sent) goes back to the system.
  releaseFreedMemorySoon();
}

}  // namespace quorvex
