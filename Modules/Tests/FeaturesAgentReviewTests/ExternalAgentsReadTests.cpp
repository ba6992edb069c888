// The external agents settings model reading the agents file through the agents store, as the
// settings window wires it: off the main thread at every refresh, the user's agents listed (on when
// their ids were switched on) and the store's sentence kept when the file was not read.
#include "ExternalAgentsTestSupport.h"

#include "PlatformQt/QtMainQueue.h"
#include "ProviderACP/ExternalAgentCatalog.h"
#include "ProviderACP/ExternalAgentStore.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace quorvex::testing {
namespace external_agents_read_tests {

const ReviewerID mine("acp/mine");

/// What the model's reads saw; shared with a read that may still run when the test ends.
struct Reads {
  std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<int> count{0};
  std::atomic<int> onTheMainThread{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

class ExternalAgentsReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgetTestApplication(); }
  ~ExternalAgentsReadTest() override {
    if (!isReleased) reads->release.set_value();
  }

  /// The pane's model over the built-in agents, with `enabledIDs` switched on and a read flow whose
  /// reads of the store wait until releaseReads().
  void makeModel(std::unordered_set<ReviewerID> enabledIDs) {
    ExternalAgentsSettingsModel::Flows flows;
    flows.signIn = [](const ExternalAgentDescriptor&) {};
    flows.readAgents = [store = store, reads = reads] {
      ++reads->count;
      if (std::this_thread::get_id() == reads->mainThread) ++reads->onTheMainThread;
      reads->released.wait();
      auto problem = store->readProblem();
      return ExternalAgentsSettingsModel::AgentsRead{store->reloadedSnapshot(), std::move(problem)};
    };
    model = std::make_unique<ExternalAgentsSettingsModel>(ExternalAgentCatalog::builtin().descriptors(),
                                                          std::unordered_set<ReviewerID>{}, enabledIDs, probe,
                                                          std::move(flows), QtMainQueue::shared());
  }
  void releaseReads() {
    isReleased = true;
    reads->release.set_value();
  }
  [[nodiscard]] bool lists(const ReviewerID& id) const {
    const auto& descriptors = model->descriptors();
    return std::any_of(descriptors.begin(), descriptors.end(),
                       [&](const ExternalAgentDescriptor& d) { return d.reviewerId == id; });
  }

  TemporaryDirectory folder{"quorvex-agents-read"};
  std::filesystem::path file = folder.path() / "external-agents.json";
  std::shared_ptr<ExternalAgentStore> store =
      std::make_shared<ExternalAgentStore>(file, ExternalAgentCatalog::builtin());
  std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
  std::shared_ptr<Reads> reads = std::make_shared<Reads>();
  bool isReleased = false;
  std::unique_ptr<ExternalAgentsSettingsModel> model;
};

TEST_F(ExternalAgentsReadTest, ARefreshReadsTheUsersAgentsOffTheMainThreadAndSwitchesOnThoseThatWereOn) {
  std::ofstream(file) << R"({"agents": [{"id": "acp/mine", "name": "Mine", "command": "mine", "arguments": []}]})";
  makeModel({mine});
  bool done = false;
  model->refresh([&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads->count.load() == 1; }, 30000));
  EXPECT_EQ(reads->onTheMainThread.load(), 0);
  EXPECT_FALSE(lists(mine)) << "listed before its read";
  EXPECT_EQ(probe->count(), 0) << "probed before the agents were read";

  releaseReads();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  EXPECT_TRUE(lists(mine));
  EXPECT_TRUE(model->removableIDs().contains(mine));
  EXPECT_TRUE(model->isEnabled(mine));
  EXPECT_EQ(model->availabilityOf(mine), ExternalAgentAvailability::available());
  EXPECT_EQ(model->fileProblem(), std::nullopt);
}

TEST_F(ExternalAgentsReadTest, ANamedPipeInTheAgentsFilesPlaceIsNamedInTheModelsSentenceUntilTheFileIsBack) {
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  makeModel({mine});
  releaseReads();
  bool done = false;
  model->refresh([&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  EXPECT_EQ(model->fileProblem(), "Quorvex did not read \u201C" + file.string() +
                                      "\u201D in its data folder: it is a named pipe, not a regular file. Replace it "
                                      "with the file itself or remove it, then try again.");
  EXPECT_FALSE(lists(mine));

  std::filesystem::remove(file);
  std::ofstream(file) << R"({"agents": [{"id": "acp/mine", "name": "Mine", "command": "mine", "arguments": []}]})";
  done = false;
  model->refresh([&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  EXPECT_EQ(model->fileProblem(), std::nullopt);
  EXPECT_TRUE(lists(mine));
  EXPECT_TRUE(model->isEnabled(mine));
}

}  // namespace external_agents_read_tests
}  // namespace quorvex::testing
