// The MCP review launcher and diff source over a real repository (made with git), a real SQLite
// database with the live repositories, a real keyring (Secret Service session), the live provider
// factory against the scripted model server, and a stand-in sampling channel.
#include "AppTests/AppTestFixtures.h"

#include "App/MCP/MCPCompositionRootError.h"
#include "App/MCP/MCPReadDiffSourceLive.h"
#include "App/MCP/MCPReviewLauncherLive.h"

#include "AppTests/LiveAppServices.h"
#include "PersistenceDatabase/DatabaseError.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Shutdown.h"
#include "PlatformFoundation/Time.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"
#include "ProviderACP/ExternalAgentStore.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "TestSupport/SecretServiceSession.h"
#include "TestSupport/Waiting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace quorvex {
namespace mcp_review_launcher_tests {

using ::testing::HasSubstr;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::appSource;
using testing::chatAnswer;
using testing::envelope;

/// The client side of MCP sampling: answers every request with `answer`, or with `block` set waits
/// until the request is cancelled.
class StandInSamplingChannel final : public MCPSamplingChannel {
 public:
  // Records the call and its connection first and only then waits or answers, so a test can tell
  // from callCount() that a request has arrived while that request is still being held.
  MCPSamplingResult createMessage(const MCPSamplingCall& call, const MCPConnectionID& connection,
                                  const CancelToken& cancel) override {
    {
      // The lock ends with this inner block. Held across the sleep below, it would make
      // callCount() and connections() wait as long as the blocked request does.
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      connections_.push_back(connection);
    }
    // Two minutes is only the upper bound. Tests that set `block` end the wait earlier through the
    // run's cancel token.
    if (block) sleepFor(std::chrono::minutes(2), cancel);
    return MCPSamplingResult{MCPSamplingMessage::Role::assistant, answer, "endTurn"};
  }
  // Returns a copy taken under the lock, so the caller can compare it while other runs are still
  // adding connections.
  [[nodiscard]] std::vector<MCPConnectionID> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  [[nodiscard]] std::size_t callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }

  // `answer` and `block` have no lock: set them before a launch or after the run that reads them
  // has ended, as the tests here do.
  std::string answer;
  bool block = false;

 private:
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<MCPSamplingCall> calls_;
  std::vector<MCPConnectionID> connections_;
};

/// An external agent that answers its one prompt with a fenced JSON reply and records what it was given.
class StandInAgentConnection final : public AgentReviewConnection {
 public:
  explicit StandInAgentConnection(std::string reply) : reply_(std::move(reply)) {}
  // Besides noting the folder and the reviewer, this reads through the file broker at once. Asking
  // for src/app.c with 5 and 1 yields the single line "int v5 = 500;" when the broker serves the
  // feature branch.
  void start(const std::filesystem::path& workingDirectory, const ReviewerID& reviewer, const AgentBrokers& brokers,
             const CancelToken&) override {
    std::lock_guard lock(mutex);
    folder = workingDirectory;
    started = reviewer.rawValue;
    // A launch may hand over no file broker; brokerReply then stays empty and a test comparing it
    // fails instead of crashing here.
    if (brokers.file) brokerReply = brokers.file->readFile("src/app.c", 5, 1);
  }
  // The whole answer is queued before the stream is returned, so the reader needs no second
  // thread: it finds the message, then the end of the turn, then the end of the stream.
  [[nodiscard]] Stream<AgentSessionEvent> prompt(const std::string&) override {
    auto channel = makeChannel<AgentSessionEvent>();
    channel.feed.push(AgentSessionEvent::message(reply_));
    channel.feed.push(AgentSessionEvent::stopped(AgentStopReason::endTurn));
    channel.feed.finish();
    return std::move(channel.stream);
  }
  void cancel() override {}
  void close() override {
    std::lock_guard lock(mutex);
    closed = true;
  }
  void setReasoningEffort(ReasoningEffort) override {}

  // Public because the test itself locks it to read the fields below, which start() and close()
  // fill in during the run.
  std::mutex mutex;
  std::filesystem::path folder;
  std::string started;
  std::string brokerReply;
  bool closed = false;

 private:
  std::string reply_;
};

/// An external agent that takes its prompt and never answers.
class SilentAgentConnection final : public AgentReviewConnection {
 public:
  void start(const std::filesystem::path&, const ReviewerID&, const AgentBrokers&, const CancelToken&) override {}
  // Returns a stream on which nothing is ever pushed and which is not finished, so the run that
  // reads it stays under way until it is cancelled.
  [[nodiscard]] Stream<AgentSessionEvent> prompt(const std::string&) override {
    auto channel = makeChannel<AgentSessionEvent>();
    // The test thread polls prompted() while the run is in here, so flag and feed change under the
    // same lock.
    std::lock_guard lock(mutex_);
    prompted_ = true;
    // Keeping the feed as a member stops it from being destroyed at the end of this call, before
    // the reader has had the stream at all.
    feeds_.push_back(std::move(channel.feed));
    return std::move(channel.stream);
  }
  void cancel() override {}
  void close() override {}
  void setReasoningEffort(ReasoningEffort) override {}
  [[nodiscard]] bool prompted() const {
    std::lock_guard lock(mutex_);
    return prompted_;
  }

 private:
  mutable std::mutex mutex_;
  bool prompted_ = false;
  std::vector<ChannelFeed<AgentSessionEvent>> feeds_;
};

// Hands the same connection to whichever reviewer asks and records the ids asked for, so a test
// can check both which agent the launcher wanted and what that connection was given.
class StandInAgentFactory final : public AgentReviewConnectionFactory {
 public:
  explicit StandInAgentFactory(std::shared_ptr<AgentReviewConnection> connection) : connection_(std::move(connection)) {}
  [[nodiscard]] std::shared_ptr<AgentReviewConnection> connection(const ReviewerID& reviewer,
                                                                  const CancelToken&) override {
    asked.push_back(reviewer.rawValue);
    return connection_;
  }
  void warm(const std::vector<ReviewerID>&, const std::filesystem::path&, const AgentBrokers&) override {}
  void discardWarmConnections() override {}
  void setReasoningEffort(ReasoningEffort) override {}
  [[nodiscard]] std::optional<std::string> hostReadToolName(const ReviewerID&) const override { return "Read"; }
  [[nodiscard]] std::optional<std::string> remediationMessage(const ReviewerID&,
                                                              const std::exception_ptr&) const override {
    // With no remediation text offered, the sentence stored for a failed agent review has to come
    // from elsewhere than this factory.
    return std::nullopt;
  }

  std::vector<std::string> asked;

 private:
  std::shared_ptr<AgentReviewConnection> connection_;
};

