// The agent connection against the scripted agent written on the protocol's SDK: the handshake, a turn
// with every update kind, file reads through the real broker, permission prompts, cancellation, an
// agent that dies, wedges, floods or babbles, session cleanup, and what reaches the log.
#include "ProviderACP/ACPConnection.h"

#include "ScriptedAgent.h"

#include "PlatformFoundation/Executors.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace acp_connection_tests {

using namespace std::chrono_literals;
using testing_acp::LogLines;
using testing_acp::scriptedAgent;
using testing_acp::transportErrorOf;

// Runs a connection against a real agent process whose behaviour is a JSON script, then compares
// three things: what the call returned or threw, which updates came out of the stream, and what
// was logged. A typical test takes the update stream, prompts, shuts the connection down and then
// drains the stream, since draining waits for the stream to end. Time limits are tested on a
// manual clock that the test moves, so minutes of silence cost little real time. The parameterised
// suites below derive from this fixture and share its log and repository.
class ACPConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { QUORVEX_REQUIRE_NODE(); }

  // Spawns the agent but stops short of `initialize`, so tests of a failing or unanswered
  // handshake can make that call themselves and catch its error.
  std::shared_ptr<ACPConnection> connect(const std::string& script, AgentBrokers brokers = {},
                                         ACPConnection::Options options = {}) {
    auto connection = ACPConnection::make(scriptedAgent(script), log.function(), brokers, options);
    connection->spawn(repo.path());
    return connection;
  }

  // Goes on through the handshake to an open session. The check is an EXPECT because a fatal
  // ASSERT returns from the function without a value, which does not compile in one that returns a
  // connection.
  std::shared_ptr<ACPConnection> connectWithSession(const std::string& script, AgentBrokers brokers = {},
                                                    ACPConnection::Options options = {}) {
    auto connection = connect(script, std::move(brokers), options);
    (void)connection->initialize();
    EXPECT_EQ(connection->newSession(repo.path().string()), "session-1");
    return connection;
  }

  /// The agent's reply text: its message chunks, until the update stream ends.
  static std::vector<std::string> messages(Stream<ACPSessionUpdate>& updates) {
    // Blocks until the stream ends, so call it after `shutdown`, after `closeSession`, or once the
    // turn has failed and the connection has ended the stream itself. On a healthy open connection
    // it would wait for more updates.
    return testing_acp::agentMessages(updates);
  }

  // The log and the repository belong to the fixture, so they outlive the connections, which are
  // locals of the test bodies. A test that opens two connections collects the lines of both in
  // this one log.
  LogLines log;
  testing_acp::ReviewedRepository repo;
};

// Five malformed or unexpected frames sit between six session updates. The turn has to reach its
// normal end, with the six updates delivered in order and a log line for each of the five frames.
TEST_F(ACPConnectionTest, RunsATurnWithEveryUpdateKindAndSkipsGarbageBetweenFrames) {
  auto connection = connectWithSession(R"({"prompt":[
      {"update":{"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"hmm"}}},
      {"garbage":"this is not JSON"},
      {"garbage":"[1,2,3]"},
      {"garbage":"{\"jsonrpc\":\"2.0\",\"id\":\"3\",\"result\":{}}"},
      {"garbage":"{\"jsonrpc\":\"2.0\",\"method\":\"agent/hello\"}"},
      {"garbage":"{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"update\":{}}}"},
      {"update":{"sessionUpdate":"plan","entries":[{"content":"Read the diff","priority":"high","status":"in_progress"}]}},
      {"update":{"sessionUpdate":"tool_call","toolCallId":"t1","title":"Read a.txt","kind":"read","status":"pending",
                 "locations":[{"path":"src/a.txt","line":2}]}},
      {"update":{"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"failed",
                 "rawOutput":{"stderr":"permission denied"}}},
      {"update":{"sessionUpdate":"available_commands_update","availableCommands":[]}},
      {"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Looks good."}}}
    ]})");
  auto updates = connection->takeSessionUpdates();
  EXPECT_EQ(connection->prompt("Review this"), AgentStopReason::endTurn);
  connection->closeSession(5s);

  std::vector<ACPSessionUpdate::Kind> kinds;
  std::optional<ACPToolCallActivity> failed;
  // `next()` yields an empty optional once the stream has ended, which `closeSession` brought
  // about above. Without that call this loop would not finish.
  while (auto update = updates.next()) {
    kinds.push_back(update->kind);
    if (update->kind == ACPSessionUpdate::Kind::toolCallUpdate) failed = update->activity;
  }
  using Kind = ACPSessionUpdate::Kind;
  // The commands update arrives as `unknown` instead of being dropped, so six updates give six
  // kinds. The garbage frames add nothing, not even the `session/update` whose body cannot be
  // decoded.
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::agentThought, Kind::plan, Kind::toolCall, Kind::toolCallUpdate,
                                      Kind::unknown, Kind::agentMessage}));
  ASSERT_TRUE(failed);
  // The detail comes from `rawOutput.stderr` of the failed tool call, as the script gives no other
  // text for the failure.
  EXPECT_EQ(failed->failureDetail, "permission denied");

  // The first garbage line does not parse at all. The array `[1,2,3]` does parse but is no
  // JSON-RPC object, so it is counted under the next message and this count stays at one.
  EXPECT_EQ(log.count("acp: dropping non-JSON frame"), 1u) << log.joined();
  EXPECT_EQ(log.count("acp: dropping frame that is not a JSON-RPC message"), 1u);
  // The prompt is the third request, after `initialize` and `session/new`. A lookup that treated
  // "3" and 3 as equal would end the turn early with the empty result of this frame.
  EXPECT_EQ(log.count("acp: response for unknown request id; dropping"), 1u)
      << "the prompt's integer id 3 written as a string matches nothing";
  EXPECT_TRUE(log.contains("acp: ignoring notification 'agent/hello'"));
  EXPECT_TRUE(log.contains("acp: undecodable session/update; ignoring"));
  EXPECT_TRUE(log.contains("acp: initialize advertising fs.readTextFile=false"));
  EXPECT_TRUE(log.contains("acp:timing first agent activity after "));
  EXPECT_TRUE(log.contains("(thought)"));
  EXPECT_TRUE(log.contains("acp: tool 't1' FAILED: permission denied"));
  EXPECT_TRUE(log.contains("acp: ignoring unknown session/update variant 'available_commands_update'"));
  EXPECT_TRUE(log.contains("acp:timing turn complete in "));
  EXPECT_TRUE(log.contains(" \u2014 0 file read(s)"));
  EXPECT_TRUE(log.contains("acp: session cleanup session/close succeeded"));
  EXPECT_FALSE(log.contains("adapter exited")) << "an exit after shutdown is not logged";
}

