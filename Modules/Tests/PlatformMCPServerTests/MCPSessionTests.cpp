/*
 * Runs sessions over connected socket pairs: a test writes raw JSON-RPC lines at the client end
 * and compares what comes back, text for text. The Sessions fixture owns one loop, one set of
 * services and one sink for callbacks, and open() joins a new session to all three and starts it.
 * Answers travel back over the socket, while closes and client responses arrive through the
 * callbacks, so tests read lines for the former and wait on Reports for the latter. Fixtures
 * derived from it override limits() to bring the loop's size limits within reach of a small test.
 */
#include "PlatformMCPServer/Runtime/MCPSession.h"

#include "MCPTestPeers.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <future>
#include <thread>

#include <sys/socket.h>

namespace quorvex {
namespace mcp_session_tests {

using testing::TestClient;

// The probe sent after the input under test: getting kPong2 back shows that the session still
// reads and has no unexpected line queued before it. The request carries its line feed, the answer
// does not, because readLine() results are compared without one. Answers have their keys in
// alphabetical order, so "id" precedes "jsonrpc".
const std::string kPing2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n";
const std::string kPong2 = R"({"id":2,"jsonrpc":"2.0","result":{}})";

/// Records what sessions report, for waiting on it.
struct Reports {
  // Guards both vectors. The session callbacks push under it and waitFor() runs its predicate
  // under it, so a predicate must not lock it again.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<MCPConnectionID> closed;
  std::vector<MCPResponse> responses;

  // The predicate is tested before the first wait, so a report that came early is not missed.
  // Returns false if it still does not hold after 30 seconds.
  template <typename Predicate>
  bool waitFor(Predicate done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(); });
  }
};

class Sessions : public ::testing::Test {
 protected:
  std::shared_ptr<testing::EchoServices> services = std::make_shared<testing::EchoServices>();
  // Shared with the callbacks of each session, which copy this pointer: a session that outlives
  // the fixture still reports into live memory.
  std::shared_ptr<Reports> shared = std::make_shared<Reports>();
  Reports& reports = *shared;
  std::unique_ptr<MCPSessionLoop> loop;
  /// The server end's descriptor number of the last session opened.
  int lastNumber = -1;
  // Weak, so that the fixture does not itself keep a session alive; expired() then tells
  // TearDown() that the last owner has let go.
  std::vector<std::weak_ptr<MCPSession>> opened;

