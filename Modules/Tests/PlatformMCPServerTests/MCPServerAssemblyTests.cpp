// The assembled server over live stores on an in-memory database: its two adapters, its one failure,
// and a client's view of it over the socket — the handshake, the scope it answers with and a
// subscription's notice reaching the subscriber.
#include "PlatformMCPServer/Runtime/MCPServerAssembly.h"

#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Time.h"
#include "PlatformMCPServer/Runtime/MCPSocket.h"
#include "PlatformMCPServerTests/MCPReadTestSupport.h"
#include "PlatformMCPServerTests/MCPTestPeers.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/Waiting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace quorvex {
namespace mcp_server_assembly_tests {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::TestClient;

/// Counts the store calls a lookup makes.
class CountingRepos final : public ReposRepository {
 public:
  // The inner store must not be null: each override forwards to it without a check.
  explicit CountingRepos(std::shared_ptr<ReposRepository> inner) : inner_(std::move(inner)) {}
  void insert(const Repo& repo) override { inner_->insert(repo); }
  void update(const Repo& repo) override { inner_->update(repo); }
  bool deleteRepo(const RepoID& id) override { return inner_->deleteRepo(id); }
  std::optional<Repo> repo(const RepoID& id) override {
    // Counted before the forward, so a lookup that finds nothing or throws counts as well.
    ++lookups;
    return inner_->repo(id);
  }
  std::vector<Repo> allRepos() override { return inner_->allRepos(); }
  Stream<std::vector<Repo>> observeRepos() override { return inner_->observeRepos(); }

  // Atomic, so the count stays right if a lookup comes from another thread.
  std::atomic<int> lookups{0};

