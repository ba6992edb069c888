// What the connection answers an agent on the protocol's SDK that asks what it may not have: a
// permission nobody grants is refused with the request's own reject option and the agent answers on;
// only a turn being cancelled answers cancelled. An agent that answers "initialize" with a protocol
// version other than ours is closed with a sentence naming that version.
#include "ProviderACP/ACPConnection.h"

#include "ScriptedAgent.h"

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <string>
#include <vector>

namespace quorvex {
namespace acp_refusal_tests {

using testing_acp::LogLines;
using testing_acp::scriptedAgent;
using testing_acp::transportErrorOf;

class ACPRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override { QUORVEX_REQUIRE_NODE(); }

  std::shared_ptr<ACPConnection> connect(const std::string& script, AgentBrokers brokers = {}) {
    auto connection = ACPConnection::make(scriptedAgent(script), log.function(), brokers);
    connection->spawn(repo.path());
    return connection;
  }

  /// The agent's reply text: its message chunks, until the update stream ends.
  static std::vector<std::string> messages(Stream<ACPSessionUpdate>& updates) {
    return testing_acp::agentMessages(updates);
  }

  LogLines log;
  testing_acp::ReviewedRepository repo;
};

struct RefusalCase {
  const char* name;
  const char* options;
  bool broker;  // a broker that refuses; otherwise none is wired
  std::string answer;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ACPPermissionRefusalTest : public ACPRefusalTest, public ::testing::WithParamInterface<RefusalCase> {};

// Reproduction: every refusal was answered cancelled, so an agent that follows the protocol ended its
// turn as cancelled though nobody cancelled it.
TEST_P(ACPPermissionRefusalTest, TheAgentIsRefusedAndAnswersOn) {
  const auto& param = GetParam();
  AgentBrokers brokers;
  std::shared_ptr<testing_acp::ScriptedPermissionBroker> broker;
  if (param.broker) {
    broker = std::make_shared<testing_acp::ScriptedPermissionBroker>(
        [](const AgentPermissionRequest&) { return AgentPermissionOutcome::refused(); });
    brokers.permission = broker;
  }
  auto connection = connect(std::string(R"({"prompt":[{"permission":{"toolCall":{"toolCallId":"t1","title":"Run tests"},
      "options":)") + param.options + R"(}},{"update":{"sessionUpdate":"agent_message_chunk",
      "content":{"type":"text","text":"review done"}}}]})",
                            brokers);
  (void)connection->initialize();
  (void)connection->newSession(repo.path().string());
  auto updates = connection->takeSessionUpdates();
  EXPECT_EQ(connection->prompt("go"), AgentStopReason::endTurn) << log.joined();
  connection->shutdown(ACPTransportError::cancelled());
  EXPECT_EQ(messages(updates), (std::vector<std::string>{param.answer, "review done"}));
  if (broker) {
    EXPECT_EQ(broker->requests().size(), 1U);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ACPPermissionRefusalTest,
    ::testing::Values(
        RefusalCase{"rejectOnceWithoutBroker",
                    R"([{"optionId":"always","name":"Always","kind":"allow_always"},
                        {"optionId":"never","name":"Never","kind":"reject_always"},
                        {"optionId":"no","name":"No","kind":"reject_once"}])",
                    false, "permission:selected:no"},
        RefusalCase{"rejectAlwaysWithoutBroker",
                    R"([{"optionId":"yes","name":"Yes","kind":"allow_once"},
                        {"optionId":"never","name":"Never","kind":"reject_always"}])",
                    false, "permission:selected:never"},
        RefusalCase{"refusedByTheBroker",
                    R"([{"optionId":"yes","name":"Yes","kind":"allow_once"},
                        {"optionId":"no","name":"No","kind":"reject_once"}])",
                    true, "permission:selected:no"},
        RefusalCase{"noRejectOption", R"([{"optionId":"yes","name":"Yes","kind":"allow_once"}])", false,
                    "permission-error:-32000:permission refused: Quorvex grants no permissions, and the request offers "
                    "no option to reject it"}),
    [](const auto& info) { return std::string(info.param.name); });

