/*
 * Tests the directory that fetches each provider's model list, holds it as a snapshot and keeps a
 * copy in the settings. restoreCachedModels fills a snapshot from the stored copy; refresh marks
 * it as loading, fetches in the background and then updates both snapshot and copy; forget removes
 * both. The fixture supplies a configured provider, a scripted server and a clock that stands
 * still, so load times can be compared exactly. The later tests use very long lists to check that
 * what is stored stays bounded and can be read back by a new settings store.
 */
#include "FeaturesSettings/ProviderModelDirectory.h"

#include "FeaturesSettings/ProvidersSettingsModel.h"
#include "SettingsTestFixtures.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace provider_model_directory_tests {

using namespace std::chrono_literals;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::waitFor;
using State = AvailableModelsLoadState;

// Serves both as the provider's id in the configuration and as the key for its snapshot and stored
// list.
constexpr const char* kID = "openai-compatible.p1";

class ProviderModelDirectoryTest : public quorvex::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ProviderEndpointSettings::saveConfigurations({{kID, "P", kID, server.url("/v1"), ""}}, *settings);
  }
  AvailableModelsCacheEntry cacheEntry(std::string baseURL, std::vector<AvailableModelEntry> models) {
    // Stored lists are dated 1000 while the fixture's clock says 5000, so a loaded time tells
    // whether a list was restored or freshly fetched.
    return {kID, fromSecondsSinceReferenceDate(1000), std::move(baseURL), std::move(models)};
  }
  bool refreshAndWait(const std::optional<std::string>& baseURL) {
    bool done = false;
    // The callback runs on success and on failure alike, so a true result means only that the
    // refresh ended; callers check the state themselves.
    directory.refresh(kID, "key", baseURL, [&] { done = true; });
    return waitFor([&] { return done; });
  }

  ScriptedHttpServer server;
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  QtMainQueue& mainQueue = QtMainQueue::shared();
  Timestamp clockNow = fromSecondsSinceReferenceDate(5000);
  // Declared last because its initializer uses the settings and the queue, and members are built
  // in declaration order. It is also destroyed first, before the settings it refers to. The clock
  // reads clockNow at each call.
  ProviderModelDirectory directory{testing::liveFetcher(), *settings, mainQueue, [this] { return clockNow; }};
};

TEST_F(ProviderModelDirectoryTest, AnUnknownProviderIsIdleWithoutModelsAndGainsNoSnapshot) {
  // Reading a snapshot must not create one: an unknown id yields the default value, and
  // hasSnapshot stays false afterwards.
  EXPECT_EQ(directory.snapshot("never"), ProviderModelDirectory::Snapshot{});
  EXPECT_FALSE(directory.hasSnapshot("never"));
  directory.restoreCachedModels("never");
  EXPECT_FALSE(directory.hasSnapshot("never"));
}

TEST_F(ProviderModelDirectoryTest, RestoringShowsACachedListFromAnotherBaseURLAsLoadedAtItsFetchTime) {
  // The base URL differs from the configured one on purpose: a list from another address is still
  // shown, with its original fetch time.
  ProviderEndpointSettings::storeCachedModels(cacheEntry("https://elsewhere/v1", {{"m", "M", 8}}), *settings);
  directory.restoreCachedModels(kID);
  EXPECT_EQ(directory.snapshot(kID).state, State::loaded(fromSecondsSinceReferenceDate(1000)));
  EXPECT_EQ(directory.snapshot(kID).models, (std::vector<AvailableModelEntry>{{"m", "M", 8}}));
}

