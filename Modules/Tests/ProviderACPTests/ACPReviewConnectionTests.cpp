// The review connection against the scripted SDK agent: cold start and reuse, the event stream of a
// turn, failures during it, reasoning effort through session modes, cancel and close.
#include "ProviderACP/ACPReviewConnection.h"

#include "ScriptedAgent.h"

#include "PlatformFoundation/Executors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace quorvex {
namespace acp_review_connection_tests {

using namespace std::chrono_literals;
using testing_acp::scriptedAgent;
using testing_acp::transportErrorOf;

const ReviewerID agentA("acp/a");
const ReviewerID agentB("acp/b");

// The log and the repository live in the fixture, so they outlive the connection, which each test
// holds as a local and which writes to the log through the function that make passes on.
class ACPReviewConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { QUORVEX_REQUIRE_NODE(); }

  /// Reviewers a and b run the scripts given here; any other has no launch specification.
  std::unique_ptr<ACPReviewConnection> make(std::map<std::string, std::string> scripts,
                                            ACPConnection::Options options = {}) {
    // The scripts are captured by value because the connection looks a reviewer up later, in
    // start, when make's own argument is gone.
    return std::make_unique<ACPReviewConnection>(
        [scripts](const ReviewerID& reviewer) -> std::optional<ExternalAgentLaunchSpec> {
          auto found = scripts.find(reviewer.rawValue);
          // An unknown reviewer is not an error here; start turns the empty answer into
          // spawnFailed, as the test with an empty map checks.
          if (found == scripts.end()) return std::nullopt;
          return scriptedAgent(found->second);
        },
        log.function(), options);
  }

  // Both parts are kept because a stream can deliver events and then fail. A null error means that
  // it ended normally.
  struct Turn {
    std::vector<AgentSessionEvent> events;
    std::exception_ptr error;
  };

  // Blocks until the stream ends or throws. Events read before a throw stay in the result, so a
  // test can check what arrived ahead of a failure as well as the failure itself.
  static Turn consume(Stream<AgentSessionEvent> stream) {
    Turn turn;
    try {
      while (auto event = stream.next()) turn.events.push_back(*event);
    } catch (...) {
      turn.error = std::current_exception();
    }
    return turn;
  }

  // Keeps the order of arrival and drops every other kind of event, including the closing stop, so
  // a test can compare the reply text alone.
  static std::vector<std::string> messages(const Turn& turn) {
    std::vector<std::string> texts;
    for (const auto& event : turn.events) {
      if (event.kind() == AgentSessionEvent::Kind::message) texts.push_back(event.text());
    }
    return texts;
  }

  // The pointer must not be null, since rethrowing a null exception_ptr is undefined. Call it only
  // for a turn that is expected to have failed.
  static ACPTransportError transportError(const std::exception_ptr& error) {
    return transportErrorOf([&] { std::rethrow_exception(error); });
  }

  testing_acp::LogLines log;
  testing_acp::ReviewedRepository repo;
};

TEST_F(ACPReviewConnectionTest, ATurnBecomesEventsEndingWithTheStopReason) {
  // Six updates become three events. The user's echo, the image chunk and the mode update yield
  // nothing, and the two text chunks stay separate rather than being joined. The plan's priority
  // "urgent" and status "done" are not known values, so the step falls back to medium and pending
  // instead of being lost.
  auto connection = make({{"acp/a", R"({"prompt":[
      {"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Looks "}}},
      {"update":{"sessionUpdate":"user_message_chunk","content":{"type":"text","text":"echo"}}},
      {"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"image","data":"","mimeType":"image/png"}}},
      {"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"fine."}}},
      {"update":{"sessionUpdate":"plan","entries":[{"content":"Check","priority":"urgent","status":"done"}]}},
      {"update":{"sessionUpdate":"current_mode_update","currentModeId":"x"}}
    ]})"}});
  connection->start(repo.path(), agentA, {});
  auto turn = consume(connection->prompt("Review"));
  connection->close();
  ASSERT_FALSE(turn.error);
  EXPECT_EQ(turn.events, (std::vector<AgentSessionEvent>{
                             AgentSessionEvent::message("Looks "),
                             AgentSessionEvent::message("fine."),
                             AgentSessionEvent::plan({AgentPlanStep{"Check", AgentPlanPriority::medium, AgentPlanStatus::pending}}),
                             AgentSessionEvent::stopped(AgentStopReason::endTurn),
                         }));
  EXPECT_TRUE(log.contains("acp:timing start: cold spawn+initialize+session in "));
  EXPECT_TRUE(log.contains(" (not warmed) for acp/a"));
  EXPECT_FALSE(connection->isStarted());
}