TEST_F(ACPConnectionTest, ServesFileReadsThroughTheBrokerAndRefusesPathsOutsideTheRepository) {
  auto connection = connectWithSession(R"({"prompt":[
      {"read":{"path":"src/a.txt","line":2,"limit":2}},
      {"read":{"path":"src/a.txt","line":4.0}},
      {"read":{"path":"../outside.txt"}},
      {"read":{"path":"missing.txt"}}
    ]})",
                                       AgentBrokers{repo.fileBroker(), nullptr});
  auto updates = connection->takeSessionUpdates();
  EXPECT_EQ(connection->prompt("Review this"), AgentStopReason::endTurn);
  connection->shutdown(ACPTransportError::cancelled());
  EXPECT_EQ(messages(updates), (std::vector<std::string>{
                                   "read:2\n3",
                                   "read:4\n5",
                                   "read-error:-32602:path escapes repo root: ../outside.txt",
                                   "read-error:-32602:file not found: missing.txt",
                               }));
  EXPECT_TRUE(log.contains("acp: initialize advertising fs.readTextFile=true"));
  EXPECT_TRUE(log.contains("acp: fs/read_text_file failed for '../outside.txt': pathEscapesRoot(../outside.txt)"));
  // Refused reads count too: two were served and two failed, which makes four.
  EXPECT_TRUE(log.contains(" \u2014 4 file read(s)"));
}

// The agent asks for a file although the handshake told it that reads are not offered. It gets an
// error answer instead of silence, so the turn can still reach its normal end.
TEST_F(ACPConnectionTest, WithoutAFileBrokerReadsAreMethodNotFound) {
  auto connection = connectWithSession(R"({"prompt":[{"read":{"path":"src/a.txt"}}]})");
  auto updates = connection->takeSessionUpdates();
  EXPECT_EQ(connection->prompt("go"), AgentStopReason::endTurn);
  connection->shutdown(ACPTransportError::cancelled());
  EXPECT_EQ(messages(updates), std::vector<std::string>{"read-error:-32601:Method not found: fs/read_text_file"});
  EXPECT_TRUE(log.contains("acp: fs/read_text_file received but no broker is wired; returning method-not-found"));
}

TEST_F(ACPConnectionTest, WritesAndUnknownAgentRequestsAreRefusedEvenWithBrokers) {
  // This broker would allow whatever it is asked. The refusals below therefore show that a write
  // is turned away without the permission broker having a say.
  auto broker = std::make_shared<testing_acp::ScriptedPermissionBroker>(
      [](const AgentPermissionRequest&) { return AgentPermissionOutcome::selected("allow"); });
  auto connection = connectWithSession(R"({"prompt":[{"write":{"path":"src/a.txt"}},{"call":"terminal/create"}]})",
                                       AgentBrokers{repo.fileBroker(), broker});
  auto updates = connection->takeSessionUpdates();
  EXPECT_EQ(connection->prompt("go"), AgentStopReason::endTurn);
  connection->shutdown(ACPTransportError::cancelled());
  EXPECT_EQ(messages(updates), (std::vector<std::string>{
                                   "fs/write_text_file:error:-32601:Method not found: fs/write_text_file",
                                   "terminal/create:error:-32601:Method not found: terminal/create",
                               }));
  EXPECT_TRUE(log.contains("acp: fs/write_text_file denied (writes never advertised; review is read-only)"));
  EXPECT_TRUE(log.contains("acp: inbound 'terminal/create' unsupported (no capability advertised)"));
  // Checks the disk as well as the answer, since an error reply alone would not prove that the
  // file was left as it was.
  EXPECT_EQ(readFile(repo.path() / "src/a.txt"), "1\n2\n3\n4\n5\n");
}

