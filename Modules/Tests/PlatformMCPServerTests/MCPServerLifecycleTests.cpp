/*
 * Runs a server lifecycle on a real Unix socket and talks to it through test clients, down to the
 * exact JSON lines they receive. The fixture shares one switch, one echo service and one sampling
 * dispatcher among the lifecycles it makes. A test opens the socket either with start, which
 * follows the switch in the background and has to be waited for, or with ensureListening, after
 * which clients connect at once. An echo call then yields the connection's id, the key to its
 * writer and its sampling calls. Most of the waiting is polling, because sessions come and go on
 * other threads. The last tests read the switches' change streams without a socket.
 */
#include "PlatformMCPServer/Runtime/MCPServerLifecycle.h"

#include "MCPTestPeers.h"
#include "PlatformFoundation/Process.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace quorvex {
namespace mcp_server_lifecycle_tests {

using testing::TestClient;

// Polls about every 10 ms for up to 3000 rounds, some 30 seconds, and returns as soon as the
// condition holds. The predicate runs many times on the calling thread, so it should only look and
// not change anything.
template <typename Predicate>
bool eventually(Predicate done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the last sleep, so a condition that came true during it still counts.
  return done();
}

// The lifecycle is declared last because make reads the folder, switch, services and dispatcher
// above it. For the same reason it is destroyed first, while the folder with its socket still
// exists.
class Lifecycle : public ::testing::Test {
 protected:
  TemporaryDirectory folder{"mcp-lifecycle"};
  // On from the beginning, so start alone is enough to open the socket.
  std::shared_ptr<MCPServerToggleMutable> toggle = std::make_shared<MCPServerToggleMutable>(true);
  std::shared_ptr<testing::EchoServices> services = std::make_shared<testing::EchoServices>();
  std::shared_ptr<MCPSamplingDispatcher> sampling = std::make_shared<MCPSamplingDispatcher>();
  // Nothing here creates the "app" folder; binding the socket has to do that.
  std::shared_ptr<MCPServerLifecycle> lifecycle = make(folder / "app" / "mcp.sock");

  // Every lifecycle made here shares the fixture's switch, services and dispatcher, so a test can
  // replace the member to set other limits and still use the helpers below.
  std::shared_ptr<MCPServerLifecycle> make(const std::filesystem::path& socket, MCPSessionLoop::Limits limits = {}) {
    return std::make_shared<MCPServerLifecycle>(
        MCPServerConfiguration{socket, {"quorvex", {}, "2.0.0"}, MCPServerCapabilities::server()}, toggle, services,
        services, services, sampling, limits);
  }
  // Connects without waiting, so the caller must already know that the socket is listening.
  TestClient connect() { return TestClient(mcpConnectUnixSocket(lifecycle->socketURL())); }

  /// Calls "echo" on the client and answers the connection id the tool saw.
  MCPConnectionID identify(TestClient& client) {
    // Remembered so that the check below can tell that this call added exactly one caller.
    const auto before = services->callers().size();
    client.write(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"echo"}})" "\n");
    // The answer is read before the callers: once it is here, the tool has run and recorded the
    // connection.
    EXPECT_TRUE(client.readLine());
    const auto callers = services->callers();
    EXPECT_EQ(callers.size(), before + 1);
    // EXPECT reports a failure but goes on, and back() on an empty vector is undefined; a random
    // id lets the test run on to its own failures.
    return callers.empty() ? MCPConnectionID{Uuid::random()} : callers.back();
  }

  // createMessage blocks until the client answers, so it runs on a thread of its own. The lambda
  // copies the channel, id and token and does not touch the fixture. The future's destructor waits
  // for that thread, so a test needs some way to end the call, such as the token.
  std::future<MCPSamplingResult> startSampling(const MCPConnectionID& connection, const CancelToken& cancel = {}) {
    return std::async(std::launch::async, [channel = lifecycle->samplingChannel(), connection, cancel] {
      return channel->createMessage(MCPSamplingCall{{{MCPSamplingMessage::Role::user, "hi"}}, {}, 64}, connection,
                                    cancel);
    });
  }
};