// These two builders set one id and leave the other empty. Combined with a request that has no
// mode, the id that is set decides the kind of run: a provider id gives an API-key review, an
// agent id an agent review, and neither an external one.
MCPReviewLaunchOptions providerOption(std::string id) { return MCPReviewLaunchOptions{std::move(id), std::nullopt}; }
MCPReviewLaunchOptions agentOption(std::string id) { return MCPReviewLaunchOptions{std::nullopt, std::move(id)}; }

// Joins the live services with a small repository and one stored Repo record. The tests launch
// through launcher(), wait on or cancel the run found in `runs`, then read the outcome back from
// the database rather than from the launcher.
class LauncherTest : public ::testing::Test, protected testing::LiveAppServices {
 protected:
  // googletest constructs the fixture before it calls SetUp, so the repository and the stored
  // record already exist when the keyring requirement is checked.
  void SetUp() override { QUORVEX_REQUIRE_SECRET_SERVICE(); }

  // Base class and members are ready before this body runs, so `data`, `bookmarks` and `repo` can
  // be used here.
  LauncherTest() {
    // The last argument, 1, replaces a value already set. The variable belongs to the whole
    // process, so setting it for each fixture also undoes what an earlier test, such as the one
    // with the blocked registry, left in it.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // main holds appSource(false) and feature holds appSource(true), so main..feature is a change
    // to this one file.
    repo.write("src/app.c", appSource(false)).commit("base");
    repo.checkoutNewBranch("feature");
    repo.write("src/app.c", appSource(true)).commit("change");
    // Going back to main makes the checked-out file differ from the reviewed head. Code that read
    // the working tree where it should read the head would then give a visibly different line.
    repo.checkout("main");
    stored = Repo(RepoID::random(), "fixture", bookmarks->makeBookmark(repo.path()), "main", now(), std::nullopt,
                  std::nullopt);
    // The record has to be in the database as well as in `stored`, because the launcher and the
    // diff source are given the repositories, and the latter finds the repository by its id.
    repos->insert(stored);
  }
  // The keys went into the session's real keyring, which outlives the test, so each account noted
  // by storeKey() is deleted here.
  ~LauncherTest() override {
    for (const auto& [account, key] : keys) keychain->deleteData(bundleID, account);
  }

  // Writes the provider catalogue only. A provider that needs a key also needs storeKey(), which
  // lets a test set up a provider without one.
  void configure(const std::vector<ProviderEndpointConfiguration>& providers) {
    ProviderEndpointSettings::saveConfigurations(providers, *settings);
  }
  void storeKey(const std::string& account, const std::string& key) {
    keychain->saveString(key, bundleID, account);
    // Noted after the save so the destructor knows what to delete. As a map, it keeps one entry
    // for an account that is stored twice.
    keys[account] = key;
  }
  // Uses the launcher's own settings key, so the fixture and the launcher cannot drift apart on
  // where the enabled agents are kept.
  void enableAgents(const std::vector<std::string>& ids) {
    settings->setStringArray(MCPReviewLauncherLive::enabledAgentsKey, ids);
  }
  /// One provider answering at the scripted server, with a key and the model "m1".
  void configureScriptedProvider(const std::string& id = "openai-compatible.t") {
    // The id doubles as the account its key is stored under. The URL ends in /v1, to which the run
    // adds /chat/completions.
    configure({{id, "Test", id, server.url("/v1"), "m1"}});
    storeKey(id, "sk-test");
  }

  // Builds a new launcher on each call around shared services. In the tests it is mostly a
  // temporary that is gone once the launch returns, so a run must go on without it, and what later
  // calls depend on, such as finding a run to cancel or counting those under way, must live in the
  // shared objects.
  [[nodiscard]] MCPReviewLauncherLive launcher(
      std::shared_ptr<AgentReviewConnectionFactory> agents = nullptr,
      MCPReviewLauncherLive::PrecisionGateResolver gates = {}) const {
    return MCPReviewLauncherLive(repos, reviews, reviewers, comments, overview, git, search, bookmarks, reader,
                                 keychain, providers, std::move(gates), sampling, std::move(agents), bundleID, runs,
                                 settings);
  }
  // Asks for a review of main..feature by the fixture's own connection. Tests that need another
  // connection, title, client name or range change the returned value before launching it. Passing
  // no mode leaves the choice to `options`.
  [[nodiscard]] MCPReviewLaunchRequest request(std::optional<MCPReviewerMode> mode,
                                               MCPReviewLaunchOptions options = {},
                                               std::optional<std::string> model = std::nullopt) const {
    return MCPReviewLaunchRequest{stored, "main", "feature", "Focus on values", std::move(model), std::nullopt,
                                  mode,   std::move(options), connection, true};
  }
  /// Launches and waits for the background run to end.
  ReviewID launchAndWait(const MCPReviewLaunchRequest& launch) {
    // launchReview returns as soon as the review exists; the run goes on in the background. This
    // launcher has no agent factory, so an agent review that should succeed has to be launched
    // through launcher(agents) instead.
    const auto id = launcher().launchReview(launch);
    const auto run = runs->run(id);
    EXPECT_TRUE(run) << "a server-driven launch registers its run";
    // EXPECT_TRUE does not leave the function, so the pointer is tested again before use. An
    // external launch has no run and would end up here with null.
    if (run) run->wait();
    return id;
  }
  // Dereferences the result directly, so `id` must name a stored review. The trailing underscore
  // sets it apart from the `stored` repository record.
  [[nodiscard]] Review stored_(const ReviewID& id) const { return *reviews->review(id); }
  // The first value of the observation is taken as the current state. The limit of 100 is far
  // above what one test creates, so a size() check sees all of them.
  [[nodiscard]] std::vector<Review> storedReviews() const { return *reviews->observeReviews(stored.id, 100).next(); }
  [[nodiscard]] ReviewOverviewSnapshot storedOverview(const ReviewID& id) const {
    return *overview->observeOverview(id).next();
  }
  // Makes the database itself refuse one status value, to see what the launcher does when a write
  // fails. Other columns and other status values still go through, so after "running" is refused,
  // "failed" can still be stored.
  void failStatusWrites(const std::string& status) const {
    database->write([&](Database& db) {
      // SQLite allows no bound parameters inside a trigger, so the status is put into the SQL
      // text. RAISE(ABORT) undoes the statement at hand and returns the message as its error,
      // which a test can look for.
      db.execute("CREATE TRIGGER refuse_status BEFORE UPDATE OF \"status\" ON \"reviews\" WHEN NEW.\"status\" = '" +
                 status + "' BEGIN SELECT RAISE(ABORT, 'status write refused'); END");
    });
  }

