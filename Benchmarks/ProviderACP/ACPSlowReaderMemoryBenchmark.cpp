// The peak resident memory of this process (which holds the agent connection, as the application
// does) while an agent asks for 16 reads of a large file of control characters at once and then
// reads one byte of its input a second (slow-agent.mjs of the ProviderACP tests). Each answer is six
// times the file once escaped. The run ends when the connection stops the agent; the peak before the
// agent starts is printed as the anchor.
//
// By default the file comes from memory and the limits are short (stall time 5 s, silence limit
// 10 s). With "app" the agent is run as the application runs it: the connection's own limits (stall
// time 60 s, silence limit 180 s) and the application's file broker, which reads the file from a
// committed Git repository at the review's revision.
//
//   ProviderACPSlowReaderBenchmarks [file MiB (default 16)] [reads (default 16)] [app]
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PlatformAgentFileBroker/AgentFileBrokerLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Time.h"
#include "ProviderACP/ACPConnection.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ProcessStatus.h"
#include "TestSupport/TemporaryDirectory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace quorvex {
namespace {

using Clock = std::chrono::steady_clock;

class FixedFileBroker final : public AgentFileBroker {
 public:
  explicit FixedFileBroker(std::size_t bytes) : content_(bytes, '\x01') {}
  std::string readFile(const std::string&, std::optional<std::int64_t>, std::optional<std::int64_t>) const override {
    return content_;
  }

 private:
  std::string content_;
};

// The application's broker over a repository whose one commit holds big.bin.
class CommittedFile {
 public:
  explicit CommittedFile(std::size_t bytes) {
    repo_.commitFiles({{"big.bin", std::string(bytes, '\x01')}}, "big file");
  }
  std::shared_ptr<AgentFileBroker> broker() {
    Repo repo(RepoID::random(), "repo", bookmarks_.makeBookmark(repo_.path()), "main", now(), std::nullopt, std::nullopt);
    return std::make_shared<AgentFileBrokerLive>(std::move(repo), "main", bookmarks_, git_, search_);
  }

 private:
  GitRepoBuilder repo_;
  BookmarkStoreLive bookmarks_;
  GitServiceLibgit2 git_;
  RepoSearchLibgit2 search_{"/usr/bin/git"};
};

int run(std::size_t fileMiB, int reads, bool asApplication) {
  const auto node = findExecutable("node");
  if (!node) {
    std::fprintf(stderr, "node is not installed\n");
    return 1;
  }
  ExternalAgentLaunchSpec launch;
  launch.command = *node;
  launch.arguments = {(std::filesystem::path(QUORVEX_SOURCE_DIR) / "Modules/Tests/ProviderACPTests/slow-agent.mjs").string()};
  launch.environment = {{"QUORVEX_ACP_READS", std::to_string(reads)},
                        {"QUORVEX_ACP_READ_PATH", "big.bin"},
                        {"QUORVEX_ACP_BYTE_MS", "1000"},
                        {"QUORVEX_ACP_CHUNK", "1"}};
  ACPConnection::Options options;
  std::unique_ptr<CommittedFile> committed;
  AgentBrokers brokers;
  if (asApplication) {
    committed = std::make_unique<CommittedFile>(fileMiB * 1024 * 1024);
    brokers.file = committed->broker();
  } else {
    options.readStallTimeout = std::chrono::seconds(5);
    // An agent refused every answer has nothing left unread and is ended by the silence limit instead.
    options.inactivityTimeout = std::chrono::seconds(10);
    brokers.file = std::make_shared<FixedFileBroker>(fileMiB * 1024 * 1024);
  }
  TemporaryDirectory folder("acp-slow-reader");
  const double anchor = testing::statusMegabytes("VmHWM");
  const auto start = Clock::now();
  // QUORVEX_BENCH_LOG=1 prints the connection's log lines.
  const bool logged = std::getenv("QUORVEX_BENCH_LOG") != nullptr;
  auto connection = ACPConnection::make(
      launch, [logged](const std::string& line) { if (logged) std::fprintf(stderr, "%s\n", line.c_str()); }, brokers,
      options);
  connection->spawn(folder.path());
  (void)connection->initialize();
  (void)connection->newSession(folder.path().string());
  std::string ending = "the turn ended";
  try {
    (void)connection->prompt("go");
  } catch (const std::exception& error) {
    ending = error.what();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double peak = testing::statusMegabytes("VmHWM");
  connection->shutdown(ACPTransportError::cancelled());
  std::printf("slow reader%s, %d reads of %zu MiB: peak resident %.0f MB (anchor before the agent %.0f MB), ended "
              "after %.1f s: %s\n",
              asApplication ? " as the application runs it" : "", reads, fileMiB, peak, anchor, seconds,
              ending.c_str());
  return 0;
}

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) {
  const std::size_t fileMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const int reads = argc > 2 ? std::atoi(argv[2]) : 16;
  quorvex::ignoreSigpipe();
  const bool asApplication = argc > 3 && std::string(argv[3]) == "app";
  return quorvex::run(fileMiB, reads, asApplication);
}
