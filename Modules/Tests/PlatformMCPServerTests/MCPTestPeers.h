// Test peers of the MCP server: the client end of a socket that writes lines and reads them back
// with a deadline, and services that echo what they are asked.
#pragma once

#include "PlatformMCPServer/Protocol/MCPDispatcher.h"
#include "PlatformMCPServer/Runtime/MCPSocket.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testing {

class TestClient {
 public:
  explicit TestClient(MCPFileDescriptor fd) : fd_(std::move(fd)) {}
  void write(std::string_view bytes) const;
  /// The next line, or nothing when the server closed or the deadline passed.
  std::optional<std::string> readLine(std::chrono::milliseconds deadline = std::chrono::seconds(30));
  /// True when the server closed the connection before the deadline (lines before it are skipped).
  bool waitForEnd(std::chrono::milliseconds deadline = std::chrono::seconds(30));
  /// initialize, notifications/initialized; the initialize answer.
  std::optional<std::string> handshake(bool sampling = false);
  [[nodiscard]] int fd() const noexcept { return fd_.get(); }
  void close() { fd_.reset(); }

 private:
  MCPFileDescriptor fd_;
  std::string pending_;
  bool ended_ = false;
};

/// Connected pair: the server end and a client.
std::pair<MCPFileDescriptor, TestClient> connectedPair();

/// A connected client end of `path` made without blocking, the way event-driven clients connect:
/// a full backlog fails at once (errno set) instead of waiting. Blocking once connected.
MCPFileDescriptor connectWithoutWaiting(const std::filesystem::path& path);

/// One tool "echo" that answers its arguments; "wait" blocks until cancelled; "fill", not listed,
/// answers a text of {"bytes": n} letters. Every tool call records the connection it came on.
class EchoServices : public MCPToolInvoker, public MCPResourceProvider, public MCPAuthorization {
 public:
  std::atomic<int> waitingCalls{0};
  std::atomic<int> cancelledCalls{0};
  std::atomic<int> released{0};

  std::vector<MCPToolDescriptor> listTools(const MCPConnectionContext&, const CancelToken&) override;
  MCPToolResult callTool(const MCPToolCall& call, const MCPConnectionContext&, const CancelToken& cancel) override;
  std::vector<MCPResourceListing> listResources(const MCPConnectionContext&, const CancelToken&) override { return {}; }
  MCPResourceContent readResource(const MCPResourceRead& read, const MCPConnectionContext&, const CancelToken&) override {
    return {read.uri};
  }
  void releaseSubscriptions(const MCPConnectionID&) noexcept override { ++released; }
  bool isAuthorized(const std::string&, const MCPConnectionContext&) override { return true; }

  /// The connections of the tool calls so far, in order.
  std::vector<MCPConnectionID> callers();

 private:
  std::mutex mutex_;
  std::vector<MCPConnectionID> callers_;
};

}  // namespace quorvex::testing