TEST_F(ProviderModelDirectoryTest, ACachedListStoredWhileListsWereUnboundedIsRestoredWithinTheBound) {
  std::vector<AvailableModelEntry> models;
  for (int i = 0; i < 2500; ++i) models.push_back({"m" + std::to_string(i), "M", std::nullopt});
  // The overlong id goes in front, so a cut that merely kept the first entries would keep it.
  // Instead it is dropped, m0 becomes the first entry, and it counts as left out together with the
  // 500 ids beyond the bound: 501 of 2501.
  models.insert(models.begin(), {std::string(ProviderEndpointSettings::maximumModelIDBytes + 1, 'x'), "Long", std::nullopt});
  ProviderEndpointSettings::storeCachedModels(cacheEntry("x", models), *settings);
  directory.restoreCachedModels(kID);
  const auto snapshot = directory.snapshot(kID);
  ASSERT_EQ(snapshot.models.size(), ProviderEndpointSettings::maximumListedModels);
  EXPECT_EQ(snapshot.models.front().id, "m0");
  EXPECT_EQ(snapshot.leftOut, 501U);
}

TEST_F(ProviderModelDirectoryTest, ASuccessfulFetchIsStoredUnchangedInSnapshotAndCacheAtOneTime) {
  // Repeats z and is out of alphabetical order, so sorting or removing duplicates anywhere on the
  // way would show. An entry without a name is accepted too.
  server.enqueue(testing::modelsAnswer(R"([{"id":"z"},{"id":"a","name":"Ay","context_length":9},{"id":"z"}])"));
  ASSERT_TRUE(refreshAndWait(server.url("/v1")));
  const auto snapshot = directory.snapshot(kID);
  EXPECT_EQ(snapshot.state, State::loaded(clockNow));
  const auto cached = ProviderEndpointSettings::cachedModels(kID, *settings);
  ASSERT_TRUE(cached);
  // Snapshot and stored copy carry the same time, so a list restored later shows the age it had
  // when fetched.
  EXPECT_EQ(cached->fetchedAt, snapshot.state.loadedAt);
  EXPECT_EQ(cached->baseURLString, server.url("/v1"));
  EXPECT_EQ(cached->models, snapshot.models);
  EXPECT_EQ(snapshot.models.size(), 3U);  // the provider's listing, repeats and order kept
  // The request path is the base URL's path with "/models" appended.
  EXPECT_EQ(server.requests().at(0).target, "/v1/models");
}

