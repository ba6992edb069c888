// Small POSIX pieces of the MCP socket: an owning descriptor, the UNIX socket address, and the
// peer's user id.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quorvex {

/// Owns one descriptor; closes it on destruction.
class MCPFileDescriptor {
 public:
  MCPFileDescriptor() = default;
  explicit MCPFileDescriptor(int fd) noexcept : fd_(fd) {}
  ~MCPFileDescriptor() { reset(); }
  MCPFileDescriptor(MCPFileDescriptor&& other) noexcept : fd_(other.release()) {}
  MCPFileDescriptor& operator=(MCPFileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  MCPFileDescriptor(const MCPFileDescriptor&) = delete;
  MCPFileDescriptor& operator=(const MCPFileDescriptor&) = delete;

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

/// The longest socket path in bytes: sun_path less its terminating NUL.
inline constexpr std::size_t kMCPSocketPathLimit = 107;

/// The C library's text for an error number.
[[nodiscard]] std::string mcpErrorText(int error);
/// A connected AF_UNIX stream socket to `path`, or an invalid descriptor (errno set).
[[nodiscard]] MCPFileDescriptor mcpConnectUnixSocket(const std::filesystem::path& path);
/// The effective user id of the peer of a connected UNIX socket (SO_PEERCRED); nothing on failure.
[[nodiscard]] std::optional<uid_t> mcpPeerUserID(int fd);
/// Sets O_NONBLOCK; false on failure.
bool mcpSetNonBlocking(int fd);

}  // namespace quorvex
