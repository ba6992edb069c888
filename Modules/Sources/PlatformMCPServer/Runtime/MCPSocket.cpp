/*
 * Wraps the few system calls behind UNIX sockets so that a descriptor has one owner and a failed
 * call comes back as an invalid descriptor, an empty optional or false instead of an exception.
 */
#include "PlatformMCPServer/Runtime/MCPSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvex {

void MCPFileDescriptor::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string mcpErrorText(int error) { return std::strerror(error); }

MCPFileDescriptor mcpConnectUnixSocket(const std::filesystem::path& path) {
  const std::string bytes = path.string();
  if (bytes.size() > kMCPSocketPathLimit) {
    errno = ENAMETOOLONG;
    return {};
  }
  MCPFileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the length was checked against 107, so a path of 107 bytes still
  // leaves the last byte of the 108-byte sun_path as its NUL.
  std::memcpy(address.sun_path, bytes.data(), bytes.size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  return fd;
}

std::optional<uid_t> mcpPeerUserID(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
    return std::nullopt;
  return credentials.uid;
}

bool mcpSetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace quorvex
