// A permission request the connection declines without asking anyone reaches the review connection's
// event stream, carrying the request's tool call, while the agent still gets the same answer.
#include "ProviderACP/ACPReviewConnection.h"

#include "ScriptedAgent.h"

#include "PlatformFoundation/Executors.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace quorvex {
namespace acp_declined_permission_tests {

using namespace std::chrono_literals;
using testing_acp::scriptedAgent;

const ReviewerID agent("acp/a");

// Each test drives a connection against a scripted agent and inspects the finished list of events,
// so the checks cover what a reader of the stream receives.
class ACPDeclinedPermissionTest : public ::testing::Test {
 protected:
  void SetUp() override { QUORVEX_REQUIRE_NODE(); }

  // Runs a whole session on the calling thread and returns only once next() gives an empty result.
  // A test that has to act in the middle of a turn must therefore call it from another thread.
  std::vector<AgentSessionEvent> turn(const std::string& script, const AgentBrokers& brokers) {
    // The lambda copies the script, so it doesn't depend on how long the caller's string lives.
    ACPReviewConnection connection([script](const ReviewerID&) { return std::optional(scriptedAgent(script)); },
                                   log.function());
    connection.start(repo.path(), agent, brokers, CancelToken());
    std::vector<AgentSessionEvent> events;
    Stream<AgentSessionEvent> stream = connection.prompt("Review this");
    while (auto event = stream.next()) events.push_back(*event);
    connection.close();
    return events;
  }

  static std::vector<AgentSessionEvent> ofKind(const std::vector<AgentSessionEvent>& events,
                                               AgentSessionEvent::Kind kind) {
    std::vector<AgentSessionEvent> found;
    for (const auto& event : events) {
      if (event.kind() == kind) found.push_back(event);
    }
    return found;
  }

  // Kept outside turn() so that a test can read it after the connection is gone, or while a turn
  // still runs on another thread.
  testing_acp::LogLines log;
  testing_acp::ReviewedRepository repo;
};

TEST_F(ACPDeclinedPermissionTest, ARequestDeclinedWithoutABrokerIsReportedWithItsToolCall) {
  const auto events = turn(R"({"prompt":[{"permission":{
      "toolCall":{"toolCallId":"t9","title":"Run tests","status":"pending"},
      "options":[{"optionId":"allow","name":"Allow","kind":"allow_once"},{"optionId":"deny","name":"Deny","kind":"reject_once"}]}}]})",
                           AgentBrokers{});
  const auto declined = ofKind(events, AgentSessionEvent::Kind::permissionRequested);
  // Fatal on a mismatch, because front() on an empty vector is undefined.
  ASSERT_EQ(declined.size(), 1u);
  const AgentPermissionRequest& request = declined.front().permissionRequest();
  ASSERT_TRUE(request.toolActivity);
  EXPECT_EQ(request.toolActivity->id, "t9");
  EXPECT_EQ(request.toolActivity->title, "Run tests");
  EXPECT_EQ(request.declined, AgentPermissionDecline::grantsNone);
  EXPECT_EQ(declinedPermissionText(request),
            "Quorvex declined the agent\u2019s request for permission to \u201cRun tests\u201d: reviews grant agents "
            "no permissions.");
  // The agent is answered as before: with the request's reject option.
  const auto messages = ofKind(events, AgentSessionEvent::Kind::message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front().text(), "permission:selected:deny");
  EXPECT_TRUE(log.contains("acp: session/request_permission received; auto-declining (no broker wired)"));
}

// With only an allow option there is no reject option to select, so the agent gets an error
// instead of an outcome. The request also names no tool call, which is why the text speaks of a
// permission in general.
TEST_F(ACPDeclinedPermissionTest, ARequestWithoutARejectOptionIsStillReportedAndAnsweredWithAnError) {
  const auto events =
      turn(R"({"prompt":[{"permission":{"options":[{"optionId":"allow","name":"Allow","kind":"allow_once"}]}}]})",
           AgentBrokers{});
  const auto declined = ofKind(events, AgentSessionEvent::Kind::permissionRequested);
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_FALSE(declined.front().permissionRequest().toolActivity);
  EXPECT_EQ(declinedPermissionText(declined.front().permissionRequest()),
            "Quorvex declined the agent\u2019s request for a permission: reviews grant agents no permissions.");
  const auto messages = ofKind(events, AgentSessionEvent::Kind::message);
  ASSERT_EQ(messages.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // code is fixed, the wording after it is free.
  EXPECT_EQ(messages.front().text().rfind("permission-error:-32000:", 0), 0u) << messages.front().text();
}

// Of five requests, two reach the broker and block on the gate, while the other three are declined
// because two already wait. The two that were asked leave no permissionRequested event.
TEST_F(ACPDeclinedPermissionTest, RequestsPastTheWaitingBoundAreReportedButThoseAskedAreNot) {
  auto gate = std::make_shared<testing_acp::Gate>();
  auto broker = std::make_shared<testing_acp::ScriptedPermissionBroker>([gate](const AgentPermissionRequest&) {
    gate->pass();
    return AgentPermissionOutcome::selected("allow");
  });
  // The user answers only once the others were declined, so exactly two are asked.
  auto turnDone = std::async(std::launch::async, [&] {
    return turn(R"({"prompt":[{"permissions":{"count":5,"options":[{"optionId":"allow","name":"Allow"},
                   {"optionId":"deny","name":"Deny","kind":"reject_once"}]}}]})",
                AgentBrokers{nullptr, broker});
  });
  // The loop below counts this exact text, so a change of wording in the connection makes it wait
  // out the full minute.
  const char* declinedLog = "acp: session/request_permission declined: 2 prompt(s) already wait for the user";
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (log.count(declinedLog) < 3 && std::chrono::steady_clock::now() < deadline) sleepFor(5ms);
  // Opened even when the deadline has passed, since get() would otherwise wait for a turn whose
  // broker calls are still blocked. Opening it earlier could free a place, and a later request
  // would be asked rather than declined.
  gate->open();
  const auto events = turnDone.get();
  const auto declined = ofKind(events, AgentSessionEvent::Kind::permissionRequested);
  EXPECT_EQ(broker->requests().size(), 2u);
  ASSERT_EQ(declined.size(), 3u);
  for (const auto& event : declined) {
    EXPECT_EQ(event.permissionRequest().declined, AgentPermissionDecline::tooManyWaiting);
  }
}

}  // namespace acp_declined_permission_tests
}  // namespace quorvex