// The same script runs twice. Without a broker the connection picks the option of kind
// `reject_once`, here "deny". With one, the broker's choice "allow" is passed on. The inner block
// releases the first connection before the second is made.
TEST_F(ACPConnectionTest, PermissionRequestsAreDeclinedWithoutABrokerAndAnsweredThroughOne) {
  const std::string script = R"({"prompt":[{"permission":{
      "toolCall":{"toolCallId":"t9","title":"Run tests","status":"pending"},
      "options":[{"optionId":"allow","name":"Allow","kind":"allow_once"},{"optionId":"deny","name":"Deny","kind":"reject_once"}]}}]})";
  {
    auto connection = connectWithSession(script);
    auto updates = connection->takeSessionUpdates();
    EXPECT_EQ(connection->prompt("go"), AgentStopReason::endTurn);
    connection->shutdown(ACPTransportError::cancelled());
    EXPECT_EQ(messages(updates), std::vector<std::string>{"permission:selected:deny"});
    EXPECT_TRUE(log.contains("acp: session/request_permission received; auto-declining (no broker wired)"));
  }
  auto broker = std::make_shared<testing_acp::ScriptedPermissionBroker>(
      [](const AgentPermissionRequest&) { return AgentPermissionOutcome::selected("allow"); });
  auto connection = connectWithSession(script, AgentBrokers{nullptr, broker});
  auto updates = connection->takeSessionUpdates();
  EXPECT_EQ(connection->prompt("go"), AgentStopReason::endTurn);
  connection->shutdown(ACPTransportError::cancelled());
  EXPECT_EQ(messages(updates), std::vector<std::string>{"permission:selected:allow"});
  const auto requests = broker->requests();
  // Fatal on purpose: `front()` on an empty vector is undefined, so the test must stop here if the
  // broker was not asked.
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests.front();
  ASSERT_TRUE(request.toolActivity);
  EXPECT_EQ(request.toolActivity->title, "Run tests");
  EXPECT_EQ(request.toolActivity->status, AgentToolStatus::pending);
  ASSERT_EQ(request.options.size(), 2u);
  EXPECT_EQ(request.options[1].kind, AgentPermissionKind::rejectOnce);
}

// The test never calls `cancel()` itself. After the permission step the script waits for a cancel,
// so the turn can end as `cancelled` because the connection turned the dismissed prompt into one.
TEST_F(ACPConnectionTest, ADismissedPermissionPromptAlsoCancelsTheTurn) {
  auto broker = std::make_shared<testing_acp::ScriptedPermissionBroker>(
      [](const AgentPermissionRequest&) { return AgentPermissionOutcome::cancelled(); });
  auto connection = connectWithSession(
      R"({"prompt":[{"permission":{"options":[{"optionId":"allow","name":"Allow"}]}},{"waitForCancel":true}]})",
      AgentBrokers{nullptr, broker});
  EXPECT_EQ(connection->prompt("go"), AgentStopReason::cancelled);
  connection->shutdown(ACPTransportError::cancelled());
}

// The clock and the options are declared before the broker because its callback refers to them,
// and they have to outlive the turn in which the callback runs.
TEST_F(ACPConnectionTest, AnUnansweredPermissionPromptPausesTheWatchdog) {
  testing_acp::ManualClock clock;
  ACPConnection::Options options;
  options.clock = clock.function();
  auto broker = std::make_shared<testing_acp::ScriptedPermissionBroker>([&](const AgentPermissionRequest&) {
    // The user takes ten silence limits to answer, while the watchdog keeps looking.
    clock.advance(10 * options.inactivityTimeout);
    // Moving the clock proves nothing until someone has looked at it. Waiting for ten more
    // readings gives the watchdog the chance to see the long silence while the prompt is still
    // open. Returning at once could let the answer arrive before the watchdog checked.
    EXPECT_TRUE(clock.waitForReadings(clock.readings() + 10));
    return AgentPermissionOutcome::selected("allow");
  });
  auto connection = connectWithSession(R"({"prompt":[{"permission":{"options":[{"optionId":"allow","name":"Allow"}]}}]})",
                                       AgentBrokers{nullptr, broker}, options);
  EXPECT_EQ(connection->prompt("go"), AgentStopReason::endTurn);
  EXPECT_FALSE(log.contains("terminating wedged adapter")) << log.joined();
  connection->shutdown(ACPTransportError::cancelled());
}

TEST_F(ACPConnectionTest, CancelFromAnotherThreadEndsTheTurnWithTheAgentsStopReason) {
  auto connection = connectWithSession(R"({"prompt":[{"waitForCancel":true}]})");
  auto turn = std::async(std::launch::async, [&] { return connection->prompt("go"); });
  // The pause is in real time. It shows that the prompt is still blocked and also gives the other
  // thread time to send it, since a cancel that comes before the turn has nothing to end.
  EXPECT_EQ(turn.wait_for(300ms), std::future_status::timeout) << "the turn waits for the cancel";
  connection->cancel();
  EXPECT_EQ(turn.get(), AgentStopReason::cancelled);
  connection->shutdown(ACPTransportError::cancelled());
}

TEST_F(ACPConnectionTest, AnAgentThatCrashesMidTurnFailsThePromptWithItsExitStatus) {
  auto connection = connectWithSession(
      R"({"prompt":[{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"partial"}}},{"exit":3}]})");
  auto updates = connection->takeSessionUpdates();
  // The exit code of the process, 3, is carried in the error, so the caller learns more than that
  // the pipe was closed.
  EXPECT_EQ(transportErrorOf([&] { (void)connection->prompt("go"); }), ACPTransportError::subprocessExited(3));
  // No `shutdown` is needed before draining here, because the death of the agent has already ended
  // the stream.
  EXPECT_EQ(messages(updates), std::vector<std::string>{"partial"}) << "the stream ends after what arrived";
  EXPECT_EQ(log.count("acp: adapter exited with status 3"), 1u);
  EXPECT_EQ(transportErrorOf([&] { connection->setMode("x"); }), ACPTransportError::subprocessExited(3))
      << "later requests keep the real failure";
  connection->shutdown(ACPTransportError::cancelled());
  // The count is taken again after `shutdown` to show that closing a connection whose agent is
  // already dead does not log its exit a second time.
  EXPECT_EQ(log.count("adapter exited"), 1u);
}

