// The MCP composition over a real SQLite database with the live repositories, the real keyring and
// provider factory, the user's agents file and the server's own socket, all under a temporary data
// folder: the version announced, the launch sweep, the start with a good or unreadable scope, the
// lifetime of the handles, and the agent connection factory of MCP-started reviews.
#include "App/MCP/MCPCompositionRoot.h"

#include "AppTests/LiveAppServices.h"
#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Time.h"
#include "PlatformMCPServerTests/MCPTestPeers.h"
#include "ProviderACP/ExternalAgentLaunchPreparation.h"
#include "TestSupport/SecretServiceSession.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace mcp_composition_root_tests {

using namespace std::chrono_literals;
using testing::TestClient;

// Most tests build the composition from the fixture's live services, start it and check it through
// its socket, its handles or the log; the launch sweep and the agent factory are called directly.
// The fixture sets XDG_DATA_HOME before the composition is made, and a random bundle id keeps one
// test's files from another's. Log checks take logNow before the action, so that earlier entries
// do not count. Background work is awaited with eventually, which polls every 10 ms and returns
// false after 30 s, so callers have to check its result.
template <typename Predicate>
bool eventually(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

/// Now, as the log keeps entry times: to the millisecond.
Timestamp logNow() { return std::chrono::floor<std::chrono::milliseconds>(now()); }

/// The lines of the application's MCP log written since `since`.
std::vector<LogEntry> mcpLines(Timestamp since) {
  std::vector<LogEntry> lines;
  // The upper bound lies a second ahead, so an entry written just now is still inside the range.
  for (auto& entry : LogStore::read(kLogSubsystem, since, now() + 1s)) {
    if (entry.category == "MCP") lines.push_back(std::move(entry));
  }
  return lines;
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// MARK: - Version

struct VersionCase {
  std::string name;
  std::optional<std::string> shortVersion;
  std::string expected;
};

class AppVersionTest : public ::testing::TestWithParam<VersionCase> {};

// An empty version counts as none and gives "0.0.0" as well; a present one such as "2.4.1" is
// passed through unchanged.
TEST_P(AppVersionTest, FallsBackWhenTheBuildCarriesNone) {
  EXPECT_EQ(MCPCompositionRoot::appVersion(GetParam().shortVersion), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, AppVersionTest,
                         ::testing::Values(VersionCase{"Missing", std::nullopt, "0.0.0"},
                                           VersionCase{"Empty", "", "0.0.0"},
                                           VersionCase{"Present", "2.4.1", "2.4.1"}),
                         [](const auto& info) { return info.param.name; });

// MARK: - Fixture

class CompositionRootTest : public ::testing::Test, protected testing::LiveAppServices {
 protected:
  // SetUp runs after the constructor, so the database is open and the repository stored by the
  // time the session is checked.
  void SetUp() override { QUORVEX_REQUIRE_SECRET_SERVICE(); }

  // The services base is built first, then the members below, then this body, so the temporary
  // folder exists before the variable names it and the stored repository is complete before it is
  // inserted. The variable is not reset afterwards; each fixture sets it anew.
  CompositionRootTest() : LiveAppServices("mcp-root") {
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    repos->insert(stored);
  }

  /// The data folder (and with it the socket, agents file and adapter folder) cannot be made.
  void makeDataFolderUnlocatable() const {
    // The blocker is a regular file, so no folder can be created beneath it. The fixture's own
    // temporary folder and open database stay usable.
    const auto blocker = data.writeFile("blocker", "a file where the data folder would go");
    setenv("XDG_DATA_HOME", (blocker / "share").c_str(), 1);
  }
  [[nodiscard]] MCPCompositionRoot::Services services() const {
    // The order must match the fields of Services. The shared pointers are copied, so the
    // composition works on the same objects that the tests change and inspect.
    return {repos, reviews, reviewers, comments, overview, git, search, bookmarks, reader, keychain, providers, settings};
  }
  [[nodiscard]] MCPCompositionRoot make() const { return MCPCompositionRoot::make(bundleID, services()); }

  // The server must already be listening, so tests wait for that before they connect.
  TestClient connect(const MCPCompositionRoot& root) const {
    return TestClient(mcpConnectUnixSocket(root.lifecycle->socketURL()));
  }
  /// One request and its answer's "result".
  static Json call(TestClient& client, const std::string& method, const Json& params) {
    // A fixed id is enough because a client has only one request under way at a time.
    Json request = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}};
    client.write(writeJson(request) + "\n");
    // Messages without this id, such as notifications, are skipped. The loop ends without an
    // answer only when the connection yields no more lines.
    while (const auto line = client.readLine()) {
      auto message = parseJson(*line);
      if (message.contains("id") && message.at("id") == 7) return message.at("result");
    }
    throw std::runtime_error("no answer to " + method);
  }
  /// The repository ids a client reads from the repository list.
  static std::vector<std::string> visibleRepoIds(TestClient& client) {
    const auto result = call(client, "resources/read", {{"uri", "quorvex://repos"}});
    // The resource's text is itself JSON inside the JSON answer, hence the second parse.
    const auto list = parseJson(result.at("contents").at(0).at("text").get<std::string>());
    std::vector<std::string> ids;
    for (const auto& repo : list.at("repos")) ids.push_back(repo.at("id").get<std::string>());
    return ids;
  }

  // The first eight characters of a random UUID, enough to give each test its own application
  // folder and socket under the data home.
  std::string bundleID = "app.quorvex.t" + Uuid::random().string().substr(0, 8);
  // Uses the bookmark store and the folder of the services base, which is complete before this
  // member is initialised. The bookmark points at a folder that really exists.
  Repo stored{RepoID::random(), "fixture", bookmarks->makeBookmark(data.path()), "main", now(), std::nullopt,
              std::nullopt};
};

// MARK: - Launch sweep

struct SweepCase {
  std::string name;
  std::vector<ReviewStatus> statuses;
  // Nothing here means that the sweep must write no MCP line at all.
  std::optional<std::string> logLine;
};

class SweepTest : public CompositionRootTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(SweepTest, FailsExactlyTheRunningReviews) {
  const auto& c = GetParam();
  std::vector<Review> before;
  for (const auto status : c.statuses) {
    // Only finished states get an end time and only failed ones a message, so the untouched
    // reviews have something that a careless sweep could overwrite.
    const auto finished = status == ReviewStatus::completed || status == ReviewStatus::failed
                              ? std::optional(now() - 1h)
                              : std::nullopt;
    const auto message = status == ReviewStatus::failed ? std::optional<std::string>("earlier failure") : std::nullopt;
    Review review(ReviewID::random(), stored.id, "main", "feature", std::nullopt, std::nullopt, status, now() - 2h,
                  finished, std::nullopt, std::nullopt, message, ReviewMode::sequential);
    reviews->create(review, {});
    // The review is read back rather than kept as built, so the later equality compares two stored
    // forms and is not upset by changes made in storing.
    before.push_back(*reviews->review(review.id));
  }
  // Taken after the set-up, so only lines written by the sweep are counted.
  const auto since = logNow();

  MCPCompositionRoot::sweepOrphanedRuns(*reviews);

  const auto after = now();
  for (const auto& old : before) {
    const auto current = *reviews->review(old.id);
    // Whole reviews are compared here, so a changed end time or message is noticed as well as a
    // changed status.
    if (old.status != ReviewStatus::running) {
      EXPECT_EQ(current, old) << "reviews in any other state are not touched";
      continue;
    }
    EXPECT_EQ(current.status, ReviewStatus::failed);
    ASSERT_TRUE(current.finishedAt);
    // The second on either side leaves room for rounding of the stored time.
    EXPECT_GE(*current.finishedAt, since - 1s);
    EXPECT_LE(*current.finishedAt, after + 1s);
    EXPECT_EQ(current.failureMessage, std::optional<std::string>(ReviewsRepository::interruptedRunMessage));
  }
  const auto lines = mcpLines(since);
  if (!c.logLine) {
    // front is evaluated only when the expectation fails, and then there is at least one line.
    EXPECT_TRUE(lines.empty()) << lines.front().message;
  } else {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::info);
    EXPECT_EQ(lines[0].message, *c.logLine);
  }
}

