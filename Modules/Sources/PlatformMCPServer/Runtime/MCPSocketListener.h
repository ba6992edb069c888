// The MCP socket file and its listener: binds "mcp.sock" (mode 0600, in a 0700 folder), replaces a
// stale file, refuses one that a live server answers, and hands each accepted connection of the same
// user to a callback. The accept loop polls on its own serial executor and is the only closer of the
// listening descriptor, so a number it may still poll is never reused under it.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformMCPServer/Runtime/MCPSocket.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace quorvex {

namespace MCPSocketLocation {
/// <application data folder of directoryName>/mcp.sock; the folder itself is made by the listener.
[[nodiscard]] std::filesystem::path defaultURL(const std::string& directoryName);
}  // namespace MCPSocketLocation

/// Not thread-safe: its owner serialises start and stop. onAccept runs on the accept loop's thread,
/// one connection at a time, and takes ownership of the descriptor (non-blocking, close-on-exec).
class MCPSocketListener {
 public:
  using AcceptHandler = std::function<void(MCPFileDescriptor)>;

  MCPSocketListener(std::filesystem::path url, uid_t expectedPeerUID, AcceptHandler onAccept,
                    std::chrono::milliseconds pollPeriod = std::chrono::milliseconds(250));
  ~MCPSocketListener();
  MCPSocketListener(const MCPSocketListener&) = delete;
  MCPSocketListener& operator=(const MCPSocketListener&) = delete;

  /// Binds and starts accepting. Throws MCPServerError (alreadyRunning, socketBusy, socketBindFailed,
  /// socketModeFailed) or std::filesystem::filesystem_error when the folder cannot be made.
  void start();
  /// Stops accepting, waits for the accept loop to end and removes the socket file. Idle: nothing.
  void stop();
  [[nodiscard]] bool isListening() const noexcept { return running_ != nullptr; }
  [[nodiscard]] const std::filesystem::path& url() const noexcept { return url_; }
  /// Whether a server answers on the socket file now.
  [[nodiscard]] bool isSocketInUse() const;

 private:
  struct Running;

  std::filesystem::path url_;
  uid_t expectedPeerUID_;
  AcceptHandler onAccept_;
  std::chrono::milliseconds pollPeriod_;
  std::unique_ptr<Running> running_;
};

}  // namespace quorvex
