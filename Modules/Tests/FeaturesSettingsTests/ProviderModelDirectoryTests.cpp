#include "FeaturesSettings/ProviderModelDirectory.h"

#include "SettingsTestFixtures.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace provider_model_directory_tests {

using namespace std::chrono_literals;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::waitFor;
using State = AvailableModelsLoadState;

constexpr const char* kID = "openai-compatible.p1";

class ProviderModelDirectoryTest : public quorvex::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ProviderEndpointSettings::saveConfigurations({{kID, "P", kID, server.url("/v1"), ""}}, *settings);
  }
  AvailableModelsCacheEntry cacheEntry(std::string baseURL, std::vector<AvailableModelEntry> models) {
    return {kID, fromSecondsSinceReferenceDate(1000), std::move(baseURL), std::move(models)};
  }
  bool refreshAndWait(const std::optional<std::string>& baseURL) {
    bool done = false;
    directory.refresh(kID, "key", baseURL, [&] { done = true; });
    return waitFor([&] { return done; });
  }

  ScriptedHttpServer server;
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  QtMainQueue& mainQueue = QtMainQueue::shared();
  Timestamp clockNow = fromSecondsSinceReferenceDate(5000);
  ProviderModelDirectory directory{testing::liveFetcher(), *settings, mainQueue, [this] { return clockNow; }};
};

TEST_F(ProviderModelDirectoryTest, AnUnknownProviderIsIdleWithoutModelsAndGainsNoSnapshot) {
  EXPECT_EQ(directory.snapshot("never"), ProviderModelDirectory::Snapshot{});
  EXPECT_FALSE(directory.hasSnapshot("never"));
  directory.restoreCachedModels("never");
  EXPECT_FALSE(directory.hasSnapshot("never"));
}

TEST_F(ProviderModelDirectoryTest, RestoringShowsACachedListFromAnotherBaseURLAsLoadedAtItsFetchTime) {
  ProviderEndpointSettings::storeCachedModels(cacheEntry("https://elsewhere/v1", {{"m", "M", 8}}), *settings);
  directory.restoreCachedModels(kID);
  EXPECT_EQ(directory.snapshot(kID).state, State::loaded(fromSecondsSinceReferenceDate(1000)));
  EXPECT_EQ(directory.snapshot(kID).models, (std::vector<AvailableModelEntry>{{"m", "M", 8}}));
}

TEST_F(ProviderModelDirectoryTest, ASuccessfulFetchIsStoredUnchangedInSnapshotAndCacheAtOneTime) {
  server.enqueue(testing::modelsAnswer(R"([{"id":"z"},{"id":"a","name":"Ay","context_length":9},{"id":"z"}])"));
  ASSERT_TRUE(refreshAndWait(server.url("/v1")));
  const auto snapshot = directory.snapshot(kID);
  EXPECT_EQ(snapshot.state, State::loaded(clockNow));
  const auto cached = ProviderEndpointSettings::cachedModels(kID, *settings);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->fetchedAt, snapshot.state.loadedAt);
  EXPECT_EQ(cached->baseURLString, server.url("/v1"));
  EXPECT_EQ(cached->models, snapshot.models);
  EXPECT_EQ(snapshot.models.size(), 3U);  // the provider's listing, repeats and order kept
  EXPECT_EQ(server.requests().at(0).target, "/v1/models");
}