// A prompt still waiting for the user when the turn is cancelled is answered cancelled at once, as the
// protocol asks; the user's late answer is dropped.
TEST_F(ACPRefusalTest, CancellingTheTurnAnswersAWaitingPromptCancelled) {
  auto gate = std::make_shared<testing_acp::Gate>();
  auto broker = std::make_shared<testing_acp::ScriptedPermissionBroker>([gate](const AgentPermissionRequest&) {
    gate->pass();
    return AgentPermissionOutcome::selected("yes");
  });
  auto connection = connect(R"({"prompt":[{"permission":{"options":[{"optionId":"yes","name":"Yes"},
      {"optionId":"no","name":"No","kind":"reject_once"}]}},{"waitForCancel":true}]})",
                            AgentBrokers{nullptr, broker});
  (void)connection->initialize();
  (void)connection->newSession(repo.path().string());
  auto updates = connection->takeSessionUpdates();
  auto turn = std::async(std::launch::async, [&] { return connection->prompt("go"); });
  ASSERT_TRUE(gate->waitForArrivals(1));
  connection->cancel();
  EXPECT_EQ(turn.get(), AgentStopReason::cancelled);
  gate->open();
  connection->shutdown(ACPTransportError::cancelled());
  EXPECT_EQ(messages(updates), std::vector<std::string>{"permission:cancelled"});
}

struct VersionCase {
  const char* name;
  const char* version;  // JSON
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class ACPProtocolVersionTest : public ACPRefusalTest, public ::testing::WithParamInterface<VersionCase> {};

// Reproduction: each of these was driven as version 1.
TEST_P(ACPProtocolVersionTest, AnotherVersionClosesTheConnectionWithASentenceNamingIt) {
  const std::string version = GetParam().version;
  auto connection = connect(R"({"protocolVersion":)" + version + "}");
  const auto error = transportErrorOf([&] { (void)connection->initialize(); });
  EXPECT_EQ(error, ACPTransportError::unsupportedProtocolVersion(version));
  EXPECT_EQ(std::string(error.what()),
            "The agent answered with version " + version +
                " of the Agent Client Protocol, but Quorvex speaks only version 1, so it closed the connection. "
                "Update the agent (or its adapter) to one that speaks version 1, then try again.");
  EXPECT_FALSE(connection->isOpen());
  EXPECT_EQ(transportErrorOf([&] { (void)connection->newSession(repo.path().string()); }), error);
  EXPECT_TRUE(log.contains("acp: agent answered protocol version " + version + "; closing the connection"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ACPProtocolVersionTest,
                         ::testing::Values(VersionCase{"zero", "0"}, VersionCase{"two", "2"},
                                           VersionCase{"ninetyNine", "99"}, VersionCase{"oneAsText", R"("1")"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reproduction: an agent speaking only version 2 that refuses ours read "The agent reported an error
// (-32022): Unsupported protocol version".
TEST_F(ACPRefusalTest, AVersionTwoOnlyAgentRefusingOursIsNamedByTheVersionsItSpeaks) {
  auto connection = connect(R"({"refuseVersion":[2]})");
  const auto error = transportErrorOf([&] { (void)connection->initialize(); });
  EXPECT_EQ(error, ACPTransportError::unsupportedProtocolVersion("2"));
  EXPECT_EQ(std::string(error.what()),
            "The agent answered with version 2 of the Agent Client Protocol, but Quorvex speaks only version 1, so it "
            "closed the connection. Update the agent (or its adapter) to one that speaks version 1, then try again.");
  EXPECT_FALSE(connection->isOpen());
}

TEST_F(ACPRefusalTest, VersionOneIsSpoken) {
  auto connection = connect(R"({"protocolVersion":1})");
  EXPECT_EQ(connection->initialize().protocolVersion, 1);
  EXPECT_EQ(connection->newSession(repo.path().string()), "session-1");
  connection->shutdown(ACPTransportError::cancelled());
}

}  // namespace acp_refusal_tests
}  // namespace quorvex
