// Quitting ends a child's whole process group: a child that exits on SIGTERM leaves no child of its
// own behind, even one that ignores SIGTERM and holds none of our pipes.
#include "PlatformFoundation/Process.h"

#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace quorvex {
namespace process_group_tests {

using namespace std::chrono_literals;

/// Gone, or a zombie nobody reaps (our parent may not reap orphans).
bool isGoneOrZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

std::optional<pid_t> pidIn(const std::filesystem::path& file) {
  std::ifstream in(file);
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

/// A shell that ends on SIGTERM, with a child that ignores it, holds none of the shell's descriptors
/// and writes its own pid to `file` (the "$$" is escaped for the inner shell to expand).
ProcessOptions parentOfAStubbornChild(const std::filesystem::path& file) {
  ProcessOptions options;
  options.executable = "/bin/sh";
  const std::string child = "trap '' TERM; echo \\$\\$ > '" + file.string() + ".tmp' && mv '" + file.string() + ".tmp' '" +
                            file.string() + "'; exec sleep 600";
  options.arguments = {"-c", "/bin/sh -c \"" + child + "\" </dev/null >/dev/null 2>&1 & wait"};
  return options;
}

struct GroupCase {
  const char* name;
  bool subprocess;  // a held Subprocess; otherwise runProcess on a thread of its own
};

void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

class ProcessGroupTest : public ::testing::TestWithParam<GroupCase> {};

// Reproduction: the child went on SIGTERM and was reaped, so its stubborn child was never sent the
// SIGKILL and outlived the application.
TEST_P(ProcessGroupTest, EndingChildrenEndsWhatTheyLeftOfTheirGroup) {
  TemporaryDirectory folder("process-group");
  const auto file = folder.path() / "grandchild.pid";
  std::unique_ptr<Subprocess> held;
  std::optional<ProcessResult> result;
  std::thread runner;
  if (GetParam().subprocess) {
    held = Subprocess::spawn(parentOfAStubbornChild(file), {});
  } else {
    runner = std::thread([&] { result = runProcess(parentOfAStubbornChild(file)); });
  }
  ASSERT_TRUE(testing::eventually([&] { return pidIn(file).has_value(); }));
  const pid_t grandchild = *pidIn(file);
  EXPECT_EQ(endChildProcesses(60s), 1U);
  if (runner.joinable()) runner.join();
  if (result) {
    EXPECT_EQ(result->terminationSignal, SIGTERM) << "the child itself ended on SIGTERM";
  }
  const bool gone = testing::eventually([&] { return isGoneOrZombie(grandchild); });
  EXPECT_TRUE(gone) << "its child outlived it: " << grandchild;
  if (!gone) ::kill(grandchild, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Children, ProcessGroupTest,
                         ::testing::Values(GroupCase{"subprocess", true}, GroupCase{"runProcess", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace process_group_tests
}  // namespace quorvex
