/*
 * Exercises the listener on real Unix sockets in temporary folders: who may connect, which files
 * it creates, replaces or removes, and how it stops, restarts and fails. The listener passes each
 * admitted connection to a handler, which stores it in an Accepted, and tests wait there for a
 * count to appear or, for refused peers, to stay away. Small helpers look at the system from
 * outside, through file modes, open descriptors and CPU time, so that the checks do not rest on
 * what the listener says about itself.
 */
#include "PlatformMCPServer/Runtime/MCPSocketListener.h"

#include "PlatformMCPServer/Protocol/MCPServerError.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace quorvex {
namespace mcp_socket_listener_tests {

/// Descriptors the listener handed over.
struct Accepted {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<MCPFileDescriptor> fds;

  // The handler keeps a pointer to this object, so an Accepted must be declared before the
  // listener that uses it and so be destroyed after it.
  MCPSocketListener::AcceptHandler handler() {
    return [this](MCPFileDescriptor fd) {
      std::lock_guard lock(mutex);
      fds.push_back(std::move(fd));
      changed.notify_all();
    };
  }
  // True once at least `count` descriptors are there. With a deadline of zero it only looks at the
  // present state; where a test expects false, the deadline is the time it spends making sure.
  bool waitForCount(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, deadline, [&] { return fds.size() >= count; });
  }
};

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // Drops the file type bits, so that the result compares directly with values such as 0600.
  return info.st_mode & 0777;
}

// Starts the listener and returns the kind of its error. Other exceptions pass through. If start()
// succeeds, the failure is recorded and a kind that the tests here do not expect is returned.
MCPServerError::Kind failureOf(MCPSocketListener& listener) {
  try {
    listener.start();
  } catch (const MCPServerError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "start did not fail";
  return MCPServerError::Kind::handlerNotInstalled;
}

sockaddr_un addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short of the zeroed array, so the path stays terminated; a longer one
  // would be cut off without notice.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

/// The descriptor of this process that listens on `path`, or -1.
int listeningDescriptorOf(const std::filesystem::path& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    int listening = 0;
    socklen_t length = sizeof(listening);
    // getsockopt fails for descriptors that are not sockets, which skips files and pipes.
    // SO_ACCEPTCONN is 1 only for a listening socket; accepted connections report the same local
    // path and would otherwise match too.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0) continue;
    sockaddr_un address{};
    socklen_t addressLength = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 && path == address.sun_path)
      return fd;
  }
  return -1;
}

// CPU time used by all threads of the process. Sleeping threads add nothing to it, so a thread
// that spins stands out.
std::chrono::nanoseconds processCPUTime() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

/// Takes every free descriptor number under a lowered soft RLIMIT_NOFILE; gives them back, and the
/// limit, when destroyed.
class DescriptorTableFilled {
 public:
  DescriptorTableFilled() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit lowered = saved_;
    // The limit is one above the highest open number, so only gaps below it are left to fill. With
    // 0, 1, 2 and 5 open the limit becomes 6, dup takes 3 and 4, and the next dup fails. Only the
    // soft limit is lowered, so the destructor may raise it again without privileges.
    lowered.rlim_cur = static_cast<rlim_t>(highest + 1);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    fillers_.reserve(static_cast<std::size_t>(highest + 1));
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) fillers_.push_back(fd);
    // Tells a full table from another failure: if descriptor 0 were closed, dup would fail with
    // EBADF and the test could not rely on the table.
    exhausted_ = errno == EMFILE;
  }
  ~DescriptorTableFilled() {
    for (int fd : fillers_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  // A copy would close the same descriptor numbers a second time.
  DescriptorTableFilled(const DescriptorTableFilled&) = delete;
  DescriptorTableFilled& operator=(const DescriptorTableFilled&) = delete;

  [[nodiscard]] bool exhausted() const noexcept { return exhausted_; }

 private:
  rlimit saved_{};
  std::vector<int> fillers_;
  bool exhausted_ = false;
};

// Member order matters: the listener is destroyed first, while the Accepted its handler writes to
// and the folder holding its socket still exist.
class Listener : public ::testing::Test {
 protected:
  TemporaryDirectory folder{"mcp-listener"};
  std::filesystem::path socket = folder / "app" / "mcp.sock";
  Accepted accepted;
  MCPSocketListener listener{socket, ::getuid(), accepted.handler(), std::chrono::milliseconds(50)};
};

TEST_F(Listener, BindsAPrivateSocketInAPrivateFolderAndHandsOverSameUserPeers) {
  listener.start();
  EXPECT_TRUE(listener.isListening());
  EXPECT_EQ(modeOf(socket), 0600U);
  EXPECT_EQ(modeOf(socket.parent_path()), 0700U);
  auto client = mcpConnectUnixSocket(socket);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(accepted.waitForCount(1));
  std::lock_guard lock(accepted.mutex);
  // A byte sent by the client must come out of the descriptor handed over, which proves it is the
  // other end of this very connection.
  ASSERT_EQ(::send(client.get(), "x", 1, MSG_NOSIGNAL), 1);
  char byte = 0;
  EXPECT_TRUE(testing::eventually([&] { return ::recv(accepted.fds[0].get(), &byte, 1, 0) == 1; }));
  EXPECT_EQ(byte, 'x');
}

TEST_F(Listener, APeerOfAnotherUserIsRefused) {
  // The peer runs as this process's user; the listener expects another one.
  Accepted other;
  MCPSocketListener strict(folder / "strict" / "mcp.sock", ::getuid() + 1, other.handler(), std::chrono::milliseconds(50));
  strict.start();
  auto client = mcpConnectUnixSocket(folder / "strict" / "mcp.sock");
  // Connecting succeeds even for a peer that will be refused, since the kernel queues the
  // connection before the listener looks at it. The refusal shows only afterwards, as the end of
  // the stream.
  ASSERT_TRUE(client.valid());
  char byte = 0;
  pollfd entry{client.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 5000), 1);
  EXPECT_EQ(::recv(client.get(), &byte, 1, 0), 0);  // closed by the server
  EXPECT_FALSE(other.waitForCount(1, std::chrono::milliseconds(100)));
}

