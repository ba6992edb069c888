// Connections that hold a place without completing the handshake, and clients past the connection
// limit: both are told why in a message and closed, so they lock no other client out. The handshake
// time runs on a clock the tests move.
#include "PlatformMCPServer/Runtime/MCPServerLifecycle.h"

#include "MCPTestPeers.h"
#include "PlatformFoundation/Process.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace mcp_handshake_timeout_tests {

using testing::eventually;
using testing::TestClient;

const std::string kPing = R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n";
const std::string kPong = R"({"id":2,"jsonrpc":"2.0","result":{}})";
const std::string kLate =
    R"({"error":{"code":-32600,"message":"The client did not complete the MCP handshake within 5 seconds of )"
    R"(connecting, so Quorvex closed the connection. Send initialize and then notifications/initialized as soon as )"
    R"(the connection opens, then connect again."},"id":null,"jsonrpc":"2.0"})";

std::string refusal(int limit) {
  return "Quorvex serves at most " + std::to_string(limit) +
         " MCP clients at once, so it closed this connection. Close a client you no longer use, then connect again.";
}

class HandshakeTimeout : public ::testing::Test {
 protected:
  TemporaryDirectory folder{"mcp-handshake-timeout"};
  std::shared_ptr<testing::EchoServices> services = std::make_shared<testing::EchoServices>();
  std::shared_ptr<MCPServerLifecycle> lifecycle;
  /// The loop's clock: milliseconds past an arbitrary start, moved only by passTime().
  std::shared_ptr<std::atomic<std::int64_t>> elapsed = std::make_shared<std::atomic<std::int64_t>>(0);

  /// The server's handshake time (5 seconds) and a little more pass at once.
  void passTime() { *elapsed += 5001; }

  void serve(MCPSessionLoop::Limits limits) {
    limits.clock = [elapsed = elapsed] {
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsed->load()));
    };
    lifecycle = std::make_shared<MCPServerLifecycle>(
        MCPServerConfiguration{folder / "app" / "mcp.sock", {"quorvex", {}, "2.0.0"}, MCPServerCapabilities::server()},
        std::make_shared<MCPServerToggleStatic>(true), services, services, services,
        std::make_shared<MCPSamplingDispatcher>(), limits);
    lifecycle->ensureListening();
  }
  void TearDown() override {
    if (lifecycle) lifecycle->stopListening();
  }
  TestClient connect() { return TestClient(mcpConnectUnixSocket(lifecycle->socketURL())); }
};

// Reproduction: connections that never sent a byte, or half a line, held every place for as long as
// they stayed open.
TEST_F(HandshakeTimeout, SilentAndHalfSentConnectionsAreToldAndClosedSoTheirPlacesComeFree) {
  serve({.maxSessions = 3});
  auto silent = connect();
  auto half = connect();
  half.write(R"({"jsonrpc":"2.0","id":0,"method":"initia)");
  auto initializedOnly = connect();
  initializedOnly.write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})" "\n");
  ASSERT_TRUE(initializedOnly.readLine());
  ASSERT_TRUE(eventually([&] { return lifecycle->sessionCount() == 3; }));
  passTime();
  for (auto* client : {&silent, &half, &initializedOnly}) {
    EXPECT_EQ(client->readLine(), kLate);
    EXPECT_TRUE(client->waitForEnd());
  }
  EXPECT_TRUE(eventually([&] { return lifecycle->sessionCount() == 0; }));
  auto next = connect();
  next.handshake();
  next.write(kPing);
  EXPECT_EQ(next.readLine(), kPong);
}

TEST_F(HandshakeTimeout, AClientThatCompletedTheHandshakeStaysPastTheTime) {
  serve({});
  auto ready = connect();
  ready.handshake();
  ready.write(kPing);
  ASSERT_EQ(ready.readLine(), kPong);
  auto silent = connect();
  ASSERT_TRUE(eventually([&] { return lifecycle->sessionCount() == 2; }));
  passTime();
  EXPECT_EQ(silent.readLine(), kLate);
  EXPECT_TRUE(silent.waitForEnd());
  ready.write(kPing);
  EXPECT_EQ(ready.readLine(), kPong);
  // The client reads the end before the server has let go of the session.
  EXPECT_TRUE(eventually([&] { return lifecycle->sessionCount() == 1U; }));
}