  GitRepoBuilder repo;
  std::shared_ptr<StandInSamplingChannel> sampling = std::make_shared<StandInSamplingChannel>();
  std::shared_ptr<MCPReviewRunRegistry> runs = std::make_shared<MCPReviewRunRegistry>();
  // A random part gives each fixture its own keyring entries and its own agents file path, so
  // tests running side by side do not see each other's.
  std::string bundleID = "app.quorvex.tests." + Uuid::random().string();
  MCPConnectionID connection{Uuid::random()};
  ScriptedHttpServer server;
  // Only a placeholder: the constructor body replaces it once the repository has its commits and a
  // bookmark can be made.
  Repo stored{RepoID::random(), "", {}, "", now(), std::nullopt, std::nullopt};
  std::map<std::string, std::string> keys;
};

// MARK: - Refusals

struct RefusalCase {
  // The empty initializers let each row below name only the fields that matter to it. What is left
  // out means no providers, no keys, no agents or no mode.
  std::string name{};
  std::vector<ProviderEndpointConfiguration> providers{};
  std::map<std::string, std::string> keys{};
  std::vector<std::string> enabledAgents{};
  std::optional<MCPReviewerMode> mode{};
  MCPReviewLaunchOptions options{};
  std::optional<std::string> model{};
  // True by default so that only the row about the missing capability has to mention it.
  bool clientSupportsSampling = true;
  std::string message{};
};

class LauncherRefusalTest : public LauncherTest, public ::testing::WithParamInterface<RefusalCase> {};

// Sets up the catalogue, keys and agents of one row, launches, and checks kind and text of the
// refusal. These mistakes have to be found before the review is written, since a client that gets
// an error has no id with which to cancel a review left behind.
TEST_P(LauncherRefusalTest, RefusesBeforeAnyReviewIsCreated) {
  const auto& c = GetParam();
  configure(c.providers);
  for (const auto& [account, key] : c.keys) storeKey(account, key);
  enableAgents(c.enabledAgents);
  auto launch = request(c.mode, c.options, c.model);
  launch.clientSupportsSampling = c.clientSupportsSampling;

  try {
    (void)launcher().launchReview(launch);
    // FAIL() returns from the test, so the check for stored reviews below runs only after a
    // refusal was caught.
    FAIL() << "expected a refusal";
  } catch (const MCPWriteError& error) {
    EXPECT_EQ(error.kind(), MCPWriteError::Kind::providerUnconfigured);
    EXPECT_EQ(error.text(), c.message);
  }
  EXPECT_TRUE(storedReviews().empty());
}

// Two models in one comma-separated field: "m1" and "m2" are accepted and "m3" is refused. The
// empty URL does no harm, as these rows are refused before a request is made.
const ProviderEndpointConfiguration kFirst{"openai-compatible.a", "First", "openai-compatible.a", "", "m1, m2"};
// Has no models, so a launch that names none has nothing to fall back on.
const ProviderEndpointConfiguration kSecond{"openai-compatible.b", "Second", "openai-compatible.b", "", ""};
// Shared by two rows: an empty catalogue and an id that is not in the catalogue get the same
// sentence.
const std::string kNoProvider =
    "No configured API provider found. Call quorvex.reviewers.list and pass a returned providerId, or use "
    "reviewerMode 'external'.";