  // The loop is made here and not in a member initializer, because a virtual call during
  // construction would not reach the limits() of a derived fixture.
  void SetUp() override { loop = std::make_unique<MCPSessionLoop>(limits()); }
  // Jobs still answering a closed session may hold it for a moment after the test; waiting for them
  // keeps the leak check at exit from seeing sessions on their way out.
  void TearDown() override {
    loop.reset();
    // One deadline for all sessions together: ten seconds bound the whole teardown however many
    // were opened, and once it has passed the remaining ones are skipped without a wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& session : opened) {
      while (!session.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  virtual MCPSessionLoop::Limits limits() { return {}; }

  // Returns a started session with the client end of its socket pair. No handshake is done, so a
  // test that needs one calls client.handshake() itself.
  std::pair<std::shared_ptr<MCPSession>, TestClient> open() {
    auto [server, client] = testing::connectedPair();
    // Must be read before the descriptor is moved into the session below.
    lastNumber = server.get();
    MCPConnectionID id{Uuid::random()};
    // Session and dispatcher get the same id, which is also the one the close callback reports.
    // One EchoServices object fills all three service parameters, so its counters cover the calls
    // of all sessions in the test.
    auto session = std::make_shared<MCPSession>(
        id, std::move(server),
        MCPDispatcher({"quorvex", {}, "1.0"}, MCPServerCapabilities::server(), id, services, services, services), *loop,
        [reports = shared](const MCPResponse& response, const MCPConnectionID&) {
          std::lock_guard lock(reports->mutex);
          reports->responses.push_back(response);
          reports->changed.notify_all();
        },
        [reports = shared](const MCPConnectionID& closed) {
          std::lock_guard lock(reports->mutex);
          reports->closed.push_back(closed);
          reports->changed.notify_all();
        });
    session->start();
    opened.push_back(session);
    return {session, std::move(client)};
  }
};

TEST_F(Sessions, RequestsInOneReadAreAnsweredInOrderOnTheirOwnLines) {
  auto [session, client] = open();
  client.handshake();
  // Both lines go out in one write, and the different ids show which answer came first.
  client.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n" + kPing2);
  EXPECT_EQ(client.readLine(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(client.readLine(), kPong2);
}

TEST_F(Sessions, ARequestSplitOverReadsIsHandledAtItsLineFeed) {
  auto [session, client] = open();
  client.handshake();
  client.write(R"({"jsonrpc":"2.0","id":2,)");
  // Half a request must bring no answer, not even an error. The 300 ms of silence are the
  // evidence, so this line always costs that long when the test passes.
  EXPECT_FALSE(client.readLine(std::chrono::milliseconds(300)));
  // The carriage return before the line feed must not spoil the request; clients that end lines
  // with both are accepted.
  client.write(R"("method":"ping"})" "\r\n");
  EXPECT_EQ(client.readLine(), kPong2);
}

TEST_F(Sessions, BadLinesAreAnsweredAndTheSessionGoesOn) {
  auto [session, client] = open();
  // Three lines that fail in different ways. "[1,2" is no JSON, so it gets -32700. The object has
  // an id but no method, so it gets -32600 and its id 4 is echoed. 42 is valid JSON but no
  // envelope, so it gets -32600 with a null id.
  client.write("[1,2\n{\"jsonrpc\":\"2.0\",\"id\":4}\n42\n");
  EXPECT_EQ(client.readLine(), R"({"error":{"code":-32700,"message":"invalid JSON"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(client.readLine(),
            R"({"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":4,"jsonrpc":"2.0"})");
  EXPECT_EQ(client.readLine(),
            R"({"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_TRUE(session->isOpen());
}

TEST_F(Sessions, BatchesAnswerInOneLineAndSeeTheHandshakeMoveOn) {
  auto [session, client] = open();
  // The tools/list entry can only succeed if initialize and the initialized notification before
  // it, in the same batch, have already taken effect. The session would refuse nothing less
  // visibly, so the order inside the batch is what is tested.
  client.write(
      R"([{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}},)"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":2,"method":"tools/list"}])" "\n");
  auto line = client.readLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->front(), '[');
  // The expected text ends with the bracket that closes the batch, so the answer to id 2 must be
  // the last element.
  EXPECT_NE(line->find(R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"inputSchema":{"type":"object"},"name":"echo"},)"
                       R"({"inputSchema":{"type":"object"},"name":"wait"}]}}])"),
            std::string::npos);
  // A batch of one notification and one response calls for no answer, so not even an empty array
  // may be written: the next line has to be the pong. The response with id 7 goes to the response
  // callback instead.
  client.write(R"([{"jsonrpc":"2.0","method":"x"},{"jsonrpc":"2.0","id":7,"result":{}}])" "\n" + kPing2);
  EXPECT_EQ(client.readLine(), kPong2);
  ASSERT_TRUE(reports.waitFor([&] { return reports.responses.size() == 1; }));
  EXPECT_EQ(reports.responses[0], MCPResponse::success(MCPRequestID::integer(7), MCPJSONValue::object()));
}

TEST_F(Sessions, AClientThatLeavesClosesItsSessionOnce) {
  auto [session, client] = open();
  client.handshake();
  client.close();
  ASSERT_TRUE(reports.waitFor([&] { return !reports.closed.empty(); }));
  // Compares the whole vector, so a second report for the same session would fail here as well as
  // a wrong id.
  EXPECT_EQ(reports.closed, std::vector{session->connectionID()});
  EXPECT_FALSE(session->isOpen());
  // Sending on a closed session and closing it again, twice, must have no ill effect. Nothing is
  // asserted; a throw or a crash would fail the test.
  session->send({MCPNotification{"n", {}}});
  session->close();
  session->close();
}

TEST_F(Sessions, ClosingCancelsTheRequestInHandAndEndsTheConnection) {
  auto [session, client] = open();
  client.handshake();
  client.write(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"wait"}})" "\n");
  // The call has to be under way before the close, or there would be nothing to cancel. Waiting
  // for "not zero" and then checking for exactly 1 makes a wrong count fail at once with its value
  // instead of by timeout.
  ASSERT_TRUE(testing::eventually([&] { return services->waitingCalls.load() != 0; }));
  ASSERT_EQ(services->waitingCalls.load(), 1);
  session->close();
  EXPECT_TRUE(client.waitForEnd());
  ASSERT_TRUE(reports.waitFor([&] { return !reports.closed.empty(); }));
  // Polled separately, because the cancelled call may notice its cancellation after the close has
  // been reported.
  EXPECT_TRUE(testing::eventually([&] { return services->cancelledCalls.load() != 0; }));
  EXPECT_EQ(services->cancelledCalls.load(), 1);
}