TEST_F(ACPReviewConnectionTest, ToolCallsArriveAsActivitiesWithTheSameId) {
  auto connection = make({{"acp/a", R"({"prompt":[
      {"update":{"sessionUpdate":"tool_call","toolCallId":"t1","title":"Read","kind":"read","status":"pending",
                 "locations":[{"path":"src/a.txt","line":3}]}},
      {"update":{"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"}}
    ]})"}});
  connection->start(repo.path(), agentA, {});
  auto turn = consume(connection->prompt("Review"));
  connection->shutdown();
  // Two activities and the final stop make three. The assertion ends the test before the indexing
  // below could run past the end.
  ASSERT_EQ(turn.events.size(), 3u);
  AgentToolActivity first = turn.events[0].activity();
  EXPECT_EQ(first.locations, (std::vector<AgentToolLocation>{{"src/a.txt", 3}}));
  // The update carries only an id and a status, so the merged activity must keep the title of the
  // first and take the status of the second.
  auto merged = first.merging(turn.events[1].activity());
  EXPECT_EQ(merged.title, "Read");
  EXPECT_EQ(merged.status, AgentToolStatus::completed);
}

TEST_F(ACPReviewConnectionTest, StartingTwiceForTheSameReviewerReusesTheSession) {
  auto connection = make({{"acp/a", R"({"prompt":[{"read":{"path":"src/a.txt","limit":1}},
      {"permission":{"options":[{"optionId":"yes","name":"Yes"}]}}]})"}});
  auto first = std::make_shared<testing_acp::ScriptedPermissionBroker>(
      [](const AgentPermissionRequest&) { return AgentPermissionOutcome::selected("yes"); });
  auto second = std::make_shared<testing_acp::ScriptedPermissionBroker>(
      [](const AgentPermissionRequest&) { return AgentPermissionOutcome::cancelled(); });
  // The first start has no file broker, so the handshake advertises no file reading. The second
  // start reuses that session and cannot change what was advertised, yet its file broker is the
  // one that serves the read.
  connection->start(repo.path(), agentA, AgentBrokers{nullptr, first}, {});
  connection->start(repo.path(), agentA, AgentBrokers{repo.fileBroker(), second}, {});
  auto turn = consume(connection->prompt("Review"));
  connection->shutdown();
  EXPECT_EQ(log.count("acp: spawning "), 1u);
  EXPECT_TRUE(log.contains("acp:timing start: reused warmed connection (spawn/handshake skipped) for acp/a"));
  EXPECT_TRUE(log.contains("acp: initialize advertising fs.readTextFile=false")) << "fixed at the first start";
  // The two permission brokers answer differently, so "selected:yes" can only have come from the
  // first one.
  EXPECT_EQ(messages(turn), (std::vector<std::string>{"read:1", "permission:selected:yes"}))
      << "the new file broker serves reads; the first permission broker stays";
  EXPECT_TRUE(second->requests().empty());
}