const MCPNotification kUpdated{"notifications/resources/updated",
                               MCPJSONValue::object({{"uri", MCPJSONValue::string("quorvex://reviews")}})};

TEST_F(Lifecycle, FollowsTheSwitchFromItsCurrentValue) {
  lifecycle->start();
  // A repeated start has to be harmless: the rest of the test goes on as if it had been called
  // once.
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
  // Checked without waiting: the socket file must be gone by the time isListening answers false.
  EXPECT_FALSE(std::filesystem::exists(lifecycle->socketURL()));
  EXPECT_TRUE(eventually([&] { return lifecycle->sessionCount() == 0U; }));
  EXPECT_GE(services->released.load(), 1);

  toggle->setEnabled(true);
  ASSERT_TRUE(eventually([&] { return lifecycle->isListening(); }));
  // Binding again at the same path has to work, which it would not if the first round had left the
  // path taken.
  EXPECT_FALSE(lifecycle->lastBindError());
  lifecycle->stop();
  // No polling here: stop must have closed the socket when it returns, whereas a flipped switch is
  // followed in the background.
  EXPECT_FALSE(lifecycle->isListening());
}

TEST_F(Lifecycle, SessionsOfClientsThatLeaveAreRemovedWithTheirSubscriptionsAndSamplingCalls) {
  // Listens before it returns, so the client can connect on the next line.
  lifecycle->ensureListening();
  auto client = connect();
  client.handshake(true);
  ASSERT_TRUE(eventually([&] { return lifecycle->sessionCount() == 1; }));
  client.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  ASSERT_TRUE(client.readLine());
  const auto id = identify(client);
  // Weak on purpose: a shared pointer held by the test would itself keep the writer alive, and the
  // last check could not succeed.
  std::weak_ptr<MCPSessionWriter> writer = sampling->writer(id);
  ASSERT_FALSE(writer.expired());
  // A way out for the test: if the lost connection does not end the sampling call, this does after
  // 30 seconds, and the test fails instead of hanging in get.
  CancelSource giveUp;
  auto waiting = startSampling(id, giveUp.token());
  ASSERT_TRUE(client.readLine());  // the request reached the client, which leaves without answering
  client.close();
  EXPECT_TRUE(eventually([&] { return lifecycle->sessionCount() == 0; }));
  // The subscriptions go just after the session leaves the count, not with it.
  EXPECT_TRUE(eventually([&] { return services->released.load() != 0; }));
  // After the wait the count is above zero; this line adds that the subscriptions were released
  // once and not twice.
  EXPECT_EQ(services->released.load(), 1);
  if (waiting.wait_for(std::chrono::seconds(30)) != std::future_status::ready) giveUp.cancel();
  // Three endings are possible and only connectionLost is right. An answer cannot come from a
  // client that sent none, and a CancellationError means that giveUp had to step in.
  try {
    waiting.get();
    ADD_FAILURE() << "the sampling call got an answer";
  } catch (const MCPServerError& error) {
    EXPECT_EQ(error.kind(), MCPServerError::Kind::connectionLost);
  } catch (const CancellationError&) {
    ADD_FAILURE() << "the sampling call outlived its connection";
  }
  EXPECT_EQ(sampling->writer(id), nullptr);
  EXPECT_EQ(sampling->pendingCount(), 0U);
  // Nothing holds the session any more: its buffers and descriptor went with it.
  EXPECT_TRUE(eventually([&] { return writer.expired(); }));
}