TEST_F(Sessions, ServerMessagesReachTheClient) {
  auto [session, client] = open();
  // Sent without any handshake. Two messages in one send() must arrive as two lines, in the order
  // of the list.
  session->send({MCPRequest{MCPRequestID::integer(1), "sampling/createMessage", MCPJSONValue::object()},
                 MCPNotification{"notifications/resources/updated",
                                 MCPJSONValue::object({{"uri", MCPJSONValue::string("quorvex://repos")}})}});
  EXPECT_EQ(client.readLine(), R"({"id":1,"jsonrpc":"2.0","method":"sampling/createMessage","params":{}})");
  EXPECT_EQ(client.readLine(),
            R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"quorvex://repos"}})");
}

TEST_F(Sessions, ANewConnectionOnAReusedDescriptorGetsOnlyItsOwnBytes) {
  // The old session's number is free again once it is closed, and the next pair takes it at once.
  auto [first, firstClient] = open();
  const int number = lastNumber;
  first->close();
  ASSERT_TRUE(firstClient.waitForEnd());
  // The close report is awaited so that the old descriptor is released before open() asks for a
  // new pair.
  ASSERT_TRUE(reports.waitFor([&] { return reports.closed.size() == 1; }));
  auto [second, secondClient] = open();
  // Checks the premise: if the new server end did not get the old number, the rest would prove
  // nothing about reuse.
  EXPECT_EQ(lastNumber, number);
  secondClient.handshake();
  // Repeated round trips give a leftover of the old session the chance to show itself, as a
  // missing answer here or as a second close report below.
  for (int i = 0; i < 20; ++i) {
    secondClient.write(kPing2);
    ASSERT_EQ(secondClient.readLine(), kPong2);
  }
  EXPECT_TRUE(second->isOpen());
  EXPECT_EQ(reports.closed.size(), 1U);
}

TEST_F(Sessions, AConnectionOpenedWhileAnotherClosesIsNotTouchedByThatClose) {
  // Had close() released the number itself, the next pair would take it while the loop still polls
  // it under the old session, whose teardown would then shut the new connection down.
  for (std::size_t round = 0; round < 10; ++round) {
    auto [first, firstClient] = open();
    first->close();
    auto [second, secondClient] = open();
    secondClient.handshake();
    secondClient.write(kPing2);
    ASSERT_EQ(secondClient.readLine(), kPong2) << "round " << round;
    EXPECT_TRUE(second->isOpen());
    second->close();
    // Two sessions close in each round, so the total is 2 after round 0 and 20 after round 9.
    // Waiting for the report of both keeps one round's closes out of the next.
    ASSERT_TRUE(reports.waitFor([&] { return reports.closed.size() == 2 * (round + 1); }));
  }
}

