/*
 * Plays the server side of HTTP exchanges over loopback sockets. The acceptor thread hands each
 * connection to a thread of its own, which reads one request, records it, picks a response and
 * writes it with the scripted delays and ending. mutex_ guards what these threads share with the
 * test: the queue, handler, records, disconnect count and stop flag. Waits for the client poll in
 * short slices and scripted delays wait on a condition variable, so both notice when the
 * destructor sets the flag.
 */
#include "TestSupport/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quorvex::testing {

namespace {

// Folds only ASCII letters, so the result does not depend on the locale.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Sends everything; false when the peer has gone.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE could
    // end the test process. send may take only part of the bytes, so the loop goes on with the
    // rest.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Chunk sizes are written in hexadecimal without a prefix: 26 gives "1a".
std::string hex(std::size_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%zx", value);
  return buffer;
}

}  // namespace

ScriptedResponse ScriptedResponse::body(int status, std::string body,
                                        std::vector<std::pair<std::string, std::string>> headers) {
  ScriptedResponse response;
  response.status = status;
  response.headers = std::move(headers);
  response.framing = Framing::contentLength;
  response.writes.push_back({std::move(body), {}});
  return response;
}

ScriptedResponse ScriptedResponse::json(int status, std::string body,
                                        std::vector<std::pair<std::string, std::string>> headers) {
  headers.insert(headers.begin(), {"Content-Type", "application/json"});
  return ScriptedResponse::body(status, std::move(body), std::move(headers));
}

// The gap comes before each piece, the first included, so the client can see the headers before
// any event.
ScriptedResponse ScriptedResponse::sse(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
  ScriptedResponse response;
  response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  response.framing = Framing::chunked;
  for (auto& piece : pieces) response.writes.push_back({std::move(piece), gap});
  return response;
}

// The first match wins when a header is repeated. An empty value is still a value; only a missing
// header gives nullopt.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

ScriptedHttpServer::ScriptedHttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  const int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname reads it back below.
  address.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("bind or listen failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Started last, because acceptLoop uses the listening socket and the pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a thread in sleepUnlessStopped cannot check the flag, miss the
    // notification and sleep on.
    stopping_ = true;
  }
  stopped_.notify_all();
  // The acceptor polls without a timeout, so only this byte wakes it when no client connects.
  const char byte = 'x';
  (void)!::write(wakePipe_[1], &byte, 1);
  // Joined first: after this no new connection thread can be added to the list.
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined outside the lock, since they may need it to finish.
    connections.swap(connections_);
  }
  for (auto& thread : connections) thread.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

std::string ScriptedHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Answered entries stay in queue_; nextQueued_ marks the next one to use.
void ScriptedHttpServer::enqueue(ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(response));
}

void ScriptedHttpServer::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedHttpServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t ScriptedHttpServer::clientDisconnects() const {
  std::lock_guard lock(mutex_);
  return clientDisconnects_;
}

// The condition runs without mutex_ held, so it can call requests() or requestCount(), which lock
// it. It is checked before the deadline, so even a zero bound tests it once.
bool ScriptedHttpServer::waitUntil(const std::function<bool(const ScriptedHttpServer&)>& condition,
                                   std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition(*this)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void ScriptedHttpServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listening socket, so a stop wins over a waiting client. The byte is left
    // unread.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, for instance when the client has already gone, does not end the server.
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // The lambda owns fd and closes it once serve returns, so serve itself must not close it.
    // Finished threads stay in the list until the destructor joins them.
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

bool ScriptedHttpServer::sleepUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for gives the predicate's value, so the negation is true when the whole duration passed
  // and false on a stop.
  return !stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

// True when the client closed or the connection failed, false when the server stops. Bytes that
// still arrive are read and dropped.
bool ScriptedHttpServer::stallUntilClientLeaves(int fd) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
    }
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 10);
    if (ready > 0) {
      char buffer[256];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
  }
}

