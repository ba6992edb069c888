// The connection factory and its warm pool over the scripted SDK agent: which agents are warmed and
// when, claiming, eviction, a warm agent that died, install consent, effort changes, and the
// remediation texts.
#include "ProviderACP/AgentReviewConnectionFactoryLive.h"

#include "ScriptedAgent.h"

#include "PlatformFoundation/Executors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex {
namespace agent_review_connection_factory_tests {

using namespace std::chrono_literals;
using testing_acp::scriptedAgent;

// Each test drives a real factory whose dependencies are lambdas over the scripted agent, so
// warming, claiming and eviction run with real child processes. The lambdas capture the fixture
// and write to its log and preparation list, so a pool has to be gone before the fixture is. Tests
// keep it in a local variable for that reason. Reviewer ids select behaviour: an ordinary agent,
// one that may not be warmed, one that fails to prepare, one that lacks its adapter, one that
// exits early.
class AgentReviewConnectionFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { QUORVEX_REQUIRE_NODE(); }

  /// Reviewers a…e run the scripted agent; "acp/host" may not be warmed; others are unknown.
  std::shared_ptr<AgentReviewConnectionFactoryLive> factory(WarmPolicy policy = {},
                                                             std::chrono::milliseconds idle = 60s) {
    AgentReviewConnectionFactoryLive::Dependencies dependencies;
    // The effort is ignored here, so it shows up only in the preparation records below.
    dependencies.resolveLaunchSpec = [this](const ReviewerID& reviewer, ReasoningEffort) {
      return specFor(reviewer);
    };
    dependencies.prepareLaunchSpec = [this](const ReviewerID& reviewer, ReasoningEffort effort,
                                            AdapterInstallConsent consent, const CancelToken&) {
      {
        // The lock covers just the record and is released before the throws and before the launch
        // spec is built. The record comes first, so a preparation that fails is listed as well.
        std::lock_guard lock(mutex);
        // An entry reads like "acp/a no-install medium", which lets a test check reviewer, consent
        // and effort with one comparison.
        preparations.push_back(reviewer.rawValue + (consent == AdapterInstallConsent::installIfMissing ? " install" : " no-install") +
                               " " + std::string(enumName(effort)));
      }
      // This reviewer fails under either consent, so both its warm-up and a later claim meet the
      // error.
      if (reviewer.rawValue == "acp/failing") throw ExternalAgentPreparationError::commandMissing("Failing", "failing", std::nullopt);
      // With installIfMissing the same reviewer falls through to a usable spec, so it can be
      // skipped by a warm-up and still start cold for a review.
      if (reviewer.rawValue == "acp/uninstalled" && consent == AdapterInstallConsent::onlyIfInstalled) {
        throw ExternalAgentPreparationError::adapterNotInstalled("Uninstalled", "x@1.0.0");
      }
      return specFor(reviewer);
    };
    dependencies.resolveHostReadTool = [](const ReviewerID& reviewer) -> std::optional<std::string> {
      if (reviewer.rawValue == "acp/a") return "Read";
      return std::nullopt;
    };
    dependencies.resolveRemediation = [](const ReviewerID& reviewer) -> std::optional<AgentRemediation> {
      // One entry has both hints and the next has none, which makes the remediation cases cover
      // given hints as well as the default wording.
      if (reviewer.rawValue == "acp/known") return AgentRemediation{"Known", "known-cli", "Install known.", "Log in to known."};
      if (reviewer.rawValue == "acp/bare") return AgentRemediation{"Bare", "bare-cli", std::nullopt, std::nullopt};
      return std::nullopt;
    };
    dependencies.log = log.function();
    dependencies.policy = policy;
    // The default of 60 s keeps idle eviction out of tests that aren't about it; the eviction test
    // passes 500 ms.
    dependencies.warmIdleTimeout = idle;
    return AgentReviewConnectionFactoryLive::make(std::move(dependencies));
  }

  // An id outside the set gets no spec, which is how the tests obtain an unknown reviewer.
  // "acp/dies" gets a script that makes the agent exit 300 ms after its session, long enough for
  // the warm-up to finish first.
  std::optional<ExternalAgentLaunchSpec> specFor(const ReviewerID& reviewer) {
    static const std::set<std::string> known{"acp/a", "acp/b", "acp/c", "acp/d", "acp/e", "acp/host",
                                              "acp/failing", "acp/uninstalled", "acp/dies"};
    if (!known.count(reviewer.rawValue)) return std::nullopt;
    auto launch = scriptedAgent(reviewer.rawValue == "acp/dies" ? R"({"exitAfterSessionMs":300})" : "{}");
    // This forbids warming alone: the spec is still returned, so a cold start stays possible.
    launch.allowsSpeculativeWarm = reviewer.rawValue != "acp/host";
    return launch;
  }

