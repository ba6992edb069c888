/*
 * Checks the scope that decides which ids are authorized, from its JSON text up to the store that
 * keeps it in force. The scope is either everything or a list of ids. The store begins with the
 * scope it is given, loads the saved one once through its persistence, and answers isAuthorized
 * from what it holds. An update changes the scope in memory, saves it and tells the subscribers. A
 * persistence that fails on demand shows what stays in force when loading or saving goes wrong.
 */
#include "PlatformMCPServer/Scope/MCPServerScope.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvex {
namespace mcp_server_scope_tests {

// One row of the table below. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct ScopeCase {
  const char* name;
  const char* json;
  std::optional<MCPServerScope> expected;  // nullopt: not a scope
};

class ScopeReading : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(ScopeReading, ReadsTheStoredForm) {
  if (GetParam().expected) {
    EXPECT_EQ(decodeJsonText<MCPServerScope>(GetParam().json), *GetParam().expected);
  } else {
    // Malformed input has to end in a JsonError; another exception type fails the case, and so
    // does falling back to some default scope.
    EXPECT_THROW((void)decodeJsonText<MCPServerScope>(GetParam().json), JsonError);
  }
}

// A missing or null id list is accepted and allows nothing, the narrowest reading. With kind "all"
// the ids are not looked at. A missing or unknown kind and an id that is no string are errors, so
// damaged text cannot turn into a wider scope.
INSTANTIATE_TEST_SUITE_P(
    Forms, ScopeReading,
    ::testing::Values(ScopeCase{"AllowListWithoutIds", R"({"kind":"allowList"})", MCPServerScope::allowList({})},
                      ScopeCase{"AllowListNullIds", R"({"kind":"allowList","ids":null})", MCPServerScope::allowList({})},
                      ScopeCase{"DuplicatesCollapse", R"({"ids":["B","A","B"],"kind":"allowList"})",
                                MCPServerScope::allowList({"A", "B"})},
                      ScopeCase{"AllIgnoresIds", R"({"kind":"all","ids":["X"]})", MCPServerScope::all()},
                      ScopeCase{"UnknownKind", R"({"kind":"some"})", std::nullopt},
                      ScopeCase{"NoKind", R"({"ids":[]})", std::nullopt},
                      ScopeCase{"IdsNotStrings", R"({"kind":"allowList","ids":[1]})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MCPServerScope, WritesIdsSortedAndMatchesThemExactly) {
  // C, A, B go in and A, B, C come out, so equal scopes give the same text whatever order the ids
  // were added in.
  EXPECT_EQ(encodeJsonText(MCPServerScope::allowList({"C", "A", "B"})), R"({"kind":"allowList","ids":["A","B","C"]})");
  EXPECT_EQ(encodeJsonText(MCPServerScope::all()), R"({"kind":"all"})");
  const auto scope = MCPServerScope::allowList({"ABC-1"});
  EXPECT_TRUE(scope.includes("ABC-1"));
  // Ids are compared character by character: neither case nor surrounding spaces are evened out.
  EXPECT_FALSE(scope.includes("abc-1"));
  EXPECT_FALSE(scope.includes(" ABC-1"));
}

/// A persistence whose load fails until told otherwise.
class FlakyPersistence : public MCPScopePersistence {
 public:
  bool failing = true;
  // Counts attempts, failed ones included, because it is raised before the throw.
  int loads = 0;
  // Wider than the scopes the tests start their stores with, so a load that took effect too early
  // would show as an id suddenly allowed.
  std::optional<MCPServerScope> stored = MCPServerScope::all();
  std::optional<MCPServerScope> load() override {
    ++loads;
    if (failing) throw std::runtime_error("settings unreadable");
    return stored;
  }
  void save(const MCPServerScope& scope) override {
    // Throws before the assignment, so a failed save leaves the stored scope as it was.
    if (failing) throw std::runtime_error("settings unwritable");
    stored = scope;
  }
};

TEST(MCPServerScopeStore, NothingStoredKeepsTheEmptyAllowList) {
  auto settings = makeSettingsStoreMemory();
  auto store = std::make_shared<MCPServerScopeStore>(std::make_shared<MCPScopeSettingsPersistence>(*settings),
                                                     MCPServerScope::allowList({}));
  EXPECT_FALSE(store->isAuthorized("A"));
  // Finding nothing is a successful load: it does not throw, and the initial scope stays.
  store->loadIfNeeded();
  EXPECT_FALSE(store->isAuthorized("A"));
  // The text would be a valid scope, but it is stored under the key as a string, and load then
  // answers as if nothing were there.
  settings->setString(MCPScopeSettingsPersistence::key, R"({"kind":"all"})");  // not a data value
  EXPECT_EQ(MCPScopeSettingsPersistence(*settings).load(), std::nullopt);
}

TEST(MCPServerScopeStore, UpdatesAreSavedPublishedAndReadBack) {
  auto settings = makeSettingsStoreMemory();
  auto store = std::make_shared<MCPServerScopeStore>(std::make_shared<MCPScopeSettingsPersistence>(*settings),
                                                     MCPServerScope::allowList({}));
  store->loadIfNeeded();
  auto changes = store->changes();
  EXPECT_EQ(changes.next(), MCPServerScope::allowList({}));
  store->update(MCPServerScope::allowList({"B", "A"}));
  // The ids went in as B, A and are compared with A, B: their order does not matter.
  EXPECT_EQ(changes.next(), MCPServerScope::allowList({"A", "B"}));
  EXPECT_TRUE(store->isAuthorized("A"));
  EXPECT_FALSE(store->isAuthorized("C"));
  store->update(MCPServerScope::all());
  EXPECT_EQ(changes.next(), MCPServerScope::all());
  EXPECT_TRUE(store->isAuthorized("C"));

  // A second store over the same settings plays the part of the next program start.
  auto reloaded = std::make_shared<MCPServerScopeStore>(std::make_shared<MCPScopeSettingsPersistence>(*settings),
                                                        MCPServerScope::allowList({}));
  // Subscribed before the load, so it sees the initial scope first and then the loaded one as a
  // change.
  auto late = reloaded->changes();
  EXPECT_EQ(late.next(), MCPServerScope::allowList({}));
  reloaded->loadIfNeeded();
  EXPECT_EQ(late.next(), MCPServerScope::all());
  EXPECT_EQ(reloaded->currentScope(), MCPServerScope::all());
}

TEST(MCPServerScopeStore, AFailingLoadLeavesTheScopeInForceAndIsRetried) {
  auto persistence = std::make_shared<FlakyPersistence>();
  auto store = std::make_shared<MCPServerScopeStore>(persistence, MCPServerScope::allowList({"A"}));
  EXPECT_THROW(store->loadIfNeeded(), std::runtime_error);
  EXPECT_TRUE(store->isAuthorized("A"));
  EXPECT_FALSE(store->isAuthorized("B"));
  // One load from loadIfNeeded and one from each isAuthorized call make 3. isAuthorized tries to
  // load as well, but keeps a failure to itself and answers from the scope in force.
  EXPECT_EQ(persistence->loads, 3);
  persistence->failing = false;
  // Now the load works, and this same call already answers from the stored scope, which allows
  // everything.
  EXPECT_TRUE(store->isAuthorized("B"));
  EXPECT_TRUE(store->isAuthorized("C"));
  // Only the first of the two calls loaded; after a success the store does not ask again, so 3
  // becomes 4 and not 5.
  EXPECT_EQ(persistence->loads, 4);
}

TEST(MCPServerScopeStore, AFailedSaveKeepsTheNewScopeButTellsNoSubscriber) {
  auto persistence = std::make_shared<FlakyPersistence>();
  auto store = std::make_shared<MCPServerScopeStore>(persistence, MCPServerScope::allowList({}));
  auto changes = store->changes();
  EXPECT_EQ(changes.next(), MCPServerScope::allowList({}));
  // The scope in memory is changed before the save is tried, so the exception reports that it was
  // not stored and does not undo it.
  EXPECT_THROW(store->update(MCPServerScope::allowList({"X"})), std::runtime_error);
  EXPECT_EQ(store->currentScope(), MCPServerScope::allowList({"X"}));
  // A later load does not replace the user's update with what was stored before it.
  persistence->failing = false;
  store->loadIfNeeded();
  EXPECT_EQ(store->currentScope(), MCPServerScope::allowList({"X"}));
  // The subscriber's next value is the user's X and not the stored "all", although the load came
  // in between.
  EXPECT_EQ(changes.next(), MCPServerScope::allowList({"X"}));
}

}  // namespace
}  // namespace quorvex
