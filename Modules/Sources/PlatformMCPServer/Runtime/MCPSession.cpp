#include "PlatformMCPServer/Runtime/MCPSession.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace quorvex {

namespace {
constexpr std::size_t kReadChunk = 4096;
}  // namespace

struct MCPSessionLoop::Inbox {
  struct Command {
    /// `end`: the last frame (in `bytes`) is sent, then the connection closes.
    enum class Kind { add, write, close, resume, end } kind;
    std::shared_ptr<MCPSession> session;
    std::string bytes{};
  };

  explicit Inbox(Limits limits) : limits(limits), wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!wake.valid()) throw std::runtime_error("MCP session loop: eventfd failed: " + mcpErrorText(errno));
  }

  /// False once the loop has stopped: the command is dropped. Only the first command after the
  /// loop's last take signals: the loop takes them all at once, so the others need no wake-up.
  bool push(Command command) {
    bool first = false;
    {
      std::lock_guard lock(mutex);
      if (stopped) return false;
      first = commands.empty();
      commands.push_back(std::move(command));
    }
    if (first) signal();
    return true;
  }
  std::vector<Command> take() {
    std::lock_guard lock(mutex);
    return std::exchange(commands, {});
  }
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    signal();
  }
  [[nodiscard]] bool isStopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof(one));
  }
  void clearSignal() const {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(wake.get(), &count, sizeof(count));
  }

  const Limits limits;
  MCPFileDescriptor wake;
  std::mutex mutex;
  std::vector<Command> commands;
  bool stopped = false;
};

namespace {

using Inbox = MCPSessionLoop::Inbox;

/// One session as the loop sees it; lives only on the loop's thread.
struct Entry {
  std::shared_ptr<MCPSession> session;
  MCPFileDescriptor fd;
  MCPFrameBuffer frames;
  /// Frames to send, in order; the front one is on its way, from outOffset on.
  std::deque<std::string> out{};
  std::size_t outOffset = 0;
  /// The bytes of the frames behind the front one.
  std::size_t backlogBytes = 0;
  /// Frames read and not yet handed to a job, and their bytes.
  std::deque<std::string> waiting{};
  std::size_t waitingBytes = 0;
  /// A job is handling this session's frames.
  bool handling = false;
  /// The client flooded the session: only its last message is still to be sent.
  bool ending = false;
  /// The client closed its writing side: the session closes once its requests are answered.
  bool inputEnded = false;
  /// When the connection is closed unless the session has completed its handshake by then.
  std::chrono::steady_clock::time_point handshakeDeadline{};

  [[nodiscard]] bool isIdle() const { return !handling && waiting.empty() && !hasOutput(); }

  [[nodiscard]] bool hasOutput() const { return !out.empty(); }

  void queue(std::string frame) {
    if (frame.empty() || ending) return;
    if (hasOutput()) backlogBytes += frame.size();
    out.push_back(std::move(frame));
  }

  /// Writes what the socket takes now; false when the connection failed.
  bool flush() {
    while (hasOutput()) {
      const auto& front = out.front();
      const auto sent = ::send(fd.get(), front.data() + outOffset, front.size() - outOffset, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        outOffset += static_cast<std::size_t>(sent);
        if (outOffset == front.size()) {
          out.pop_front();
          outOffset = 0;
          if (hasOutput()) backlogBytes -= out.front().size();
        }
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return false;
    }
    return true;
  }
};

/// Frames of one session, waiting for a pool job.
struct Handling {
  std::shared_ptr<MCPSession> session;
  std::vector<std::string> frames;
};

/// Handles the first session's frames after handing the back half of the others to another pool job,
/// and so on down: waking pool threads for a burst of requests is spread over the pool instead of
/// falling on the loop one request at a time.
void handleSpread(const std::shared_ptr<Inbox>& inbox, std::vector<Handling> batch) {
  while (batch.size() > 1) {
    const auto half = static_cast<std::ptrdiff_t>(batch.size() / 2);
    std::vector<Handling> back(std::make_move_iterator(batch.begin() + half), std::make_move_iterator(batch.end()));
    batch.erase(batch.begin() + half, batch.end());
    BackgroundExecutor::shared().post([inbox, back = std::move(back)]() mutable { handleSpread(inbox, std::move(back)); });
  }
  auto& [session, frames] = batch.front();
  session->handleFrames(frames);
  inbox->push({Inbox::Command::Kind::resume, session});
}

class Loop {
 public:
  explicit Loop(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}