  // Polls every 20 ms and gives up after a minute. The condition is tested before the clock, so
  // one that already holds passes at once, and a timeout comes back as false for the caller to
  // assert on.
  bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      sleepFor(20ms);
    }
    return true;
  }
  // Both conditions are needed because a reviewer can be listed while its agent is still starting.
  // The log count is cumulative over the test: two expected reviewers need at least two "cold
  // spawn" lines. After an earlier warm-up in the same test the old lines would satisfy it too
  // early.
  bool waitForWarm(AgentReviewConnectionFactoryLive& pool, std::vector<std::string> expected) {
    return waitUntil([&] { return pool.warmReviewers() == expected && log.count("cold spawn") >= expected.size(); });
  }

  testing_acp::LogLines log;
  testing_acp::ReviewedRepository repo;
  // Guards preparations, which warm-ups may append to away from the test's thread. Tests read the
  // list without it, after the warm-ups they started have finished.
  std::mutex mutex;
  std::vector<std::string> preparations;
};

const ReviewerID a("acp/a"), b("acp/b"), c("acp/c"), d("acp/d");

TEST_F(AgentReviewConnectionFactoryTest, AnUnknownReviewerIsRefusedWithItsId) {
  auto pool = factory();
  try {
    (void)pool->connection(ReviewerID("acp/nobody"), {});
    FAIL();
  } catch (const AgentReviewConnectionFactoryError& error) {
    EXPECT_EQ(error.reviewer(), ReviewerID("acp/nobody"));
  }
  // The refusal comes before preparation, so an unknown id can't trigger an install.
  EXPECT_TRUE(preparations.empty());
}

TEST_F(AgentReviewConnectionFactoryTest, WarmsEachSelectedAgentOnceAndHandsTheWarmConnectionOut) {
  auto pool = factory();
  // The repeated reviewer must collapse into one warm-up: three requested ids give two spawns.
  pool->warm({a, a, b}, repo.path(), {});
  ASSERT_TRUE(waitForWarm(*pool, {"acp/a", "acp/b"})) << log.joined();
  EXPECT_EQ(log.count("acp: spawning "), 2u);

  auto connection = pool->connection(a, {});
  // A claimed connection is still started by its user in the normal way. The start finds the
  // session already prepared and logs the reuse instead of spawning.
  connection->start(repo.path(), a, {});
  EXPECT_TRUE(log.contains("acp:timing start: reused warmed connection (spawn/handshake skipped) for acp/a"));
  EXPECT_EQ(log.count("acp: spawning "), 2u) << "no second agent";
  // Claiming takes the connection out of the pool, so two reviews can't be handed the same one.
  EXPECT_EQ(pool->warmReviewers(), std::vector<std::string>{"acp/b"});
  auto events = connection->prompt("Review");
  std::vector<AgentSessionEvent> seen;
  while (auto event = events.next()) seen.push_back(*event);
  // Draining the stream to its end shows that the warmed session answers a prompt and that nothing
  // left over from the warm-up precedes the stop event.
  EXPECT_EQ(seen, std::vector<AgentSessionEvent>{AgentSessionEvent::stopped(AgentStopReason::endTurn)});
  connection->close();
  // Two entries, not three: claiming the warm connection for the first reviewer needs no further
  // preparation.
  EXPECT_EQ(preparations, (std::vector<std::string>{"acp/a no-install medium", "acp/b no-install medium"}))
      << "warm-ups never install";
  EXPECT_EQ(pool->hostReadToolName(a), "Read");
}

TEST_F(AgentReviewConnectionFactoryTest, CapsSkipsAndLogsTheRest) {
  auto pool = factory();
  // Filtering comes before the cap. Of six ids, the host agent and the unknown one drop out, four
  // remain, and the default cap of 3 leaves the last one cold. Capping first would have wasted two
  // places on agents that can't be warmed.
  pool->warm({ReviewerID("acp/host"), a, ReviewerID("acp/nobody"), b, c, d}, repo.path(), {});
  // These three lines are checked without waiting, so the skips and the cap have to be decided
  // before warm returns.
  EXPECT_TRUE(log.contains("acp: warm skipped for acp/host (adapter creates a visible host session)"));
  EXPECT_TRUE(log.contains("acp: warm skipped for acp/nobody (no launch spec)"));
  EXPECT_TRUE(log.contains("acp: warm capped to 3 of 4 selected agents (rest cold-start)"));
  ASSERT_TRUE(waitForWarm(*pool, {"acp/a", "acp/b", "acp/c"})) << log.joined();
  auto cold = pool->connection(d, {});
  // The factory hands out the general connection type; the cast reaches isStarted, which tells a
  // warmed connection from a cold one.
  EXPECT_FALSE(std::dynamic_pointer_cast<ACPReviewConnection>(cold)->isStarted()) << "the fourth starts cold";
  // The warm-ups have finished by now, so the last record belongs to this claim.
  EXPECT_EQ(preparations.back(), "acp/d install medium") << "a review the user started may install";
}