TEST_F(ProviderModelDirectoryTest, AFetchWithoutBaseURLCachesTheEmptyBaseURLText) {
  // No base URL means the default endpoint, which a test cannot reach: a fetcher that checks it got none.
  struct Listing final : ProviderModelFetcher {
    std::vector<AvailableModelEntry> fetchModels(std::string_view, const std::string&, const std::optional<std::string>& url,
                                                 const CancelToken&) const override {
      // Throwing turns an unexpected URL into a failed state, which the check for a loaded state
      // below then catches.
      if (url) throw std::runtime_error("expected no base URL");
      return {{"m", "m", std::nullopt}};
    }
  };
  ProviderModelDirectory own(std::make_shared<Listing>(), *settings, mainQueue, [this] { return clockNow; });
  bool done = false;
  own.refresh(kID, "key", std::nullopt, [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(own.snapshot(kID).state, State::loaded(clockNow));
  // A missing base URL is stored as empty text, since the cache entry holds a plain string.
  EXPECT_EQ(ProviderEndpointSettings::cachedModels(kID, *settings)->baseURLString, "");
}

TEST_F(ProviderModelDirectoryTest, ARefreshKeepsTheListWhileLoadingAndAfterAFailure) {
  ProviderEndpointSettings::storeCachedModels(cacheEntry("x", {{"old", "Old", std::nullopt}}), *settings);
  directory.restoreCachedModels(kID);
  server.enqueue(ScriptedResponse::json(500, R"({"error":{"message":"down"}})"));
  bool done = false;
  directory.refresh(kID, "key", server.url("/v1"), [&] { done = true; });
  // Checked before the event loop runs again: refresh switches to loading within the call itself,
  // and the old list stays in place meanwhile.
  EXPECT_EQ(directory.snapshot(kID).state, State::loading());
  EXPECT_EQ(directory.snapshot(kID).models.size(), 1U);
  ASSERT_TRUE(waitFor([&] { return done; }));
  const auto snapshot = directory.snapshot(kID);
  EXPECT_EQ(snapshot.state.kind, State::Kind::failed);
  // The message must not be empty, as it is the explanation that goes with a failed state.
  EXPECT_FALSE(snapshot.state.message.empty());
  EXPECT_EQ(snapshot.models, (std::vector<AvailableModelEntry>{{"old", "Old", std::nullopt}}));
  // The cache keeps the last good list.
  EXPECT_EQ(ProviderEndpointSettings::cachedModels(kID, *settings)->models, snapshot.models);
}

// The outdated answer is tried both as a success and as a failure, because either could overwrite
// the newer result.
struct SupersededCase {
  const char* name;
  ScriptedResponse first;
};

// The fixture already derives from a test class, so the parameter comes from WithParamInterface;
// TestWithParam would add a second test base.
class SupersededFetchTest : public ProviderModelDirectoryTest, public ::testing::WithParamInterface<SupersededCase> {};

TEST_P(SupersededFetchTest, OnlyTheNewerRefreshReachesSnapshotAndCache) {
  ScriptedResponse slow = GetParam().first;
  // An empty write with a 400 ms delay goes ahead of the answer, so it arrives after the second
  // refresh has been made.
  slow.writes.insert(slow.writes.begin(), ScriptedResponse::Write{"", 400ms});
  server.enqueue(slow);
  server.enqueue(testing::modelsAnswer(R"([{"id":"second"}])"));
  directory.refresh(kID, "key", server.url("/v1"));
  // The server hands out its answers in order. Waiting until the first request has arrived ensures
  // that it takes the slow answer and the second refresh gets the other one.
  ASSERT_TRUE(server.waitUntil([](const ScriptedHttpServer& s) { return s.requestCount() == 1; }));
  bool done = false;
  directory.refresh(kID, "key", server.url("/v1"), [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  QTest::qWait(600);  // the first answer has come and gone by now
  EXPECT_EQ(directory.snapshot(kID).state, State::loaded(clockNow));
  EXPECT_EQ(directory.snapshot(kID).models, (std::vector<AvailableModelEntry>{{"second", "second", std::nullopt}}));
  // The stored copy is checked as well, since a late answer could be kept out of the snapshot and
  // still reach the settings.
  EXPECT_EQ(ProviderEndpointSettings::cachedModels(kID, *settings)->models, directory.snapshot(kID).models);
}

INSTANTIATE_TEST_SUITE_P(Answers, SupersededFetchTest,
                         ::testing::Values(SupersededCase{"Success", testing::modelsAnswer(R"([{"id":"first"}])")},
                                           SupersededCase{"Failure", ScriptedResponse::json(500, "{}")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProviderModelDirectoryTest, ForgettingDuringAFetchLeavesNoSnapshotAndNoCacheEntry) {
  // Seeds an older stored list, so forgetting has something to remove besides the fetch under way.
  ProviderEndpointSettings::storeCachedModels(cacheEntry("x", {{"old", "Old", std::nullopt}}), *settings);
  ScriptedResponse slow = testing::modelsAnswer(R"([{"id":"late"}])");
  slow.writes.insert(slow.writes.begin(), ScriptedResponse::Write{"", 300ms});
  server.enqueue(slow);
  directory.refresh(kID, "key", server.url("/v1"));
  // Called while the answer is still held back for 300 ms; when it arrives, it must not bring the
  // provider back.
  directory.forget(kID);
  // Waits a fixed time, twice the delay, because the test looks for something that must not
  // happen.
  QTest::qWait(600);
  EXPECT_FALSE(directory.hasSnapshot(kID));
  EXPECT_FALSE(ProviderEndpointSettings::cachedModels(kID, *settings));
}

// ---- Long lists and the settings file ---------------------------------------------------------

struct LongListCase {
  const char* name;
  /// The "data" array the server lists.
  std::string (*listing)();
  std::size_t kept;
  std::size_t leftOut;
};

// Lets GoogleTest print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const LongListCase& c, std::ostream* os) { *os << c.name; }

std::string numberedModels() {
  std::string data = "[";
  // The longest row, with its leading comma, takes 51 characters plus the terminator, so nothing
  // is cut off. All rows together come to about 15 MB.
  char row[96];
  for (int i = 0; i < 300'000; ++i) {
    std::snprintf(row, sizeof row, R"(%s{"id":"vendor/model-%06d","name":"Model %06d"})", i == 0 ? "" : ",", i, i);
    data += row;
  }
  return data + "]";
}

std::string modelsWithLongIDs() {
  std::string data = "[";
  // The index follows the million letters, so the ids differ only at their very end.
  for (int i = 0; i < 20; ++i) data += (i == 0 ? "" : ",") + (R"({"id":")" + std::string(1'000'000, 'a') + std::to_string(i) + "\"}");
  return data + "]";
}

std::string modelsWithLongNames() {
  std::string data = "[";
  for (int i = 0; i < 20; ++i) {
    // Here the id is short and the name is huge, the opposite of the list above, because the two
    // are treated differently.
    data += (i == 0 ? "" : ",") + (R"({"id":"m)" + std::to_string(i) + R"(","name":")" + std::string(1'000'000, 'n') + "\"}");
  }
  return data + "]";
}

class LongModelListTest : public quorvex::testing::WidgetTest, public ::testing::WithParamInterface<LongListCase> {
 protected:
  // Declared before the settings, so the folder outlives the store that writes into it.
  TemporaryDirectory folder;
  ScriptedHttpServer server;
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreFile(folder / "settings.json");
};

TEST_P(LongModelListTest, TheSettingsWrittenAfterTheFetchAreReadBackWholeAtTheNextStart) {
  ProviderEndpointSettings::saveConfigurations({{kID, "P", kID, server.url("/v1"), "enabled-model"}}, *settings);
  server.enqueue(testing::modelsAnswer(GetParam().listing()));
  const Timestamp at = fromSecondsSinceReferenceDate(5000);
  {
    // Lives in an inner block because it refers to the settings, which are reset further down to
    // imitate a restart.
    ProviderModelDirectory directory(testing::liveFetcher(), *settings, QtMainQueue::shared(), [at] { return at; });
    bool done = false;
    directory.refresh(kID, "key", server.url("/v1"), [&] { done = true; });
    // A list this long takes a while to read under the sanitizers; the bound only turns a hang into a failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 240'000));
    const auto snapshot = directory.snapshot(kID);
    EXPECT_EQ(snapshot.state, State::loaded(at));
    EXPECT_EQ(snapshot.models.size(), GetParam().kept);
    EXPECT_EQ(snapshot.leftOut, GetParam().leftOut);
    // The bounds hold for each entry as well as for the count, since a few huge texts could fill
    // the file just as well as many small ones.
    for (const auto& model : snapshot.models) {
      EXPECT_LE(model.id.size(), ProviderEndpointSettings::maximumModelIDBytes);
      EXPECT_LE(model.displayName.size(), ProviderEndpointSettings::maximumModelNameBytes);
    }
    // Passing the load time as the current time makes the age in the caption exactly 0 seconds.
    const auto caption = modelsCaption(snapshot, at);
    ASSERT_TRUE(caption);
    if (GetParam().leftOut > 0) {
      EXPECT_NE(caption->text.find("The provider listed " + std::to_string(GetParam().leftOut) + " more models that "
                                   "Quorvex left out"),
                std::string::npos)
          << caption->text;
    } else {
      EXPECT_EQ(caption->text, "Loaded " + std::to_string(GetParam().kept) + " models \u00B7 0 sec. ago");
    }
  }
  // Forces the write now, so the file is complete before it is opened again; writeProblem then
  // confirms that nothing was refused.
  ASSERT_TRUE(settings->flush());
  EXPECT_FALSE(settings->writeProblem());
  // Closes the first store before a second one opens the same file.
  settings.reset();

  auto next = makeSettingsStoreFile(folder / "settings.json");
  EXPECT_FALSE(next->writeProblem());
  // The configurations share the file with the long list, so their return shows that the list did
  // not cost the user other settings.
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*next),
            (std::vector<ProviderEndpointConfiguration>{{kID, "P", kID, server.url("/v1"), "enabled-model"}}));
  const auto cached = ProviderEndpointSettings::cachedModels(kID, *next);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->models.size(), GetParam().kept);
  EXPECT_EQ(cached->leftOut, GetParam().leftOut);
  ProviderModelDirectory restored(testing::liveFetcher(), *next, QtMainQueue::shared(), [at] { return at; });
  restored.restoreCachedModels(kID);
  // The number left out is stored with the list, so the caption can still mention it after a
  // restart.
  EXPECT_EQ(restored.snapshot(kID).leftOut, GetParam().leftOut);
}

// An id that is too long drops the whole model, because a shortened id would no longer name it: 0
// kept, 20 left out. A name that is too long is shortened and the model stays: 20 kept, 0 left
// out. The numbered list has short texts and meets only the limit on the count.
INSTANTIATE_TEST_SUITE_P(
    Lists, LongModelListTest,
    ::testing::Values(LongListCase{"ThreeHundredThousandModels", &numberedModels, ProviderEndpointSettings::maximumListedModels,
                                   300'000 - ProviderEndpointSettings::maximumListedModels},
                      LongListCase{"TwentyModelsWithMegabyteIDs", &modelsWithLongIDs, 0, 20},
                      LongListCase{"TwentyModelsWithMegabyteNames", &modelsWithLongNames, 20, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelsCacheBoundTest, TheEntriesFetchedLongestAgoGoWhenTheCacheWouldBeTooLarge) {
  auto settings = makeSettingsStoreMemory();
  std::vector<ProviderEndpointConfiguration> configurations;
  for (int i = 0; i < 6; ++i) {
    const std::string id = "openai-compatible.p" + std::to_string(i);
    configurations.push_back({id, "P", id, "", ""});
  }
  ProviderEndpointSettings::saveConfigurations(configurations, *settings);
  // Full lists of the longest ids and names: each entry takes about a quarter of the cache's room.
  std::vector<AvailableModelEntry> full;
  for (std::size_t i = 0; i < ProviderEndpointSettings::maximumListedModels; ++i) {
    std::string id = std::to_string(i);
    // Padding comes after the number, so the ids reach the full allowed length and still differ.
    id.resize(ProviderEndpointSettings::maximumModelIDBytes, 'i');
    full.push_back({id, std::string(ProviderEndpointSettings::maximumModelNameBytes, 'n'), std::nullopt});
  }
  for (int i = 0; i < 6; ++i) {
    // Fetch times rise from 1000 to 1005, which makes p0 the oldest entry and p5 the newest.
    ProviderEndpointSettings::storeCachedModels(
        {configurations[static_cast<std::size_t>(i)].id, fromSecondsSinceReferenceDate(1000 + i), "", full, 0}, *settings);
  }
  EXPECT_LE(settings->stringValue(ProviderEndpointSettings::availableModelsCacheKey)->size(),
            ProviderEndpointSettings::maximumModelsCacheBytes);
  const auto cache = ProviderEndpointSettings::loadModelsCache(*settings);
  ASSERT_FALSE(cache.empty());
  // Six full entries do not fit, so at least one must have gone; without this check the test would
  // also pass if nothing had been removed.
  EXPECT_LT(cache.size(), 6U);
  EXPECT_EQ(cache.rbegin()->first, "openai-compatible.p5") << "the newest entry stays";
  // The missing entries must be the oldest ones. If four remain, for example, the loop checks that
  // p0 and p1 are gone.
  for (std::size_t i = 0; i < 6 - cache.size(); ++i) EXPECT_EQ(cache.count(configurations[i].id), 0U) << i;
}

}  // namespace
}  // namespace quorvex