TEST_F(ProviderModelDirectoryTest, AFetchWithoutBaseURLCachesTheEmptyBaseURLText) {
  // No base URL means the default endpoint, which a test cannot reach: a fetcher that checks it got none.
  struct Listing final : ProviderModelFetcher {
    std::vector<AvailableModelEntry> fetchModels(std::string_view, const std::string&, const std::optional<std::string>& url,
                                                 const CancelToken&) const override {
      if (url) throw std::runtime_error("expected no base URL");
      return {{"m", "m", std::nullopt}};
    }
  };
  ProviderModelDirectory own(std::make_shared<Listing>(), *settings, mainQueue, [this] { return clockNow; });
  bool done = false;
  own.refresh(kID, "key", std::nullopt, [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(own.snapshot(kID).state, State::loaded(clockNow));
  EXPECT_EQ(ProviderEndpointSettings::cachedModels(kID, *settings)->baseURLString, "");
}

TEST_F(ProviderModelDirectoryTest, ARefreshKeepsTheListWhileLoadingAndAfterAFailure) {
  ProviderEndpointSettings::storeCachedModels(cacheEntry("x", {{"old", "Old", std::nullopt}}), *settings);
  directory.restoreCachedModels(kID);
  server.enqueue(ScriptedResponse::json(500, R"({"error":{"message":"down"}})"));
  bool done = false;
  directory.refresh(kID, "key", server.url("/v1"), [&] { done = true; });
  EXPECT_EQ(directory.snapshot(kID).state, State::loading());
  EXPECT_EQ(directory.snapshot(kID).models.size(), 1U);
  ASSERT_TRUE(waitFor([&] { return done; }));
  const auto snapshot = directory.snapshot(kID);
  EXPECT_EQ(snapshot.state.kind, State::Kind::failed);
  EXPECT_FALSE(snapshot.state.message.empty());
  EXPECT_EQ(snapshot.models, (std::vector<AvailableModelEntry>{{"old", "Old", std::nullopt}}));
  // The cache keeps the last good list.
  EXPECT_EQ(ProviderEndpointSettings::cachedModels(kID, *settings)->models, snapshot.models);
}

struct SupersededCase {
  const char* name;
  ScriptedResponse first;
};

class SupersededFetchTest : public ProviderModelDirectoryTest, public ::testing::WithParamInterface<SupersededCase> {};

TEST_P(SupersededFetchTest, OnlyTheNewerRefreshReachesSnapshotAndCache) {
  ScriptedResponse slow = GetParam().first;
  slow.writes.insert(slow.writes.begin(), ScriptedResponse::Write{"", 400ms});
  server.enqueue(slow);
  server.enqueue(testing::modelsAnswer(R"([{"id":"second"}])"));
  directory.refresh(kID, "key", server.url("/v1"));
  ASSERT_TRUE(server.waitUntil([](const ScriptedHttpServer& s) { return s.requestCount() == 1; }));
  bool done = false;
  directory.refresh(kID, "key", server.url("/v1"), [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  QTest::qWait(600);  // the first answer has come and gone by now
  EXPECT_EQ(directory.snapshot(kID).state, State::loaded(clockNow));
  EXPECT_EQ(directory.snapshot(kID).models, (std::vector<AvailableModelEntry>{{"second", "second", std::nullopt}}));
  EXPECT_EQ(ProviderEndpointSettings::cachedModels(kID, *settings)->models, directory.snapshot(kID).models);
}

INSTANTIATE_TEST_SUITE_P(Answers, SupersededFetchTest,
                         ::testing::Values(SupersededCase{"Success", testing::modelsAnswer(R"([{"id":"first"}])")},
                                           SupersededCase{"Failure", ScriptedResponse::json(500, "{}")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProviderModelDirectoryTest, ForgettingDuringAFetchLeavesNoSnapshotAndNoCacheEntry) {
  ProviderEndpointSettings::storeCachedModels(cacheEntry("x", {{"old", "Old", std::nullopt}}), *settings);
  ScriptedResponse slow = testing::modelsAnswer(R"([{"id":"late"}])");
  slow.writes.insert(slow.writes.begin(), ScriptedResponse::Write{"", 300ms});
  server.enqueue(slow);
  directory.refresh(kID, "key", server.url("/v1"));
  directory.forget(kID);
  QTest::qWait(600);
  EXPECT_FALSE(directory.hasSnapshot(kID));
  EXPECT_FALSE(ProviderEndpointSettings::cachedModels(kID, *settings));
}

}  // namespace
}  // namespace quorvex
