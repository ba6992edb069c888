/*
 * Binds a UNIX stream socket, accepts connections on a serial executor and passes on those whose
 * peer has the expected user id. Starting readies the file before it posts the accept loop, which
 * then owns the listening descriptor. Stopping signals the loop and waits for it, so the callback
 * is not called after that.
 */
#include "PlatformMCPServer/Runtime/MCPSocketListener.h"

#include "PlatformFoundation/AppPaths.h"
#include "PlatformMCPServer/Protocol/MCPServerError.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quorvex {

namespace MCPSocketLocation {
std::filesystem::path defaultURL(const std::string& directoryName) {
  return applicationDataDirectory(directoryName) / "mcp.sock";
}
}  // namespace MCPSocketLocation

// The executor is declared last and is thus destroyed first, before the flag its job points to.
struct MCPSocketListener::Running {
  std::atomic<bool> stopping{false};
  CancelSource cancel;
  /// The loop's descriptor; shut down (never closed) by stop, closed by the loop when it ends.
  int listeningFD = -1;
  std::future<void> loopEnded;
  SerialExecutor executor{"mcp.listener"};
};

namespace {

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void acceptLoop(MCPFileDescriptor listening, uid_t expectedPeerUID, const MCPSocketListener::AcceptHandler& onAccept,
                std::chrono::milliseconds pollPeriod, const std::atomic<bool>& stopping, const CancelToken& cancel) {
  pollfd entry{listening.get(), POLLIN, 0};
  while (!stopping.load()) {
    entry.revents = 0;
    const int ready = ::poll(&entry, 1, static_cast<int>(pollPeriod.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    MCPFileDescriptor accepted(::accept4(listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!accepted.valid()) {
      const int error = errno;
      // Shutting down the listener makes accept fail with EINVAL, so the loop ends here; an error
      // of a single connection, such as ECONNABORTED, falls through and the loop goes on.
      if (error == EBADF || error == EINVAL) break;
      // Out of descriptors: the pending connection stays readable, so wait instead of spinning.
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        try {
          sleepFor(pollPeriod, cancel);
        } catch (const CancellationError&) {
          break;
        }
      }
      continue;
    }
    const auto peer = mcpPeerUserID(accepted.get());
    // Leaving the loop body closes the descriptor, so a peer with another or an unknown user id is
    // dropped without a reply.
    if (!peer || *peer != expectedPeerUID) continue;
    if (stopping.load()) break;
    onAccept(std::move(accepted));
  }
}

}  // namespace

MCPSocketListener::MCPSocketListener(std::filesystem::path url, uid_t expectedPeerUID, AcceptHandler onAccept,
                                     std::chrono::milliseconds pollPeriod)
    : url_(std::move(url)), expectedPeerUID_(expectedPeerUID), onAccept_(std::move(onAccept)), pollPeriod_(pollPeriod) {}

MCPSocketListener::~MCPSocketListener() { stop(); }

bool MCPSocketListener::isSocketInUse() const { return mcpConnectUnixSocket(url_).valid(); }

void MCPSocketListener::start() {
  if (running_) throw MCPServerError::alreadyRunning();
  createPrivateDirectories(url_.parent_path());
  std::error_code existsError;
  // symlink_status does not follow links, so a dangling link counts as present too. bind fails on
  // an existing name, hence the removal; if that fails quietly, bind reports EADDRINUSE and start
  // throws socketBusy.
  if (std::filesystem::exists(std::filesystem::symlink_status(url_, existsError))) {
    if (isSocketInUse()) throw MCPServerError::socketBusy(url_);
    removeQuietly(url_);
  }
  MCPFileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw MCPServerError::socketBindFailed(url_, mcpErrorText(errno));
  const std::string path = url_.string();
  if (path.size() > kMCPSocketPathLimit)
    throw MCPServerError::socketBindFailed(
        url_, "socket path exceeds sun_path maximum (" + std::to_string(kMCPSocketPathLimit) + " bytes)");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    if (error == EADDRINUSE) throw MCPServerError::socketBusy(url_);
    throw MCPServerError::socketBindFailed(url_, mcpErrorText(error));
  }
  // Set before listen: until then connects are refused, so no client gets in while the file still
  // has the mode left by the umask.
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    auto text = mcpErrorText(errno);
    fd.reset();
    removeQuietly(url_);
    throw MCPServerError::socketModeFailed(url_, text);
  }
  // The kernel's largest backlog: clients that connect without waiting fail at once when it is full.
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    auto text = mcpErrorText(errno);
    fd.reset();
    removeQuietly(url_);
    throw MCPServerError::socketBindFailed(url_, text);
  }
  auto running = std::make_unique<Running>();
  running->listeningFD = fd.get();
  auto ended = std::make_shared<std::promise<void>>();
  running->loopEnded = ended->get_future();
  // The shared pointers keep the lambda copyable although descriptor and promise are move-only.
  // The flag's address stays valid when running moves into running_, since only the pointer moves.
  running->executor.post([fd = std::make_shared<MCPFileDescriptor>(std::move(fd)), ended, uid = expectedPeerUID_,
                          onAccept = onAccept_, period = pollPeriod_, stopping = &running->stopping,
                          token = running->cancel.token()]() mutable {
    acceptLoop(std::move(*fd), uid, onAccept, period, *stopping, token);
    ended->set_value();
  });
  running_ = std::move(running);
}

void MCPSocketListener::stop() {
  if (!running_) return;
  running_->stopping.store(true);
  // Ends a wait for free descriptors early, while the shutdown below wakes poll, so stopping need
  // not wait out the poll period.
  running_->cancel.cancel();
  ::shutdown(running_->listeningFD, SHUT_RDWR);
  removeQuietly(url_);
  // The loop sets this after its last callback, so stop must not be called from within onAccept:
  // it would wait for itself.
  running_->loopEnded.wait();
  running_.reset();
}

}  // namespace quorvex
