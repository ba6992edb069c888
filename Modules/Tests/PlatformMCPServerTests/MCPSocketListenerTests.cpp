#include "PlatformMCPServer/Runtime/MCPSocketListener.h"

#include "PlatformMCPServer/Protocol/MCPServerError.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace quorvex {
namespace {

/// Descriptors the listener handed over.
struct Accepted {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<MCPFileDescriptor> fds;

  MCPSocketListener::AcceptHandler handler() {
    return [this](MCPFileDescriptor fd) {
      std::lock_guard lock(mutex);
      fds.push_back(std::move(fd));
      changed.notify_all();
    };
  }
  bool waitForCount(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, deadline, [&] { return fds.size() >= count; });
  }
};

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

MCPServerError::Kind failureOf(MCPSocketListener& listener) {
  try {
    listener.start();
  } catch (const MCPServerError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "start did not fail";
  return MCPServerError::Kind::handlerNotInstalled;
}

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
  ASSERT_EQ(::send(client.get(), "x", 1, MSG_NOSIGNAL), 1);
  char byte = 0;
  for (int i = 0; i < 100 && ::recv(accepted.fds[0].get(), &byte, 1, 0) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(byte, 'x');
}

TEST_F(Listener, APeerOfAnotherUserIsRefused) {
  // The peer runs as this process's user; the listener expects another one.
  Accepted other;
  MCPSocketListener strict(folder / "strict" / "mcp.sock", ::getuid() + 1, other.handler(), std::chrono::milliseconds(50));
  strict.start();
  auto client = mcpConnectUnixSocket(folder / "strict" / "mcp.sock");
  ASSERT_TRUE(client.valid());
  char byte = 0;
  pollfd entry{client.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 5000), 1);
  EXPECT_EQ(::recv(client.get(), &byte, 1, 0), 0);  // closed by the server
  EXPECT_FALSE(other.waitForCount(1, std::chrono::milliseconds(100)));
}

TEST_F(Listener, AStaleSocketFileIsReplaced) {
  std::filesystem::create_directories(socket.parent_path());
  {
    MCPFileDescriptor stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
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
  listener.stop();
  EXPECT_TRUE(std::filesystem::exists(socket));
  std::filesystem::remove(socket);
  listener.start();
  listener.stop();
  EXPECT_FALSE(listener.isListening());
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(mcpConnectUnixSocket(socket).valid());
  listener.start();
  EXPECT_TRUE(mcpConnectUnixSocket(socket).valid());
  EXPECT_TRUE(accepted.waitForCount(1));
}

TEST(ListenerPaths, TheLongestPathBindsOneByteMoreFailsBeforeBinding) {
  TemporaryDirectory folder{"mcp-path"};
  const auto base = folder.path().string() + "/";
  ASSERT_LT(base.size() + 9, kMCPSocketPathLimit);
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
  EXPECT_THROW(listener.start(), std::filesystem::filesystem_error);
  EXPECT_FALSE(listener.isListening());
}

}  // namespace
}  // namespace quorvex
