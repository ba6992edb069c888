// The agents file when something other than a regular file sits under its name: making a store
// reads nothing, and every read answers at once with the built-in agents alone and a sentence naming
// the file; the next write keeps it aside.
#include "ProviderACP/ExternalAgentStore.h"

#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace quorvex {
namespace external_agent_data_file_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ExternalAgentDataFileTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir.path() / "external-agents.json"; }
  std::size_t userAgentCount(const ExternalAgentCatalogSnapshot& snapshot) const {
    return snapshot.descriptors.size() - ExternalAgentCatalog::builtin().descriptors().size();
  }

  TemporaryDirectory dir;
  std::vector<std::string> log;
};

// Reproduction: a named pipe here held the application's start in open(2) until something wrote to it.
TEST_F(ExternalAgentDataFileTest, ANamedPipeIsNotWaitedFor) {
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] {
    ExternalAgentStore store(file(), ExternalAgentCatalog::builtin(), [&](const std::string& line) { log.push_back(line); });
    return std::make_pair(userAgentCount(store.reloadedSnapshot()), store.readProblem());
  });
  if (read.wait_for(60s) != std::future_status::ready) {
    // Release the reader stuck in open(2) before failing.
    const int writer = ::open(file().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "the store waited on the named pipe";
  }
  const auto [count, problem] = read.get();
  EXPECT_EQ(count, 0U);
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "Quorvex did not read \u201C" + file().string() +
                          "\u201D in its data folder: it is a named pipe, not a regular file. Replace it with the file "
                          "itself or remove it, then try again.");
  ASSERT_EQ(log.size(), 1U) << "said once, not at every read";
  EXPECT_EQ(log[0], "acp: " + *problem);
}

TEST_F(ExternalAgentDataFileTest, ALinkIsNotFollowedAndIsKeptAsideByTheNextWrite) {
  const fs::path elsewhere = dir.path() / "elsewhere.json";
  std::ofstream(elsewhere) << R"({"agents":[{"id":"acp/far","name":"Far","command":"far","arguments":[]}]})";
  fs::create_symlink(elsewhere, file());
  ExternalAgentStore store(file(), ExternalAgentCatalog::builtin(), [&](const std::string& line) { log.push_back(line); });
  EXPECT_FALSE(store.launchSpec(ReviewerID("acp/far")));
  const auto problem = store.readProblem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("it is a link, which Quorvex does not follow"), std::string::npos) << *problem;
  EXPECT_EQ(userAgentCount(store.add("Near", "near", {})), 1U);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
  EXPECT_EQ(store.readProblem(), std::nullopt);
  EXPECT_TRUE(fs::exists(elsewhere)) << "the link's target is left alone";
}

TEST_F(ExternalAgentDataFileTest, AFilePastTheBoundIsNotRead) {
  std::ofstream(file()) << std::string(ExternalAgentStore::maxFileBytes + 1, ' ');
  ExternalAgentStore store(file(), ExternalAgentCatalog::builtin());
  EXPECT_EQ(userAgentCount(store.reloadedSnapshot()), 0U);
  const auto problem = store.readProblem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("it holds more than 1 MB"), std::string::npos) << *problem;
}

}  // namespace external_agent_data_file_tests
}  // namespace quorvex
