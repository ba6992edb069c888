// The installed "quorvex-mcp" command end to end: the official MCP SDK client starts it as its stdio
// server and reaches a real MCP server (stand-in services) through the bridge; the bridge ends when
// either side closes and says so plainly when no server listens.
#include "App/MCP/MCPCommandInstaller.h"

#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Process.h"
#include "PlatformMCPServer/Runtime/MCPServerLifecycle.h"
#include "PlatformMCPServerTests/MCPTestPeers.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex {
namespace mcp_stdio_bridge_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBundle = "app.quorvex.AppTests.bridge";
// Two JSON-RPC messages, each ended by a line break because the stdio transport separates messages
// by lines. The initialize request is followed by the notification that completes the handshake,
// so a further request can be appended directly.
constexpr const char* kHandshake =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},)"
    R"("clientInfo":{"name":"test","version":"1"}}})" "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    node = findExecutable("node");
    // GTEST_SKIP returns from SetUp, so the launcher is not installed and the test body does not
    // run. Tests that get past this point may dereference node without checking it.
    if (!node) GTEST_SKIP() << "node is not installed";
    launcher = MCPCommandInstaller(kBundle, fs::path(QUORVEX_TEST_SOURCE_DIR) / "Quorvex" / "Resources").install();
  }
  void TearDown() override {
    // The lifecycle is null when the test was skipped or never started a server, and TearDown runs
    // in those cases too.
    if (lifecycle) lifecycle->stopListening();
  }

  void startServer(MCPSessionLoop::Limits limits = {}) {
    // One echo object fills all three service roles, so the answers a client sees come from the
    // test and not from application data.
    lifecycle = std::make_shared<MCPServerLifecycle>(
        MCPServerConfiguration::forDirectory(kBundle, "quorvex", "2.0.0", MCPServerCapabilities::server()),
        std::make_shared<MCPServerToggleStatic>(true), services, services, services,
        std::make_shared<MCPSamplingDispatcher>(), limits);
    lifecycle->ensureListening();
  }
  // Tests that replace the server with a silent listener or a stale file put it at this same path,
  // since this is where the launcher looks.
  fs::path socket() const { return applicationDataDirectory(kBundle) / "mcp.sock"; }
  ProcessResult runLauncher(std::optional<std::string> input) const {
    ProcessOptions options;
    options.executable = launcher.string();
    options.standardInput = std::move(input);
    // Bounds a bridge that fails to end, so it shows up as a failed test and not as a hang.
    options.timeout = 30s;
    return runProcess(options);
  }

  /// Runs bridge-client.mjs, the SDK client that starts the installed launcher.
  ProcessResult runBridgeClient() const {
    ProcessOptions options;
    options.executable = *node;
    options.arguments = {(fs::path(QUORVEX_TEST_SOURCE_DIR) / "Modules/Tests/AppTests/bridge-client.mjs").string(),
                         launcher.string()};
    options.timeout = 60s;
    return runProcess(options);
  }

  TemporaryDirectory dataHome{"app bridge"};
  // Members are initialized before SetUp runs, so the variable is already in place when the
  // launcher is installed and the socket path is worked out.
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  std::optional<std::string> node;
  fs::path launcher;
  std::shared_ptr<testing::EchoServices> services = std::make_shared<testing::EchoServices>();
  std::shared_ptr<MCPServerLifecycle> lifecycle;
};

TEST_F(Bridge, TheOfficialSDKClientReachesTheServerThroughTheInstalledLauncher) {
  startServer();
  const auto result = runBridgeClient();
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  // The comparison is exact, down to the final line break. The echoed arguments come back as JSON
  // text inside a JSON string, hence the doubled escaping; the space, slash, accented letter and
  // line break in them show that the bridge passes content through unchanged.
  EXPECT_EQ(result.standardOutput,
            R"({"server":{"name":"quorvex","version":"2.0.0"},"tools":["echo","wait"],)"
            R"("call":{"content":[{"type":"text","text":"{\"path\":\"a b/c\",\"text\":\"é\\n\"}"}],"isError":false},)"
            R"("exit":{"code":0,"signal":null,"quick":true}})" "\n");
  EXPECT_EQ(result.standardError, "");
}