  void run() {
    while (true) {
      for (auto& command : inbox_->take()) apply(std::move(command));
      closeMarked();
      startHandling();
      if (inbox_->isStopped()) break;
      pollOnce();
      endLateHandshakes();
      closeMarked();
      startHandling();
    }
    for (auto& [key, entry] : entries_) doomed_.push_back(key);
    closeMarked();
  }

 private:
  void apply(Inbox::Command command) {
    auto* key = command.session.get();
    switch (command.kind) {
      case Inbox::Command::Kind::add: {
        Entry entry{command.session, MCPFileDescriptor(command.session->fdForLoop().release()),
                    MCPFrameBuffer(inbox_->limits.maxFrameBytes)};
        entry.handshakeDeadline = command.session->handshakeDeadline();
        entries_.emplace(key, std::move(entry));
        if (!command.session->isOpen()) doomed_.push_back(key);
        break;
      }
      case Inbox::Command::Kind::write: {
        auto it = entries_.find(key);
        if (it == entries_.end()) break;
        auto& entry = it->second;
        if (entry.ending) break;
        entry.queue(std::move(command.bytes));
        // The frame on its way may be of any size; only what waits behind it is capped.
        if (!entry.flush() || entry.backlogBytes > inbox_->limits.maxPendingWriteBytes) {
          doomed_.push_back(key);
          break;
        }
        dispatchFrames(key, entry);
        break;
      }
      case Inbox::Command::Kind::close:
        if (entries_.count(key) != 0) doomed_.push_back(key);
        break;
      case Inbox::Command::Kind::end:
        if (auto it = entries_.find(key); it != entries_.end() && !it->second.ending)
          endWith(key, it->second, std::move(command.bytes));
        break;
      case Inbox::Command::Kind::resume:
        if (auto it = entries_.find(key); it != entries_.end()) {
          it->second.handling = false;
          // Bytes already read may hold further frames.
          dispatchFrames(key, it->second);
        }
        break;
    }
  }

  void pollOnce() {
    polled_.clear();
    fds_.clear();
    fds_.push_back({inbox_->wake.get(), POLLIN, 0});
    for (auto& [key, entry] : entries_) {
      short events = 0;
      // Read on while frames wait, up to the unhandled limit: a client writing requests before it
      // reads the answers would otherwise block in its write while the server waits for it to read.
      if (!entry.ending && !entry.inputEnded) events |= POLLIN;
      if (entry.hasOutput()) events |= POLLOUT;
      // Polled without events, a client that stopped writing still reports its going away.
      if (events == 0 && !entry.inputEnded) continue;
      fds_.push_back({entry.fd.get(), events, 0});
      polled_.push_back(key);
    }
    const int ready = ::poll(fds_.data(), fds_.size(), static_cast<int>(inbox_->limits.pollPeriod.count()));
    if (ready <= 0) return;
    if (fds_[0].revents != 0) inbox_->clearSignal();
    for (std::size_t i = 1; i < fds_.size(); ++i) {
      const short revents = fds_[i].revents;
      if (revents == 0) continue;
      auto* key = polled_[i - 1];
      auto& entry = entries_.at(key);
      if ((revents & POLLOUT) != 0) {
        if (!entry.flush()) {
          doomed_.push_back(key);
          continue;
        }
        dispatchFrames(key, entry);
      }
      if (entry.ending || entry.inputEnded) {
        // Closed once its last message is out, or when the client is gone.
        if ((entry.ending && !entry.hasOutput()) || (revents & (POLLHUP | POLLERR)) != 0) doomed_.push_back(key);
        continue;
      }
      if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !read(key, entry, (revents & POLLHUP) != 0))
        doomed_.push_back(key);
    }
  }