// Here the client stays connected and silent, so the caller's token is the only thing that can end
// the call.
TEST_F(Lifecycle, ASamplingCallToAClientThatNeverAnswersEndsWhenTheCallerIsCancelled) {
  lifecycle->ensureListening();
  auto client = connect();
  client.handshake(true);
  const auto id = identify(client);
  CancelSource cancel;
  auto waiting = startSampling(id, cancel.token());
  // Reading the request first makes sure that the call is under way when it is cancelled, and not
  // cancelled before it was sent.
  const auto request = client.readLine();
  ASSERT_TRUE(request);
  EXPECT_NE(request->find(R"("method":"sampling/createMessage")"), std::string::npos);
  // A timeout is the result wanted: after 100 ms the call is still waiting and has not failed
  // early.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  cancel.cancel();
  EXPECT_THROW(waiting.get(), CancellationError);
  EXPECT_EQ(sampling->pendingCount(), 0U);
  // A late answer is dropped and the connection goes on.
  client.write(R"({"jsonrpc":"2.0","id":1,"result":{"role":"assistant","content":{"type":"text","text":"late"}}})" "\n"
               R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  // The late result and the ping go out in one write, and the ping's answer is the next line back.
  // So the late result brought neither a reply nor an error.
  EXPECT_EQ(client.readLine(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(lifecycle->sessionCount(), 1U);
}

TEST_F(Lifecycle, AClientThatStopsReadingBlocksNeitherItsWritersNorTheSwitch) {
  // Replaces the fixture's lifecycle at the same path, which works because the first one was never
  // started and so does not hold the socket. The limit is 1 << 20, or 1,048,576 bytes waiting to
  // be written.
  lifecycle = make(folder / "app" / "mcp.sock", {.maxPendingWriteBytes = 1 << 20});
  lifecycle->start();
  ASSERT_TRUE(eventually([&] { return lifecycle->isListening(); }));
  std::future<void> flood;  // destroyed after the clients: a write stuck on one is freed by its close
  auto stalled = connect();
  stalled.handshake();
  // The ids have to be asked for now, since identify reads an answer and these two clients stop
  // reading afterwards.
  const auto stalledID = identify(stalled);
  auto held = connect();
  held.handshake();
  const auto heldID = identify(held);
  auto other = connect();
  other.handshake();
  // The uri alone is 64 << 10, or 65,536 characters, so a handful of notices outgrows a usual
  // socket buffer.
  const MCPNotification big{"notifications/resources/updated",
                            MCPJSONValue::object({{"uri", MCPJSONValue::string(std::string(64 << 10, 'u'))}})};
  // Neither client reads from here on. One gets more than the limit and is closed; the other stays
  // just under it, its socket full.
  flood = std::async(std::launch::async, [stalledWriter = sampling->writer(stalledID),
                                           heldWriter = sampling->writer(heldID), &big] {
    // 40 notices of 65,536 bytes make 2,621,440, well over the limit even after the socket has
    // taken its share.
    for (int i = 0; i < 40; ++i) stalledWriter->send({big});
    // 8 of them make 524,288 bytes and a little framing, about half the limit, so this client is
    // kept with data still waiting.
    for (int i = 0; i < 8; ++i) heldWriter->send({big});
  });
  ASSERT_EQ(flood.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a write waited for a client";
  // Three clients were connected; only the one past its limit has been dropped.
  EXPECT_TRUE(eventually([&] { return lifecycle->sessionCount() == 2; }));
  EXPECT_EQ(sampling->writer(stalledID), nullptr);
  other.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  EXPECT_EQ(other.readLine(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  // Switching off could itself block on the full socket, so it runs on its own thread, where the
  // test can put a time limit on it.
  auto off = std::async(std::launch::async, [&] { toggle->setEnabled(false); });
  EXPECT_TRUE(eventually([&] { return !lifecycle->isListening() && lifecycle->sessionCount() == 0; }));
  EXPECT_EQ(off.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(held.waitForEnd());
  EXPECT_TRUE(other.waitForEnd());
}

TEST_F(Lifecycle, AHundredClientsConnectingAtOnceAreAllServed) {
  // The limit equals the number of clients, so all of them fit and none is refused.
  lifecycle = make(folder / "app" / "mcp.sock", {.maxSessions = 100});
  lifecycle->ensureListening();
  std::vector<TestClient> clients;
  for (int i = 0; i < 100; ++i) {
    // All hundred connect before any of them writes, so the server has to take them in a burst. A
    // failed connect is not retried; it ends the test with the system's error text.
    auto fd = testing::connectWithoutWaiting(lifecycle->socketURL());
    ASSERT_TRUE(fd.valid()) << "client " << i << ": " << mcpErrorText(errno);
    clients.emplace_back(std::move(fd));
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i].write(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})" "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":)" +
        std::to_string(i) + "}}\n");
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // Three lines were sent but two come back, because the initialized notification gets no
    // answer. This first one answers initialize, the next one the echo call.
    EXPECT_TRUE(clients[i].readLine());
    const auto answer = clients[i].readLine();
    ASSERT_TRUE(answer) << "client " << i;
    // The closing quote is part of the pattern: client 1 looks for "text":"1" and would not accept
    // the answer "10".
    EXPECT_NE(answer->find(R"("text":")" + std::to_string(i) + R"(")"), std::string::npos) << *answer;
  }
  EXPECT_EQ(lifecycle->sessionCount(), 100U);
}

// Reproduction: connections were not limited, and each could start its own sampling reviews.
TEST_F(Lifecycle, AClientPastTheConnectionLimitIsToldWhyAndClosedUntilAPlaceIsFree) {
  lifecycle = make(folder / "app" / "mcp.sock", {.maxSessions = 2});
  lifecycle->ensureListening();
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n";
  const std::string pong = R"({"id":2,"jsonrpc":"2.0","result":{}})";
  auto first = connect();
  auto second = connect();
  // Both pings are answered before the third client connects, so both places are certainly taken
  // by then.
  for (auto* client : {&first, &second}) {
    client->handshake();
    client->write(ping);
    EXPECT_EQ(client->readLine(), pong);
  }
  auto third = connect();
  third.write(ping);
  // The refusal carries id 2, that of the ping: it comes as the answer to the client's request, so
  // the client can match it. -32600 is JSON-RPC's code for an invalid request.
  EXPECT_EQ(third.readLine(),
            R"({"error":{"code":-32600,"message":"Quorvex serves at most 2 MCP clients at once, so it closed this )"
            R"(connection. Close a client you no longer use, then connect again."},"id":2,"jsonrpc":"2.0"})");
  EXPECT_TRUE(third.waitForEnd());
  // The refused connection does not count as a session, and neither of the others was closed to
  // make room.
  EXPECT_EQ(lifecycle->sessionCount(), 2U);

  first.close();
  // The place is free once the session has left the count; a client connecting before that could
  // still be refused.
  ASSERT_TRUE(eventually([&] { return lifecycle->sessionCount() == 1; }));
  auto fourth = connect();
  fourth.handshake();
  fourth.write(ping);
  EXPECT_EQ(fourth.readLine(), pong);
  // The client that was there all along is still served after the refusal and the replacement.
  second.write(ping);
  EXPECT_EQ(second.readLine(), pong);
}

TEST_F(Lifecycle, AClientConnectingTheMomentTheSocketListensIsServed) {
  // The client tries to connect until the socket accepts, so it arrives while listening is being
  // set up; repeated, since each round lands somewhere else in that setup and the moment between the
  // listener's start and its server taking note of it is short.
  for (int round = 0; round < 200; ++round) {
    // The client tries from a second thread while this one opens the socket. The url is copied,
    // and the 30-second deadline ends the loop if the socket never accepts.
    auto early = std::async(std::launch::async, [url = lifecycle->socketURL()] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      MCPFileDescriptor fd;
      while (!fd.valid() && std::chrono::steady_clock::now() < deadline) fd = testing::connectWithoutWaiting(url);
      return fd;
    });
    lifecycle->ensureListening();
    TestClient client(early.get());
    // Without a connection by the deadline the descriptor is invalid, and the round number is
    // reported.
    ASSERT_GE(client.fd(), 0) << "round " << round;
    EXPECT_TRUE(client.handshake()) << "round " << round;
    client.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
    EXPECT_EQ(client.readLine(), R"({"id":2,"jsonrpc":"2.0","result":{}})") << "round " << round;
    // Closes the socket so that the next round starts from nothing again; the same lifecycle has
    // to be able to listen 200 times over.
    lifecycle->stopListening();
  }
}