// The rows also pin which check answers. A key stored as "" counts as no key, and with no usable
// key the first provider is named. "openai/opencode" is enabled yet refused for its prefix, so
// being enabled is not enough; "acp/nobody" has the prefix and is enabled, and fails only on the
// lookup. Rows without a mode show that the id alone picks the kind of run. The case name becomes
// part of the test name, so it must be letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Messages, LauncherRefusalTest,
    ::testing::Values(
        RefusalCase{.name = "NoCatalogue", .mode = MCPReviewerMode::apiKey, .message = kNoProvider},
        RefusalCase{.name = "UnknownProviderId",
                    .providers = {kFirst},
                    .keys = {{"openai-compatible.a", "k"}},
                    .mode = MCPReviewerMode::apiKey,
                    .options = providerOption("openai-compatible.zzz"),
                    .message = kNoProvider},
        RefusalCase{.name = "NoKeyAnywhereNamesTheFirstProvider",
                    .providers = {kFirst, kSecond},
                    .keys = {{"openai-compatible.b", ""}},
                    .mode = MCPReviewerMode::apiKey,
                    .message = "No First API key configured. Set one in Quorvex -> Settings -> API Providers, or use "
                               "reviewerMode 'external'."},
        RefusalCase{.name = "ModelNotListed",
                    .providers = {kFirst},
                    .keys = {{"openai-compatible.a", "k"}},
                    .mode = MCPReviewerMode::apiKey,
                    .model = "m3",
                    .message = "Model m3 is not configured for provider openai-compatible.a. Call "
                               "quorvex.reviewers.list and pass a returned model id."},
        RefusalCase{.name = "NoModelsAndNoneGiven",
                    .providers = {kSecond},
                    .keys = {{"openai-compatible.b", "k"}},
                    .options = providerOption("openai-compatible.b"),
                    .message = "No models configured for provider openai-compatible.b. Set one in Quorvex -> "
                               "Settings -> API Providers or pass model explicitly."},
        RefusalCase{.name = "SamplingNotDeclared",
                    .mode = MCPReviewerMode::sampling,
                    .clientSupportsSampling = false,
                    .message = "Client did not advertise the 'sampling' capability in its initialize handshake. Use "
                               "reviewerMode 'external' or 'apiKey'."},
        RefusalCase{.name = "AgentWithoutId",
                    .mode = MCPReviewerMode::agent,
                    .message = "agentId is required for reviewerMode 'agent'. Call quorvex.reviewers.list and pass a "
                               "returned agentId."},
        RefusalCase{.name = "AgentIdWithoutSlash",
                    .mode = MCPReviewerMode::agent,
                    .options = agentOption("opencode"),
                    .message = "agentId must be an ACP reviewer id such as acp/opencode."},
        RefusalCase{.name = "AgentIdOfAnotherProvider",
                    .enabledAgents = {"openai/opencode"},
                    .options = agentOption("openai/opencode"),
                    .message = "agentId must be an ACP reviewer id such as acp/opencode."},
        RefusalCase{.name = "AgentNotEnabled",
                    .enabledAgents = {"acp/codex"},
                    .mode = MCPReviewerMode::agent,
                    .options = agentOption("acp/opencode"),
                    .message = "Agent acp/opencode is not enabled. Enable it in Quorvex -> Settings -> External "
                               "Agents or choose another agentId from quorvex.reviewers.list."},
        RefusalCase{.name = "AgentEnabledButUnknown",
                    .enabledAgents = {"acp/nobody"},
                    .options = agentOption("acp/nobody"),
                    .message = "Unknown agentId acp/nobody. Call quorvex.reviewers.list and pass a returned agentId."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(LauncherTest, AnAgentRegistryThatCannotBeLocatedIsRefused) {
  // The agent is enabled first, so the refusal cannot come from the check for enabled agents.
  enableAgents({"acp/opencode"});
  const auto blocker = data.writeFile("not-a-folder", "x");
  // The data home now points at a regular file, under which no folder can exist or be made. The
  // next fixture sets the variable again.
  setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  try {
    (void)launcher().launchReview(request(MCPReviewerMode::agent, agentOption("acp/opencode")));
    FAIL() << "expected a refusal";
  } catch (const MCPWriteError& error) {
    EXPECT_EQ(error.text(), "External agent registry is unavailable.");
  }
  EXPECT_TRUE(storedReviews().empty());
}

// Reproduction: with the agents file a named pipe, an enabled agent of it was refused as unknown,
// where the file's own sentence (the one the External Agents pane shows) says why.
TEST_F(LauncherTest, AnAgentOfAnAgentsFileThatWasNotReadIsRefusedWithTheFilesSentence) {
  enableAgents({"acp/mine"});
  // The path is worked out from the bundle id and the data home set by the constructor, so it lies
  // in this test's own folder.
  const auto file = ExternalAgentStore::defaultFileURL(bundleID);
  std::filesystem::create_directories(file.parent_path());
  // Opening a named pipe for reading normally waits until someone opens it for writing, and nobody
  // does here. The launcher therefore has to look at the file type before it opens the file;
  // otherwise this test would hang rather than fail.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  try {
    (void)launcher().launchReview(request(MCPReviewerMode::agent, agentOption("acp/mine")));
    FAIL() << "expected a refusal";
  } catch (const MCPWriteError& error) {
    EXPECT_EQ(error.kind(), MCPWriteError::Kind::providerUnconfigured);
    EXPECT_EQ(error.text(), "Quorvex did not read \u201C" + file.string() +
                                "\u201D in its data folder: it is a named pipe, not a regular file. Replace it with "
                                "the file itself or remove it, then try again.");
  }
  EXPECT_TRUE(storedReviews().empty());
}

// MARK: - Launches

TEST_F(LauncherTest, AnExternalLaunchCreatesARunningReviewWithItsTitleAndNoRun) {
  // Neither a mode nor an id is given, which makes this an external review: the client does the
  // reviewing and reports back later.
  auto launch = request(std::nullopt);
  launch.title = "Client review";
  const auto id = launcher().launchReview(launch);

  const auto review = stored_(id);
  EXPECT_EQ(review.status, ReviewStatus::running);
  EXPECT_EQ(review.title, "Client review");
  EXPECT_EQ(review.prompt, "Focus on values");
  EXPECT_FALSE(review.finishedAt);
  // Nothing runs in the background for an external review, so there is no run to wait for. Callers
  // of runs->run() must expect null here.
  EXPECT_EQ(runs->run(id), nullptr);
  EXPECT_TRUE(reviewers->reviewers(id).empty());
}

TEST_F(LauncherTest, AnExternalLaunchWhoseStatusWriteFailsIsReportedAndLeavesTheReviewFailed) {
  // The trigger watches updates only, so the review row can still be created. The change to
  // "running" is then refused, the launcher stores "failed" with the database's message, which the
  // trigger lets through, and the caller still gets the error.
  failStatusWrites("running");
  EXPECT_THROW((void)launcher().launchReview(request(MCPReviewerMode::external)), DatabaseError);
  const auto left = storedReviews();
  // ASSERT rather than EXPECT, because the lines below index into the list.
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].status, ReviewStatus::failed);
  EXPECT_TRUE(left[0].finishedAt);
  EXPECT_THAT(left[0].failureMessage.value_or(""), HasSubstr("status write refused"));
}

TEST_F(LauncherTest, AnAPIKeyRunIsFollowedToCompletion) {
  configureScriptedProvider();
  // The answer is queued before the launch, since the background run may ask for it at once.
  server.enqueue(chatAnswer(envelope("Values reviewed")));
  bool gateAsked = false;
  // The resolver captures a local by reference, which is sound only because the test waits for the
  // run before it reads the flag or returns.
  const auto id = launcher(nullptr, [&gateAsked] {
                    gateAsked = true;
                    return DiffReviewRunner::PrecisionGate{};
                  }).launchReview(request(std::nullopt, providerOption("openai-compatible.t")));
  // The run may already be over at this point. The registry still returns a run that ended by
  // itself, so the pointer can be used without a check; after cancelReview() it would be null.
  runs->run(id)->wait();

  EXPECT_TRUE(gateAsked);
  const auto review = stored_(id);
  EXPECT_EQ(review.status, ReviewStatus::completed) << review.failureMessage.value_or("");
  EXPECT_EQ(review.title, "Values reviewed");
  // The request named no model, so the run took "m1", the one configured for the provider.
  EXPECT_EQ(reviewers->reviewers(id), (std::vector<Reviewer>{Reviewer("openai-compatible.t", "m1", VendorID::unknown())}));
  const auto found = comments->comments(id);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].filePath, "src/app.c");
  EXPECT_EQ(found[0].line, 5);
  ASSERT_GE(server.requests().size(), 1U);
  EXPECT_EQ(server.requests()[0].target, "/v1/chat/completions");
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-test");
  EXPECT_THAT(server.requests()[0].body, HasSubstr("Focus on values"));
}

TEST_F(LauncherTest, ASamplingRunUsesTheCallingConnectionAndCompletes) {
  sampling->answer = envelope("Sampled");
  // No agent or provider is involved: the answer comes through the sampling channel, and the model
  // named here is merely recorded with the reviewer.
  const auto id = launchAndWait(request(MCPReviewerMode::sampling, {}, "client-model"));

  const auto review = stored_(id);
  EXPECT_EQ(review.status, ReviewStatus::completed) << review.failureMessage.value_or("");
  EXPECT_EQ(review.title, "Sampled");
  // Comparing the whole list checks two things: there was exactly one sampling request, and it
  // went to the connection that asked for the review.
  EXPECT_EQ(sampling->connections(), std::vector<MCPConnectionID>{connection});
  ASSERT_EQ(reviewers->reviewers(id).size(), 1U);
  EXPECT_EQ(reviewers->reviewers(id)[0].providerId, "mcp-sampling");
  EXPECT_EQ(reviewers->reviewers(id)[0].model, "client-model");
  EXPECT_EQ(comments->comments(id).size(), 1U);
}