 private:
  std::shared_ptr<ReposRepository> inner_;
};

class RecordingWriter final : public MCPSessionWriter {
 public:
  // Each message becomes a line of its own, so lines.size() counts messages and not calls: one
  // send of three messages adds three lines.
  void send(const std::vector<MCPOutbound>& messages) override {
    for (const auto& message : messages) lines.push_back(writeJson(MCPCodec::outboundObject(message).toJson()));
  }
  // It has no lock, so it suits a sink that has finished sending when resourceUpdated returns, as
  // the test's immediate reads expect.
  std::vector<std::string> lines;
};

/// Nothing of the write side's application services is asked in these tests.
class NoLauncher final : public MCPWriteReviewLauncher, public MCPReviewOptionsProvider, public MCPReadDiffSource {
 public:
  // Throws where the other members answer with empty values: an invented ReviewID would make a
  // launch look as if it had worked.
  ReviewID launchReview(const MCPReviewLaunchRequest&) override { throw std::logic_error("not asked"); }
  void cancelReview(const ReviewID&) noexcept override {}
  void finalizeReview(const ReviewID&, const std::optional<std::string>&, const std::optional<std::string>&,
                      const std::optional<std::string>&, const MCPConnectionID&) override {}
  MCPReviewOptions reviewOptions() override { return {}; }
  Diff diff(const Review&) override { return {}; }
};

// The id is random on each call, so two repos of the same name are still different rows.
Repo makeRepo(const std::string& name) {
  return Repo(RepoID::random(), name, {}, "main", now(), std::nullopt, std::nullopt);
}

TEST(MCPWriteRepoLookupAdapterTest, AnswersByIdInEitherCaseAndNeverAsksForTextThatIsNoUUID) {
  testing::ReadStores stores;
  auto repos = std::make_shared<CountingRepos>(stores.repos);
  const Repo repo = makeRepo("one");
  repos->insert(repo);
  MCPWriteRepoLookupAdapter lookup(repos);

  EXPECT_FALSE(lookup.repo("not-a-uuid"));
  // A valid id with one character too many: a parser that stopped at the end of the valid prefix
  // would let it through.
  EXPECT_FALSE(lookup.repo(repo.id.description() + "0"));
  // The adapter has to reject both texts by parsing them, before it turns to the store. A plain
  // "not found" from the store would give the same two answers but leave the count at 2.
  EXPECT_EQ(repos->lookups, 0);

  std::string lower = repo.id.description();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_TRUE(lookup.repo(lower));
  EXPECT_EQ(lookup.repo(lower)->name, "one");
  EXPECT_EQ(lookup.repo(repo.id.description())->name, "one");
  // Well formed but stored nowhere: unlike the texts above, this one can be looked up, and the
  // answer is still empty.
  EXPECT_FALSE(lookup.repo(RepoID::random().description()));
  EXPECT_EQ(lookup.allRepos().size(), 1U);
}

TEST(MCPNotificationSinkAdapterTest, SendsTheNoticeToTheSubscribersWriterAndNothingWithoutOne) {
  auto dispatcher = std::make_shared<MCPSamplingDispatcher>();
  auto writer = std::make_shared<RecordingWriter>();
  const MCPConnectionID present{Uuid::random()};
  dispatcher->registerWriter(present, writer);
  MCPNotificationSinkAdapter sink(dispatcher);

  // A connection without a writer comes first, while another one is registered: the empty list
  // then shows that the notice is not passed on to whoever happens to be there.
  sink.resourceUpdated("quorvex://review/A/comments", Uuid::random());
  EXPECT_TRUE(writer->lines.empty());
  // The sink takes the bare Uuid while the dispatcher registers an MCPConnectionID; the notice
  // arrives only if both stand for the same value.
  sink.resourceUpdated("quorvex://review/A/comments", present.rawValue);
  ASSERT_EQ(writer->lines.size(), 1U);
  const Json line = parseJson(writer->lines[0]);
  EXPECT_EQ(line["method"], "notifications/resources/updated");
  EXPECT_EQ(line["params"], Json::parse(R"({"uri":"quorvex://review/A/comments"})"));
  // In JSON-RPC a message without an id is a notification, which the client must not answer.
  EXPECT_FALSE(line.contains("id"));
}

// Holds what the assembly is built from, on fresh stores for each test. The order of the members
// counts: dataHome has to exist before xdg reads its path. The server is no member, since each
// test must first prepare settings or environment and then assemble.
class AssembledServer : public ::testing::Test {
 protected:
  MCPServerAssembly::Services services() {
    // One NoLauncher fills three places, as it implements the launcher, the options provider and
    // the diff source.
    return {stores.repos, stores.reviews, stores.comments, stores.overview, none, none, none, dispatcher};
  }
  MCPServerAssembly assemble() { return MCPServerAssembly::live("app.quorvex.assembly", "quorvex", "1.2.3", *settings, services()); }
  // Waits for the socket before connecting, as a client that tries right after start may find
  // nothing listening yet.
  TestClient connect(const MCPServerAssembly& server) {
    EXPECT_TRUE(testing::eventually([&] { return server.lifecycle->isListening(); }));
    return TestClient(mcpConnectUnixSocket(server.lifecycle->socketURL()));
  }
  // Sends one request and reads until a line carries its id. Lines without that id are thrown
  // away, notices included, so a test that wants a notice has to read it itself.
  std::string call(TestClient& client, int id, const std::string& method, const std::string& params) {
    client.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":)" +
                 params + "}\n");
    for (;;) {
      auto line = client.readLine();
      // When the connection has ended the answer is an empty string, so the caller's substring
      // check fails instead of the loop running on.
      if (!line) return {};
      if (line->find(R"("id":)" + std::to_string(id)) != std::string::npos) return *line;
    }
  }

  TemporaryDirectory dataHome{"assembly"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  testing::ReadStores stores;
  std::shared_ptr<NoLauncher> none = std::make_shared<NoLauncher>();
  std::shared_ptr<MCPSamplingDispatcher> dispatcher = std::make_shared<MCPSamplingDispatcher>();
  std::shared_ptr<SettingsStore> settings = makeSettingsStoreMemory();
};

TEST_F(AssembledServer, FailsWhenTheDataFolderCannotBeMade) {
  // A regular file stands where the data home should be. No folder can be made beneath a file,
  // whatever rights the user running the test has.
  std::ofstream(dataHome.path() / "file") << "x";
  ScopedEnvironment blocked{"XDG_DATA_HOME", (dataHome.path() / "file").string()};
  EXPECT_ANY_THROW((void)assemble());
}

TEST_F(AssembledServer, StartsNothingUntilStartedThenAnswersWithItsIdentityAndTheStoredScope) {
  const Repo repo = makeRepo("one");
  stores.repos->insert(repo);
  // Switch and scope are both stored before the assembly is built, so it has to pick them up from
  // the settings.
  settings->setBool("mcp.serverEnabled", true);
  MCPScopeSettingsPersistence(*settings).save(MCPServerScope::all());
  auto server = assemble();
  // Gives a server that started by itself time to show it. The switch is already on, so only the
  // missing start call keeps the socket closed.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(server.lifecycle->isListening());
  EXPECT_TRUE(server.toggle->isEnabled());

  server.lifecycle->start();
  auto client = connect(server);
  const auto hello = client.handshake();
  ASSERT_TRUE(hello);
  const Json result = parseJson(*hello)["result"];
  EXPECT_EQ(result["serverInfo"], Json::parse(R"({"name":"quorvex","version":"1.2.3"})"));
  // Compared as parsed JSON: the order of members is free, but one capability more or less fails.
  EXPECT_EQ(result["capabilities"],
            Json::parse(R"({"resources":{"subscribe":true},"tools":{}})"));

  // The scope store is the tools' authorization: the stored scope counts.
  EXPECT_THAT(call(client, 1, "tools/call", R"({"name":"quorvex.repo.list","arguments":{}})"),
              HasSubstr(repo.id.description()));
  server.lifecycle->stop();
}

TEST_F(AssembledServer, ASubscribersNoticeArrivesOnItsConnectionAndNotAfterItClosed) {
  const Repo repo = makeRepo("one");
  stores.repos->insert(repo);
  settings->setBool("mcp.serverEnabled", true);
  auto server = assemble();
  // Here the scope goes in through the assembled store, after assembly, and not through the
  // settings beforehand.
  server.scopeStore->update(MCPServerScope::all());
  server.lifecycle->start();
  auto client = connect(server);
  ASSERT_TRUE(client.handshake());
  // The answer is awaited before the next insert; otherwise the repo could be stored before the
  // subscription exists and no notice would come.
  EXPECT_THAT(call(client, 1, "resources/subscribe", R"({"uri":"quorvex://repos"})"), HasSubstr(R"("result":{})"));

  stores.repos->insert(makeRepo("two"));
  const auto notice = client.readLine();
  ASSERT_TRUE(notice);
  EXPECT_EQ(parseJson(*notice),
            Json::parse(R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"quorvex://repos"}})"));

  // Once the client has gone, its session goes; a later change has nobody to write to.
  client.close();
  // The session is removed in the background after the close, hence the wait.
  EXPECT_TRUE(testing::eventually([&] { return server.lifecycle->sessionCount() == 0; }));
  EXPECT_EQ(server.lifecycle->sessionCount(), 0U);
  // Nothing is left to read the outcome: the test passes if this insert and the stop return
  // without throwing or hanging.
  stores.repos->insert(makeRepo("three"));
  server.lifecycle->stop();
}

}  // namespace
}  // namespace quorvex