TEST_F(Sessions, AHundredClientsAreServedAtOnce) {
  std::vector<std::pair<std::shared_ptr<MCPSession>, TestClient>> peers;
  for (int i = 0; i < 100; ++i) peers.push_back(open());
  // All clients write before any is read, so that the hundred sessions have work at the same time.
  // Each sends three messages but gets two lines, since the notification has no answer: first the
  // initialize result, then the pong.
  for (auto& [session, client] : peers)
    client.write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})" "\n"
                 R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + kPing2);
  for (auto& [session, client] : peers) {
    EXPECT_TRUE(client.readLine());
    EXPECT_EQ(client.readLine(), kPong2);
  }
}

TEST_F(Sessions, ARequestThatBlocksHoldsUpNoOtherClientReadAtTheSameTime) {
  std::vector<std::pair<std::shared_ptr<MCPSession>, TestClient>> peers;
  for (int i = 0; i < 10; ++i) {
    peers.push_back(open());
    peers.back().second.handshake();
  }
  // Written back to back, so that the loop reads many of them in one pass.
  for (std::size_t i = 0; i < peers.size(); ++i)
    peers[i].second.write(i % 2 == 0 ? R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"wait"}})" "\n"
                                     : kPing2);
  // Only the odd clients are read: their pongs must come while the calls of the five even clients
  // are still blocked.
  for (std::size_t i = 1; i < peers.size(); i += 2) EXPECT_EQ(peers[i].second.readLine(), kPong2) << "client " << i;
  EXPECT_TRUE(testing::eventually([&] { return services->waitingCalls.load() >= 5; }));
  EXPECT_EQ(services->waitingCalls.load(), 5);
  // Closing cancels the blocked calls, which would otherwise still hold their sessions when
  // TearDown() waits for them.
  for (auto& [session, client] : peers) session->close();
  ASSERT_TRUE(reports.waitFor([&] { return reports.closed.size() == peers.size(); }));
}

// One request line and the exact answer to it. The name becomes part of the test's name, so it
// must be unique within the suite and made of letters, digits or underscores. The request has no
// line feed; the test adds it.
struct IDCase {
  const char* name;
  std::string request;
  std::string answer;
};

class RequestIDs : public Sessions, public ::testing::WithParamInterface<IDCase> {};

TEST_P(RequestIDs, EveryRequestIsAnsweredAsJSONRPCSays) {
  auto [session, client] = open();
  client.handshake();
  client.write(GetParam().request + "\n");
  EXPECT_EQ(client.readLine(), GetParam().answer);
  client.write(kPing2);
  EXPECT_EQ(client.readLine(), kPong2);
}

// The id is null because an id of a type that JSON-RPC does not allow is not echoed.
const std::string kInvalid = R"({"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})";

