#include "PlatformMCPServer/Runtime/MCPServerLifecycle.h"

#include "MCPTestPeers.h"
#include "PlatformFoundation/Process.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace quorvex {
namespace {

using testing::TestClient;

template <typename Predicate>
bool eventually(Predicate done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class Lifecycle : public ::testing::Test {
 protected:
  TemporaryDirectory folder{"mcp-lifecycle"};
  std::shared_ptr<MCPServerToggleMutable> toggle = std::make_shared<MCPServerToggleMutable>(true);
  std::shared_ptr<testing::EchoServices> services = std::make_shared<testing::EchoServices>();
  std::shared_ptr<MCPSamplingDispatcher> sampling = std::make_shared<MCPSamplingDispatcher>();
  std::shared_ptr<MCPServerLifecycle> lifecycle = make(folder / "app" / "mcp.sock");

  std::shared_ptr<MCPServerLifecycle> make(const std::filesystem::path& socket) {
    return std::make_shared<MCPServerLifecycle>(
        MCPServerConfiguration{socket, {"quorvex", {}, "2.0.0"}, MCPServerCapabilities::server()}, toggle, services,
        services, services, sampling);
  }
  TestClient connect() { return TestClient(mcpConnectUnixSocket(lifecycle->socketURL())); }
};

TEST_F(Lifecycle, FollowsTheSwitchFromItsCurrentValue) {
  lifecycle->start();
  lifecycle->start();
  ASSERT_TRUE(eventually([&] { return lifecycle->isListening(); }));
  auto client = connect();
  auto answer = client.handshake();
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find(R"("serverInfo":{"name":"quorvex","version":"2.0.0"})"), std::string::npos);
  EXPECT_EQ(lifecycle->sessionCount(), 1U);

  toggle->setEnabled(false);
  EXPECT_TRUE(client.waitForEnd());
  EXPECT_TRUE(eventually([&] { return !lifecycle->isListening(); }));
  EXPECT_FALSE(std::filesystem::exists(lifecycle->socketURL()));
  EXPECT_EQ(lifecycle->sessionCount(), 0U);
  EXPECT_GE(services->released.load(), 1);

  toggle->setEnabled(true);
  ASSERT_TRUE(eventually([&] { return lifecycle->isListening(); }));
  EXPECT_FALSE(lifecycle->lastBindError());
  lifecycle->stop();
  EXPECT_FALSE(lifecycle->isListening());
}

TEST_F(Lifecycle, SessionsOfClientsThatLeaveAreRemovedWithTheirSubscriptionsAndSamplingCalls) {
  lifecycle->ensureListening();
  auto client = connect();
  client.handshake(true);
  ASSERT_TRUE(eventually([&] { return lifecycle->sessionCount() == 1; }));
  client.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  ASSERT_TRUE(client.readLine());
  client.close();
  EXPECT_TRUE(eventually([&] { return lifecycle->sessionCount() == 0; }));
  EXPECT_EQ(services->released.load(), 1);
}

TEST_F(Lifecycle, StoppingListeningClosesEverySession) {
  lifecycle->ensureListening();
  auto client = connect();
  client.handshake(true);
  ASSERT_TRUE(eventually([&] { return lifecycle->sessionCount() == 1; }));
  auto call = std::async(std::launch::async, [&]() -> std::string {
    client.write(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"echo","arguments":1}})" "\n");
    return client.readLine().value_or("");
  });
  EXPECT_NE(call.get().find(R"("text":"1")"), std::string::npos);
  lifecycle->stopListening();
  EXPECT_TRUE(client.waitForEnd());
  EXPECT_EQ(lifecycle->sessionCount(), 0U);
}

TEST_F(Lifecycle, DestroyedWithASessionOpenItLetsTheSessionAndItsServicesGo) {
  lifecycle->ensureListening();
  auto client = connect();
  client.handshake(true);
  ASSERT_TRUE(eventually([&] { return lifecycle->sessionCount() == 1; }));
  std::weak_ptr<testing::EchoServices> served = services;
  services.reset();

  lifecycle.reset();

  EXPECT_TRUE(client.waitForEnd());
  EXPECT_TRUE(eventually([&] { return served.expired(); })) << "the session still holds what it served";
}