TEST_F(LauncherTest, AnAgentRunGetsItsConnectionFolderAndBrokerAndCompletes) {
  enableAgents({"acp/opencode"});
  // The reply has prose before the fence, so the review has to be read out of the fenced block.
  // This local hides the fixture's `connection`, which request() still uses.
  auto connection = std::make_shared<StandInAgentConnection>("Done.\n```json\n" + envelope("Agent view") + "\n```\n");
  auto agents = std::make_shared<StandInAgentFactory>(connection);
  const auto id = launcher(agents).launchReview(request(std::nullopt, agentOption("acp/opencode")));
  runs->run(id)->wait();

  const auto review = stored_(id);
  EXPECT_EQ(review.status, ReviewStatus::completed) << review.failureMessage.value_or("");
  EXPECT_EQ(review.title, "Agent view");
  EXPECT_EQ(agents->asked, std::vector<std::string>{"acp/opencode"});
  // The agent id is split at the slash: "acp/opencode" is stored as provider "acp" with model
  // "opencode".
  EXPECT_EQ(reviewers->reviewers(id), (std::vector<Reviewer>{Reviewer("acp", "opencode", VendorID::unknown())}));
  // Held to the end of the test, as the fields read below are written under this mutex by the
  // connection.
  std::lock_guard lock(connection->mutex);
  EXPECT_EQ(connection->started, "acp/opencode");
  // Both paths are made canonical, since one folder can be reached under two spellings when a
  // symbolic link lies on the way.
  EXPECT_EQ(std::filesystem::canonical(connection->folder), std::filesystem::canonical(repo.path()));
  EXPECT_EQ(connection->brokerReply, "int v5 = 500;");  // the review's head, not the checked-out main
  // The run has to close the connection it was given, also when the review went well.
  EXPECT_TRUE(connection->closed);
}