// Reproduction: a client past the limit got only a message without an id before the close, which an
// SDK client reports as "Connection closed".
TEST_F(HandshakeTimeout, AClientPastTheLimitGetsTheRefusalAsTheAnswerToItsFirstRequest) {
  serve({.maxSessions = 1});
  auto served = connect();
  served.handshake();
  served.write(kPing);
  ASSERT_EQ(served.readLine(), kPong);

  auto refused = connect();
  refused.write(R"({"jsonrpc":"2.0","id":"init-1","method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n");
  EXPECT_EQ(refused.readLine(), R"({"error":{"code":-32600,"message":")" + refusal(1) + R"("},"id":"init-1","jsonrpc":"2.0"})");
  EXPECT_TRUE(refused.waitForEnd());
  ASSERT_TRUE(eventually([&] { return lifecycle->refusedCount() == 0; }));

  // One that sends nothing is told without an id when its time is up; past as many refusals as the
  // limit, a client is told at once.
  auto silent = connect();
  ASSERT_TRUE(eventually([&] { return lifecycle->refusedCount() == 1; }));
  auto beyond = connect();
  const std::string withoutID = R"({"error":{"code":-32600,"message":")" + refusal(1) + R"("},"id":null,"jsonrpc":"2.0"})";
  EXPECT_EQ(beyond.readLine(), withoutID);
  EXPECT_TRUE(beyond.waitForEnd());
  passTime();
  EXPECT_EQ(silent.readLine(), withoutID);
  EXPECT_TRUE(silent.waitForEnd());
  EXPECT_TRUE(eventually([&] { return lifecycle->refusedCount() == 0; }));

  served.write(kPing);
  EXPECT_EQ(served.readLine(), kPong);
  EXPECT_EQ(lifecycle->sessionCount(), 1U);
}

/// The SDK client script of this folder against `socket`; nothing without node.
std::optional<ProcessOptions> sdkClientAt(const std::filesystem::path& socket) {
  const auto node = findExecutable("node");
  const char* source = std::getenv("QUORVEX_SOURCE_DIR");
  if (!node || source == nullptr) return std::nullopt;
  ProcessOptions options;
  options.executable = *node;
  options.arguments = {(std::filesystem::path(source) / "Modules/Tests/PlatformMCPServerTests/sdk-client.mjs").string(),
                       socket.string()};
  options.timeout = std::chrono::seconds(60);
  return options;
}

// Reproduction: as many clients as the limit that completed the handshake and then idled locked every
// other client out for as long as they stayed open. Past the idle time, the one idle longest gives
// its place and is told why; one heard from since is not it, nor one whose request is being handled.
TEST_F(HandshakeTimeout, AClientConnectingWhileEveryPlaceIsHeldByIdleClientsIsServedInThePlaceOfTheLongestIdle) {
  const auto sdk = sdkClientAt(folder / "app" / "mcp.sock");
  if (!sdk) GTEST_SKIP() << "node or QUORVEX_SOURCE_DIR missing";
  serve({});
  const std::size_t limit = MCPSessionLoop::Limits{}.maxSessions;
  std::vector<TestClient> idle;
  for (std::size_t i = 0; i < limit; ++i) {
    idle.push_back(connect());
    idle.back().handshake();
    if (i == 1) {
      // Heard from before every other one, but busy: its call runs until it is cancelled.
      idle.back().write(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"wait","arguments":{}}})" "\n");
      ASSERT_TRUE(eventually([&] { return services->waitingCalls.load() == 1; }));
    } else {
      idle.back().write(kPing);
      ASSERT_EQ(idle.back().readLine(), kPong);
    }
    *elapsed += 1;  // each heard from last a moment after the one before
  }
  ASSERT_EQ(lifecycle->sessionCount(), limit);
  *elapsed += 60000;
  idle[0].write(kPing);
  ASSERT_EQ(idle[0].readLine(), kPong);

  const auto result = runProcess(*sdk);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_NE(result.standardOutput.find(R"("tools":["echo","wait"])"), std::string::npos) << result.standardOutput;
  EXPECT_EQ(idle[2].readLine(),
            R"({"error":{"code":-32600,"message":"Quorvex serves at most 32 MCP clients at once and another client )"
            R"(connected, so it closed this connection, the one idle longest. Connect again when you need Quorvex."},)"
            R"("id":null,"jsonrpc":"2.0"})");
  EXPECT_TRUE(idle[2].waitForEnd());
  EXPECT_EQ(services->cancelledCalls.load(), 0);
  for (std::size_t i : {std::size_t{0}, std::size_t{3}, limit - 1}) {
    idle[i].write(kPing);
    EXPECT_EQ(idle[i].readLine(), kPong) << "client " << i;
  }
}

}  // namespace mcp_handshake_timeout_tests
}  // namespace quorvex