TEST_F(Lifecycle, AnOverlongLineIsRefusedAndItsSessionGoesOn) {
  lifecycle->ensureListening();
  auto other = connect();
  other.handshake();
  auto client = connect();
  client.handshake();
  ASSERT_TRUE(eventually([&] { return lifecycle->sessionCount() == 2; }));
  // One byte over the limit, 1,048,577 before the newline, is the shortest line that must be
  // refused. The ping right behind it shows that reading resumes at the next line.
  client.write(std::string(MCPFrameBuffer::defaultMaxFrameBytes + 1, 'x') + "\n" +
               R"({"jsonrpc":"2.0","id":3,"method":"ping"})" "\n");
  // The id is null because the refused line is not read as a request, so there is no id to give
  // back.
  EXPECT_EQ(client.readLine(),
            R"({"error":{"code":-32600,"message":"message exceeds 1048576 bytes"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(client.readLine(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(lifecycle->sessionCount(), 2U);
  // The other session, opened before the long line was sent, is not disturbed by it.
  other.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  EXPECT_EQ(other.readLine(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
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
  // The call is finished before listening stops, so the client is not used by two threads at once
  // and the session is known to have worked.
  EXPECT_NE(call.get().find(R"("text":"1")"), std::string::npos);
  // The switch stays on here: stopListening by itself has to end the sessions, not just refuse new
  // clients.
  lifecycle->stopListening();
  EXPECT_TRUE(client.waitForEnd());
  EXPECT_TRUE(eventually([&] { return lifecycle->sessionCount() == 0U; }));
}

TEST_F(Lifecycle, DestroyedWithASessionOpenItLetsTheSessionAndItsServicesGo) {
  lifecycle->ensureListening();
  auto client = connect();
  client.handshake(true);
  ASSERT_TRUE(eventually([&] { return lifecycle->sessionCount() == 1; }));
  // Shows when the last owner is gone. The fixture's own reference has to be dropped first, or it
  // would keep the services alive.
  std::weak_ptr<testing::EchoServices> served = services;
  services.reset();

  // Neither stop nor stopListening was called, so the destructor has to close the open session.
  lifecycle.reset();

  EXPECT_TRUE(client.waitForEnd());
  EXPECT_TRUE(eventually([&] { return served.expired(); })) << "the session still holds what it served";
}

TEST_F(Lifecycle, ABusySocketIsRecordedAsTheBindError) {
  // Another listener takes the path first. Its handler lets each descriptor go at once, since
  // nobody is meant to connect to it.
  MCPSocketListener rival(lifecycle->socketURL(), ::getuid(), [](MCPFileDescriptor) {});
  rival.start();
  lifecycle->start();
  ASSERT_TRUE(eventually([&] { return lifecycle->lastBindError().has_value(); }));
  // Compared as a whole, so the error has to name the socket's path as well as the reason.
  EXPECT_EQ(*lifecycle->lastBindError(), MCPServerError::socketBusy(lifecycle->socketURL()));
  EXPECT_FALSE(lifecycle->isListening());
  // The same failure reaches the caller in two ways: start runs in the background and records it,
  // ensureListening throws it.
  EXPECT_THROW(lifecycle->ensureListening(), MCPServerError);
}

TEST_F(Lifecycle, AFolderThatCannotBeMadeIsABindFailureWithItsDescription) {
  // A file takes the place of the socket's parent folder, so the folder cannot be created.
  writeFile(folder / "file", "");
  // A second lifecycle with a path of its own, next to the fixture's, which is not started in this
  // test.
  auto blocked = make(folder / "file" / "mcp.sock");
  blocked->start();
  ASSERT_TRUE(eventually([&] { return blocked->lastBindError().has_value(); }));
  EXPECT_EQ(blocked->lastBindError()->kind(), MCPServerError::Kind::socketBindFailed);
  EXPECT_EQ(blocked->lastBindError()->path(), folder / "file" / "mcp.sock");
  EXPECT_FALSE(blocked->lastBindError()->detail().empty());
}

/// Running one of this folder's SDK client scripts against the lifecycle's socket; nothing without node.
std::optional<ProcessOptions> sdkClient(const std::string& script, const std::filesystem::path& socket) {
  // Both are needed: node to run the script and the source folder to find it. If either is missing
  // the answer is empty and the calling test skips itself.
  const auto node = findExecutable("node");
  const char* source = std::getenv("QUORVEX_SOURCE_DIR");
  if (!node || source == nullptr) return std::nullopt;
  ProcessOptions options;
  options.executable = *node;
  options.arguments = {(std::filesystem::path(source) / "Modules/Tests/PlatformMCPServerTests" / script).string(),
                       socket.string()};
  // Ends a script that hangs, so that runProcess returns and the test can fail.
  options.timeout = std::chrono::seconds(60);
  return options;
}

TEST_F(Lifecycle, TheOfficialSDKClientCompletesTheHandshakeAndCallsATool) {
  const auto options = sdkClient("sdk-client.mjs", lifecycle->socketURL());
  if (!options) GTEST_SKIP() << "node or QUORVEX_SOURCE_DIR missing";
  lifecycle->ensureListening();
  // Blocks this thread until the script exits, which works because the lifecycle serves its
  // clients on other threads.
  const auto result = runProcess(*options);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  // The SDK keeps the members its schemas know, in its own order ("sampling" is not among them).
  EXPECT_EQ(result.standardOutput,
            R"({"server":{"name":"quorvex","version":"2.0.0"},)"
            R"("capabilities":{"resources":{"subscribe":true},"tools":{}},)"
            R"("instructionsStart":"Quorvex MCP lets you review code ","tools":["echo","wait"],"ping":{},)"
            R"("call":{"content":[{"type":"text","text":"{\"path\":\"a/b\"}"}],"isError":false}})" "\n");
}