// A run that fails is reported on the review (status, finish time and the error's text) and in the log.
TEST_F(LauncherTest, AFailedRunMarksTheReviewFailedWithTheErrorAndLogsIt) {
  configureScriptedProvider();
  server.enqueue(ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  // Taken before the launch so that the log is searched only from this test onwards.
  const auto since = now();
  const auto id = launchAndWait(request(MCPReviewerMode::apiKey));

  const auto review = stored_(id);
  EXPECT_EQ(review.status, ReviewStatus::failed);
  EXPECT_TRUE(review.finishedAt);
  ASSERT_TRUE(review.failureMessage);
  EXPECT_FALSE(review.failureMessage->empty());
  // The range ends a second ahead, so an entry written just before this call is still inside it.
  const auto log = LogStore::read("app.quorvex", since, now() + std::chrono::seconds(1));
  // Other entries may lie in the same range, so the review's own id in the message is what ties
  // the line to this run.
  const auto line = std::find_if(log.begin(), log.end(), [&](const LogEntry& entry) {
    return entry.category == "MCP" && entry.level == LogLevel::error &&
           entry.message.starts_with("MCP review " + id.description() + " failed: ");
  });
  EXPECT_NE(line, log.end());
}

// The sentence stored for a failed run is the one the repository screen shows for the same error.
TEST_F(LauncherTest, AFailedRunStoresTheScreensSentenceForItsError) {
  configureScriptedProvider();
  server.enqueue(ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  // The server's own words, "bad key", do not appear: a 401 is given a fixed sentence.
  EXPECT_EQ(stored_(launchAndWait(request(MCPReviewerMode::apiKey))).failureMessage,
            "Unauthorized \u2014 check your API key.");

  // Nothing listens on port 1: the request cannot be carried out.
  configure({{"openai-compatible.t", "Test", "openai-compatible.t", "http://127.0.0.1:1/v1", "m1"}});
  // The key stored by configureScriptedProvider() is still in the keyring, so this run gets past
  // the key check and fails on the connection itself.
  const auto unreachable = stored_(launchAndWait(request(MCPReviewerMode::apiKey)));
  EXPECT_EQ(unreachable.status, ReviewStatus::failed);
  // Only the beginning is compared, because the rest depends on how the system words the failed
  // connection.
  EXPECT_THAT(unreachable.failureMessage.value_or(""), ::testing::StartsWith("Network: "));
  // Guards against the error value being stored in its code form, like `network(...)`, instead of
  // as a sentence.
  EXPECT_THAT(unreachable.failureMessage.value_or(""), ::testing::Not(HasSubstr("network(")));
}

// An answer that holds no review names the reviewer as the screen does, and offers an agent another agent.
TEST_F(LauncherTest, AnUnreadableAnswerNamesTheReviewerAndSaysAgentForAnAgent) {
  sampling->answer = "Looks fine to me.";
  // With no client name in the request, the sentence names the reviewer by its model,
  // "client-model".
  const auto sampled = stored_(launchAndWait(request(MCPReviewerMode::sampling, {}, "client-model")));
  EXPECT_EQ(sampled.status, ReviewStatus::failed);
  EXPECT_EQ(sampled.failureMessage,
            "The answer of client-model could not be read, so this review has no verdict. Re-run the review, or "
            "choose another model.");
  // A client that gave its name is named, and another model is chosen there; a silent answer fails too.
  auto fromClient = request(MCPReviewerMode::sampling, {}, "client-model");
  fromClient.clientName = "Claude Code";
  EXPECT_EQ(stored_(launchAndWait(fromClient)).failureMessage,
            "The answer of Claude Code could not be read, so this review has no verdict. Re-run the review, or "
            "choose another model in Claude Code.");
  // An empty answer is kept apart from an unreadable one: it too fails the review, but with a
  // sentence saying that no answer came.
  sampling->answer = "";
  EXPECT_EQ(stored_(launchAndWait(fromClient)).failureMessage,
            "Claude Code gave no answer, so this review has no verdict. Re-run the review, or choose another model "
            "in Claude Code.");
  sampling->answer = "Looks fine to me.";

  enableAgents({"acp/opencode"});
  // This agent's reply is plain text with no JSON, unlike the fenced one in the successful agent
  // test.
  auto agents = std::make_shared<StandInAgentFactory>(std::make_shared<StandInAgentConnection>("Looks fine to me."));
  const auto id = launcher(agents).launchReview(request(std::nullopt, agentOption("acp/opencode")));
  runs->run(id)->wait();
  const auto agentReview = stored_(id);
  EXPECT_EQ(agentReview.status, ReviewStatus::failed);
  // Only both ends of the sentence are compared, which leaves open how the agent is named in
  // between.
  EXPECT_THAT(agentReview.failureMessage.value_or(""), ::testing::StartsWith("The answer of "));
  EXPECT_THAT(agentReview.failureMessage.value_or(""), ::testing::EndsWith("or choose another agent."));
}

struct RunRefusalCase {
  std::string name;
  std::string providerId;  // configured and keyed; empty for an agent review
  std::string message;
};

class LauncherRunRefusalTest : public LauncherTest, public ::testing::WithParamInterface<RunRefusalCase> {};

// These reviewers pass the checks made at launch and fail only when the run tries to set them up.
// So launchReview returns an id instead of throwing, and the client learns the reason from the
// stored review.
TEST_P(LauncherRunRefusalTest, AReviewerThatCannotBeResolvedInTheRunFailsTheReview) {
  const auto& c = GetParam();
  MCPReviewLaunchOptions options;
  // An empty provider id selects the agent row. The other row needs a configured provider with a
  // model and a key, or it would be refused at launch and no review would exist.
  if (c.providerId.empty()) {
    enableAgents({"acp/opencode"});
    options.agentId = "acp/opencode";
  } else {
    configure({{c.providerId, "Custom", c.providerId, "", "m1"}});
    storeKey(c.providerId, "k");
    options.providerId = c.providerId;
  }
  // launchAndWait() uses a launcher without an agent factory, which is exactly what the agent row
  // is about.
  const auto id = launchAndWait(request(std::nullopt, options));
  const auto review = stored_(id);
  EXPECT_EQ(review.status, ReviewStatus::failed);
  EXPECT_TRUE(review.finishedAt);
  EXPECT_EQ(review.failureMessage, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LauncherRunRefusalTest,
    ::testing::Values(RunRefusalCase{"ProviderTheFactoryDoesNotKnow", "custom.x", "Unknown configured provider: custom.x"},
                      RunRefusalCase{"AgentWithoutConnectionFactory", "",
                                     "External agents are not available in this build. Use reviewerMode 'external', "
                                     "'apiKey', or 'sampling'."}),
    [](const ::testing::TestParamInfo<RunRefusalCase>& info) { return info.param.name; });

// MARK: - Sampling reviews per connection

TEST_F(LauncherTest, AConnectionRunsAtMostItsShareOfSamplingReviewsAndGetsItsPlaceBackWhenOneEnds) {
  // Set before the first launch, so that the runs stay under way and keep their places while the
  // limit is tried.
  sampling->block = true;
  std::vector<ReviewID> running;
  for (std::size_t i = 0; i < MCPReviewLauncherLive::maxSamplingReviewsPerConnection; ++i)
    running.push_back(launcher().launchReview(request(MCPReviewerMode::sampling)));
  try {
    (void)launcher().launchReview(request(MCPReviewerMode::sampling));
    // ADD_FAILURE() lets the test go on, so the held runs are still cancelled at the end. FAIL()
    // would return here and leave them blocked.
    ADD_FAILURE() << "expected a refusal";
  } catch (const MCPWriteError& error) {
    EXPECT_EQ(error.kind(), MCPWriteError::Kind::reviewLimit);
    // The loop above uses the launcher's constant while this sentence says 4, so changing the
    // limit means changing this text too.
    EXPECT_EQ(error.text(),
              "This client already has 4 sampling reviews running, the most one connection may run at once. Wait for "
              "one to finish, or cancel one with quorvex.review.cancel, then start the review again.");
  }
  EXPECT_EQ(storedReviews().size(), running.size()) << "the refused launch created a review";

  // Another connection, and the other modes, are not held back.
  auto other = request(MCPReviewerMode::sampling);
  // A fresh connection id starts with a count of zero. Five sampling reviews now run, still below
  // the limit for all clients.
  other.connection = MCPConnectionID{Uuid::random()};
  running.push_back(launcher().launchReview(other));
  running.push_back(launcher().launchReview(request(MCPReviewerMode::external)));

  // cancelReview() returns only once the run has ended, so the place is free for the very next
  // launch and no waiting is needed.
  launcher().cancelReview(running.front());
  running.push_back(launcher().launchReview(request(MCPReviewerMode::sampling)));
  // The first id was cancelled already; cancelling it again changes nothing, which keeps this
  // clean-up loop simple.
  for (const auto& id : running) launcher().cancelReview(id);
}

// Reproduction: the limit was per connection only, and connections are many: fifty clients of four
// sampling reviews each held hundreds of threads and gigabytes.
TEST_F(LauncherTest, AllConnectionsTogetherRunAtMostEightSamplingReviews) {
  sampling->block = true;
  std::vector<ReviewID> running;
  auto onConnection = [&](const MCPConnectionID& connection) {
    auto launch = request(MCPReviewerMode::sampling);
    launch.connection = connection;
    return launch;
  };
  // Two clients with four reviews each make eight, and neither goes over its own limit on the way.
  for (int client = 0; client < 2; ++client) {
    const MCPConnectionID connection{Uuid::random()};
    for (int i = 0; i < 4; ++i) running.push_back(launcher().launchReview(onConnection(connection)));
  }
  // This connection has no reviews of its own, so its refusal can come only from the limit for all
  // clients.
  const MCPConnectionID third{Uuid::random()};
  try {
    (void)launcher().launchReview(onConnection(third));
    ADD_FAILURE() << "expected a refusal";
  } catch (const MCPWriteError& error) {
    EXPECT_EQ(error.kind(), MCPWriteError::Kind::reviewLimit);
    EXPECT_EQ(error.text(),
              "Quorvex already runs 8 sampling reviews for its MCP clients, the most it runs at once. Wait for one to "
              "finish, or cancel one with quorvex.review.cancel, then start the review again.");
  }
  EXPECT_EQ(storedReviews().size(), running.size()) << "the refused launch created a review";
  // External reviews take no place: this one starts although all eight are in use.
  running.push_back(launcher().launchReview(request(MCPReviewerMode::external)));

  // A place given back by any connection serves any other.
  launcher().cancelReview(running.front());
  // The place freed belonged to the first client and is now taken by the third, so places are not
  // tied to the connection that held them.
  running.push_back(launcher().launchReview(onConnection(third)));
  for (const auto& id : running) launcher().cancelReview(id);
}

struct RunLimitCase {
  std::string name;
  MCPReviewerMode mode;
  // The word the refusal uses for this kind of review, put between the number and "reviews" in the
  // expected texts.
  std::string noun;
};

class LauncherRunLimitTest : public LauncherTest, public ::testing::WithParamInterface<RunLimitCase> {};

// Reproduction: API-key and agent reviews had no bound, per connection or across connections.
TEST_P(LauncherRunLimitTest, EachConnectionAndAllTogetherRunAtMostTheirShareOfTheKind) {
  const auto& c = GetParam();
  std::shared_ptr<StandInAgentFactory> agents;
  MCPReviewLaunchOptions options;
  // Both kinds get a reviewer that accepts the work and does not finish it, so the places stay
  // taken. An API-key run waits on a stalled response, an agent run on a silent connection.
  if (c.mode == MCPReviewerMode::apiKey) {
    configureScriptedProvider();
    // Every provider request waits until its run is cancelled.
    for (int i = 0; i < 10; ++i) {
      // A line that begins with a colon is a comment in an event stream, so the client receives
      // bytes but no part of an answer before the stall. Ten responses cover the nine API-key runs
      // this test starts: four, four and one.
      ScriptedResponse stalled = ScriptedResponse::sse({": thinking\n\n"});
      stalled.ending = ScriptedResponse::Ending::stall;
      server.enqueue(stalled);
    }
  } else {
    enableAgents({"acp/opencode"});
    // One silent connection serves all agent runs, as it can keep the feeds of several prompts.
    agents = std::make_shared<StandInAgentFactory>(std::make_shared<SilentAgentConnection>());
    options = agentOption("acp/opencode");
  }
  const auto on = [&](const MCPConnectionID& client) {
    auto launch = request(c.mode, options);
    launch.connection = client;
    return launch;
  };
  // Returns the refusal as text, or "no refusal" if the launch went through, so that a missing
  // refusal shows up as a plain mismatch in the comparison. It also checks the kind along the way.
  const auto refusal = [&](const MCPConnectionID& client) {
    try {
      (void)launcher(agents).launchReview(on(client));
    } catch (const MCPWriteError& error) {
      EXPECT_EQ(error.kind(), MCPWriteError::Kind::reviewLimit);
      return std::string(error.what());
    }
    return std::string("no refusal");
  };
  std::vector<ReviewID> running;
  const MCPConnectionID first{Uuid::random()};
  const MCPConnectionID second{Uuid::random()};
  const MCPConnectionID third{Uuid::random()};
  for (int i = 0; i < 4; ++i) running.push_back(launcher(agents).launchReview(on(first)));
  // The fifth launch of the first client is refused while only four of the eight places are taken,
  // so this is the limit per connection.
  EXPECT_EQ(refusal(first), "This client already has 4 " + c.noun +
                                " reviews running, the most one connection may run at once. Wait for one to finish, "
                                "or cancel one with quorvex.review.cancel, then start the review again.");
  for (int i = 0; i < 4; ++i) running.push_back(launcher(agents).launchReview(on(second)));
  // The third client has none running, so here the limit for all clients answers.
  EXPECT_EQ(refusal(third), "Quorvex already runs 8 " + c.noun +
                                " reviews for its MCP clients, the most it runs at once. Wait for one to finish, or "
                                "cancel one with quorvex.review.cancel, then start the review again.");
  EXPECT_EQ(storedReviews().size(), running.size()) << "a refused launch created a review";
  // The other kinds are counted apart.
  running.push_back(launcher(agents).launchReview(request(MCPReviewerMode::external)));

  launcher(agents).cancelReview(running.front());
  // Succeeds only if the cancelled run gave back its place both in the total and before
  // cancelReview() returned.
  running.push_back(launcher(agents).launchReview(on(third)));
  for (const auto& id : running) launcher(agents).cancelReview(id);
}

// Sampling is left out because the two tests above cover its limits.
INSTANTIATE_TEST_SUITE_P(Kinds, LauncherRunLimitTest,
                         ::testing::Values(RunLimitCase{"APIKey", MCPReviewerMode::apiKey, "API-key"},
                                           RunLimitCase{"Agent", MCPReviewerMode::agent, "agent"}),
                         [](const auto& info) { return info.param.name; });

// MARK: - Cancel and finalize

TEST_F(LauncherTest, CancelStopsAHeldRunAndRecordsItAsCancelled) {
  sampling->block = true;
  const auto id = launcher().launchReview(request(MCPReviewerMode::sampling));
  // Taken before the cancel, because cancelReview() also removes the run from the registry and the
  // pointer could not be fetched afterwards.
  const auto run = runs->run(id);
  ASSERT_TRUE(run);

  launcher().cancelReview(id);
  // Checked without waiting: cancelReview() must not return before the run is over, or the run
  // could still write to the review afterwards.
  EXPECT_TRUE(run->isFinished());
  EXPECT_EQ(runs->run(id), nullptr);
  const auto review = stored_(id);
  EXPECT_EQ(review.status, ReviewStatus::cancelled);
  // A cancelled run must not pass for a failed one, so no message is stored.
  EXPECT_EQ(review.failureMessage, std::nullopt);
  EXPECT_TRUE(review.finishedAt);
}

// Quitting cancels every run it finds enlisted and waits for them; each run, whatever its mode, is
// then stored cancelled: nobody calls quorvex.review.cancel for it.
TEST_F(LauncherTest, QuittingStoresEveryRunItCancelsAsCancelled) {
  // One run of each background kind is held in its own way: sampling by `block`, the API-key run
  // by a server that sends not even a response head, the agent by a prompt that gets no answer.
  sampling->block = true;
  configureScriptedProvider();
  ScriptedResponse stalled = ScriptedResponse::sse({});
  stalled.stallBeforeHead = true;
  server.enqueue(stalled);
  enableAgents({"acp/opencode"});
  auto silent = std::make_shared<SilentAgentConnection>();
  auto agents = std::make_shared<StandInAgentFactory>(silent);
  const std::vector<ReviewID> ids{
      launcher(agents).launchReview(request(MCPReviewerMode::sampling)),
      launcher(agents).launchReview(request(MCPReviewerMode::apiKey)),
      launcher(agents).launchReview(request(std::nullopt, agentOption("acp/opencode"))),
  };
  // Cancelling before the runs reach their waits would test something easier. This holds the test
  // until each of the three is seen waiting on its reviewer.
  ASSERT_TRUE(testing::eventually([&] {
    return sampling->callCount() == 1 && server.requests().size() == 1 && silent->prompted();
  })) << "every run is under way";

  // The tracker is shared by the whole process. The runs must have enlisted themselves with it, as
  // nothing in this test hands them over.
  ShutdownTracker::shared().cancelAll();
  ASSERT_TRUE(ShutdownTracker::shared().waitUntilIdle(std::chrono::minutes(2)));
  for (const auto& id : ids) {
    // Unlike after cancelReview(), the runs are still in the registry here, merely finished.
    EXPECT_TRUE(runs->run(id)->isFinished());
    const auto review = stored_(id);
    EXPECT_EQ(review.status, ReviewStatus::cancelled) << id.description();
    EXPECT_EQ(review.failureMessage, std::nullopt);
    EXPECT_TRUE(review.finishedAt);
  }
}

TEST_F(LauncherTest, CancelLeavesCompletedAndFailedReviewsUntouched) {
  sampling->answer = envelope("Done");
  const auto completed = launchAndWait(request(MCPReviewerMode::sampling));
  configure({{"custom.x", "Custom", "custom.x", "", "m1"}});
  storeKey("custom.x", "k");
  const auto failed = launchAndWait(request(std::nullopt, providerOption("custom.x")));
  // Whole records are kept, so the comparison below would also notice a changed finish time or
  // message, not just a changed status.
  const auto before = std::vector<Review>{stored_(completed), stored_(failed)};
  // If the setup did not give one completed and one failed review, the comparisons below would
  // prove nothing, so the test stops here.
  ASSERT_EQ(before[0].status, ReviewStatus::completed);
  ASSERT_EQ(before[1].status, ReviewStatus::failed);

  launcher().cancelReview(completed);
  launcher().cancelReview(failed);
  EXPECT_EQ(stored_(completed), before[0]);
  EXPECT_EQ(stored_(failed), before[1]);
}

TEST_F(LauncherTest, CancelCompletesAnExternalReviewOnceAndNeverFails) {
  // An external review has no run to stop, so cancelling it stores it as completed rather than
  // cancelled.
  const auto id = launcher().launchReview(request(MCPReviewerMode::external));
  launcher().cancelReview(id);
  const auto first = stored_(id);
  EXPECT_EQ(first.status, ReviewStatus::completed);
  EXPECT_TRUE(first.finishedAt);
  EXPECT_FALSE(first.failureMessage);

  launcher().cancelReview(id);
  // Comparing the whole record shows that the second cancel did not move the finish time.
  EXPECT_EQ(stored_(id), first);
  launcher().cancelReview(ReviewID::random());  // no such review: nothing happens
}

TEST_F(LauncherTest, FinalizeStopsARunStillGoingThenStoresTheClientsResult) {
  sampling->block = true;
  const auto id = launcher().launchReview(request(MCPReviewerMode::sampling));
  const auto run = runs->run(id);
  ASSERT_TRUE(run);

  // The run is stopped before the client's result is written; one still going could store its own
  // title and status over it. No model is given here, so the summary falls back to the name
  // checked below.
  launcher().finalizeReview(id, "All good.", std::nullopt, "Final title", connection);
  EXPECT_TRUE(run->isFinished());
  const auto review = stored_(id);
  EXPECT_EQ(review.status, ReviewStatus::completed);
  EXPECT_EQ(review.title, "Final title");
  const auto summary = storedOverview(id).summary;
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->body, "All good.");
  EXPECT_EQ(summary->model, "MCP client");  // no client name reached the launcher
}

TEST_F(LauncherTest, FinalizeWithAnEmptySummaryStoresNoSummary) {
  const auto id = launcher().launchReview(request(MCPReviewerMode::external));
  launcher().finalizeReview(id, "", "gpt", std::nullopt, connection);
  EXPECT_EQ(stored_(id).status, ReviewStatus::completed);
  // An empty body leaves the overview without a summary even though a model was given, while the
  // review is completed all the same.
  EXPECT_FALSE(storedOverview(id).summary);
}

TEST_F(LauncherTest, FinalizeReportsTheFirstFailingWrite) {
  const auto id = launcher().launchReview(request(MCPReviewerMode::external));
  // Installed after the launch and only for "completed", so the review is properly running when
  // finalizeReview() starts.
  failStatusWrites("completed");
  EXPECT_THROW(launcher().finalizeReview(id, "Summary", "model-x", "T", connection), DatabaseError);
  // Title and summary are written before the status and are not taken back when the status write
  // fails. The review stays running.
  EXPECT_EQ(stored_(id).title, "T");
  EXPECT_EQ(storedOverview(id).summary->model, "model-x");
  EXPECT_EQ(stored_(id).status, ReviewStatus::running);
}

// Reproduction: a base or head naming nothing was answered -32603 `referenceNotFound("…")`.
TEST_F(LauncherTest, ABaseOrHeadThatNamesNothingIsTheCallersMistakeSaidInASentence) {
  // The third case is the subtle one: "working tree" is accepted as a head, as the diff source
  // test shows, but not as a base.
  for (const auto& [field, base, head] :
       {std::tuple{"head", "main", "nope"}, std::tuple{"base", "gone", "feature"},
        std::tuple{"base", "working tree", "feature"}}) {
    auto launch = request(MCPReviewerMode::external);
    launch.base = base;
    launch.head = head;
    try {
      (void)launcher().launchReview(launch);
      // ADD_FAILURE() rather than FAIL(), so the remaining cases are still tried.
      ADD_FAILURE() << "started " << base << ".." << head;
    } catch (const MCPWriteError& error) {
      EXPECT_EQ(error.rpcError().code, MCPRPCErrorCode::invalidParams);
      // The error has to say which of the two names was wrong, so that the client can point at the
      // right argument.
      EXPECT_EQ(error.field(), field);
      EXPECT_THAT(error.what(), HasSubstr("names no branch or commit of the repository"));
    }
  }
  EXPECT_TRUE(storedReviews().empty());
}

// MARK: - Diff source

TEST_F(LauncherTest, TheDiffSourceServesTheSnapshotAWorkingTreeReviewFroze) {
  MCPReadDiffSourceLive source(git, bookmarks, repos, reviews);
  auto launch = request(MCPReviewerMode::external);
  launch.head = "working tree";
  // main is checked out with appSource(false), so writing the other text without a commit gives
  // the working tree a change to review. It must happen before the launch, which is when the
  // snapshot is taken.
  repo.write("src/app.c", appSource(true));
  const auto review = stored_(launcher().launchReview(launch));
  const Diff started = source.diff(review);
  ASSERT_EQ(started.files.size(), 1U);

  // The working tree changes after the start; the review is still the change it reviewed.
  repo.write("notes.md", "new\n");
  // Puts back the committed text. A diff computed now would show no change to src/app.c, so
  // equality with the first diff proves that the snapshot is used.
  repo.write("src/app.c", appSource(false));
  EXPECT_EQ(source.diff(review).files, started.files);

  Review orphan = review;
  // Changed only in this copy, not in the database. It stands for a review whose repository record
  // is gone.
  orphan.repoId = RepoID::random();
  try {
    (void)source.diff(orphan);
    FAIL() << "expected repoMissing";
  } catch (const MCPCompositionRootError& error) {
    // The error carries the missing repository's id, so the comparison fails for another error of
    // the same type as well as for another id.
    EXPECT_EQ(error, MCPCompositionRootError::repoMissing(orphan.repoId.description()));
  }
}

}  // namespace
}  // namespace quorvex