TEST_F(ACPReviewConnectionTest, StartingForAnotherReviewerReplacesTheAgent) {
  auto connection = make({{"acp/a", R"({"prompt":[{"stderr":"prompted"},{"hang":true}]})"}, {"acp/b", "{}"}});
  connection->start(repo.path(), agentA, {});
  auto pending = connection->prompt("Review");
  // Without this wait the second start could come before A has the prompt, and the test would no
  // longer cover a prompt that is pending at the agent.
  ASSERT_TRUE(log.waitFor("acp[stderr]: prompted")) << "the prompt reached A";
  connection->start(repo.path(), agentB, {});
  auto turn = consume(std::move(pending));
  EXPECT_EQ(transportError(turn.error), ACPTransportError::cancelled()) << "A's pending prompt fails with cancelled";
  EXPECT_EQ(log.count("acp: spawning "), 2u);
  // B's script has no steps, so its turn holds nothing but the stop. This shows that the
  // replacement works and that nothing of A's turn leaks into it.
  auto next = consume(connection->prompt("Review"));
  EXPECT_EQ(next.events, std::vector<AgentSessionEvent>{AgentSessionEvent::stopped(AgentStopReason::endTurn)});
  connection->close();
}

TEST_F(ACPReviewConnectionTest, AReviewerWithoutLaunchSpecificationFailsToStart) {
  auto connection = make({});
  auto error = transportErrorOf([&] { connection->start(repo.path(), agentA, {}); });
  EXPECT_EQ(error, ACPTransportError::spawnFailed("no launch command for reviewer 'acp/a'"));
  // The lookup fails before any process is launched, so there is nothing to clean up and the
  // connection stays not started.
  EXPECT_FALSE(log.contains("acp: spawning"));
  EXPECT_FALSE(connection->isStarted());
}