TEST_F(AgentReviewConnectionFactoryTest, AWarmRequestWithoutAnAgentShutsItDown) {
  auto pool = factory();
  pool->warm({a}, repo.path(), {});
  ASSERT_TRUE(waitForWarm(*pool, {"acp/a"}));
  // A warm request states the whole wanted set rather than adding to it, so leaving the first
  // reviewer out evicts it.
  pool->warm({b}, repo.path(), {});
  // The count must be exactly 2 here. waitForWarm would ask for at least 1, which the first
  // agent's line already meets, and could return before the second agent is up.
  ASSERT_TRUE(waitUntil([&] { return pool->warmReviewers() == std::vector<std::string>{"acp/b"} && log.count("cold spawn") == 2; }));
  // An empty list is a valid request and clears the pool; the next line sees the result without
  // waiting.
  pool->warm({}, repo.path(), {});
  EXPECT_TRUE(pool->warmReviewers().empty());
  auto fresh = pool->connection(b, {});
  EXPECT_FALSE(std::dynamic_pointer_cast<ACPReviewConnection>(fresh)->isStarted());
}

TEST_F(AgentReviewConnectionFactoryTest, DisabledWarmingOnlyEvicts) {
  // With the policy's first value false the request lists nothing, not even an agent that is still
  // starting, so the check needs no wait.
  auto pool = factory(WarmPolicy{false, 3, 150ms});
  pool->warm({a, b}, repo.path(), {});
  EXPECT_TRUE(pool->warmReviewers().empty());
  EXPECT_FALSE(log.contains("capped"));
}

TEST_F(AgentReviewConnectionFactoryTest, AnUnclaimedWarmConnectionIsShutDownWhenIdle) {
  auto pool = factory({}, 500ms);
  pool->warm({a}, repo.path(), {});
  // Waiting for the spawn first proves that the agent came up, so the later empty pool is due to
  // the idle limit and not to a failed warm-up. waitForWarm would be fragile here, since the 500
  // ms could run out before it sees the reviewer listed.
  ASSERT_TRUE(waitUntil([&] { return log.count("cold spawn") == 1; }));
  ASSERT_TRUE(waitUntil([&] { return pool->warmReviewers().empty(); }));
  auto fresh = pool->connection(a, {});
  EXPECT_FALSE(std::dynamic_pointer_cast<ACPReviewConnection>(fresh)->isStarted());
}

// Reproduction: a warm agent died while it waited, was handed out anyway, and the review failed with
// a broken connection instead of the agent's own failure.
TEST_F(AgentReviewConnectionFactoryTest, AWarmConnectionWhoseAgentDiedIsNotHandedOut) {
  auto pool = factory();
  const ReviewerID dies("acp/dies");
  pool->warm({dies}, repo.path(), {});
  ASSERT_TRUE(waitForWarm(*pool, {"acp/dies"}));
  // Without this wait the claim could come before the agent's exit and correctly receive a live
  // connection.
  ASSERT_TRUE(log.waitFor("acp: adapter exited with status 9"));
  auto connection = std::dynamic_pointer_cast<ACPReviewConnection>(pool->connection(dies, {}));
  EXPECT_FALSE(connection->isStarted()) << "a cold connection, so the start meets the real failure";
  EXPECT_TRUE(log.contains("acp: warm connection for acp/dies is no longer running; cold-starting"));
  EXPECT_TRUE(pool->warmReviewers().empty());
}

TEST_F(AgentReviewConnectionFactoryTest, ClaimingWaitsForAWarmUpUnderWay) {
  auto pool = factory();
  pool->warm({a, b}, repo.path(), {});
  // The claim follows at once, with no wait for the pool. It has to block until the warm-up ends;
  // a spawn count still at 2 shows that it didn't start a rival agent.
  auto connection = std::dynamic_pointer_cast<ACPReviewConnection>(pool->connection(b, {}));
  EXPECT_TRUE(connection->isStarted()) << log.joined();
  EXPECT_EQ(log.count("acp: spawning "), 2u);
  // A claimed connection has left the pool, so the test stops its agent itself.
  connection->shutdown();
}