  /// Reads one chunk; false when the connection is to end. The end of a client's bytes ends it when
  /// the client has gone (`peerGone`); a client that only stopped writing gets its answers first.
  bool read(const MCPSession* key, Entry& entry, bool peerGone) {
    const auto count = ::recv(entry.fd.get(), buffer_, sizeof(buffer_), 0);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (count < 0 || (count == 0 && peerGone)) return false;
    if (count > 0) entry.session->noteHeard();
    if (count == 0) {
      entry.inputEnded = true;
      dispatchFrames(key, entry);
      return true;
    }
    if (!entry.frames.append(std::string_view(buffer_, static_cast<std::size_t>(count)))) {
      // The overlong message is dropped up to its line feed; the session reads on after it.
      const auto cap = std::to_string(entry.frames.maxFrameBytes());
      const auto reply = MCPCodec::serialize(MCPCodec::outboundObject(
          MCPErrorWithoutID{MCPRPCError::invalidRequest("message exceeds " + cap + " bytes")}));
      for (auto refused = entry.frames.takeRefusedCount(); refused > 0 && reply; --refused)
        entry.queue(MCPFrameBuffer::encodeFrame(*reply));
      if (!entry.flush()) return false;
    }
    dispatchFrames(key, entry);
    return true;
  }

  /// Frames go to a job one at a time, each once the answers to the one before have been taken, so
  /// that what waits to be sent stays within one request's answers however many a client sends.
  void dispatchFrames(const MCPSession* key, Entry& entry) {
    if (entry.ending) return;
    for (auto& frame : entry.frames.drainFrames()) {
      entry.waitingBytes += frame.size();
      entry.waiting.push_back(std::move(frame));
    }
    if (entry.waitingBytes > inbox_->limits.maxUnhandledBytes) {
      endFlooding(key, entry);
      return;
    }
    if (entry.inputEnded && entry.isIdle()) {
      doomed_.push_back(key);
      return;
    }
    if (entry.handling || entry.hasOutput() || entry.waiting.empty()) return;
    entry.handling = true;
    entry.waitingBytes -= entry.waiting.front().size();
    ready_.push_back({entry.session, {std::move(entry.waiting.front())}});
    entry.waiting.pop_front();
  }

  /// A client that keeps writing requests without reading their answers: its waiting frames and the
  /// answers not yet on their way are dropped, it is told why, and it can write nothing more. The
  /// connection closes once that message is out (or the client has gone).
  void endFlooding(const MCPSession* key, Entry& entry) {
    const auto limit = std::to_string(inbox_->limits.maxUnhandledBytes);
    endWith(key, entry,
            lastMessage("The client sent more than " + limit +
                        " bytes of requests without reading the answers, so Quorvex closed the connection. Read "
                        "the answers while sending requests, then connect again."));
  }

  /// Connections past their handshake deadline: a refused one gets its refusal, any other is told
  /// that it took too long.
  void endLateHandshakes() {
    const auto now = inbox_->limits.clock();
    for (auto& [key, entry] : entries_) {
      if (entry.ending || now < entry.handshakeDeadline || entry.session->isHandshakeComplete()) continue;
      if (const auto& refusal = entry.session->refusal()) {
        const auto text = MCPCodec::serialize(MCPCodec::outboundObject(MCPErrorWithoutID{*refusal}));
        endWith(key, entry, text ? MCPFrameBuffer::encodeFrame(*text) : std::string());
        continue;
      }
      endWith(key, entry,
              lastMessage("The client did not complete the MCP handshake within " +
                          describe(inbox_->limits.handshakeTimeout) +
                          " of connecting, so Quorvex closed the connection. Send initialize and then "
                          "notifications/initialized as soon as the connection opens, then connect again."));
    }
  }

  static std::string describe(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) {
      const auto seconds = duration.count() / 1000;
      return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    return std::to_string(duration.count()) + " milliseconds";
  }

  /// The frame of a message without an id that the client reads before the connection closes.
  static std::string lastMessage(const std::string& text) {
    const auto reply =
        MCPCodec::serialize(MCPCodec::outboundObject(MCPErrorWithoutID{MCPRPCError::invalidRequest(text)}));
    return reply ? MCPFrameBuffer::encodeFrame(*reply) : std::string();
  }

  /// Ends a connection with one last frame: what waits to be handled and the answers not yet on their
  /// way are dropped and the client can write nothing more. It closes once that frame is out (or the
  /// client has gone).
  void endWith(const MCPSession* key, Entry& entry, std::string lastFrame) {
    entry.waiting.clear();
    entry.waitingBytes = 0;
    if (entry.outOffset == 0) entry.out.clear();
    while (entry.out.size() > 1) entry.out.pop_back();
    entry.backlogBytes = 0;
    entry.queue(std::move(lastFrame));
    entry.ending = true;
    // Nothing more is handled or answered; a request being handled is cancelled.
    entry.session->markClosed();
    ::shutdown(entry.fd.get(), SHUT_RD);
    if (!entry.flush() || !entry.hasOutput()) doomed_.push_back(key);
  }