TEST_F(Lifecycle, TheOfficialSDKClientAnswersSamplingAndReceivesUpdatesOnItsConnection) {
  const auto options = sdkClient("sdk-sampling-client.mjs", lifecycle->socketURL());
  if (!options) GTEST_SKIP() << "node or QUORVEX_SOURCE_DIR missing";
  lifecycle->start();
  ASSERT_TRUE(eventually([&] { return lifecycle->isListening(); }));
  // The script runs alongside the test, which has to ask for a sampling answer and send an update
  // while the client is still connected.
  auto client = std::async(std::launch::async, [&] { return runProcess(*options); });
  // The client's tool call tells which connection the lifecycle gave it.
  const auto called = [&] { return !services->callers().empty(); };
  // Each round polls for up to 30 seconds, and the loop also ends once the script has exited. A
  // script that fails early therefore costs the round in progress and not all 30.
  for (int i = 0; i < 30 && !called() && client.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++i)
    eventually(called);
  // The message is evaluated only on failure, so this get does not use up the future that is read
  // again below.
  ASSERT_TRUE(called()) << client.get().standardError;
  const auto connection = services->callers().front();

  const MCPSamplingCall call{{{MCPSamplingMessage::Role::user, "Review hunk 3."}}, "You review code.", 256, {}};
  CancelSource giveUp;
  auto answer = std::async(std::launch::async, [&] {
    return lifecycle->samplingChannel()->createMessage(call, connection, giveUp.token());
  });
  // Same guard as in the test of the leaving client: an answer that never comes turns into a
  // cancellation after 30 seconds.
  if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) giveUp.cancel();
  // The answer repeats the question, which shows that the prompt's text reached the client and its
  // reply came back.
  EXPECT_EQ(answer.get(), (MCPSamplingResult{MCPSamplingMessage::Role::assistant,
                                             "scripted answer to: Review hunk 3.", "endTurn"}));
  EXPECT_EQ(sampling->pendingCount(), 0U);

  const auto writer = sampling->writer(connection);
  ASSERT_NE(writer, nullptr);
  // Sent straight through the writer, so this checks the way to the client and needs no
  // subscription.
  writer->send({MCPNotification{
      "notifications/resources/updated",
      MCPJSONValue::object({{"uri", MCPJSONValue::string("quorvex://reviews/6F9619FF-8B86-D011-B42D-00C04FC964FF")}})}});
  // Collected only after the update is sent, because the script's output has to list it.
  const auto result = client.get();
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  // In the order of the SDK's schemas.
  EXPECT_EQ(result.standardOutput,
            R"({"samplingRequests":[{"messages":[{"role":"user","content":{"type":"text","text":"Review hunk 3."}}],)"
            R"("systemPrompt":"You review code.","maxTokens":256}],)"
            R"("updates":["quorvex://reviews/6F9619FF-8B86-D011-B42D-00C04FC964FF"],)"
            R"("call":{"content":[{"type":"text","text":"{\"client\":\"sdk\"}"}],"isError":false}})" "\n");
  // The client left: its session, writer and subscriptions went with it.
  EXPECT_TRUE(eventually([&] { return lifecycle->sessionCount() == 0; }));
  EXPECT_EQ(sampling->writer(connection), nullptr);
  lifecycle->stop();
}

