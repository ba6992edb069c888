// The live container over a temporary data folder and the test keyring, and the external agents'
// composition over the same folder.
#include "App/Composition/AppDependencies.h"
#include "App/Composition/ExternalAgentsComposition.h"

#include "PlatformFoundation/AppPaths.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace quorvex {
namespace app_dependencies_tests {


// Builds the app's dependency container over a temporary data folder and checks what it leaves on
// disk, what a second build reads back and how it fails when the folder cannot exist. The fixture
// points XDG_DATA_HOME at a new folder for each test, so the container has to be built after that
// variable is set. Where a test builds the container twice for the same bundle, the second build
// must find what the first one stored. The tests of the switched-on agents work on an in-memory
// settings store passed in by hand instead of on the container's own.
constexpr const char* kBundle = "app.quorvex.composition-test";

// Member order matters: xdg takes its value from dataHome, so dataHome has to be constructed
// first, and on the way out xdg is destroyed while the folder still exists.
class AppDependenciesTest : public ::testing::Test {
 protected:
  TemporaryDirectory dataHome{"app-dependencies"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
};

TEST_F(AppDependenciesTest, BuildsEveryServiceOverOneDatabaseInTheBundlesDataFolder) {
  const std::filesystem::path folder = dataHome.path() / kBundle;
  {
    // The provider list has to be in the file before live() runs, because the catalogue checked
    // below is a field the container already holds when it is returned. The block ends this store
    // before the container is built.
    auto settings = makeSettingsStoreFile(folder / "settings.json");
    settings->setString("providers.openAICompatible.configurations",
                        R"([{"id":"openai-compatible.x","displayName":"Router","keychainAccount":"openai-compatible.x",)"
                        R"("baseURLString":"https://openrouter.ai/api/v1","models":"m1, m2"}])");
  }
  AppDependencies d = AppDependencies::live(kBundle);

  EXPECT_EQ(d.bundleID, kBundle);
  EXPECT_TRUE(std::filesystem::exists(folder / "app.sqlite"));
  ASSERT_TRUE(d.mcp.has_value());
  EXPECT_NE(d.mcp->scopeStore, nullptr);
  EXPECT_EQ(d.mcp->lifecycle->socketURL().parent_path(), folder);
  ASSERT_NE(d.mcpCommandInstaller, nullptr);
  EXPECT_EQ(d.mcpCommandInstaller->bundleID(), kBundle);
  // The services have unrelated types, so their addresses are cast to void pointers to fit one
  // list and one check. A service added to the container has to be added here by hand to be
  // covered.
  for (const void* service :
       {static_cast<const void*>(d.reposRepo.get()), static_cast<const void*>(d.reviewsRepo.get()),
        static_cast<const void*>(d.reviewersRepo.get()), static_cast<const void*>(d.commentsRepo.get()),
        static_cast<const void*>(d.overviewRepo.get()), static_cast<const void*>(d.userCommentsRepo.get()),
        static_cast<const void*>(d.agentReviewSessionsRepo.get()), static_cast<const void*>(d.git.get()),
        static_cast<const void*>(d.repoSearch.get()), static_cast<const void*>(d.bookmarks.get()),
        static_cast<const void*>(d.fileReader.get()), static_cast<const void*>(d.keychain.get()),
        static_cast<const void*>(d.providers.get()), static_cast<const void*>(d.modelFetcher.get()),
        static_cast<const void*>(d.highlightCache.get()), static_cast<const void*>(d.repoOverviewCache.get())}) {
    EXPECT_NE(service, nullptr);
  }
  // The catalogue comes from the user defaults in the data folder.
  ASSERT_EQ(d.providerCatalog.size(), 1U);
  EXPECT_EQ(d.providerCatalog[0].displayName, "Router");

  // The repositories share the one database: a repository written through one is read by a fresh build.
  d.reposRepo->insert(Repo(RepoID::random(), "fixture", {}, "main", std::chrono::system_clock::now(), std::nullopt,
                           std::nullopt));
  // The entry is deleted after the round trip so that a later run does not find it under the same
  // service and account.
  d.keychain->saveString("secret", kBundle, "composition-test");
  EXPECT_EQ(d.keychain->readString(kBundle, "composition-test"), "secret");
  d.keychain->deleteData(kBundle, "composition-test");

  // The first container is still alive here, so the insert must be visible to a second one opened
  // beside it. The size is asserted first because the next line indexes element 0.
  AppDependencies again = AppDependencies::live(kBundle);
  ASSERT_EQ(again.reposRepo->allRepos().size(), 1U);
  EXPECT_EQ(again.reposRepo->allRepos()[0].name, "fixture");
}

TEST_F(AppDependenciesTest, FailsBeforeAnyServiceWhenTheDataFolderCannotBeMade) {
  // Replaces the fixture's value with a path that the next line turns into a plain file. No folder
  // can be created below a file, whatever the user's permissions, so this also fails under root.
  ScopedEnvironment blocked("XDG_DATA_HOME", (dataHome.path() / "file").string());
  std::ofstream(dataHome.path() / "file") << "";
  EXPECT_THROW((void)AppDependencies::live(kBundle), std::filesystem::filesystem_error);
}

TEST_F(AppDependenciesTest, TheStoredDefaultSelectionIsKeptInTheDataFolderAndReconciledWithWhatExists) {
  const std::vector<ProviderDescriptor> catalogue{
      ProviderDescriptor{ProviderID("P1"), "Provider One", {}, {{"m1", "Model One"}, {"m2", "Model Two"}}}};
  const std::vector<ExternalAgentDescriptor> claude{ExternalAgentDescriptor{ReviewerID("acp/claude"), "Claude Code"}};
  const Reviewer m1("P1", "m1", VendorID::unknown());
  const Reviewer m2("P1", "m2", VendorID::unknown());
  const Reviewer agent("acp", "claude", VendorID::unknown());
  // Expected whenever nothing usable is stored: the first model of the first provider, run
  // sequentially with medium effort.
  const ReviewerSelection fallback{{m1}, ReviewMode::sequential, ReasoningEffort::medium};
  {
    AppDependencies d = AppDependencies::live(kBundle);
    EXPECT_EQ(d.defaultReviewerSelection(catalogue, claude), fallback);  // nothing stored yet
    // The provider "gone" is not in the catalogue, so this entry must be dropped on reading. The
    // block then ends the container, and the next one has to get the selection from the data
    // folder.
    d.defaultSelectionPersister()(ReviewerSelection{
        {Reviewer("gone", "x", VendorID::unknown()), m2, agent}, ReviewMode::parallel, ReasoningEffort::high});
  }
  AppDependencies d = AppDependencies::live(kBundle);
  // Of the three stored reviewers gone/x falls out, while m2 and the agent stay in their stored
  // order with the stored mode and effort.
  EXPECT_EQ(d.defaultReviewerSelection(catalogue, claude),
            (ReviewerSelection{{m2, agent}, ReviewMode::parallel, ReasoningEffort::high}));
  // With no agents on offer the agent falls out as well. One surviving reviewer is enough to keep
  // the stored parallel mode.
  EXPECT_EQ(d.defaultReviewerSelection(catalogue, {}),
            (ReviewerSelection{{m2}, ReviewMode::parallel, ReasoningEffort::high}));

  // Nothing that survives gives the catalogue's default with the stored effort; data that does not
  // decode counts as nothing stored.
  d.persistDefaultReviewerSelection(ReviewerSelection{{agent}, ReviewMode::parallel, ReasoningEffort::low});
  // The mode falls back to sequential along with the reviewer; low effort is the one part of the
  // stored selection that remains.
  EXPECT_EQ(d.defaultReviewerSelection(catalogue, {}),
            (ReviewerSelection{{m1}, ReviewMode::sequential, ReasoningEffort::low}));
  d.settings->setData(defaultReviewerSelectionKey, {'{', 'x'});
  // Undecodable data loses the effort too: medium comes back, not the low stored a moment ago.
  EXPECT_EQ(d.defaultReviewerSelection(catalogue, claude), fallback);
}

TEST_F(AppDependenciesTest, TheExternalRunCancellerStopsAndAwaitsTheMCPStartedRunOfAReview) {
  AppDependencies d = AppDependencies::live(kBundle);
  const auto cancelRun = d.externalRunCanceller();
  std::atomic<bool> stopped{false};
  // The run sleeps for a minute unless its token is cancelled. It notes the cancellation and
  // rethrows, so the run itself also ends as cancelled. The flag is captured by reference and must
  // outlive the run.
  const auto run = MCPReviewRun::start([&stopped](const CancelToken& token) {
    try {
      sleepFor(std::chrono::minutes(1), token);
    } catch (const CancellationError&) {
      stopped = true;
      throw;
    }
  });
  const auto review = ReviewID::random();
  d.mcp->runs->registerRun(run, review, RepoID::random());

  // An unknown review answers false and must leave the registered run alone.
  EXPECT_FALSE(cancelRun(ReviewID::random()));
  EXPECT_FALSE(run->isCancelled());
  EXPECT_TRUE(cancelRun(review));
  EXPECT_TRUE(run->isFinished());  // awaited, not only asked to stop
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(cancelRun(review));  // the registry forgot it

  // Without the MCP side there is nothing to cancel.
  d.mcp.reset();
  // The canceller is asked for anew after the reset, and must answer false when the optional is
  // empty.
  EXPECT_FALSE(d.externalRunCanceller()(review));
}

TEST_F(AppDependenciesTest, SwitchedOnAgentsAreStoredSortedAndOfferedInCatalogueOrder) {
  auto settings = makeSettingsStoreMemory();
  using C = ExternalAgentsComposition;
  EXPECT_TRUE(C::enabledExternalAgents(kBundle, *settings).empty());

  int changes = 0;
  auto observation = settings->observe(C::enabledAgentsKey, [&] { ++changes; });
  C::setExternalAgentEnabled(ReviewerID("acp/gemini"), true, *settings);
  C::setExternalAgentEnabled(ReviewerID("acp/codex"), true, *settings);
  // Gemini was switched on first, yet codex comes first in the stored list: the order is by id,
  // not by time of switching.
  EXPECT_EQ(settings->stringArrayValue(C::enabledAgentsKey), (std::vector<std::string>{"acp/codex", "acp/gemini"}));
  // Two switches give two notifications, so one switch must not write the key twice.
  EXPECT_EQ(changes, 2);

  // An id no agent has stays stored but is not offered.
  settings->setStringArray(C::enabledAgentsKey, {"acp/codex", "acp/gemini", "acp/nobody"});
  std::vector<std::string> offered;
  for (const auto& agent : C::enabledExternalAgents(kBundle, *settings)) offered.push_back(agent.reviewerId.rawValue);
  ASSERT_EQ(offered.size(), 2U);
  EXPECT_NE(std::find(offered.begin(), offered.end(), "acp/codex"), offered.end());
  EXPECT_NE(std::find(offered.begin(), offered.end(), "acp/gemini"), offered.end());

  // Switching off works for an id no agent has, which is how such a leftover can be cleared.
  C::setExternalAgentEnabled(ReviewerID("acp/nobody"), false, *settings);
  C::setExternalAgentEnabled(ReviewerID("acp/codex"), false, *settings);
  C::setExternalAgentEnabled(ReviewerID("acp/gemini"), false, *settings);
  // Once the last id is gone the key itself is removed, rather than left holding an empty list.
  EXPECT_FALSE(settings->contains(C::enabledAgentsKey));
}

TEST_F(AppDependenciesTest, WithoutADataFolderNoAgentIsOfferedButAFactoryIsStillMade) {
  ScopedEnvironment blocked("XDG_DATA_HOME", (dataHome.path() / "file").string());
  std::ofstream(dataHome.path() / "file") << "";
  auto settings = makeSettingsStoreMemory();
  // Codex is switched on here so that the empty result below can come from the unusable folder and
  // not from the settings.
  settings->setStringArray(ExternalAgentsComposition::enabledAgentsKey, {"acp/codex"});
  settings->setBool(ExternalAgentsComposition::warmDisabledKey, true);
  EXPECT_TRUE(ExternalAgentsComposition::enabledExternalAgents(kBundle, *settings).empty());
  EXPECT_NE(ExternalAgentsComposition::makeAgentConnectionFactory(kBundle, *settings), nullptr);
}

}  // namespace
}  // namespace quorvex