  /// One pool job for every session that got frames in this pass.
  void startHandling() {
    if (ready_.empty()) return;
    BackgroundExecutor::shared().post(
        [inbox = inbox_, batch = std::exchange(ready_, {})]() mutable { handleSpread(inbox, std::move(batch)); });
  }

  void closeMarked() {
    for (auto* key : doomed_) {
      auto it = entries_.find(key);
      if (it == entries_.end()) continue;
      auto session = it->second.session;
      ::shutdown(it->second.fd.get(), SHUT_RDWR);
      entries_.erase(it);  // closes the descriptor, now that no poll set holds it
      session->markClosed();
      BackgroundExecutor::shared().post([session] { session->reportClosed(); });
    }
    doomed_.clear();
  }

  std::shared_ptr<Inbox> inbox_;
  std::unordered_map<const MCPSession*, Entry> entries_;
  std::vector<const MCPSession*> doomed_;
  std::vector<pollfd> fds_;
  std::vector<const MCPSession*> polled_;
  std::vector<Handling> ready_;
  char buffer_[kReadChunk];
};

}  // namespace

MCPSessionLoop::MCPSessionLoop(Limits limits)
    : inbox_(std::make_shared<Inbox>(limits)), executor_(std::make_unique<SerialExecutor>("mcp.sessions")) {
  executor_->post([inbox = inbox_] { Loop(inbox).run(); });
}

MCPSessionLoop::~MCPSessionLoop() {
  inbox_->stop();
  executor_.reset();
  // Commands the loop never took hold their sessions, and each session holds the inbox: drop them,
  // or the pair would keep each other alive.
  (void)inbox_->take();
}

const MCPSessionLoop::Limits& MCPSessionLoop::limits() const noexcept { return inbox_->limits; }

MCPSession::MCPSession(MCPConnectionID connectionID, MCPFileDescriptor fd, MCPDispatcher dispatcher,
                       MCPSessionLoop& loop, ResponseHandler onResponse, ClosedHandler onClosed)
    : connectionID_(connectionID),
      fd_(std::move(fd)),
      dispatcher_(std::move(dispatcher)),
      inbox_(loop.inbox_),
      onResponse_(std::move(onResponse)),
      onClosed_(std::move(onClosed)) {}

MCPSession::~MCPSession() = default;

void MCPSession::start() {
  const auto now = inbox_->limits.clock();
  handshakeDeadline_ = now + inbox_->limits.handshakeTimeout;
  lastHeard_.store(now.time_since_epoch().count());
  if (!inbox_->push({MCPSessionLoop::Inbox::Command::Kind::add, shared_from_this()})) markClosed();
}

void MCPSession::refuse(MCPRPCError refusal) { refusal_ = std::move(refusal); }

void MCPSession::noteHeard() noexcept {
  try {
    lastHeard_.store(inbox_->limits.clock().time_since_epoch().count());
  } catch (...) {
    // A clock that fails leaves the last time as it was.
  }
}

std::optional<std::chrono::steady_clock::time_point> MCPSession::idleSince() const noexcept {
  if (!open_.load() || !handshakeComplete_.load() || handling_.load() > 0 || awaitingClient_.load() > 0)
    return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastHeard_.load()));
}

void MCPSession::end(const MCPRPCError& message) {
  if (!open_.load()) return;
  const auto text = MCPCodec::serialize(MCPCodec::outboundObject(MCPErrorWithoutID{message}));
  inbox_->push({MCPSessionLoop::Inbox::Command::Kind::end, shared_from_this(),
                text ? MCPFrameBuffer::encodeFrame(*text) : std::string()});
}

void MCPSession::close() {
  if (!open_.load()) return;
  cancel_.cancel();
  inbox_->push({MCPSessionLoop::Inbox::Command::Kind::close, shared_from_this()});
}

void MCPSession::markClosed() {
  open_.store(false);
  cancel_.cancel();
}

void MCPSession::reportClosed() {
  if (!closedReported_.exchange(true) && onClosed_) onClosed_(connectionID_);
}