// Reproduction: the client saw only "MCP error -32000: Connection closed".
TEST_F(Bridge, AnSDKClientPastTheConnectionLimitIsToldWhyThroughTheLauncher) {
  startServer({.maxSessions = 1});
  testing::TestClient held(mcpConnectUnixSocket(socket()));
  held.handshake();
  // The answered ping proves that this client occupies the single place before the second one
  // connects. Without it the two could race for that place.
  held.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
  ASSERT_EQ(held.readLine(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  const auto result = runBridgeClient();
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "");
  // Searched for as a part of the output, since the client may print more around the message.
  EXPECT_NE(result.standardError.find("MCP error -32600: Quorvex serves at most 1 MCP clients at once, so it closed "
                                      "this connection. Close a client you no longer use, then connect again."),
            std::string::npos)
      << result.standardError;
}

TEST_F(Bridge, AnswersFarLargerThanTheServersQueueReachTheSDKClientThroughTheLauncher) {
  startServer();
  ProcessOptions options;
  options.executable = *node;
  // Each answer alone is over the 4 MiB the server keeps queued for a client, and two are asked at once.
  options.arguments = {(fs::path(QUORVEX_TEST_SOURCE_DIR) / "Modules/Tests/AppTests/bridge-large-client.mjs").string(),
                       launcher.string(), std::to_string(6 << 20)};
  options.timeout = 120s;
  const auto result = runProcess(options);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  // 6 << 20 is 6291456, so both lengths equal the requested size and nothing was cut off. The echo
  // shows that the connection still works after the large answers.
  EXPECT_EQ(result.standardOutput, R"({"lengths":[6291456,6291456],"echo":"{\"after\":true}"})" "\n");
}

TEST_F(Bridge, ClosingItsInputEndsTheBridgeAfterTheServerAnswered) {
  startServer();
  // The input ends right after the ping, so the bridge must pass on the answers still on their way
  // before it exits.
  const auto result = runLauncher(std::string(kHandshake) + R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_NE(result.standardOutput.find(R"("serverInfo":{"name":"quorvex","version":"2.0.0"})"), std::string::npos)
      << result.standardOutput;
  EXPECT_NE(result.standardOutput.find(R"({"id":1,"jsonrpc":"2.0","result":{}})"), std::string::npos)
      << result.standardOutput;
  EXPECT_EQ(result.standardError, "");
}

TEST_F(Bridge, TheServerClosingEndsTheBridgeWhileItsInputStaysOpen) {
  startServer();
  // The callbacks may run on another thread, so output, exitCode and exited are touched only under
  // this mutex. All of them are declared before the bridge and so outlive it.
  std::mutex mutex;
  std::condition_variable changed;
  std::string output;
  std::optional<int> exitCode;
  bool exited = false;
  ProcessOptions options;
  options.executable = launcher.string();
  auto bridge = Subprocess::spawn(
      options, {[&](std::string_view chunk) {
                  std::lock_guard lock(mutex);
                  output.append(chunk);
                  changed.notify_all();
                },
                [](std::string_view) {},
                [&](std::optional<int> code, std::optional<int>) {
                  std::lock_guard lock(mutex);
                  exitCode = code;
                  exited = true;
                  changed.notify_all();
                }});
  // The input is never closed in this test, which leaves the server's closing as the reason for
  // the bridge to end.
  ASSERT_TRUE(bridge->write(kHandshake));
  {
    std::unique_lock lock(mutex);
    // Seeing the initialize answer proves the bridge is connected. Stopping the server earlier
    // could make it exit as if no server had been running.
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return output.find("serverInfo") != std::string::npos; })) << output;
  }
  // Called after the block above has released the mutex, because the callbacks need it to record
  // output and exit.
  lifecycle->stopListening();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return exited; }));
  // A server that closes an established connection is a normal end with code 0; a server that was
  // never reached gives 1.
  EXPECT_EQ(exitCode, 0);
}