TEST_F(ACPConnectionTest, AnAgentThatExitsBeforeInitializeReportsItsStatus) {
  auto connection = connect(R"({"exitBeforeInitialize":7})");
  EXPECT_EQ(transportErrorOf([&] { (void)connection->initialize(); }), ACPTransportError::subprocessExited(7));
}

// The spawn itself succeeds here, and the missing command shows up as an early exit during
// `initialize`. By shell convention 127 means that the command was not found, and the failure
// classifier maps that status to `agentCommandMissing`.
TEST_F(ACPConnectionTest, AMissingCommandExitsWith127) {
  auto launch = scriptedAgent("{}");
  launch.command = "quorvex-no-such-agent";
  auto connection = ACPConnection::make(launch, log.function(), {});
  connection->spawn(repo.path());
  auto error = transportErrorOf([&] { (void)connection->initialize(); });
  EXPECT_EQ(error, ACPTransportError::subprocessExited(127));
  EXPECT_EQ(acpFailureKind(std::make_exception_ptr(error)), ACPFailureKind::agentCommandMissing);
}

// Unlike a missing command, a missing working folder fails inside `spawn`. Nothing of the attempt
// may remain: `initialize` answers `notStarted`, and the same connection object can be spawned
// again with a valid folder.
TEST_F(ACPConnectionTest, ASpawnThatFailsLeavesTheConnectionUnstarted) {
  auto connection = ACPConnection::make(scriptedAgent("{}"), log.function(), {});
  auto error = transportErrorOf([&] { connection->spawn(repo.path() / "no-such-folder"); });
  EXPECT_EQ(error.kind(), ACPTransportError::Case::spawnFailed);
  EXPECT_EQ(transportErrorOf([&] { (void)connection->initialize(); }), ACPTransportError::notStarted());
  connection->spawn(repo.path());
  (void)connection->initialize();
  connection->shutdown(ACPTransportError::cancelled());
}

TEST_F(ACPConnectionTest, RequestsBeforeSpawnOrASessionAreNotStarted) {
  auto connection = ACPConnection::make(scriptedAgent("{}"), log.function(), {});
  EXPECT_EQ(transportErrorOf([&] { (void)connection->initialize(); }), ACPTransportError::notStarted());
  connection->spawn(repo.path());
  (void)connection->initialize();
  // Spawning and initializing are not enough for these two calls. Both need a session, and without
  // one they fail locally with `notStarted`.
  EXPECT_EQ(transportErrorOf([&] { (void)connection->prompt("x"); }), ACPTransportError::notStarted());
  EXPECT_EQ(transportErrorOf([&] { connection->setMode("x"); }), ACPTransportError::notStarted());
  connection->cancel();  // without a session: nothing is sent, nothing fails
  connection->closeSession(1s);
  EXPECT_FALSE(log.contains("session cleanup")) << "no session, no cleanup request";
  // After `closeSession` the connection is back to reporting `notStarted`, although it had been
  // initialized before.
  EXPECT_EQ(transportErrorOf([&] { (void)connection->initialize(); }), ACPTransportError::notStarted());
}

// A watchdog case: what the agent does, and how the connection ends once its clock has moved on. The
// clock moves only while the operation runs, so a slow start of the agent never counts.
struct WatchdogCase {
  // Becomes the last part of the test name, so it may hold only letters, digits and underscores
  // and has to be unique within the suite.
  const char* name;
  const char* script;
  bool gatedFileBroker;  // reads wait until the test ends
  bool promptTurn;       // a prompt after a session; otherwise initialize alone
  // Compared as a whole, so the number of seconds in the error counts as well: 180 for silence in
  // a turn, 60 for an unanswered start.
  ACPTransportError expected;
  const char* expectedLog;
};

class ACPConnectionWatchdogTest : public ACPConnectionTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(ACPConnectionWatchdogTest, EndsTheRequestOnceTheLimitPassesOnItsClock) {
  const auto& param = GetParam();
  testing_acp::ManualClock clock;
  ACPConnection::Options options;
  options.clock = clock.function();
  auto gate = std::make_shared<testing_acp::Gate>();
  AgentBrokers brokers;
  if (param.gatedFileBroker) brokers.file = std::make_shared<testing_acp::GatedFileBroker>(gate, "text");
  // The handshake of a prompt case is finished before the clock first moves, so it cannot use up
  // the limit. In the other case `initialize` is the operation under test, and `connect` leaves it
  // to the thread below.
  auto connection = param.promptTurn ? connectWithSession(param.script, brokers, options) : connect(param.script, brokers, options);
  auto updates = connection->takeSessionUpdates();
  auto operation = std::async(std::launch::async, [&] {
    return transportErrorOf([&] {
      if (param.promptTurn) {
        (void)connection->prompt("go");
      } else {
        (void)connection->initialize();
      }
    });
  });
  // Four minutes is 240 seconds, which lies beyond both limits in the table, 180 and 60 seconds.
  // The exact error value then tells which of the two fired.
  EXPECT_EQ(testing_acp::driveUntilReady(operation, clock, std::chrono::minutes(4)), param.expected);
  // Opened after the error is in hand, so the gated read stays unanswered through the whole
  // timeout. It has to be opened before the test ends, or a thread still waiting in the broker
  // would not get free.
  gate->open();
  EXPECT_TRUE(log.contains(param.expectedLog)) << log.joined();
  EXPECT_FALSE(updates.next()) << "the update stream has ended";
  // The request fails before the process is necessarily gone, so its end is polled. This deadline
  // uses the real clock, because the manual one says nothing about how long a process takes to
  // exit.
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (connection->isOpen() && std::chrono::steady_clock::now() < deadline) sleepFor(20ms);
  EXPECT_FALSE(connection->isOpen()) << "the agent process was terminated";
}