// Numbers come back by value, not by spelling: 1e30, far beyond the 64-bit integers, returns as
// 1e+30, and 1.5 stays 1.5. A null id still counts as an id, so that ping is answered and not
// taken for a notification. The byte 0xfe never occurs in UTF-8, so the last line fails as JSON
// before its id can be used, and the answer has a null id.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RequestIDs,
    ::testing::Values(
        IDCase{"Fraction", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        IDCase{"BeyondInt64", R"({"jsonrpc":"2.0","id":1e30,"method":"ping"})", R"({"id":1e+30,"jsonrpc":"2.0","result":{}})"},
        IDCase{"Null", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        IDCase{"Boolean", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", kInvalid},
        IDCase{"Object", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", kInvalid},
        IDCase{"Array", R"({"jsonrpc":"2.0","id":[2],"method":"ping"})", kInvalid},
        IDCase{"InvalidUTF8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\",\"arguments\":\"\xfe\"}}",
               R"({"error":{"code":-32700,"message":"invalid JSON"},"id":null,"jsonrpc":"2.0"})"}),
    [](const auto& info) { return std::string(info.param.name); });

class SmallLimits : public Sessions {
 protected:
  // The frame cap concerns the lines a client sends, not the answers: a fillCall() line takes
  // about 100 bytes, yet may ask for megabytes. Lines that tests here expect to be served must
  // stay within 200 bytes.
  MCPSessionLoop::Limits limits() override { return {.maxFrameBytes = 200, .maxPendingWriteBytes = 256 * 1024}; }
};

// Contains the cap from SmallLimits::limits(); the two have to change together.
const std::string kTooLong = R"({"error":{"code":-32600,"message":"message exceeds 200 bytes"},"id":null,"jsonrpc":"2.0"})";

struct OverlongCase {
  const char* name;
  /// Written one after another.
  std::vector<std::string> writes;
  // Error lines expected before the pong: one for each overlong line, however many writes or reads
  // the line was spread over.
  std::size_t refusals;
};

class OverlongLines : public SmallLimits, public ::testing::WithParamInterface<OverlongCase> {};

TEST_P(OverlongLines, AreAnsweredWithAnErrorAndTheSessionReadsOn) {
  // A second client on the same loop, used at the end to show that the flood on one connection
  // leaves the others served.
  auto [other, otherClient] = open();
  otherClient.handshake();
  auto [session, client] = open();
  client.handshake();
  for (const auto& bytes : GetParam().writes) client.write(bytes);
  client.write(kPing2);
  for (std::size_t i = 0; i < GetParam().refusals; ++i) EXPECT_EQ(client.readLine(), kTooLong) << "refusal " << i;
  EXPECT_EQ(client.readLine(), kPong2);
  EXPECT_TRUE(session->isOpen());
  otherClient.write(kPing2);
  EXPECT_EQ(otherClient.readLine(), kPong2);
}

// 201 bytes are one more than the cap. In the second case 150 bytes still fit, 300 do not, and the
// 5000 that follow belong to the same line, so 5300 bytes bring one refusal and not three. The
// megabyte of braces is refused for its size, so the answer is the length error and not "invalid
// JSON".
INSTANTIATE_TEST_SUITE_P(
    Lines, OverlongLines,
    ::testing::Values(OverlongCase{"OneLineOverTheCap", {std::string(201, 'x') + "\n"}, 1},
                      OverlongCase{"AnUnfinishedLineOverTheCapEndedLater",
                                   {std::string(150, 'x'), std::string(150, 'x'), std::string(5000, 'y') + "\n"}, 1},
                      OverlongCase{"TwoInARow", {std::string(201, 'x') + "\n" + std::string(300, 'z') + "\n"}, 2},
                      OverlongCase{"AMegabyteLine", {std::string(1 << 20, '{') + "\n"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallLimits, OverlongLinesAroundARequestAreEachRefused) {
  auto [session, client] = open();
  client.handshake();
  client.write(std::string(201, 'x') + "\n" + kPing2 + std::string(300, 'z') + "\n");
  EXPECT_EQ(client.readLine(), kTooLong);
  // The second refusal may come before or after the answer, but both come.
  std::vector<std::optional<std::string>> lines{client.readLine(), client.readLine()};
  // Only two lines were read and the two searches look for different texts, so if both succeed
  // there is exactly one of each.
  EXPECT_NE(std::find(lines.begin(), lines.end(), kPong2), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), kTooLong), lines.end());
}

// Builds a call to the "fill" tool, whose answer is larger than the given number of bytes. The
// line feed is included, so calls can be strung together into one write.
std::string fillCall(int id, std::size_t bytes) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"fill","arguments":{"bytes":)" + std::to_string(bytes) + "}}}\n";
}