// The second case holds every state but running and expects silence. The third mixes three running
// reviews among seven, so the logged count must be 3 and not the number stored.
INSTANTIATE_TEST_SUITE_P(
    Reviews, SweepTest,
    ::testing::Values(
        SweepCase{"NothingStored", {}, std::nullopt},
        SweepCase{"NoneRunning",
                  {ReviewStatus::draft, ReviewStatus::pending, ReviewStatus::completed, ReviewStatus::failed},
                  std::nullopt},
        SweepCase{"ThreeRunning",
                  {ReviewStatus::running, ReviewStatus::completed, ReviewStatus::running, ReviewStatus::draft,
                   ReviewStatus::failed, ReviewStatus::running, ReviewStatus::pending},
                  "Swept 3 orphaned .running review(s) at launch"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CompositionRootTest, ASweepTheDatabaseRefusesIsLoggedAndTheLaunchGoesOn) {
  Review running(ReviewID::random(), stored.id, "main", "feature", std::nullopt, std::nullopt, ReviewStatus::running,
                 now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
  reviews->create(running, {});
  // The trigger is added after the review is stored and aborts each later update of a status, so
  // the sweep meets a real SQLite error. Its text is looked for in the log below.
  database->write([](Database& db) {
    db.execute("CREATE TRIGGER refuse_sweep BEFORE UPDATE OF \"status\" ON \"reviews\" "
               "BEGIN SELECT RAISE(ABORT, 'sweep refused'); END");
  });
  const auto since = logNow();

  // The call must swallow the database error: an exception leaving it would fail the test here.
  MCPCompositionRoot::sweepOrphanedRuns(*reviews);

  // ABORT undoes the refused statement, so the review is still running.
  EXPECT_EQ(reviews->review(running.id)->status, ReviewStatus::running);
  const auto lines = mcpLines(since);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LogLevel::error);
  // Start and cause are checked apart, because the wording between them comes from the database
  // layer.
  EXPECT_TRUE(lines[0].message.starts_with("Orphan review sweep failed at launch: ")) << lines[0].message;
  EXPECT_NE(lines[0].message.find("sweep refused"), std::string::npos) << lines[0].message;
}

// MARK: - Server

TEST_F(CompositionRootTest, StartListensWhenSwitchedOnAndAnnouncesItsNameAndVersion) {
  // Switched on before make, so that start finds the server enabled.
  settings->setBool("mcp.serverEnabled", true);
  const auto root = make();
  EXPECT_EQ(root.lifecycle->socketURL(), applicationDataDirectory(bundleID) / "mcp.sock");
  EXPECT_FALSE(root.lifecycle->isListening()) << "make starts nothing";

  root.start();

  ASSERT_TRUE(eventually([&] { return root.lifecycle->isListening(); }));
  auto client = connect(root);
  // The handshake gives back the server's raw answer, from which the announced name and version
  // are read.
  const auto answer = client.handshake();
  ASSERT_TRUE(answer);
  const auto info = parseJson(*answer).at("result").at("serverInfo");
  EXPECT_EQ(info.at("name"), "quorvex");
  EXPECT_EQ(info.at("version"), MCPCompositionRoot::appVersion());
  EXPECT_EQ(info.at("version"), applicationVersion()) << "the build's project version";
}

TEST_F(CompositionRootTest, StartFollowsTheSwitchFromOff) {
  const auto root = make();
  root.start();
  // A server that stays off gives no event to wait for, so a fixed pause gives a wrong start time
  // to show.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(root.lifecycle->isListening());

  // start is not called again: the running composition has to notice the changed setting by
  // itself.
  settings->setBool("mcp.serverEnabled", true);

  EXPECT_TRUE(eventually([&] { return root.lifecycle->isListening(); }));
  EXPECT_TRUE(root.toggle->isEnabled());
}

struct ScopeCase {
  std::string name;
  /// The stored "mcp.serverScope" data; "<repo>" stands for the stored repository's id.
  std::optional<std::string> stored;
  bool repoVisible;
  // Kept apart from repoVisible because a missing scope and an unreadable one both hide the
  // repository, but only the unreadable one is an error.
  bool loadFailureLogged;
};

class ScopeStartTest : public CompositionRootTest, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(ScopeStartTest, TheServerStartsWhateverTheStoredScope) {
  const auto& c = GetParam();
  settings->setBool("mcp.serverEnabled", true);
  if (c.stored) {
    auto text = *c.stored;
    // Six is the length of "<repo>", and only the first occurrence is replaced. Text without the
    // placeholder, such as "not a scope", is stored as it stands.
    if (auto at = text.find("<repo>"); at != std::string::npos) text.replace(at, 6, stored.id.description());
    settings->setData("mcp.serverScope", bytes(text));
  }
  // Taken before make, so a load failure is found whether it is logged while making or while
  // starting.
  const auto since = logNow();
  const auto root = make();

  root.start();

  ASSERT_TRUE(eventually([&] { return root.lifecycle->isListening(); }));
  auto client = connect(root);
  ASSERT_TRUE(client.handshake());
  // Asks through the protocol, so this checks what a client can really see and not only what the
  // scope store holds.
  const auto visible = visibleRepoIds(client);
  if (c.repoVisible) {
    EXPECT_EQ(visible, std::vector<std::string>{stored.id.description()});
  } else {
    EXPECT_TRUE(visible.empty());
    EXPECT_EQ(root.scopeStore->currentScope(), MCPServerScope::allowList({}));
  }
  const auto lines = mcpLines(since);
  // Searches among the lines instead of counting them, since a start may log other MCP lines too.
  // Only the fixed beginning is compared; the reason after it depends on the stored data.
  const auto failure = std::find_if(lines.begin(), lines.end(), [](const LogEntry& entry) {
    return entry.level == LogLevel::error &&
           entry.message.starts_with("MCP scope load failed; falling back to default empty allow-list: ");
  });
  EXPECT_EQ(failure != lines.end(), c.loadFailureLogged);
}

// Garbage is not JSON, while UnknownKind is valid JSON with a kind the scope does not know. Both
// must end in the empty allow-list, so an unreadable scope never widens access.
INSTANTIATE_TEST_SUITE_P(
    Scopes, ScopeStartTest,
    ::testing::Values(ScopeCase{"NoneStored", std::nullopt, false, false},
                      ScopeCase{"AllowsTheRepo", R"({"kind":"allowList","ids":["<repo>"]})", true, false},
                      ScopeCase{"All", R"({"kind":"all"})", true, false},
                      ScopeCase{"Garbage", "not a scope", false, true},
                      ScopeCase{"UnknownKind", R"({"kind":"everything"})", false, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(CompositionRootTest, TheServerLivesWhileAnyHandleDoesAndStopsWithTheLast) {
  settings->setBool("mcp.serverEnabled", true);
  // Held in an optional so that the test can drop this handle at a chosen moment.
  auto root = std::make_optional(make());
  root->start();
  ASSERT_TRUE(eventually([&] { return root->lifecycle->isListening(); }));
  const auto socket = root->lifecycle->socketURL();
  // A weak pointer watches the lifecycle without being one of the handles that keep it alive.
  std::weak_ptr<MCPServerLifecycle> lifecycle = root->lifecycle;
  auto client = connect(*root);
  ASSERT_TRUE(client.handshake());

  {
    const auto copy = *root;
  }
  EXPECT_TRUE(root->lifecycle->isListening()) << "a copy going away stops nothing";

  // The settings pane keeps only the scope store; the settings it writes stay alive with it.
  auto scopeStore = root->scopeStore;
  root.reset();
  // The fixture's own reference goes too, so the update below works only if the scope store keeps
  // the settings alive.
  settings.reset();
  EXPECT_TRUE(std::filesystem::exists(socket));
  scopeStore->update(MCPServerScope::all());
  EXPECT_EQ(scopeStore->currentScope(), MCPServerScope::all());

  // The last handle. From here the lifecycle must be destroyed, the connected client must see the
  // end of its stream and the socket file must be gone.
  scopeStore.reset();
  EXPECT_TRUE(eventually([&] { return lifecycle.expired(); }));
  EXPECT_TRUE(client.waitForEnd());
  EXPECT_FALSE(std::filesystem::exists(socket));
}

// The failure comes out of make and not out of start, so a caller learns of it before it has a
// composition.
TEST_F(CompositionRootTest, MakeFailsWhenTheSocketCannotBeLocated) {
  makeDataFolderUnlocatable();
  EXPECT_THROW((void)make(), std::filesystem::filesystem_error);
}

// MARK: - Agent connection factory

struct WarmCase {
  std::string name;
  // Nothing means the setting was never written, which must count as not disabled.
  std::optional<bool> warmDisabled;
  bool warms;
};

class AgentFactoryWarmTest : public CompositionRootTest, public ::testing::WithParamInterface<WarmCase> {};

TEST_P(AgentFactoryWarmTest, WarmsUnlessTheUserSwitchedItOff) {
  const auto& c = GetParam();
  // Set before the dependencies and the factory are made, since the policy checked below is
  // already fixed when they are returned.
  if (c.warmDisabled) settings->setBool("reviewers.warmDisabled", *c.warmDisabled);
  // Agents whose programs are missing: a warm-up under way fails to prepare, nothing is launched.
  writeFile(applicationDataDirectory(bundleID) / "external-agents.json", R"({"agents":[
      {"id":"acp/one","name":"One","command":"quorvex-missing-one","arguments":[]},
      {"id":"acp/two","name":"Two","command":"quorvex-missing-two","arguments":[]},
      {"id":"acp/three","name":"Three","command":"quorvex-missing-three","arguments":[]}]})");
  const auto since = logNow();

  // The dependencies expose the policy values, while the factory made from the same settings shows
  // the behaviour.
  const auto dependencies = MCPCompositionRoot::agentConnectionDependencies(bundleID, *settings, [](const std::string&) {});
  // The cast reaches the live class, whose warmReviewers and discardWarmConnections are used
  // below. Any other class would give null and stop at the assertion.
  const auto factory = std::dynamic_pointer_cast<AgentReviewConnectionFactoryLive>(
      MCPCompositionRoot::makeAgentConnectionFactory(bundleID, *settings));

  EXPECT_EQ(dependencies.policy.isEnabled, c.warms);
  EXPECT_EQ(dependencies.policy.maxWarmCount, 3);
  EXPECT_EQ(dependencies.policy.stagger, 150ms);
  EXPECT_EQ(dependencies.warmIdleTimeout, 60s);
  for (const auto& line : LogStore::read("", since, now() + 1s)) {
    EXPECT_EQ(line.message.find("warming disabled"), std::string::npos) << line.message;
  }

  ASSERT_TRUE(factory);
  factory->warm({ReviewerID("acp/one"), ReviewerID("acp/two"), ReviewerID("acp/three")}, data.path(), {});
  // The third warm-up waits 2 × 150 ms before it prepares anything, so it is still under way here.
  const auto warming = factory->warmReviewers();
  // With a stagger of 150 ms the three warm-ups begin at about 0, 150 and 300 ms. Only the last is
  // checked, because the first two may already have failed and left the list.
  EXPECT_EQ(std::count(warming.begin(), warming.end(), "acp/three"), c.warms ? 1 : 0);
  // Ends the warm-ups still waiting before the fixture's folder goes away.
  factory->discardWarmConnections();
}

// "Off" stores false for warmDisabled, so warming still happens; only a stored true prevents it.
INSTANTIATE_TEST_SUITE_P(Settings, AgentFactoryWarmTest,
                         ::testing::Values(WarmCase{"Absent", std::nullopt, true}, WarmCase{"Off", false, true},
                                           WarmCase{"DisabledByTheUser", true, false}),
                         [](const auto& info) { return info.param.name; });

struct AgentsFileCase {
  std::string name;
  /// The agents file's content; nothing for no file.
  std::optional<std::string> file;
  // False makes the data folder impossible to create, so the agents file cannot even be looked
  // for.
  bool locatable;
  bool userAgentKnown;
};

class AgentFactoryAgentsTest : public CompositionRootTest, public ::testing::WithParamInterface<AgentsFileCase> {};

TEST_P(AgentFactoryAgentsTest, ResolvesTheBuiltInAgentsWhateverTheAgentsFile) {
  const auto& c = GetParam();
  // The file is written before the folder is blocked, because its path is worked out from the same
  // variable.
  if (c.file) writeFile(applicationDataDirectory(bundleID) / "external-agents.json", *c.file);
  if (!c.locatable) {
    makeDataFolderUnlocatable();
  }
  std::vector<std::string> lines;
  const auto dependencies = MCPCompositionRoot::agentConnectionDependencies(
      bundleID, *settings, [&](const std::string& line) { lines.push_back(line); });
  const ReviewerID gemini("acp/gemini"), mine("acp/mine");

  // The built-in agent must resolve in every case, so a broken or unreachable agents file costs
  // only the user's own agents.
  const auto builtin = dependencies.resolveLaunchSpec(gemini, ReasoningEffort::medium);
  ASSERT_TRUE(builtin);
  EXPECT_EQ(builtin->command, "gemini");
  EXPECT_EQ(dependencies.resolveRemediation(gemini)->displayName, "Gemini CLI");
  EXPECT_EQ(dependencies.resolveHostReadTool(ReviewerID("acp/claude-code")),
            ExternalAgentCatalog::builtin().hostReadToolName(ReviewerID("acp/claude-code")));

  const auto user = dependencies.resolveLaunchSpec(mine, ReasoningEffort::medium);
  EXPECT_EQ(user.has_value(), c.userAgentKnown);
  if (c.userAgentKnown) {
    EXPECT_EQ(user->command, "quorvex-missing-mine");
    EXPECT_EQ(dependencies.resolveRemediation(mine)->displayName, "Mine");
    // Known, so preparing it gets as far as looking for its program.
    try {
      (void)dependencies.prepareLaunchSpec(mine, ReasoningEffort::medium, AdapterInstallConsent::onlyIfInstalled, {});
      ADD_FAILURE() << "the program does not exist";
    } catch (const ExternalAgentPreparationError& error) {
      // commandMissing shows that the entry was found and its command looked up. An agent that
      // could not be resolved has no command to miss.
      EXPECT_EQ(error.kind(), ExternalAgentPreparationError::Case::commandMissing);
      EXPECT_EQ(error.agentName(), "Mine");
    }
  } else {
    EXPECT_FALSE(dependencies.resolveRemediation(mine));
    // The factory reads the same agents file on its own, and for an unknown agent it must throw
    // rather than return an empty connection.
    const auto factory = MCPCompositionRoot::makeAgentConnectionFactory(bundleID, *settings);
    EXPECT_THROW((void)factory->connection(mine, {}), AgentReviewConnectionFactoryError);
  }
}

// The id, name and command are the ones the test above expects for "acp/mine".
const std::string kMineFile =
    R"({"agents":[{"id":"acp/mine","name":"Mine","command":"quorvex-missing-mine","arguments":["--acp"]}]})";

// A missing, an undecodable and an unreachable file all lead to the same result: the built-in
// agents and nothing else.
INSTANTIATE_TEST_SUITE_P(AgentsFiles, AgentFactoryAgentsTest,
                         ::testing::Values(AgentsFileCase{"UserAgentListed", kMineFile, true, true},
                                           AgentsFileCase{"NoFile", std::nullopt, true, false},
                                           AgentsFileCase{"Undecodable", "not json at all", true, false},
                                           AgentsFileCase{"NotLocatable", std::nullopt, false, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CompositionRootTest, WithoutAnInstallFolderAManagedAdapterFailsToPrepare) {
  // Claude Code's own CLI is found (a stand-in first on the search path), so preparing reaches its adapter.
  const auto cli = data.writeFile("bin/claude", "#!/bin/sh\n");
  std::filesystem::permissions(cli, std::filesystem::perms::owner_all);
  // Restores the search path on every way out of the test, exceptions included. The old value is
  // saved when the object is made, so it must be declared before the setenv below.
  struct SearchPath {
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ~SearchPath() { setenv("PATH", saved.c_str(), 1); }
  } searchPath;
  setenv("PATH", (cli.parent_path().string() + ":" + searchPath.saved).c_str(), 1);
  makeDataFolderUnlocatable();
  const auto dependencies = MCPCompositionRoot::agentConnectionDependencies(bundleID, *settings, [](const std::string&) {});

  try {
    (void)dependencies.prepareLaunchSpec(ReviewerID("acp/claude-code"), ReasoningEffort::medium,
                                         AdapterInstallConsent::installIfMissing, {});
    ADD_FAILURE() << "prepared without an installer";
  } catch (const ExternalAgentPreparationError& error) {
    EXPECT_EQ(error.kind(), ExternalAgentPreparationError::Case::adapterInstallRootUnavailable) << error.what();
    EXPECT_EQ(error.agentName(), "Claude Code");
  }
}

}  // namespace
}  // namespace quorvex