// The test sets nothing but the clock in its options, so 180 and 60 seconds are the default
// limits. Changing those defaults means changing both the errors and the log texts here.
INSTANTIATE_TEST_SUITE_P(
    Cases, ACPConnectionWatchdogTest,
    ::testing::Values(
        WatchdogCase{"silentAgent", R"({"prompt":[{"stderr":"still thinking"},{"hang":true}]})", false, true,
                     ACPTransportError::timedOut(180),
                     "acp: no activity for 180s with a request in flight; terminating wedged adapter"},
        // Reproduction: an open file read paused the watchdog, so an agent could hold it off for ever.
        WatchdogCase{"fileReadBeingServed", R"({"prompt":[{"read":{"path":"src/a.txt"}}]})", true, true,
                     ACPTransportError::timedOut(180),
                     "acp: no activity for 180s with a request in flight; terminating wedged adapter"},
        // Reproduction: an agent that never answered initialize was given the whole silence limit.
        WatchdogCase{"neverAnswersInitialize", R"({"ignoreInitialize":true})", false, false,
                     ACPTransportError::startTimedOut(60),
                     "acp: no answer to initialize within 60s; terminating adapter that did not start"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ACPConnectionTest, StandardErrorIsLoggedButIsNoActivity) {
  testing_acp::ManualClock clock;
  ACPConnection::Options options;
  options.clock = clock.function();
  auto connection = connectWithSession(R"({"prompt":[{"stderr":"still thinking"},{"hang":true}]})", {}, options);
  auto turn = std::async(std::launch::async, [&] { return transportErrorOf([&] { (void)connection->prompt("go"); }); });
  // The line has to be logged before the clock moves. Otherwise the timeout could strike before
  // the output arrived, and the test would pass without showing that standard error fails to reset
  // the silence.
  ASSERT_TRUE(log.waitFor("acp[stderr]: still thinking"));
  EXPECT_EQ(testing_acp::driveUntilReady(turn, clock, std::chrono::minutes(4)), ACPTransportError::timedOut(180));
}

TEST_F(ACPConnectionTest, TheStartUpLimitEndsOnceInitializeIsAnswered) {
  testing_acp::ManualClock clock;
  ACPConnection::Options options;
  options.clock = clock.function();
  // One second is far below the ten minutes by which the clock moves later, so a start-up limit
  // left running after the answer would surely fire.
  options.startupTimeout = 1s;
  auto connection = connectWithSession("{}", {}, options);
  // Ten minutes also exceeds the default silence limit of 180 seconds. No request is open while
  // the clock moves, so this idle time must not be charged to the prompt that follows.
  clock.advance(10min);  // far past the start-up limit, within the silence limit of the turn
  EXPECT_EQ(connection->prompt("go"), AgentStopReason::endTurn);
  EXPECT_FALSE(log.contains("terminating")) << log.joined();
  connection->shutdown(ACPTransportError::cancelled());
}

TEST_F(ACPConnectionTest, AnAgentThatNeverEndsItsLineIsStoppedAtTheFrameLimit) {
  ACPConnection::Options options;
  // One MiB is the 1048576 bytes quoted in the error and in the log line below. The clock is the
  // default one, so the turn ends on the size of the line and not on a moved clock.
  options.maxFrameBytes = 1024 * 1024;
  auto connection = connectWithSession(R"({"prompt":[{"endlessLine":true}]})", {}, options);
  auto error = transportErrorOf([&] { (void)connection->prompt("go"); });
  EXPECT_EQ(error, ACPTransportError::malformedResponse("a message longer than 1048576 bytes"));
  EXPECT_TRUE(log.contains("acp: agent wrote a line longer than 1048576 bytes; terminating adapter"));
}

TEST_F(ACPConnectionTest, AnAnswerWithoutAStopReasonIsMalformed) {
  auto connection = connectWithSession(R"({"stopReason":"omit"})");
  EXPECT_EQ(transportErrorOf([&] { (void)connection->prompt("go"); }),
            ACPTransportError::malformedResponse("session/prompt response missing stopReason"));
  connection->shutdown(ACPTransportError::cancelled());
}

TEST_F(ACPConnectionTest, SessionCleanupThatTimesOutStillShutsDown) {
  auto launch = scriptedAgent(R"({"ignoreClose":true})");
  // Selects the cleanup request, which is why the log line below names `session/delete` where
  // other tests see `session/close`.
  launch.sessionCleanup = ExternalAgentSessionCleanup::deleteSession;
  auto connection = ACPConnection::make(launch, log.function(), {});
  connection->spawn(repo.path());
  (void)connection->initialize();
  (void)connection->newSession(repo.path().string());
  auto updates = connection->takeSessionUpdates();
  connection->closeSession(500ms);
  // The limit of 500 ms is printed in whole seconds, and 0.5 is cut down to 0.
  EXPECT_TRUE(log.contains("acp: session cleanup session/delete failed: The agent stopped responding (no activity for 0s)"))
      << log.joined();
  // `closeSession` has ended the stream and the process by the time it returns, even though the
  // cleanup request got no answer. That is why there is no polling here.
  EXPECT_FALSE(updates.next());
  EXPECT_FALSE(connection->isOpen());
}

TEST_F(ACPConnectionTest, ReportsSessionModes) {
  auto connection = connectWithSession(
      R"({"modes":[{"id":"default","name":"Default"},{"id":"deep","name":"Deep thought","description":"slow"}]})");
  auto modes = connection->sessionModes();
  // Fatal, because the optional is dereferenced on the next line.
  ASSERT_TRUE(modes);
  EXPECT_EQ(modes->currentModeId, "default");
  ASSERT_EQ(modes->availableModes.size(), 2u);
  EXPECT_EQ(modes->availableModes[1].description, "slow");
  connection->setMode("deep");
  // The agent reports the mode on its standard error, which proves that the request got there.
  // That output travels apart from the answer, so the test waits for the line instead of looking
  // once.
  EXPECT_TRUE(log.waitFor("acp[stderr]: set_mode deep"));
  connection->shutdown(ACPTransportError::cancelled());
}

TEST_F(ACPConnectionTest, SecretsInArgumentsEnvironmentAndStandardErrorAreRedacted) {
  // The arguments cover both spellings, a value joined by an equals sign and a value that follows
  // as its own argument. `--verbose` is there to show that a harmless argument stays readable.
  auto launch = scriptedAgent(R"({"prompt":[{"stderr":"using API_KEY=sk-live-123 and Authorization: Bearer abc.def"}]})",
                            {"--api-key=sk-arg-456", "--auth-token", "tok-789", "--verbose"});
  launch.environment.emplace("OPENAI_API_KEY", "sk-env-000");
  launch.environment.emplace("PLAIN", "visible");
  auto connection = ACPConnection::make(launch, log.function(), {});
  connection->spawn(repo.path());
  (void)connection->initialize();
  (void)connection->newSession(repo.path().string());
  EXPECT_EQ(connection->prompt("go"), AgentStopReason::endTurn);
  // Without this wait the search for leaked text below could pass merely because the agent's line
  // had not been logged yet.
  ASSERT_TRUE(log.waitFor("acp[stderr]: using"));
  connection->shutdown(ACPTransportError::cancelled());
  const auto text = log.joined();
  for (const char* secret : {"sk-live-123", "sk-arg-456", "tok-789", "sk-env-000", "abc.def"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " leaked:\n" << text;
  }
  // Names stay visible and values are hidden, and `PLAIN` shows that other variables are not
  // blanked. The expected text stops after a comma because more variables follow in the list.
  EXPECT_TRUE(log.contains("--api-key=<redacted> --auth-token <redacted> --verbose env=[OPENAI_API_KEY=<redacted>, PLAIN=visible, "))
      << text;
  EXPECT_TRUE(log.contains("acp[stderr]: using API_KEY=<redacted> and Authorization: <redacted>")) << text;
}

// An agent that stops reading its input: how the turn is ended, and what it ends with.
struct UnreadingAgentCase {
  // `watchdog` moves the clock until the silence limit ends the turn, `cancelAndClose` ends it
  // from this thread, and `stalled` waits for a full backlog and then lets the stall time pass.
  enum class Ending { watchdog, cancelAndClose, stalled };
  const char* name;
  int reads;               // file reads it asks for once it stopped reading
  std::size_t promptBytes;
  Ending ending;
  ACPTransportError::Case expected;
  const char* expectedLog;
};

class ACPConnectionUnreadingAgentTest : public ACPConnectionTest, public ::testing::WithParamInterface<UnreadingAgentCase> {};

// Reproduction: writes to the agent blocked the connection, so once the prompt outgrew the pipe
// nothing (the watchdog, cancel(), closeSession()) could end the turn.
TEST_P(ACPConnectionUnreadingAgentTest, TheTurnEndsAndTheConnectionStaysResponsive) {
  using Ending = UnreadingAgentCase::Ending;
  const auto& param = GetParam();
  testing_acp::ManualClock clock;
  ACPConnection::Options options;
  options.clock = clock.function();
  options.maxUnreadInputBytes = 1024 * 1024;
  // Each read returns 256 KiB, so 200 uncollected answers would come to 50 MiB against an unread
  // bound of 1 MiB.
  auto broker = std::make_shared<testing_acp::GatedFileBroker>(nullptr, std::string(256 * 1024, 'r'));
  auto connection = ACPConnection::make(testing_acp::unreadingAgent(param.reads, "big.txt"), log.function(),
                                        AgentBrokers{broker, nullptr}, options);
  connection->spawn(repo.path());
  (void)connection->initialize();
  ASSERT_EQ(connection->newSession(repo.path().string()), "session-1");
  auto turn = std::async(std::launch::async, [&] {
    return transportErrorOf([&] { (void)connection->prompt(std::string(param.promptBytes, 'p')); });
  });
  // A placeholder, since the type is given a value here and each branch of the switch replaces it.
  ACPTransportError error = ACPTransportError::notStarted();
  switch (param.ending) {
    case Ending::watchdog:
      error = testing_acp::driveUntilReady(turn, clock, std::chrono::minutes(4));
      break;
    case Ending::cancelAndClose: {
      // Only once the prompt is on its way: a cancel before it would find no turn to end.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      // The prompt is sent by another thread, so the count of open requests is the sign that it
      // has begun. The deadline keeps a prompt that does not start from hanging the test.
      while (connection->openRequestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
      EXPECT_EQ(connection->openRequestCount(), 1U);
      connection->cancel();
      // The agent does not read, so neither the cancel nor the cleanup request can be answered.
      // The close gives up after 200 ms, and the waiting prompt then fails as `cancelled`.
      connection->closeSession(200ms);
      error = turn.get();
      break;
    }
    case Ending::stalled:
      // Once the backlog is past the bound, the agent has taken none of it for the stall time.
      EXPECT_TRUE(log.waitFor("bytes of our messages unread; waiting for it to read on")) << log.joined();
      // The warning above has to come first, because the stall time is measured from a backlog
      // that already exists. One second beyond the limit is enough to pass it.
      error = testing_acp::driveUntilReady(turn, clock, options.readStallTimeout + std::chrono::seconds(1));
      break;
  }
  EXPECT_EQ(error.kind(), param.expected) << error.what();
  EXPECT_TRUE(log.contains(param.expectedLog)) << log.joined();
  connection->shutdown(ACPTransportError::cancelled());
}

// Each case fills the agent's input from one source: the first two with a prompt of 1 MiB and no
// reads, the last with a prompt of 16 bytes and 200 reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, ACPConnectionUnreadingAgentTest,
    ::testing::Values(
        UnreadingAgentCase{"largePromptEndedByTheWatchdog", 0, 1024 * 1024, UnreadingAgentCase::Ending::watchdog,
                           ACPTransportError::Case::timedOut, "terminating wedged adapter"},
        UnreadingAgentCase{"largePromptEndedByCancelAndClose", 0, 1024 * 1024,
                           UnreadingAgentCase::Ending::cancelAndClose, ACPTransportError::Case::cancelled,
                           "acp: session cleanup session/close failed"},
        // Reproduction: 200 reads of a large file whose answers the agent never collected piled up.
        UnreadingAgentCase{"uncollectedFileReads", 200, 16, UnreadingAgentCase::Ending::stalled,
                           ACPTransportError::Case::stoppedReading, "bytes of our messages unread; terminating adapter"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reproduction: the bound on what the agent had not read yet also stopped an agent that was reading:
// two large file reads answered at once left more than the bound unread for a moment.
TEST_F(ACPConnectionTest, AnAgentThatReadsGetsLargeAnswersItAskedForAtOncePastTheUnreadBound) {
  testing_acp::ManualClock clock;  // never moved: only an agent that reads on can finish
  ACPConnection::Options options;
  options.clock = clock.function();
  options.maxUnreadInputBytes = 1024 * 1024;
  // A single answer of 12 MiB is twelve times the unread bound, and the two together make 24 MiB.
  // Passing the bound must therefore not be enough to stop an agent that keeps reading.
  const std::size_t fileBytes = 12 * 1024 * 1024;
  auto gate = std::make_shared<testing_acp::Gate>();
  AgentBrokers brokers;
  brokers.file = std::make_shared<testing_acp::GatedFileBroker>(gate, std::string(fileBytes, 'r'));
  auto connection =
      connectWithSession(R"({"prompt":[{"reads":{"count":2,"path":"big.txt"}}]})", std::move(brokers), options);
  auto updates = connection->takeSessionUpdates();
  auto turn = std::async(std::launch::async, [&] { return connection->prompt("go"); });
  // Both reads are served before either answer is sent, so both answers wait at once.
  ASSERT_TRUE(gate->waitForArrivals(2));
  gate->open();
  EXPECT_EQ(turn.get(), AgentStopReason::endTurn) << log.joined();
  EXPECT_FALSE(log.contains("terminating adapter")) << log.joined();
  connection->shutdown(ACPTransportError::cancelled());
  const auto texts = messages(updates);
  ASSERT_EQ(texts.size(), 2U);
  // Compares the full contents, so an answer that was cut short or mixed with the other would be
  // noticed, not just a missing one.
  for (const auto& text : texts) EXPECT_EQ(text, "read:" + std::string(fileBytes, 'r'));
}

// The agent's requests past a bound: what reaches the broker and what the agent is told.
struct AgentRequestBoundCase {
  const char* name;
  const char* script;
  bool permissions;  // a gated permission broker; otherwise a gated file broker
  // Served and refused add up to the count in the script: 16 + 4 = 20 file reads and 2 + 8 = 10
  // permission prompts.
  std::size_t served;
  std::size_t refused;
  const char* refusedLog;
  std::string servedMessage;
  std::string refusedMessage;
};

class ACPConnectionAgentRequestBoundTest : public ACPConnectionTest,
                                           public ::testing::WithParamInterface<AgentRequestBoundCase> {};

TEST_P(ACPConnectionAgentRequestBoundTest, RequestsPastTheBoundAreAnsweredAtOnce) {
  const auto& param = GetParam();
  auto gate = std::make_shared<testing_acp::Gate>();
  AgentBrokers brokers;
  // Kept beside the broker set so that the recorded requests can be read at the end. It stays null
  // in the file case, which is what the last check tests for.
  std::shared_ptr<testing_acp::ScriptedPermissionBroker> permissions;
  if (param.permissions) {
    // The gate is captured by value, so the callback shares ownership of it for as long as the
    // broker exists.
    permissions = std::make_shared<testing_acp::ScriptedPermissionBroker>([gate](const AgentPermissionRequest&) {
      gate->pass();
      return AgentPermissionOutcome::selected("allow");
    });
    brokers.permission = permissions;
  } else {
    brokers.file = std::make_shared<testing_acp::GatedFileBroker>(gate, "text");
  }
  auto connection = connectWithSession(param.script, brokers);
  auto updates = connection->takeSessionUpdates();
  auto turn = std::async(std::launch::async, [&] { return connection->prompt("go"); });
  // Nothing is answered until the refusals went out, so exactly the first ones were taken.
  ASSERT_TRUE(log.waitFor(param.refusedLog));
  // The first refusal does not mean that the rest are out, so the count is polled up to the
  // expected number. The gate stays closed meanwhile: opening it early would free places, and
  // later requests would be served instead of refused.
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (log.count(param.refusedLog) < param.refused && std::chrono::steady_clock::now() < deadline) sleepFor(5ms);
  EXPECT_EQ(log.count(param.refusedLog), param.refused) << log.joined();
  gate->open();
  EXPECT_EQ(turn.get(), AgentStopReason::endTurn);
  connection->shutdown(ACPTransportError::cancelled());
  // The refusals were sent first, yet the served messages are expected first. The list follows the
  // order in which the agent asked, and the earliest requests are the ones that got a place.
  std::vector<std::string> expected(param.served, param.servedMessage);
  expected.insert(expected.end(), param.refused, param.refusedMessage);
  EXPECT_EQ(messages(updates), expected);
  if (permissions) {
    EXPECT_EQ(permissions->requests().size(), param.served) << "declined prompts never reach the user";
  }
}

// The two kinds are refused differently. A read gets a JSON-RPC error that tells the agent to
// wait, while a permission request gets a normal answer that selects the `reject_once` option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ACPConnectionAgentRequestBoundTest,
    ::testing::Values(
        AgentRequestBoundCase{"fileReads", R"({"prompt":[{"reads":{"count":20,"path":"src/a.txt"}}]})", false, 16, 4,
                              "acp: fs/read_text_file refused: 16 requests of the agent are still being served",
                              "read:text", "read-error:-32000:too many requests in flight; wait for the earlier answers"},
        // Reproduction: 10,000 permission requests each held a thread while they waited.
        AgentRequestBoundCase{"permissionPrompts",
                              R"({"prompt":[{"permissions":{"count":10,"options":[{"optionId":"allow","name":"Allow"},
                                  {"optionId":"deny","name":"Deny","kind":"reject_once"}]}}]})",
                              true, 2, 8, "acp: session/request_permission declined: 2 prompt(s) already wait for the user",
                              "permission:selected:allow", "permission:selected:deny"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reproduction: an agent's output that nobody read stayed in memory, however much it was.
TEST_F(ACPConnectionTest, UnreadOutputPastTheBoundEndsTheTurn) {
  ACPConnection::Options options;
  // The script sends 64 chunks of 65536 bytes, 4 MiB in total. Sixteen of them already carry 1 MiB
  // of text, so the bound is passed well before the flood is over.
  options.maxUnreadUpdateBytes = 1024 * 1024;
  auto connection = connectWithSession(R"({"prompt":[{"flood":{"count":64,"bytes":65536}}]})", {}, options);
  auto updates = connection->takeSessionUpdates();  // and never read while the turn runs
  EXPECT_EQ(transportErrorOf([&] { (void)connection->prompt("go"); }),
            ACPTransportError::outputLimitExceeded(1024 * 1024));
  EXPECT_TRUE(log.contains("acp: agent output waiting to be read passed 1048576 bytes; terminating adapter"));
  // Pins the wording shown to the user, where 1048576 bytes are written as 1 MB. A changed message
  // has to be changed here too.
  EXPECT_STREQ(ACPTransportError::outputLimitExceeded(1024 * 1024).what(),
               "The agent sent more than 1 MB before Quorvex could read it and was stopped. Try the review again, "
               "or review a smaller change.");
}

struct SearchPathCase {
  const char* name;
  // Empty stands for a search path that is not set at all, which is different from one that is set
  // to an empty string.
  std::optional<std::string> inherited;
  std::vector<std::string> extra;
};

// Does not use the connection fixture: the function is static and works on strings, so no agent or
// repository is needed.
class ACPAgentSearchPathTest : public ::testing::TestWithParam<SearchPathCase> {};

TEST_P(ACPAgentSearchPathTest, FixedFoldersThenInheritedOnes) {
  // Five system folders come first and seven folders under the home "/h" follow. This order
  // decides which copy of a command is found when several are installed.
  std::string expected =
      "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/h/.local/bin:/h/.volta/bin:/h/.bun/bin:"
      "/h/.npm-global/bin:/h/.cargo/bin:/h/.deno/bin:/h/.opencode/bin";
  for (const auto& entry : GetParam().extra) expected += ":" + entry;
  EXPECT_EQ(ACPConnection::agentSearchPath(GetParam().inherited, "/h"), expected);
}

// In "/usr/bin::/custom/bin:/usr/bin" both "/usr/bin" entries repeat a fixed folder and the empty
// entry is dropped, which leaves "/custom/bin". An empty entry would mean the current folder on
// POSIX systems. In the last case "/b" stays ahead of "/a", so inherited folders keep their order
// and are not sorted.
INSTANTIATE_TEST_SUITE_P(Cases, ACPAgentSearchPathTest,
                         ::testing::Values(SearchPathCase{"none", std::nullopt, {}},
                                         SearchPathCase{"duplicatesAndEmpties", "/usr/bin::/custom/bin:/usr/bin", {"/custom/bin"}},
                                         SearchPathCase{"order", "/b:/a:/h/.cargo/bin", {"/b", "/a"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