TEST(MCPServerToggles, SettingsToggleYieldsOnlyRealChanges) {
  auto settings = makeSettingsStoreMemory();
  MCPServerToggleSettings toggle(*settings);
  // With nothing stored the switch reads as off.
  EXPECT_FALSE(toggle.isEnabled());
  auto changes = toggle.changes();
  // A new subscriber first gets the current value, then the changes.
  EXPECT_EQ(changes.next(), false);
  // Three writes bring two values. The first turns the switch on, the second repeats it and is
  // left out, and the third stores text where a boolean belongs, which reads as off. So true is
  // followed directly by false.
  settings->setBool("mcp.serverEnabled", true);
  settings->setBool("mcp.serverEnabled", true);
  settings->setString("mcp.serverEnabled", "yes");
  EXPECT_EQ(changes.next(), true);
  EXPECT_EQ(changes.next(), false);
  auto late = toggle.changes();
  settings->setBool("mcp.serverEnabled", true);
  // A later subscriber begins with the value of that moment, false, and does not get the earlier
  // changes again.
  EXPECT_EQ(late.next(), false);
  EXPECT_EQ(late.next(), true);
}

TEST(MCPServerToggles, StaticToggleYieldsOnceAndStaysOpen) {
  MCPServerToggleStatic toggle(true);
  auto changes = toggle.changes();
  EXPECT_EQ(changes.next(), true);
  CancelSource cancel;
  auto waiting = std::async(std::launch::async, [&] { return changes.next(cancel.token()); });
  // Still waiting after 100 ms: had the stream ended after its one value, next would have returned
  // by now.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // No further value will come, so cancelling is what frees the waiting thread.
  cancel.cancel();
  EXPECT_THROW(waiting.get(), CancellationError);
}

}  // namespace
}  // namespace quorvex