TEST_F(Lifecycle, ABusySocketIsRecordedAsTheBindError) {
  MCPSocketListener rival(lifecycle->socketURL(), ::getuid(), [](MCPFileDescriptor) {});
  rival.start();
  lifecycle->start();
  ASSERT_TRUE(eventually([&] { return lifecycle->lastBindError().has_value(); }));
  EXPECT_EQ(*lifecycle->lastBindError(), MCPServerError::socketBusy(lifecycle->socketURL()));
  EXPECT_FALSE(lifecycle->isListening());
  EXPECT_THROW(lifecycle->ensureListening(), MCPServerError);
}

TEST_F(Lifecycle, AFolderThatCannotBeMadeIsABindFailureWithItsDescription) {
  writeFile(folder / "file", "");
  auto blocked = make(folder / "file" / "mcp.sock");
  blocked->start();
  ASSERT_TRUE(eventually([&] { return blocked->lastBindError().has_value(); }));
  EXPECT_EQ(blocked->lastBindError()->kind(), MCPServerError::Kind::socketBindFailed);
  EXPECT_EQ(blocked->lastBindError()->path(), folder / "file" / "mcp.sock");
  EXPECT_FALSE(blocked->lastBindError()->detail().empty());
}

TEST_F(Lifecycle, TheOfficialSDKClientCompletesTheHandshakeAndCallsATool) {
  const auto node = findExecutable("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  const char* source = std::getenv("QUORVEX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  lifecycle->ensureListening();
  ProcessOptions options;
  options.executable = *node;
  options.arguments = {(std::filesystem::path(source) / "Modules/Tests/PlatformMCPServerTests/sdk-client.mjs").string(),
                       lifecycle->socketURL().string()};
  options.timeout = std::chrono::seconds(60);
  const auto result = runProcess(options);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  // The SDK keeps the members its schemas know, in its own order ("sampling" is not among them).
  EXPECT_EQ(result.standardOutput,
            R"({"server":{"name":"quorvex","version":"2.0.0"},)"
            R"("capabilities":{"resources":{"subscribe":true,"listChanged":true},"tools":{"listChanged":true}},)"
            R"("instructionsStart":"Quorvex MCP lets you review code ","tools":["echo","wait"],"ping":{},)"
            R"("call":{"content":[{"type":"text","text":"{\"path\":\"a/b\"}"}],"isError":false}})" "\n");
}

TEST(MCPServerToggles, SettingsToggleYieldsOnlyRealChanges) {
  auto settings = makeSettingsStoreMemory();
  MCPServerToggleSettings toggle(*settings);
  EXPECT_FALSE(toggle.isEnabled());
  auto changes = toggle.changes();
  EXPECT_EQ(changes.next(), false);
  settings->setBool("mcp.serverEnabled", true);
  settings->setBool("mcp.serverEnabled", true);
  settings->setString("mcp.serverEnabled", "yes");
  EXPECT_EQ(changes.next(), true);
  EXPECT_EQ(changes.next(), false);
  auto late = toggle.changes();
  settings->setBool("mcp.serverEnabled", true);
  EXPECT_EQ(late.next(), false);
  EXPECT_EQ(late.next(), true);
}

TEST(MCPServerToggles, StaticToggleYieldsOnceAndStaysOpen) {
  MCPServerToggleStatic toggle(true);
  auto changes = toggle.changes();
  EXPECT_EQ(changes.next(), true);
  CancelSource cancel;
  auto waiting = std::async(std::launch::async, [&] { return changes.next(cancel.token()); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  cancel.cancel();
  EXPECT_THROW(waiting.get(), CancellationError);
}

}  // namespace
}  // namespace quorvex