void ScriptedHttpServer::serve(int fd) {
  // Read the head, then a Content-Length body.
  std::string buffer;
  std::size_t headEnd = std::string::npos;
  // Adds at least one byte to the buffer, or returns false when the server stops, the client
  // closes or the socket fails. The 20 ms poll limits how long a stop goes unnoticed.
  auto readMore = [&]() -> bool {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
      }
      pollfd pfd{fd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, 20);
      if (ready == 0) continue;
      if (ready < 0) return false;
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  };
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!readMore()) return;
  }
  RecordedRequest request;
  {
    // The view ends before the blank line, so the last header has no line break after it; the
    // search then gives npos and ends the loop below.
    std::string_view head(buffer.data(), headEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = std::string(requestLine.substr(0, firstSpace));
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4:
    // "/a".
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    while (lineEnd != std::string_view::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
  }
  // Without a Content-Length the request counts as having no body.
  std::size_t contentLength = 0;
  if (auto length = request.header("Content-Length")) contentLength = std::strtoul(length->c_str(), nullptr, 10);
  // The 4 is the blank line's "\r\n\r\n". Part of the body may already have arrived with the head.
  while (buffer.size() < headEnd + 4 + contentLength) {
    if (!readMore()) return;
  }
  request.body = buffer.substr(headEnd + 4, contentLength);

  ScriptedResponse response;
  {
    // Recording and choosing share one lock, so with parallel clients the n-th recorded request
    // still gets the n-th queued response.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (nextQueued_ < queue_.size()) {
      response = queue_[nextQueued_++];
    } else if (handler_) {
      // Runs with mutex_ held: a handler that calls enqueue() or requests() on this server would
      // lock it a second time.
      response = handler_(request);
    } else {
      response = ScriptedResponse::body(599, "no scripted response");
    }
  }

  auto noteDisconnect = [this] {
    std::lock_guard lock(mutex_);
    ++clientDisconnects_;
  };

  if (response.stallBeforeHead) {
    // Only a client that leaves is counted; a stall ended by the destructor is not.
    if (stallUntilClientLeaves(fd)) noteDisconnect();
    return;
  }
  if (response.rawReply) {
    (void)sendAll(fd, *response.rawReply);
    ::shutdown(fd, SHUT_WR);
    return;
  }

  std::size_t total = 0;
  for (const auto& write : response.writes) total += write.bytes.size();
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  switch (response.framing) {
    case ScriptedResponse::Framing::contentLength:
      // A cut-off declares 100 bytes more than it sends: a 20-byte body is announced as 120, so
      // the client can tell that it is incomplete.
      head += "Content-Length: " +
              std::to_string(total + (response.ending == ScriptedResponse::Ending::cutOff ? 100 : 0)) + "\r\n";
      break;
    case ScriptedResponse::Framing::chunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    case ScriptedResponse::Framing::closeDelimited:
      break;
  }
  head += "Connection: close\r\n\r\n";
  if (!sendAll(fd, head)) {
    noteDisconnect();
    return;
  }
  for (const auto& write : response.writes) {
    // A stop during the delay abandons the answer without counting a disconnect.
    if (write.delayBefore.count() > 0 && !sleepUnlessStopped(write.delayBefore)) return;
    std::string bytes = write.bytes;
    if (response.framing == ScriptedResponse::Framing::chunked) {
      if (bytes.empty()) continue;  // an empty chunk would end the body
      // "hello" goes out as "5\r\nhello\r\n".
      bytes = hex(bytes.size()) + "\r\n" + bytes + "\r\n";
    }
    if (!sendAll(fd, bytes)) {
      noteDisconnect();
      return;
    }
  }
  switch (response.ending) {
    case ScriptedResponse::Ending::complete:
      // The zero-size chunk marks the end of a chunked body; the other framings need nothing more.
      if (response.framing == ScriptedResponse::Framing::chunked) (void)sendAll(fd, "0\r\n\r\n");
      ::shutdown(fd, SHUT_WR);
      // Let the client read to the end before the socket closes, so the close is never a reset.
      (void)stallUntilClientLeaves(fd);
      return;
    case ScriptedResponse::Ending::stall:
      if (stallUntilClientLeaves(fd)) noteDisconnect();
      return;
    case ScriptedResponse::Ending::cutOff:
      ::shutdown(fd, SHUT_RDWR);
      return;
  }
}

}  // namespace quorvex::testing