TEST_F(Listener, APeerRunningAsAnotherUserIsClosedAndNeverHandedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a peer as another user (uid 65534) needs root";
  listener.start();
  // Built before the fork, so that the child has no need to allocate memory.
  const auto address = addressOf(socket);
  // The exit status is the child's only way to report, so each failure has its own code; 0 means
  // it was closed as expected.
  constexpr int kCannotSwitch = 3;
  constexpr int kConnectFailed = 4;
  constexpr int kNotClosed = 5;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // System calls only from here on: the parent's other threads are gone in the child.
    ::prctl(PR_SET_KEEPCAPS, 1);
    // Groups and gid go first: once setuid has given up root, the process may no longer change
    // them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kCannotSwitch);
    // Keep only the right to pass the private folder and open the owner-only socket file, so that the
    // peer check, not the file mode, is what turns this peer away.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // Leaving root clears the effective capabilities, while PR_SET_KEEPCAPS preserves the
    // permitted ones, so this one has to be raised again by capset.
    data[0].effective = data[0].permitted = 1U << CAP_DAC_OVERRIDE;
    if (::syscall(SYS_capset, &header, data) != 0 || ::geteuid() != 65534) ::_exit(kCannotSwitch);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
      ::_exit(kConnectFailed);
    pollfd entry{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&entry, 1, 5000) != 1 || ::recv(fd, &byte, 1, 0) != 0) ::_exit(kNotClosed);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Tested before the check for 0, so that an environment which forbids the switch skips the test
  // instead of failing it.
  if (WEXITSTATUS(status) == kCannotSwitch) GTEST_SKIP() << "cannot switch a child process to uid 65534";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no uid switch, 4: connect failed, 5: not closed by the server";
  EXPECT_FALSE(accepted.waitForCount(1, std::chrono::milliseconds(200)));
  // A peer of this user still gets through.
  auto own = mcpConnectUnixSocket(socket);
  ASSERT_TRUE(own.valid());
  EXPECT_TRUE(accepted.waitForCount(1));
}

TEST_F(Listener, RunningOutOfDescriptorsMakesTheAcceptLoopWaitAndThenRecover) {
  listener.start();
  // Created while descriptors are still to be had; connecting it later needs no new one.
  MCPFileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(client.valid());
  const auto address = addressOf(socket);
  {
    // The sanitizers' type checks need a free descriptor when they first meet a type; let them meet
    // the ones of the loop's wait before the table is full.
    CancelSource warmUp;
    sleepFor(std::chrono::milliseconds(1), warmUp.token());
  }
  // Held by pointer so that the table can be emptied in the middle of the test.
  auto table = std::make_unique<DescriptorTableFilled>();
  ASSERT_TRUE(table->exhausted());
  // Queued in the backlog: the accept loop sees it readable but cannot take it.
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  const auto cpuBefore = processCPUTime();
  const auto window = std::chrono::milliseconds(600);
  std::this_thread::sleep_for(window);
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(processCPUTime() - cpuBefore);
  // Recorded now and judged after the table is emptied, because the connection may be accepted as
  // soon as descriptors are free.
  const bool handedOver = accepted.waitForCount(1, std::chrono::milliseconds(0));
  table.reset();  // before any report: printing one needs descriptors too
  // A loop that retried at once would keep a core busy for the whole window.
  EXPECT_LT(spent.count(), window.count() / 4) << "the accept loop spun while out of descriptors";
  EXPECT_FALSE(handedOver);
  // No new connection is made, so the one counted here is the one that waited in the backlog.
  EXPECT_TRUE(accepted.waitForCount(1));
}