TEST_F(SmallLimits, AnAnswerFarOverThePendingLimitReachesAClientThatReads) {
  auto [session, client] = open();
  client.handshake();
  // 4 << 20 is 4 MiB, sixteen times the pending limit of 256 KiB. One answer of that size must not
  // count as a client that fails to read.
  client.write(fillCall(5, 4 << 20));
  const auto answer = client.readLine(std::chrono::seconds(30));
  ASSERT_TRUE(answer);
  EXPECT_GT(answer->size(), std::size_t{4} << 20);
  // The id can be checked at the very start because keys are sorted. The message prints only 40
  // characters, to keep megabytes out of a failure report.
  EXPECT_TRUE(answer->starts_with(R"({"id":5,)")) << answer->substr(0, 40);
  client.write(kPing2);
  EXPECT_EQ(client.readLine(), kPong2);
  EXPECT_TRUE(session->isOpen());
}

TEST_F(SmallLimits, ManyLargeAnswersToRequestsSentAtOnceReachAClientThatReads) {
  auto [session, client] = open();
  client.handshake();
  std::string calls;
  // Six answers of 1 MiB each, 24 times the pending limit in total, all asked for before the first
  // is read. They must come whole and in the order of the requests.
  for (int id = 1; id <= 6; ++id) calls += fillCall(id, 1 << 20);
  client.write(calls);
  for (int id = 1; id <= 6; ++id) {
    const auto answer = client.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(answer) << "answer " << id;
    EXPECT_TRUE(answer->starts_with(R"({"id":)" + std::to_string(id) + ",")) << answer->substr(0, 40);
  }
  EXPECT_TRUE(session->isOpen());
}

TEST_F(SmallLimits, OneLargeMessageToAClientThatReadsLeavesItOpen) {
  auto [session, client] = open();
  const MCPNotification update{"notifications/resources/updated",
                               MCPJSONValue::object({{"uri", MCPJSONValue::string(std::string(2 << 20, 'u'))}})};
  // The same rule for a message the server starts by itself: 2 MiB is eight times the limit, and
  // the client gets to read it before being judged.
  session->send({update});
  const auto line = client.readLine(std::chrono::seconds(30));
  ASSERT_TRUE(line);
  EXPECT_GT(line->size(), std::size_t{2} << 20);
  EXPECT_TRUE(session->isOpen());
}

TEST_F(SmallLimits, AClientThatStopsReadingIsClosedWithoutBlockingTheServer) {
  auto [idle, idleClient] = open();
  auto [other, otherClient] = open();
  otherClient.handshake();
  const MCPNotification update{"notifications/resources/updated",
                               MCPJSONValue::object({{"uri", MCPJSONValue::string(std::string(1000, 'u'))}})};
  // Each message is a little over 1000 bytes, so 2000 of them come to more than 2 MB, against 256
  // KiB allowed to wait plus what the socket holds. The loop runs on the test's own thread: if
  // send() blocked on the full socket, the test would hang here.
  for (int i = 0; i < 2000 && idle->isOpen(); ++i) idle->send({update});
  ASSERT_TRUE(reports.waitFor([&] { return !reports.closed.empty(); }));
  EXPECT_EQ(reports.closed.front(), idle->connectionID());
  otherClient.write(kPing2);
  EXPECT_EQ(otherClient.readLine(), kPong2);
}