TEST_F(ACPReviewConnectionTest, APromptBeforeStartFailsAtOnce) {
  auto connection = make({});
  // The failure has to come through the stream: prompt is called outside consume's try block, so
  // an exception thrown by prompt itself would fail the test.
  auto turn = consume(connection->prompt("Review"));
  EXPECT_TRUE(turn.events.empty());
  EXPECT_EQ(transportError(turn.error), ACPTransportError::notStarted());
  // Before a start these three calls must do nothing. The empty log below shows that they neither
  // fail aloud nor launch an agent.
  connection->cancel();
  connection->setReasoningEffort(ReasoningEffort::high);
  connection->close();
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ACPReviewConnectionTest, AnAgentThatExitsDuringATurnEndsTheStreamWithItsError) {
  auto connection = make({{"acp/a", R"({"prompt":[
      {"update":{"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"thinking"}}},{"exit":2}]})"}});
  connection->start(repo.path(), agentA, {});
  EXPECT_TRUE(connection->isAlive());
  auto turn = consume(connection->prompt("Review"));
  // The thought sent before the exit is still delivered, and no stop event follows it, because the
  // turn ends with the error instead.
  EXPECT_EQ(turn.events, std::vector<AgentSessionEvent>{AgentSessionEvent::thought("thinking")});
  EXPECT_EQ(transportError(turn.error), ACPTransportError::subprocessExited(2));
  // The two states differ on purpose: an agent that died leaves the connection started until
  // close, and only isAlive tells that it can no longer answer.
  EXPECT_TRUE(connection->isStarted());
  EXPECT_FALSE(connection->isAlive()) << "a dead agent is no longer alive";
  connection->close();
}

TEST_F(ACPReviewConnectionTest, CancelStopsTheRunningTurn) {
  auto connection = make({{"acp/a", R"({"prompt":[{"waitForCancel":true}]})"}});
  connection->start(repo.path(), agentA, {});
  auto stream = connection->prompt("Review");
  // This script prints nothing to wait for, so the pause gives the prompt time to reach the agent
  // before the cancel is sent.
  sleepFor(300ms);
  connection->cancel();
  auto turn = consume(std::move(stream));
  // A cancelled turn ends normally, with a stop reason and not an error. Compare the replaced
  // agent above, whose pending prompt fails.
  EXPECT_EQ(turn.events, std::vector<AgentSessionEvent>{AgentSessionEvent::stopped(AgentStopReason::cancelled)});
  connection->close();
}

// Reproduction: with a consumer that did not keep up, the agent's whole output was held in memory.
TEST_F(ACPReviewConnectionTest, EventsNobodyReadsEndTheTurnPastTheBound) {
  ACPConnection::Options options;
  options.maxUnreadUpdateBytes = 1024 * 1024;
  // Paced so that the connection keeps up with the agent and only the unread events pile up.
  auto connection = make({{"acp/a", R"({"prompt":[{"flood":{"count":64,"bytes":65536,"pauseMs":10}}]})"}}, options);
  connection->start(repo.path(), agentA, {});
  auto stream = connection->prompt("Review");  // not read until the agent is gone
  // The deadline keeps a connection that never stops the agent from hanging the test; the check
  // after the loop then reports it.
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (connection->isAlive() && std::chrono::steady_clock::now() < deadline) sleepFor(20ms);
  EXPECT_FALSE(connection->isAlive()) << "the agent was stopped";
  auto turn = consume(std::move(stream));
  // The agent offers 64 chunks of 65536 bytes, 4 MiB in all, against a bound of 1 MiB. As 1048576
  // / 65536 is 16, no more than 16 chunks of text fit under it.
  EXPECT_LE(turn.events.size(), 16u) << "no more than the bound was held";
  EXPECT_EQ(transportError(turn.error), ACPTransportError::outputLimitExceeded(1024 * 1024));
  connection->shutdown();
}

// Each expected line is searched for in the log on its own, so a case does not fix the order of
// its lines.
struct EffortCase {
  const char* name;
  const char* script;
  ReasoningEffort effort;
  std::vector<std::string> expectedLines;
};

class ACPReviewConnectionEffortTest : public ACPReviewConnectionTest, public ::testing::WithParamInterface<EffortCase> {};

TEST_P(ACPReviewConnectionEffortTest, ChoosesASessionMode) {
  auto connection = make({{"acp/a", GetParam().script}});
  connection->start(repo.path(), agentA, {});
  connection->setReasoningEffort(GetParam().effort);
  // The agent's own stderr line comes from another process and may arrive after setReasoningEffort
  // has returned, so each line is waited for rather than looked up once.
  for (const auto& line : GetParam().expectedLines) EXPECT_TRUE(log.waitFor(line)) << line << "\n" << log.joined();
  connection->shutdown();
}

// Without modes, or with none that matches, the adapter's default stays and the log says so. In
// wordMatch the effort "high" is found in the id "high-effort", although the name "Thinking" does
// not contain it. The noMatch script gives no current mode, and its first mode is reported as
// current. A mode without a name is listed by its id alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ACPReviewConnectionEffortTest,
    ::testing::Values(
        EffortCase{"noModes", "{}", ReasoningEffort::medium,
                   {"acp: acp/a advertised no session modes \u2014 leaving reasoning effort at the adapter default"}},
        EffortCase{"noMatch", R"({"modes":[{"id":"fast","name":"Fast"}]})", ReasoningEffort::medium,
                   {"acp: acp/a advertises session modes [fast (Fast)] (current: fast)",
                    "acp: no session mode matches reasoning effort 'medium' for acp/a \u2014 adapter default kept"}},
        EffortCase{"wordMatch", R"({"modes":[{"id":"default"},{"id":"high-effort","name":"Thinking"}],"currentModeId":"default"})",
                   ReasoningEffort::high,
                   {"acp: acp/a advertises session modes [default, high-effort (Thinking)] (current: default)",
                    "acp: applied reasoning effort 'high' via session mode 'high-effort'",
                    "acp[stderr]: set_mode high-effort"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ACPReviewConnectionTest, CloseGivesUpOnAnAgentThatIgnoresSessionClose) {
  auto connection = make({{"acp/a", R"({"ignoreClose":true})"}});
  connection->start(repo.path(), agentA, {});
  const auto before = std::chrono::steady_clock::now();
  connection->close();
  // The lower bound shows that close really gives the agent time to answer, at least 4.9 seconds,
  // before it gives up. The failure is then logged, not thrown, and the connection still ends up
  // not started.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 4900ms);
  EXPECT_TRUE(log.contains("acp: session cleanup session/close failed: "));
  EXPECT_FALSE(connection->isStarted());
}

}  // namespace
}  // namespace quorvex