TEST_F(Listener, StopReturnsAfterTheLoopClosedItsDescriptorSoAReusedNumberIsNeverPolledByIt) {
  listener.start();
  // Looked up while the listener still runs, as the number cannot be found by path once it is
  // closed.
  const int number = listeningDescriptorOf(socket);
  ASSERT_GE(number, 0);
  listener.stop();
  errno = 0;
  // Checked directly after stop() and before anything else is opened, since a new descriptor could
  // take the number and make it valid again.
  EXPECT_EQ(::fcntl(number, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  // The next listener usually gets the same number; the old loop must not take its connections.
  Accepted next;
  MCPSocketListener successor(folder / "next" / "mcp.sock", ::getuid(), next.handler(), std::chrono::milliseconds(50));
  successor.start();
  std::vector<MCPFileDescriptor> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(mcpConnectUnixSocket(folder / "next" / "mcp.sock"));
  // All five must reach the new listener; one taken by the old loop would leave this count short.
  EXPECT_TRUE(next.waitForCount(5));
  EXPECT_FALSE(accepted.waitForCount(1, std::chrono::milliseconds(100)));
}

TEST_F(Listener, AStaleSocketFileIsReplaced) {
  std::filesystem::create_directories(socket.parent_path());
  {
    MCPFileDescriptor stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    // bind() creates the file, and closing the socket at the end of the scope does not remove it.
    // What stays is a socket file that nobody listens on.
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(socket));
  listener.start();
  EXPECT_TRUE(mcpConnectUnixSocket(socket).valid());
}

TEST_F(Listener, ALiveServerOnThePathIsNotTakenOver) {
  listener.start();
  Accepted second;
  MCPSocketListener rival(socket, ::getuid(), second.handler());
  EXPECT_EQ(failureOf(rival), MCPServerError::Kind::socketBusy);
  // The rival's failed start must leave the file in place, or the first listener could no longer
  // be reached.
  EXPECT_TRUE(mcpConnectUnixSocket(socket).valid());
  EXPECT_TRUE(accepted.waitForCount(1));
}

TEST_F(Listener, StartingTwiceFailsAndChangesNothing) {
  listener.start();
  EXPECT_EQ(failureOf(listener), MCPServerError::Kind::alreadyRunning);
  EXPECT_TRUE(mcpConnectUnixSocket(socket).valid());
  EXPECT_TRUE(accepted.waitForCount(1));
}

TEST_F(Listener, StopRemovesTheFileAndAllowsARestart) {
  std::filesystem::create_directories(socket.parent_path());
  writeFile(socket, "left alone");
  // Stopping a listener that was never started must not delete a file at its path that it did not
  // create.
  listener.stop();
  EXPECT_TRUE(std::filesystem::exists(socket));
  std::filesystem::remove(socket);
  listener.start();
  listener.stop();
  EXPECT_FALSE(listener.isListening());
  EXPECT_FALSE(std::filesystem::exists(socket));
  // After a stop the path must be gone for clients too; the second start then has to create it
  // anew.
  EXPECT_FALSE(mcpConnectUnixSocket(socket).valid());
  listener.start();
  EXPECT_TRUE(mcpConnectUnixSocket(socket).valid());
  EXPECT_TRUE(accepted.waitForCount(1));
}

TEST(ListenerPaths, TheLongestPathBindsOneByteMoreFailsBeforeBinding) {
  TemporaryDirectory folder{"mcp-path"};
  const auto base = folder.path().string() + "/";
  // The 9 is the length of "/mcp.sock". The check keeps the unsigned subtraction in name() from
  // wrapping and leaves at least one 'd' for the folder.
  ASSERT_LT(base.size() + 9, kMCPSocketPathLimit);
  // Pads the folder name until the whole path has `total` bytes: with a base of 30 bytes and a
  // total of 107, that takes 68 letters.
  const auto name = [&](std::size_t total) { return base + std::string(total - base.size() - 9, 'd') + "/mcp.sock"; };
  Accepted accepted;
  MCPSocketListener fits(name(kMCPSocketPathLimit), ::getuid(), accepted.handler());
  fits.start();
  EXPECT_TRUE(fits.isListening());
  MCPSocketListener tooLong(name(kMCPSocketPathLimit + 1), ::getuid(), accepted.handler());
  try {
    tooLong.start();
    ADD_FAILURE() << "a path over the limit bound";
  } catch (const MCPServerError& error) {
    EXPECT_EQ(error.kind(), MCPServerError::Kind::socketBindFailed);
    EXPECT_EQ(error.detail(), "socket path exceeds sun_path maximum (107 bytes)");
  }
  EXPECT_FALSE(std::filesystem::exists(name(kMCPSocketPathLimit + 1)));
}

TEST(ListenerPaths, AFolderThatCannotBeMadeFailsWithTheFileSystemError) {
  TemporaryDirectory folder{"mcp-path"};
  writeFile(folder / "file", "");
  Accepted accepted;
  MCPSocketListener listener(folder / "file" / "mcp.sock", ::getuid(), accepted.handler());
  // A regular file stands where the parent folder should be, so creating the folder fails, and
  // that error comes through as it is rather than as an MCPServerError.
  EXPECT_THROW(listener.start(), std::filesystem::filesystem_error);
  EXPECT_FALSE(listener.isListening());
}

}  // namespace
}  // namespace quorvex