/// The peak resident memory of a running process, in KiB; 0 when it cannot be read.
long peakResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // VmHWM is the high-water mark Linux keeps for resident memory. The label is six characters
    // long, and stol skips the blanks after it and stops at the unit, so "VmHWM:   5120 kB" gives
    // 5120.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

TEST_F(Bridge, AServerThatDoesNotReadHoldsTheClientBackInsteadOfFillingMemory) {
  // Accepts the bridge's connection and never reads from it.
  std::vector<MCPFileDescriptor> held;
  // Keeping the descriptors in held leaves the connections open. Dropping them would close the
  // socket and end the bridge instead of stalling it.
  MCPSocketListener listener(socket(), ::getuid(), [&](MCPFileDescriptor fd) { held.push_back(std::move(fd)); });
  listener.start();
  ProcessOptions options;
  options.executable = launcher.string();
  auto bridge = Subprocess::spawn(options, {});
  // Each chunk is 1 MiB, so the number of completed writes is also the number of MiB taken in.
  const std::string chunk(1 << 20, 'x');
  std::atomic<int> written{0};
  // Writing needs its own thread because it is expected to block once the buffers are full. The
  // cap of 400 chunks ends the loop if nothing holds it back.
  auto writer = std::async(std::launch::async, [&] {
    while (written < 400 && bridge->write(chunk)) ++written;
  });
  // Far more than the pipe, the bridge's stream buffers and the socket's together could hold.
  std::this_thread::sleep_for(3s);
  // Has to be read while the process is alive, since its /proc entry disappears with it.
  const long peak = peakResidentKiB(bridge->pid());
  const int sent = written;
  // Ending the bridge must come before writer.get(): a blocked write returns only once the reading
  // side is gone, so the other order could wait forever.
  bridge->terminate(100ms);
  bridge->waitForExit();
  writer.get();
  listener.stop();
  EXPECT_LT(sent, 16) << "the bridge took in " << sent << " MiB that it could not pass on";
  // Rules out the 0 that stands for an unreadable status file, which would otherwise pass the
  // upper bound below.
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 200 * 1024) << "peak resident KiB";
}

/// A socket file nobody listens on, as a server that crashed leaves it.
void makeStaleSocket(const fs::path& path) {
  fs::create_directories(path.parent_path());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be strictly shorter than sun_path. At most size minus one bytes are copied and
  // the structure starts zeroed, so a terminating zero remains.
  ASSERT_LT(path.string().size(), sizeof(address.sun_path));
  path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
  // Binding creates the socket file, and closing the descriptor does not remove it. As listen is
  // never called, the file exists but connecting to it is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

struct UnreachableCase {
  std::string name;
  bool staleSocket;
  // Placed in front of the socket path in the expected message, so it has to read as the start of
  // "there is no socket at <path>".
  std::string reason;
};

// Reuses the installed launcher of the base fixture but never calls startServer, so the lifecycle
// stays null.
class BridgeWithoutServer : public Bridge, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(BridgeWithoutServer, SaysThatNoServerListensAndExits) {
  if (GetParam().staleSocket) makeStaleSocket(socket());
  const auto result = runLauncher(std::string(kHandshake));
  EXPECT_EQ(result.exitCode, 1);
  // Standard output carries only protocol messages to the client, so the explanation has to go to
  // standard error, even though a handshake was waiting on the input.
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "quorvex-mcp: the Quorvex MCP server is not running: " + GetParam().reason + " " +
                                      socket().string() +
                                      ". Open Quorvex and turn its MCP server on in the settings.\n");
}

INSTANTIATE_TEST_SUITE_P(Sockets, BridgeWithoutServer,
                         ::testing::Values(UnreachableCase{"NoSocketFile", false, "there is no socket at"},
                                           UnreachableCase{"StaleSocketFile", true, "nothing answers at"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvex
