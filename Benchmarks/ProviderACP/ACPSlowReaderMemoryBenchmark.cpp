// The peak resident memory of this process (which holds the agent connection, as the application
// does) while an agent asks for 16 reads of a large file of control characters at once and then
// reads one byte of its input a second (slow-agent.mjs of the ProviderACP tests). Each answer is six
// times the file once escaped. The run ends when the connection stops the agent (after the stall
// time, here 5 s, or the silence limit, here 10 s); the peak before the agent starts is printed as
// the anchor.
//
//   ProviderACPSlowReaderBenchmarks [file MiB (default 16)] [reads (default 16)]
#include "PlatformFoundation/Process.h"
#include "ProviderACP/ACPConnection.h"
#include "TestSupport/ProcessStatus.h"
#include "TestSupport/TemporaryDirectory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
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

int run(std::size_t fileMiB, int reads) {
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
  options.readStallTimeout = std::chrono::seconds(5);
  // An agent refused every answer has nothing left unread and is ended by the silence limit instead.
  options.inactivityTimeout = std::chrono::seconds(10);
  AgentBrokers brokers;
  brokers.file = std::make_shared<FixedFileBroker>(fileMiB * 1024 * 1024);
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
  std::printf("slow reader, %d reads of %zu MiB: peak resident %.0f MB (anchor before the agent %.0f MB), ended "
              "after %.1f s: %s\n",
              reads, fileMiB, peak, anchor, seconds, ending.c_str());
  return 0;
}

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) {
  const std::size_t fileMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const int reads = argc > 2 ? std::atoi(argv[2]) : 16;
  quorvex::ignoreSigpipe();
  return quorvex::run(fileMiB, reads);
}
