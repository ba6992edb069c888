// The external agents settings model over a scripted probe and recording flows.
#include "ExternalAgentsTestSupport.h"

#include "PlatformQt/QtMainQueue.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvex::testing {
namespace external_agents_settings_model_tests {

using A = ExternalAgentAvailability;

// Drives the settings model through its public calls and checks descriptors, availability and
// enabled flags, with AgentsFixture supplying the catalogue, the probe and flows that record their
// calls. A test that changes the catalogue does so before model(), because the catalogue is handed
// over at construction, and scripted answers must be in place before the probe that reads them.
// Refreshes, adds and removals that have work to do are awaited with qWaitFor(), which keeps the
// event loop running; paths with nothing to do are checked straight after the call.
class ExternalAgentsSettingsModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgetTestApplication(); }

  // With withStoreFlows false the add and remove flows stay empty, which is how the model is told
  // that there is no agents file to change.
  std::unique_ptr<ExternalAgentsSettingsModel> model(std::unordered_set<ReviewerID> enabledIDs = {},
                                                     bool withStoreFlows = true) {
    return agents.model(mainQueue, std::move(enabledIDs), withStoreFlows);
  }
  // Runs one full refresh and returns after its completion. It returns void because ASSERT_TRUE
  // needs that; a timeout leaves this helper but not the calling test.
  static void refreshed(ExternalAgentsSettingsModel& settings) {
    bool done = false;
    settings.refresh([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  // The flows capture this fixture by pointer. Each test holds its model in a local variable, so
  // the model is gone before the fixture is destroyed.
  AgentsFixture agents;
};

// The catalogue has three agents and "acp/gone" is not among them, so both maps must have three
// entries, not four. No refresh has run yet, hence checking throughout.
TEST_F(ExternalAgentsSettingsModelTest, StartsCheckingEveryAgentWithItsEnabledFlag) {
  auto settings = model({AgentsFixture::claude, ReviewerID("acp/gone")});
  ASSERT_EQ(settings->descriptors().size(), 3u);
  EXPECT_EQ(settings->availability().size(), 3u);
  for (const auto& [id, availability] : settings->availability()) EXPECT_EQ(availability, A::checking());
  EXPECT_EQ(settings->enabled().size(), 3u) << "an enabled id without agent makes no entry";
  EXPECT_TRUE(settings->isEnabled(AgentsFixture::claude));
  EXPECT_FALSE(settings->isEnabled(AgentsFixture::codex));
}

// One probe per descriptor: three agents give a count of 3, and each scripted answer must land
// under its own id.
TEST_F(ExternalAgentsSettingsModelTest, RefreshProbesEveryAgent) {
  auto settings = model();
  refreshed(*settings);
  EXPECT_EQ(settings->availabilityOf(AgentsFixture::claude), A::available());
  EXPECT_EQ(settings->availabilityOf(AgentsFixture::codex), A::notInstalled());
  EXPECT_EQ(settings->availabilityOf(AgentsFixture::mine), A::notLoggedIn("Run mine login"));
  EXPECT_EQ(agents.probe->count(), 3);
}

// The catalogue is emptied before the model is built. No event loop runs between refresh() and the
// check, so the completion has to be called inside refresh() itself.
TEST_F(ExternalAgentsSettingsModelTest, WithoutAgentsRefreshReturnsAtOnce) {
  agents.catalog.descriptors.clear();
  auto settings = model();
  bool done = false;
  settings->refresh([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_TRUE(settings->availability().empty());
  EXPECT_EQ(agents.probe->count(), 0);
}

// One row of the table: the state before the call, the requested switch position, and what must
// follow. An availability of nullopt stands for an id that the catalogue does not have.
struct EnableCase {
  const char* name;
  std::optional<A> availability;
  bool wasOn;
  bool turnOn;
  bool isOn;
  bool flowCalled;
};

class ExternalAgentsEnableTest : public ExternalAgentsSettingsModelTest, public ::testing::WithParamInterface<EnableCase> {};

// For "NotInstalled" the probe answers notInstalled for claude, the refresh stores that, and
// setEnabled(true) must leave the flag off and enabledCalls empty. For "Available" the same steps
// give a set flag and one recorded call.
TEST_P(ExternalAgentsEnableTest, OnlyAnAvailableAgentTurnsOn) {
  const EnableCase& c = GetParam();
  const ReviewerID id = c.availability ? AgentsFixture::claude : ReviewerID("acp/unknown");
  if (c.availability) agents.probe->answers[id.rawValue] = *c.availability;
  auto settings = model(c.wasOn ? std::unordered_set<ReviewerID>{id} : std::unordered_set<ReviewerID>{});
  // A new model already starts at checking, so that case skips the refresh and tests the state
  // before the first answer.
  if (c.availability && !(*c.availability == A::checking())) refreshed(*settings);
  settings->setEnabled(c.turnOn, id);
  EXPECT_EQ(settings->isEnabled(id), c.isOn);
  EXPECT_EQ(agents.enabledCalls.size(), c.flowCalled ? 1u : 0u);
  if (c.flowCalled) {
    EXPECT_EQ(agents.enabledCalls[0], std::make_pair(id, c.turnOn));
  }
}

// Turning on needs an available agent, while turning off reaches the flow in both off cases, even
// for an unknown id that was not on. The names become test name suffixes, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalAgentsEnableTest,
    ::testing::Values(EnableCase{"Available", A::available(), false, true, true, true},
                      EnableCase{"Checking", A::checking(), false, true, false, false},
                      EnableCase{"NotInstalled", A::notInstalled(), false, true, false, false},
                      EnableCase{"NotLoggedIn", A::notLoggedIn(), false, true, false, false},
                      EnableCase{"Error", A::error("broken"), false, true, false, false},
                      EnableCase{"NoEntry", std::nullopt, false, true, false, false},
                      EnableCase{"OffWhileNotInstalled", A::notInstalled(), true, false, false, true},
                      EnableCase{"OffWithoutEntry", std::nullopt, false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExternalAgentsSettingsModelTest, AddingStoresTheAgentAndProbesEveryoneAgain) {
  auto settings = model();
  refreshed(*settings);
  // Held only after the first refresh, which would otherwise wait for answers until its timeout.
  // From here on the new round of probes stays open, so the checking state can be observed.
  agents.probe->holdAnswers();
  // Starts as a non-null error, so the later EXPECT_FALSE(error) holds only if the completion
  // really passed a null one.
  std::exception_ptr error = std::make_exception_ptr(std::runtime_error("not called"));
  bool done = false;
  settings->addAgent(" New ", "new-agent", {"--acp"}, [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  // The wait is for the fourth descriptor and not for done, since done cannot come while the
  // answers are held.
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings->descriptors().size() == 4; }, 30000));
  EXPECT_EQ(agents.added, (std::vector<std::string>{" New |new-agent|--acp"})) << "passed as typed";
  for (const auto& descriptor : settings->descriptors()) {
    EXPECT_EQ(settings->availabilityOf(descriptor.reviewerId), A::checking()) << descriptor.displayName;
  }
  EXPECT_FALSE(done) << "not before every probe answered";
  agents.probe->releaseAnswers();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  EXPECT_FALSE(error);
  // The script has no answer for "acp/new", and the probe reports such agents as available.
  EXPECT_EQ(settings->availabilityOf(ReviewerID("acp/new")), A::available());
  EXPECT_TRUE(settings->removableIDs().contains(ReviewerID("acp/new")));
  EXPECT_FALSE(settings->isEnabled(ReviewerID("acp/new")));
}

// The flow throws instead of returning a snapshot, and the exception must reach the completion.
// Claude still being available shows that the list was not set back to checking.
TEST_F(ExternalAgentsSettingsModelTest, AFailedAddChangesNothing) {
  auto settings = model();
  refreshed(*settings);
  agents.failAdd = true;
  std::exception_ptr error;
  bool done = false;
  settings->addAgent("", "cmd", {}, [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  ASSERT_TRUE(error);
  EXPECT_EQ(settings->descriptors().size(), 3u);
  EXPECT_EQ(settings->availabilityOf(AgentsFixture::claude), A::available());
}

// Both calls must complete at once without an error. Each flag becomes true only if its completion
// ran and received a null exception pointer.
TEST_F(ExternalAgentsSettingsModelTest, WithoutStoreFlowsAddAndRemoveDoNothing) {
  auto settings = model({}, false);
  EXPECT_FALSE(settings->canAddAgents());
  bool added = false;
  settings->addAgent("x", "y", {}, [&](std::exception_ptr e) { added = !e; });
  EXPECT_TRUE(added);
  bool removed = false;
  settings->removeAgent(AgentsFixture::mine, [&](std::exception_ptr e) { removed = !e; });
  EXPECT_TRUE(removed);
  EXPECT_EQ(settings->descriptors().size(), 3u);
}

// Claude is not in removableIDs, so its removal completes at once without the flow. Removing mine
// must drop its descriptor, availability and enabled flag together.
TEST_F(ExternalAgentsSettingsModelTest, RemovingKeepsTheOthersAvailabilityAndBuiltInsAreNeverRemoved) {
  auto settings = model({AgentsFixture::mine});
  refreshed(*settings);
  bool done = false;
  settings->removeAgent(AgentsFixture::claude, [&](std::exception_ptr) { done = true; });
  EXPECT_TRUE(done);
  EXPECT_TRUE(agents.removed.empty()) << "a built-in agent never reaches the flow";

  done = false;
  // Compared again after the removal: an unchanged count shows that the remaining two agents kept
  // their answers without a new probe.
  const int probesBefore = agents.probe->count();
  settings->removeAgent(AgentsFixture::mine, [&](std::exception_ptr) { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  EXPECT_EQ(agents.removed, std::vector<std::string>{"acp/mine"});
  EXPECT_EQ(settings->descriptors().size(), 2u);
  EXPECT_FALSE(settings->availabilityOf(AgentsFixture::mine));
  EXPECT_FALSE(settings->enabled().contains(AgentsFixture::mine));
  EXPECT_EQ(settings->availabilityOf(AgentsFixture::claude), A::available()) << "no refresh";
  EXPECT_EQ(agents.probe->count(), probesBefore);
}

TEST_F(ExternalAgentsSettingsModelTest, AFailedRemoveChangesNothing) {
  auto settings = model();
  agents.failRemove = true;
  std::exception_ptr error;
  bool done = false;
  settings->removeAgent(AgentsFixture::mine, [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  EXPECT_TRUE(error);
  EXPECT_EQ(settings->descriptors().size(), 3u);
}

// The snapshot holds the same three agents as mine, codex, claude. The two maps are copied
// beforehand, so the comparison is with the state before applySnapshot().
TEST_F(ExternalAgentsSettingsModelTest, ASnapshotInAnotherOrderOnlyReorders) {
  auto settings = model({AgentsFixture::claude});
  refreshed(*settings);
  ExternalAgentCatalogSnapshot reordered = agents.catalog;
  std::reverse(reordered.descriptors.begin(), reordered.descriptors.end());
  const auto availability = settings->availability();
  const auto enabled = settings->enabled();
  settings->applySnapshot(reordered);
  EXPECT_EQ(settings->descriptors(), reordered.descriptors);
  EXPECT_EQ(settings->availability(), availability);
  EXPECT_EQ(settings->enabled(), enabled);
}

// The first refresh stored notLoggedIn for mine. The answer changes after that, while no probe
// runs, so the model can reach available only by probing again once the flow has run.
TEST_F(ExternalAgentsSettingsModelTest, SignInRunsTheFlowThenProbesTheAgentAgain) {
  auto settings = model();
  refreshed(*settings);
  agents.probe->answers["acp/mine"] = A::available();
  bool done = false;
  settings->signIn(agents.catalog.descriptors[2], [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  EXPECT_EQ(agents.signedIn, std::vector<std::string>{"acp/mine"});
  EXPECT_EQ(settings->availabilityOf(AgentsFixture::mine), A::available());
}

}  // namespace
}  // namespace quorvex::testing