TEST_F(AgentReviewConnectionFactoryTest, FailedAndUninstalledWarmUpsLeaveTheReviewerCold) {
  auto pool = factory();
  pool->warm({ReviewerID("acp/failing"), ReviewerID("acp/uninstalled")}, repo.path(), {});
  // Failed entries are removed, not kept as broken ones. The log lines are waited for separately
  // because they may arrive after the entries have gone.
  ASSERT_TRUE(waitUntil([&] { return pool->warmReviewers().empty(); }));
  EXPECT_TRUE(log.waitFor("acp: warm failed for acp/failing: Failing couldn\u2019t start"));
  EXPECT_TRUE(log.waitFor("acp: warm skipped for acp/uninstalled (adapter not installed)"));
  // The warm-up swallowed this error into the log; a claim passes the same error on to its caller.
  EXPECT_THROW((void)pool->connection(ReviewerID("acp/failing"), {}), ExternalAgentPreparationError);
  // The claim prepares with installIfMissing, so the reviewer skipped a moment ago now gets a
  // connection.
  auto cold = pool->connection(ReviewerID("acp/uninstalled"), {});
  EXPECT_FALSE(std::dynamic_pointer_cast<ACPReviewConnection>(cold)->isStarted());
}

TEST_F(AgentReviewConnectionFactoryTest, ChangingTheEffortDiscardsWarmConnections) {
  auto pool = factory();
  pool->warm({a}, repo.path(), {});
  ASSERT_TRUE(waitForWarm(*pool, {"acp/a"}));
  // Medium is the effort the factory starts with, so this call changes nothing.
  pool->setReasoningEffort(ReasoningEffort::medium);
  EXPECT_EQ(pool->warmReviewers(), std::vector<std::string>{"acp/a"}) << "the same effort keeps the pool";
  // Warm agents were launched for the old effort, so a real change has to drop them; otherwise the
  // next review would run at the wrong one.
  pool->setReasoningEffort(ReasoningEffort::high);
  EXPECT_TRUE(pool->warmReviewers().empty());
  (void)pool->connection(a, {});
  EXPECT_EQ(preparations.back(), "acp/a install high");
}

// An empty text means that the factory has no advice for the error. "acp/x" stands for a reviewer
// without a remediation entry.
struct RemediationCase {
  const char* name;
  const char* reviewer;
  ACPTransportError error;
  std::optional<std::string> text;
};

// The parameter interface is added to the existing fixture because TestWithParam would bring in a
// second ::testing::Test base.
class AgentReviewRemediationTest : public AgentReviewConnectionFactoryTest,
                                   public ::testing::WithParamInterface<RemediationCase> {};

TEST_P(AgentReviewRemediationTest, Words) {
  auto pool = factory();
  EXPECT_EQ(pool->remediationMessage(ReviewerID(GetParam().reviewer), std::make_exception_ptr(GetParam().error)),
            GetParam().text);
}

// Exit codes 126 and 127 are the shell's "can't execute" and "not found", and both give the
// missing-command text. An rpc error with code 1 still counts as an authentication failure when
// its message says "unauthorized". A timeout gives no text even for a reviewer that has an entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentReviewRemediationTest,
    ::testing::Values(
        RemediationCase{"missingWithoutEntry", "acp/x", ACPTransportError::subprocessExited(127),
                        "The agent couldn\u2019t start \u2014 its command isn\u2019t installed or isn\u2019t on "
                        "Quorvex\u2019s PATH. Install it and confirm it runs in your terminal, then try the review again."},
        RemediationCase{"missingWithEntry", "acp/known", ACPTransportError::subprocessExited(126),
                        "Known couldn\u2019t start \u2014 `known-cli` isn\u2019t installed or isn\u2019t on "
                        "Quorvex\u2019s PATH. Install known."},
        RemediationCase{"missingWithoutHint", "acp/bare", ACPTransportError::subprocessExited(127),
                        "Bare couldn\u2019t start \u2014 `bare-cli` isn\u2019t installed or isn\u2019t on "
                        "Quorvex\u2019s PATH. Install it and confirm it runs in your terminal, then try the review again."},
        RemediationCase{"authWithoutEntry", "acp/x", ACPTransportError::rpc(-32000, "Not logged in"),
                        "The agent couldn\u2019t authenticate. Sign in with its CLI, then try the review again."},
        RemediationCase{"authWithEntry", "acp/known", ACPTransportError::rpc(1, "unauthorized"),
                        "Known couldn\u2019t authenticate. Log in to known."},
        RemediationCase{"otherError", "acp/known", ACPTransportError::timedOut(180), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
