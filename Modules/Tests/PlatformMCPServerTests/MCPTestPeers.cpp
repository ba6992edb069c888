/*
 * Bytes read from a socket are kept in a buffer that outlives each call, so input received past
 * one newline serves the next read, and a sticky flag remembers the end of the stream. The socket
 * pair gives a server a non-blocking end and the client a blocking one, while a connection by path
 * starts non-blocking and is switched over once it is made. The tool service records its callers
 * under a mutex and counts waiting and cancelled calls in atomics, so a test thread can watch a
 * call that is still running.
 */
#include "MCPTestPeers.h"

#include "PlatformFoundation/Executors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quorvex::testing {

void TestClient::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error, where SIGPIPE would end the test
    // process. A short send is normal, so the loop offers the rest again.
    const auto n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("test client write failed: " + mcpErrorText(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> TestClient::readLine(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    if (auto lf = pending_.find('\n'); lf != std::string::npos) {
      auto line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      return line;
    }
    // Checked after the buffer, so lines that arrived before the close are still handed out. A
    // last piece without a newline is not returned.
    if (ended_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd entry{fd_.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const auto n = ::recv(fd_.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool TestClient::waitForEnd(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    // Nothing from readLine can mean the deadline or the end, and ended_ tells the two apart.
    if (!readLine(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())) &&
        ended_)
      return true;
  }
  return ended_;
}

std::optional<std::string> TestClient::handshake(bool sampling) {
  write(std::string(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26",)") +
        (sampling ? R"("capabilities":{"sampling":{}},)" : "") + R"("clientInfo":{"name":"test"}}})" + "\n");
  auto answer = readLine();
  write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
  return answer;
}

std::pair<MCPFileDescriptor, TestClient> connectedPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
  MCPFileDescriptor server(fds[0]);
  mcpSetNonBlocking(server.get());
  return {std::move(server), TestClient(MCPFileDescriptor(fds[1]))};
}

MCPFileDescriptor connectWithoutWaiting(const std::filesystem::path& path) {
  MCPFileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto bytes = path.string();
  // The size must stay below sun_path, so that the zeroed address keeps a NUL after the copied
  // bytes.
  if (!fd.valid() || bytes.size() >= sizeof(address.sun_path)) return {};
  std::memcpy(address.sun_path, bytes.data(), bytes.size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  const int flags = ::fcntl(fd.get(), F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

std::vector<MCPConnectionID> EchoServices::callers() {
  std::lock_guard lock(mutex_);
  return callers_;
}

std::vector<MCPToolDescriptor> EchoServices::listTools(const MCPConnectionContext&, const CancelToken&) {
  // Clients on the official SDK refuse a tool without an input schema.
  const auto schema = MCPJSONValue::object({{"type", MCPJSONValue::string("object")}});
  return {{"echo", {}, {}, schema}, {"wait", {}, {}, schema}};
}

MCPToolResult EchoServices::callTool(const MCPToolCall& call, const MCPConnectionContext& context,
                                     const CancelToken& cancel) {
  {
    // Held for the record alone, so a call blocked in "wait" does not hold up callers().
    std::lock_guard lock(mutex_);
    callers_.push_back(context.connectionID);
  }
  if (call.name == "wait") {
    ++waitingCalls;
    try {
      sleepFor(std::chrono::seconds(30), cancel);
    } catch (const CancellationError&) {
      ++cancelledCalls;
      throw;
    }
  }
  if (call.name == "fill") {
    const auto* bytes = call.arguments ? call.arguments->member("bytes") : nullptr;
    // {"bytes": 3} answers "xxx"; without arguments or without the member the text is empty.
    return MCPToolResult::text(std::string(bytes ? static_cast<std::size_t>(bytes->int64Value().value_or(0)) : 0, 'x'));
  }
  return MCPToolResult::text(call.arguments ? MCPCodec::serialize(*call.arguments).value_or("") : "");
}

}  // namespace quorvex::testing