std::string pingCall(int id) { return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" "\n"; }

/// Whether the client's writing came to an end; if not, the client is shut down so that the writer
/// gives up and the test can end.
template <typename T>
bool writingEnded(std::future<T>& writing, const TestClient& client) {
  // The destructor of a future from std::async waits for its task, so returning false with the
  // writer still stuck would hang the test as it leaves.
  if (writing.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return true;
  ::shutdown(client.fd(), SHUT_RDWR);
  return false;
}

// Reproduction: the server stopped reading a client whose answers waited, so a client writing more
// requests than the socket holds before reading blocked in its write for ever, as did the server.
TEST_F(Sessions, AClientThatWritesTenThousandRequestsBeforeReadingGetsEveryAnswer) {
  auto [session, client] = open();
  client.handshake();
  // The requests add up to 438,894 bytes: 41 for a one-digit id, one more for each further digit.
  std::string pings;
  for (int id = 1; id <= 10000; ++id) pings += pingCall(id);
  // The write runs on another thread so that the wait for it can have a limit. The init-capture
  // gives the lambda an ordinary reference to the structured binding.
  auto writing = std::async(std::launch::async, [&client = client, &pings] { client.write(pings); });
  ASSERT_TRUE(writingEnded(writing, client)) << "the client's one write never ended: the server stopped reading it";
  // Rethrows whatever the write threw, so that a failed write is not mistaken for a finished one.
  writing.get();
  for (int id = 1; id <= 10000; ++id) {
    ASSERT_EQ(client.readLine(), R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})") << id;
  }
  EXPECT_TRUE(session->isOpen());
}

TEST_F(Sessions, AClientThatStopsWritingGetsTheAnswersToWhatItSentThenTheEnd) {
  auto [session, client] = open();
  client.handshake();
  // The shutdown after this ends only the client's sending side. The server sees the end of the
  // requests, while the client can still read the three answers.
  client.write(pingCall(1) + pingCall(2) + pingCall(3));
  ::shutdown(client.fd(), SHUT_WR);
  for (int id = 1; id <= 3; ++id)
    EXPECT_EQ(client.readLine(), R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})");
  EXPECT_TRUE(client.waitForEnd());
  ASSERT_TRUE(reports.waitFor([&] { return !reports.closed.empty(); }));
  EXPECT_FALSE(session->isOpen());
}

class FloodLimits : public Sessions {
 protected:
  MCPSessionLoop::Limits limits() override { return {.maxUnhandledBytes = 64 * 1024}; }
};

// 65536 is the 64 * 1024 of FloodLimits::limits(), spelled out in the message; a change to one
// needs the other.
const std::string kFlooded =
    R"({"error":{"code":-32600,"message":"The client sent more than 65536 bytes of requests without reading the )"
    R"(answers, so Quorvex closed the connection. Read the answers while sending requests, then connect again."},)"
    R"("id":null,"jsonrpc":"2.0"})";

TEST_F(FloodLimits, AClientThatNeverReadsItsAnswersIsToldWhyAndClosed) {
  auto [session, client] = open();
  auto [other, otherClient] = open();
  client.handshake();
  otherClient.handshake();
  // One burst is 1000 pings of 41 bytes, 41,000 bytes in all, so two of them already exceed the
  // 65,536 allowed. The upper bound of 100,000 bursts only makes the writer finish, returning
  // false, if the server never refuses.
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += kPing2;
  // Writes until the server takes nothing more; true when a write failed.
  auto writing = std::async(std::launch::async, [&client = client, &burst] {
    try {
      for (int i = 0; i < 100000; ++i) client.write(burst);
    } catch (const std::runtime_error&) {
      return true;
    }
    return false;
  });
  ASSERT_TRUE(writingEnded(writing, client)) << "the client's writes never ended: the server stopped reading it";
  EXPECT_TRUE(writing.get());
  // The answers sent before, then the reason, then the end.
  std::optional<std::string> last;
  while (auto line = client.readLine()) last = std::move(line);
  // The loop overwrites each line with the next, so what is left is the final line before the end.
  // That the reason still arrives shows that the server delivers it before it drops the
  // connection.
  EXPECT_EQ(last, kFlooded);
  ASSERT_TRUE(reports.waitFor([&] { return !reports.closed.empty(); }));
  EXPECT_EQ(reports.closed.front(), session->connectionID());
  EXPECT_FALSE(session->isOpen());
  otherClient.write(kPing2);
  EXPECT_EQ(otherClient.readLine(), kPong2);
}

}  // namespace
}  // namespace quorvex