void MCPSession::send(const std::vector<MCPOutbound>& messages) {
  for (const auto& message : messages) {
    if (std::holds_alternative<MCPRequest>(message)) ++awaitingClient_;
    if (auto text = MCPCodec::serialize(MCPCodec::outboundObject(message))) write(MCPFrameBuffer::encodeFrame(*text));
  }
}

void MCPSession::write(std::string frame) {
  if (!open_.load()) return;
  inbox_->push({MCPSessionLoop::Inbox::Command::Kind::write, shared_from_this(), std::move(frame)});
}

void MCPSession::handleFrames(const std::vector<std::string>& frames) {
  // The client is busy while its frames are handled, and heard from again when they are answered.
  struct Handling {
    MCPSession& session;
    explicit Handling(MCPSession& s) : session(s) { ++session.handling_; }
    ~Handling() {
      session.noteHeard();
      --session.handling_;
    }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;
  } handling(*this);
  for (const auto& frame : frames) {
    if (!open_.load()) return;
    handleFrame(frame);
  }
}

void MCPSession::answerRefused(const std::string& frame) {
  std::optional<MCPRequestID> id;
  auto decoded = MCPCodec::decode(frame);
  const auto requestID = [](const MCPInbound& message) -> std::optional<MCPRequestID> {
    if (const auto* request = std::get_if<MCPRequest>(&message)) return request->id;
    return std::nullopt;
  };
  if (const auto* single = std::get_if<MCPCodec::Single>(&decoded)) {
    id = requestID(single->message);
  } else if (const auto* batch = std::get_if<MCPCodec::Batch>(&decoded)) {
    for (const auto& message : batch->messages)
      if ((id = requestID(message))) break;
  }
  const MCPOutbound reply = id ? MCPOutbound(MCPResponse::failure(*id, *refusal_)) : MCPOutbound(MCPErrorWithoutID{*refusal_});
  const auto text = MCPCodec::serialize(MCPCodec::outboundObject(reply));
  inbox_->push({MCPSessionLoop::Inbox::Command::Kind::end, shared_from_this(),
                text ? MCPFrameBuffer::encodeFrame(*text) : std::string()});
}

void MCPSession::handleFrame(const std::string& frame) {
  if (refusal_) {
    answerRefused(frame);
    return;
  }
  auto decoded = MCPCodec::decode(frame);
  std::vector<MCPOutbound> replies;
  if (std::holds_alternative<MCPCodec::ParseError>(decoded)) {
    replies.push_back(MCPCodec::replyToParseError());
  } else if (const auto* invalid = std::get_if<MCPCodec::InvalidEnvelope>(&decoded)) {
    replies.push_back(MCPCodec::replyToInvalidEnvelope(invalid->id));
  } else if (const auto* single = std::get_if<MCPCodec::Single>(&decoded)) {
    if (!handleMessage(single->message, replies)) return;
  } else {
    for (const auto& message : std::get<MCPCodec::Batch>(decoded).messages)
      if (!handleMessage(message, replies)) return;
    if (replies.empty()) return;
    MCPJSONValue::Array array;
    array.reserve(replies.size());
    for (const auto& reply : replies) array.push_back(MCPCodec::outboundObject(reply));
    if (auto text = MCPCodec::serialize(MCPJSONValue::array(std::move(array)))) write(MCPFrameBuffer::encodeFrame(*text));
    return;
  }
  send(replies);
}

bool MCPSession::handleMessage(const MCPInbound& message, std::vector<MCPOutbound>& replies) {
  if (const auto* response = std::get_if<MCPResponse>(&message)) {
    for (int awaiting = awaitingClient_.load(); awaiting > 0;) {
      if (awaitingClient_.compare_exchange_weak(awaiting, awaiting - 1)) break;
    }
    if (onResponse_) onResponse_(*response, connectionID_);
    return true;
  }
  try {
    auto handled = dispatcher_.handle(message, handshake_, cancel_.token());
    handshake_ = std::move(handled.state);
    if (handshake_.ready() != nullptr) handshakeComplete_.store(true);
    for (auto& reply : handled.outbound) replies.push_back(std::move(reply));
    return true;
  } catch (const CancellationError&) {
    return false;  // the session is closing: nothing more is answered
  }
}

}  // namespace quorvex
