/*
 * Runs real shells and system tools to check how child processes are launched, fed, drained, timed
 * out, cancelled and ended, and how executables are found. Most tests describe a child in
 * `ProcessOptions`, often through `shell`, then compare its outputs, exit code or signal. A
 * blocking run returns these in a result; a held `Subprocess` delivers them through callbacks into
 * a `Collector`, which the test thread waits on. Where a process has to be proved gone, its pid
 * arrives through its output or a pid file and is then looked up. Cases that ignore SIGCHLD or
 * have to exit the process run as death tests.
 */
#include "PlatformFoundation/Process.h"

#include "PlatformFoundation/Executors.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorvex {
namespace process_tests {

using namespace std::chrono_literals;

// An upper bound for waiting, not an expected duration. The time-out and cancellation tests also
// measure against half of it, 15 s, which a run that sat out the child's `sleep 30` would exceed.
constexpr auto kForever = 30s;

// `$$` in the script is the pid of the launched shell, and stays valid after an `exec`, which
// replaces the program but keeps the pid.
ProcessOptions shell(std::string script) {
  ProcessOptions options;
  options.executable = "/bin/sh";
  options.arguments = {"-c", std::move(script)};
  return options;
}

/// True once the process is gone or a zombie nobody reaps (our parent may not reap orphans).
bool isGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The line reads "pid (name) state ...", and the name may itself contain spaces and parentheses,
  // so only the last ')' marks its end. For "42 (a) b) Z 1" the state is two characters after that
  // last one. A process that vanishes between the open and the read leaves an empty line, which
  // counts as gone.
  auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// Meant for grandchildren, which this process cannot wait for itself. For a direct child
// `becomesReaped` is stricter, since a zombie does not satisfy it.
bool becomesGone(pid_t pid) {
  return testing::eventually([&] { return isGone(pid); }, kForever);
}

/// True once a child of ours has been reaped (its pid names no process, not even a zombie).
bool becomesReaped(pid_t pid) {
  // Signal 0 only checks that the pid exists and delivers nothing. ESRCH is asked for by name
  // because kill can also fail with EPERM, which means the process is still there.
  return testing::eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, kForever);
}

// MARK: - runProcess

TEST(RunProcessTest, ReportsExitCodeAndBothOutputs) {
  ProcessResult result = runProcess(shell("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(result.terminationSignal.has_value());
  EXPECT_EQ(result.standardOutput, "out\n");
  EXPECT_EQ(result.standardError, "err\n");
  EXPECT_FALSE(result.succeeded());
  EXPECT_TRUE(runProcess(shell("true")).succeeded());
}

TEST(RunProcessTest, ReportsTheSignalThatEndedTheChild) {
  // The shell kills itself through `$$`. SIGKILL cannot be caught, so there is a signal to report
  // and no exit code.
  ProcessResult result = runProcess(shell("kill -KILL $$"));
  EXPECT_FALSE(result.exitCode.has_value());
  EXPECT_EQ(result.terminationSignal, SIGKILL);
  EXPECT_FALSE(result.timedOut);
}

TEST(RunProcessTest, StandardInputRoundTripsThroughCat) {
  std::string input;
  // A million bytes are far more than a pipe holds by default, so cat blocks on its output while
  // input is still being written. A parent that wrote everything before it read anything would
  // deadlock here. The numbered lines make a lost or reordered piece show up in the comparison.
  for (int i = 0; input.size() < 1'000'000; ++i) input += "line " + std::to_string(i) + "\n";
  ProcessOptions options;
  options.executable = "cat";  // looked up on PATH
  options.standardInput = input;
  ProcessResult result = runProcess(options);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.standardOutput.size(), input.size());
  EXPECT_TRUE(result.standardOutput == input);

  // An empty string is still a set optional, so this is a different case from no input at all.
  // Either way cat has to see the end of its input, or the run would not return.
  options.standardInput = "";
  EXPECT_EQ(runProcess(options).standardOutput, "");
  options.standardInput.reset();  // /dev/null
  EXPECT_EQ(runProcess(options).standardOutput, "");
}

TEST(RunProcessTest, InputTheChildDoesNotReadIsDropped) {
  ProcessOptions options = shell("exit 4");
  // The input cannot fit into the pipe and the child exits without reading it, so the parent's
  // write meets a broken pipe. That must neither end our process nor hide the exit code 4.
  options.standardInput = std::string(1'000'000, 'i');
  EXPECT_EQ(runProcess(options).exitCode, 4);
}

TEST(RunProcessTest, DrainsLargeOutputsOnBothStreams) {
  // Standard output stays open and silent while a million bytes go to standard error. Reading the
  // first stream to its end before the second would leave the child blocked on a full pipe.
  ProcessResult errorOnly = runProcess(shell("head -c 1000000 /dev/zero | tr '\\0' x >&2; echo done"));
  EXPECT_EQ(errorOnly.standardOutput, "done\n");
  EXPECT_EQ(errorOnly.standardError, std::string(1'000'000, 'x'));

  // Both writers run at the same time, and `wait` keeps the shell from exiting before the one in
  // the background is done. The two sizes differ so that swapped streams cannot pass.
  ProcessResult both = runProcess(
      shell("head -c 700000 /dev/zero | tr '\\0' o & head -c 900000 /dev/zero | tr '\\0' e >&2; wait"));
  EXPECT_TRUE(both.succeeded());
  EXPECT_EQ(both.standardOutput, std::string(700'000, 'o'));
  EXPECT_EQ(both.standardError, std::string(900'000, 'e'));
}

struct LaunchFailureCase {
  const char* name;
  const char* executable;
  // Null leaves the option unset.
  const char* workingDirectory;
  const char* message;
  int errorNumber;
};

class RunProcessLaunchFailureTest : public ::testing::TestWithParam<LaunchFailureCase> {};

TEST_P(RunProcessLaunchFailureTest, ThrowsProcessErrorWithTheSystemsWords) {
  const LaunchFailureCase& c = GetParam();
  ProcessOptions options;
  options.executable = c.executable;
  if (c.workingDirectory) options.workingDirectory = c.workingDirectory;
  try {
    (void)runProcess(options);
    FAIL() << "expected ProcessError";
  } catch (const ProcessError& error) {
    EXPECT_STREQ(error.what(), c.message);
    EXPECT_EQ(error.executable(), c.executable);
    EXPECT_EQ(error.errorNumber(), c.errorNumber);
  }
}

// "/" exists but is a folder, so executing it is refused with EACCES rather than ENOENT. In
// `missingFolder` the executable exists and the working directory does not, which is why the
// message has to name the folder too.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunProcessLaunchFailureTest,
    ::testing::Values(
        LaunchFailureCase{"missingPath", "/nope", nullptr, "cannot launch /nope: No such file or directory", ENOENT},
        LaunchFailureCase{"missingName", "quorvex-no-such-tool", nullptr,
                          "cannot launch quorvex-no-such-tool: No such file or directory", ENOENT},
        LaunchFailureCase{"folder", "/", nullptr, "cannot launch /: Permission denied", EACCES},
        LaunchFailureCase{"missingFolder", "/bin/sh", "/nope/dir",
                          "cannot launch /bin/sh in /nope/dir: No such file or directory", ENOENT}),
    [](const ::testing::TestParamInfo<LaunchFailureCase>& info) { return std::string(info.param.name); });

TEST(RunProcessTest, RunsInTheWorkingDirectoryWithTheGivenEnvironment) {
  TemporaryDirectory folder;
  ProcessOptions options;
  options.executable = "/bin/pwd";
  options.workingDirectory = folder.path().string();
  // pwd prints the path with symbolic links resolved, so the expected path is resolved the same
  // way, in case the temporary folder lies behind a link.
  EXPECT_EQ(runProcess(options).standardOutput, std::filesystem::canonical(folder.path()).string() + "\n");

  ProcessOptions env;
  env.executable = "/usr/bin/env";
  env.environment = std::map<std::string, std::string>{{"ONLY", "this"}, {"SECOND", "a b=c"}};
  // Comparing the whole output shows that nothing of our own environment got in beside the two
  // variables. The second value has a space and an equals sign of its own, and only the first '='
  // separates name from value.
  EXPECT_EQ(runProcess(env).standardOutput, "ONLY=this\nSECOND=a b=c\n");

  ::setenv("QUORVEX_INHERITED_FOR_TEST", "yes", 1);
  // Without a map the child inherits our environment. Its other contents are unknown here, so the
  // marker is searched for instead of comparing everything.
  env.environment.reset();
  EXPECT_NE(runProcess(env).standardOutput.find("QUORVEX_INHERITED_FOR_TEST=yes\n"), std::string::npos);
  ::unsetenv("QUORVEX_INHERITED_FOR_TEST");
}

TEST(RunProcessTest, ChildGetsNoOtherDescriptorsAndDefaultSigpipe) {
  // Opened without close-on-exec, as a careless library might.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  // The child does the lookup, so `/proc/self` is the child, and the path exists only if the
  // descriptor came through the launch under the same number.
  const std::string path = "/proc/self/fd/" + std::to_string(stray);
  ProcessResult fds = runProcess(shell("if [ -e " + path + " ]; then echo leaked; else echo closed; fi"));
  ::close(stray);
  EXPECT_EQ(fds.standardOutput, "closed\n");

  // A pipeline whose reader leaves early ends its writer by SIGPIPE, as outside our process; with
  // SIGPIPE left ignored, `yes` would complain about a broken pipe.
  ProcessResult pipeline = runProcess(shell("yes | head -n 1"));
  EXPECT_EQ(pipeline.standardOutput, "y\n");
  EXPECT_EQ(pipeline.standardError, "");
}

TEST(RunProcessTest, TimeoutEndsTheWholeProcessGroup) {
  // `$!` is the pid of the background sleep, which shares the shell's process group, and `wait`
  // keeps the shell alive beside it. Signalling the shell alone would leave the sleep running.
  ProcessOptions options = shell("sleep 30 & echo $!; wait");
  options.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  ProcessResult result = runProcess(options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kForever / 2);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.terminationSignal, SIGTERM);
  // On a loaded machine the time-out may come before the shell got to say who its child is.
  if (!result.standardOutput.empty()) {
    EXPECT_TRUE(becomesGone(std::stoi(result.standardOutput)));
  }
}

TEST(RunProcessTest, CancellationFromAnotherThreadEndsTheGroupAndThrows) {
  CancelSource source;
  ProcessOptions options = shell("sleep 30 & echo $!; wait");
  std::string output;
  options.onStandardOutput = [&](std::string_view chunk) {
    output.append(chunk);
    // Cancels only once the pid line is complete, as the test parses it afterwards. The call is
    // posted so that it does not come from inside the output callback.
    if (!output.empty() && output.back() == '\n') BackgroundExecutor::shared().post([&source] { source.cancel(); });
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW((void)runProcess(options, source.token()), CancellationError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kForever / 2);
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(becomesGone(std::stoi(output)));

  // The source stays cancelled, so a run that starts with its token has to throw instead of
  // returning a result, even for a child that would succeed at once.
  EXPECT_THROW((void)runProcess(shell("true"), source.token()), CancellationError);
}

TEST(RunProcessTest, OutputCallbackReturningFalseStopsTheChild) {
  ProcessOptions options;
  options.executable = "yes";
  int chunks = 0;
  // `yes` writes without end, so the run can only finish because of the returned false. The count
  // of 1 shows that no further chunk is delivered after the refusal, and the empty result that
  // chunks given to a callback are not collected as well.
  options.onStandardOutput = [&](std::string_view chunk) {
    EXPECT_FALSE(chunk.empty());
    ++chunks;
    return false;
  };
  ProcessResult result = runProcess(options);
  EXPECT_EQ(chunks, 1);
  EXPECT_TRUE(result.stoppedByCallback);
  EXPECT_EQ(result.terminationSignal, SIGTERM);
  EXPECT_EQ(result.standardOutput, "");
}

TEST(RunProcessTest, ChildThatClosesItsOutputsEarlyIsStillTimedOut) {
  // Both pipes reach their end at once while the child sleeps on. The time-out therefore has to
  // cover the wait for the exit too, not just the reading of output.
  ProcessOptions options = shell("exec >&- 2>&-; exec sleep 30");
  options.timeout = 100ms;
  ProcessResult result = runProcess(options);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.terminationSignal, SIGTERM);
}

// MARK: - Subprocess

/// Collects what a Subprocess delivers, for waiting on from the test thread.
struct Collector {
  // Guards the outputs and the exit fields, which the callbacks change while the test thread waits
  // for them.
  std::mutex mutex;
  std::condition_variable changed;
  std::string output;
  std::string error;
  // Counted rather than flagged, so that a repeated exit call shows: tests expect 1 after an exit
  // and 0 after the `Subprocess` was destroyed.
  int exits = 0;
  std::optional<int> exitCode;
  std::optional<int> signal;

  // The callbacks capture `this`, so the collector must not move or go away while they can still
  // run. The tests declare it before the child, so the child is destroyed first.
  Subprocess::Callbacks callbacks() {
    Subprocess::Callbacks c;
    c.onStandardOutput = [this](std::string_view chunk) { update([&] { output.append(chunk); }); };
    c.onStandardError = [this](std::string_view chunk) { update([&] { error.append(chunk); }); };
    c.onExit = [this](std::optional<int> code, std::optional<int> sig) {
      update([&] {
        ++exits;
        exitCode = code;
        signal = sig;
      });
    };
    return c;
  }

  // The change is made under the mutex that the waiters test their condition with, so no wake-up
  // is missed. Notifying after the unlock lets a woken waiter take the mutex straight away.
  template <typename F>
  void update(F change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  // Compares everything received so far, so it does not matter how the output was split into
  // chunks. Surplus output never matches and runs into the time limit.
  bool waitForOutput(const std::string& expected) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kForever, [&] { return output == expected; });
  }
};

TEST(SubprocessTest, EchoesThroughCatAndReportsTheExit) {
  Collector collector;
  ProcessOptions options;
  options.executable = "cat";
  auto child = Subprocess::spawn(options, collector.callbacks());
  EXPECT_GT(child->pid(), 0);
  EXPECT_TRUE(child->isRunning());
  ASSERT_TRUE(child->write("hello\n"));
  ASSERT_TRUE(collector.waitForOutput("hello\n"));
  ASSERT_TRUE(child->write(std::string(200'000, 'z')));  // more than a pipe holds: write loops
  ASSERT_TRUE(collector.waitForOutput("hello\n" + std::string(200'000, 'z')));
  child->closeStandardInput();
  EXPECT_FALSE(child->write("late"));
  child->waitForExit();
  EXPECT_FALSE(child->isRunning());
  // The exit is checked without further waiting, so `onExit` has to have finished by the time
  // `waitForExit` returns.
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.exits, 1);
  EXPECT_EQ(collector.exitCode, 0);
  EXPECT_EQ(collector.error, "");
}

TEST(SubprocessTest, WritingToAChildThatClosedItsInputFailsInsteadOfKillingUs) {
  Collector collector;
  // The shell closes its input before it prints `ready`. Waiting for that word makes sure the
  // write meets a pipe that nobody can read from any more.
  auto child = Subprocess::spawn(shell("exec 0<&-; echo ready; exec sleep 30"), collector.callbacks());
  ASSERT_TRUE(collector.waitForOutput("ready\n"));
  EXPECT_FALSE(child->write("nobody reads this"));
}

// Reproduction: a child that stopped reading blocked its writer for good once the pipe was full.
TEST(SubprocessTest, QueuedWritesNeverWaitForTheChild) {
  Collector collector;
  // Reads nothing until the flag file exists.
  TemporaryDirectory folder;
  const auto flag = folder.path() / "go";
  auto child = Subprocess::spawn(shell("while [ ! -e '" + flag.string() + "' ]; do sleep 0.01; done; echo ready; exec cat"),
                                 collector.callbacks());
  const std::string first(1024 * 1024, 'a');
  ASSERT_TRUE(child->queueWrite(first));  // returns although the pipe holds far less
  ASSERT_TRUE(child->queueWrite("b\n"));
  // 1,048,578 bytes were queued and the child reads none yet. Asking for more than 524,288 leaves
  // ample room for the part that already went into the pipe.
  EXPECT_GT(child->queuedInputBytes(), 512u * 1024u) << "the rest waits in the queue";
  writeFile(flag, "");
  ASSERT_TRUE(collector.waitForOutput("ready\n" + first + "b\n")) << "written in order as the child reads";
  // Everything has come back through cat, so nothing can be left in the queue. The direct write
  // that follows must then land behind the queued bytes.
  EXPECT_EQ(child->queuedInputBytes(), 0u);
  ASSERT_TRUE(child->write("c\n"));
  ASSERT_TRUE(collector.waitForOutput("ready\n" + first + "b\nc\n"));
  child->closeStandardInput();
  EXPECT_FALSE(child->queueWrite("late"));
  child->waitForExit();
}

TEST(SubprocessTest, QueuedBytesAreDroppedWhenTheInputCloses) {
  Collector collector;
  auto child = Subprocess::spawn(shell("exec sleep 30"), collector.callbacks());
  ASSERT_TRUE(child->queueWrite(std::string(1024 * 1024, 'a')));
  EXPECT_GT(child->queuedInputBytes(), 0u);
  child->closeStandardInput();
  EXPECT_EQ(child->queuedInputBytes(), 0u);
  EXPECT_FALSE(child->queueWrite("late"));
  // sleep does not look at its input, so closing it ends nothing. Without the signal the wait
  // would last the full 30 s.
  child->terminate();
  child->waitForExit();
}

TEST(SubprocessTest, AQueuedWriteToAChildThatClosedItsInputFails) {
  Collector collector;
  auto child = Subprocess::spawn(shell("exec 0<&-; echo ready; exec sleep 30"), collector.callbacks());
  ASSERT_TRUE(collector.waitForOutput("ready\n"));
  EXPECT_FALSE(child->queueWrite("nobody reads this"));
  EXPECT_FALSE(child->queueWrite("nor this")) << "a failed write ends the input for good";
  child->terminate();
}

TEST(SubprocessTest, TerminateEndsTheGroupAndDestructionReapsIt) {
  Collector collector;
  auto child = Subprocess::spawn(shell("sleep 30 & echo $!; wait"), collector.callbacks());
  {
    // Waits for the newline and not just for some output, since a chunk could end inside the
    // number: "12" of "1234" would name another process.
    std::unique_lock lock(collector.mutex);
    ASSERT_TRUE(collector.changed.wait_for(lock, kForever, [&] { return !collector.output.empty() &&
                                                                         collector.output.back() == '\n'; }));
  }
  const pid_t grandchild = std::stoi(collector.output);
  child->terminate();
  child->waitForExit();
  EXPECT_EQ(collector.signal, SIGTERM);
  EXPECT_TRUE(becomesGone(grandchild));

  // Destroying a running child ends and reaps it (in the background), without calling back.
  Collector quiet;
  auto sleeper = Subprocess::spawn(shell("exec sleep 30"), quiet.callbacks());
  const pid_t pid = sleeper->pid();
  sleeper.reset();
  EXPECT_TRUE(becomesReaped(pid));
  std::lock_guard lock(quiet.mutex);
  EXPECT_EQ(quiet.exits, 0);
}

TEST(SubprocessTest, DestructionDoesNotWaitForAChildThatIgnoresSigterm) {
  Collector collector;
  // The ignored SIGTERM survives the exec, so sleep itself ignores it.
  auto child = Subprocess::spawn(shell("trap '' TERM; echo ready; exec sleep 30"), collector.callbacks());
  // `ready` is printed after the trap is set. Destroying the child earlier could let SIGTERM end
  // it at once, and the check below that it is still alive would fail.
  ASSERT_TRUE(collector.waitForOutput("ready\n"));
  const pid_t pid = child->pid();
  child.reset();
  // Back from the destructor while the child still sits out its grace before SIGKILL...
  EXPECT_FALSE(isGone(pid));
  // ...which the background still delivers, and reaps.
  EXPECT_TRUE(becomesReaped(pid));
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.exits, 0);
}

// MARK: - Ending every child

std::optional<pid_t> pidIn(const std::filesystem::path& file) {
  std::ifstream in(file);
  long pid = 0;
  // A missing, empty or unreadable number gives no pid. Zero and negative numbers are refused too,
  // because kill would take them as whole groups of processes.
  if (!(in >> pid) || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

bool pidFileWritten(const std::filesystem::path& file) {
  return testing::eventually([&] { return pidIn(file).has_value(); }, kForever);
}

// A child that ignores SIGTERM, whose Subprocess was destroyed (its SIGKILL waits on the background
// executor), and one still held: a process that ends every child before it exits leaves neither behind.
TEST(EndChildProcessesTest, NoChildOutlivesAProcessThatEndsThemBeforeExiting) {
  // This style starts the test binary afresh instead of only forking. A plain fork copies just the
  // calling thread, which would leave the background executor without its workers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's process runs this body again: it finds the folder of ours in its environment.
  constexpr const char* kFolderVariable = "QUORVEX_END_CHILDREN_FOLDER";
  // Set in the outer process only, which stays the owner of the folder and reads the pid files
  // after the inner process is gone.
  std::optional<TemporaryDirectory> own;
  std::filesystem::path folder;
  if (const char* inherited = std::getenv(kFolderVariable)) {
    folder = inherited;
  } else {
    own.emplace("end-children");
    folder = own->path();
    ::setenv(kFolderVariable, folder.c_str(), 1);
  }
  const auto dropped = folder / "dropped.pid";
  const auto held = folder / "held.pid";
  // The exit codes tell the failures apart: 2 means a child never wrote its pid, 1 that the count
  // of ended children was not two, one dropped and one held. `_Exit` runs no destructors, so
  // `second` is not cleaned up on the way out and the ending rests on `endChildProcesses` alone.
  EXPECT_EXIT(
      {
        const auto stubborn = [](const std::filesystem::path& file) {
          // The pid goes to a temporary name that is then renamed, so a reader finds either no
          // file or the whole number.
          return shell("trap '' TERM; echo $$ > '" + file.string() + ".tmp' && mv '" + file.string() + ".tmp' '" +
                       file.string() + "'; exec sleep 600");
        };
        auto first = Subprocess::spawn(stubborn(dropped), {});
        auto second = Subprocess::spawn(stubborn(held), {});
        if (!pidFileWritten(dropped) || !pidFileWritten(held)) std::_Exit(2);
        first.reset();
        const std::size_t ended = endChildProcesses(100ms);
        std::_Exit(ended == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv(kFolderVariable);
  for (const auto& file : {dropped, held}) {
    const auto pid = pidIn(file);
    ASSERT_TRUE(pid) << file;
    // Checked without waiting: the children have to be dead by the time their parent has exited,
    // not some time later.
    EXPECT_TRUE(isGone(*pid)) << "a child outlived the process: " << *pid;
    if (!isGone(*pid)) ::kill(*pid, SIGKILL);
  }
}

TEST(EndChildProcessesTest, EndsARunningRunProcessChildThatIgnoresSigterm) {
  TemporaryDirectory folder("end-run-process");
  const auto file = folder.path() / "child.pid";
  std::optional<ProcessResult> result;
  // `runProcess` blocks until its child ends, so it needs a thread of its own. `result` is read
  // only after the join, which orders the write before the read.
  std::thread runner([&] {
    result = runProcess(shell("trap '' TERM; echo $$ > '" + file.string() + ".tmp' && mv '" + file.string() +
                              ".tmp' '" + file.string() + "'; exec sleep 600"));
  });
  ASSERT_TRUE(pidFileWritten(file));
  // The child may have written its file before its launch listed it: it is ended all the same.
  const std::size_t ended = endChildProcesses(100ms);
  EXPECT_EQ(ended, 1U);
  if (ended != 1) ::kill(*pidIn(file), SIGKILL);  // so that the runner returns and the test fails
  runner.join();
  ASSERT_TRUE(result);
  // SIGTERM is ignored by the child, so it lives through the 100 ms of grace and only SIGKILL can
  // end it.
  EXPECT_EQ(result->terminationSignal, SIGKILL);
  EXPECT_EQ(endChildProcesses(100ms), 0U) << "nothing is left to end";
}

// MARK: - Unknown exit status

// With SIGCHLD ignored the kernel reaps children itself and their status is lost: never success.
struct LostStatusCase {
  std::string name;
  std::string executable;
};

class LostExitStatusTest : public ::testing::TestWithParam<LostStatusCase> {};

TEST_P(LostExitStatusTest, RunProcessReportsNoStatusInsteadOfExitZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The SIGCHLD setting holds for a whole process, so it is changed only in the one that the death
  // test starts. The exit code 0 there demands that code and signal are both absent and that the
  // run does not count as a success.
  EXPECT_EXIT(
      {
        ::signal(SIGCHLD, SIG_IGN);
        ProcessOptions options;
        options.executable = GetParam().executable;
        const ProcessResult result = runProcess(options);
        std::_Exit(!result.succeeded() && !result.exitCode && !result.terminationSignal ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_P(LostExitStatusTest, SubprocessReportsNeitherCodeNorSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Even with the status lost, `waitForExit` has to return and the exit callback has to come
  // exactly once, with both values empty.
  EXPECT_EXIT(
      {
        ::signal(SIGCHLD, SIG_IGN);
        Collector collector;
        ProcessOptions options;
        options.executable = GetParam().executable;
        auto child = Subprocess::spawn(options, collector.callbacks());
        child->waitForExit();
        std::lock_guard lock(collector.mutex);
        std::_Exit(collector.exits == 1 && !collector.exitCode && !collector.signal ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// `/bin/false` catches a lost status that is taken for exit code 0. `/bin/true` shows that a real
// success is not claimed either when its status is unknown.
INSTANTIATE_TEST_SUITE_P(Children, LostExitStatusTest,
                         ::testing::Values(LostStatusCase{"failing", "/bin/false"},
                                           LostStatusCase{"succeeding", "/bin/true"}),
                         [](const ::testing::TestParamInfo<LostStatusCase>& info) { return info.param.name; });

TEST(SubprocessTest, SpawnFailureThrowsProcessError) {
  ProcessOptions options;
  options.executable = "/nope";
  EXPECT_THROW((void)Subprocess::spawn(options, {}), ProcessError);
}

// MARK: - findExecutable

TEST(FindExecutableTest, SearchesAbsoluteEntriesInOrderForExecutableFiles) {
  TemporaryDirectory folder;
  auto first = folder.writeFile("a/tool", "#!/bin/sh\n");
  auto second = folder.writeFile("b/tool", "#!/bin/sh\n");
  folder.writeFile("b/plain", "data");
  std::filesystem::create_directories(folder / "b/dir");
  ::chmod(second.c_str(), 0755);
  ::chmod(first.c_str(), 0644);  // not executable: skipped

  // Three entries: "a", whose tool is not executable, an empty one, and "b" with a trailing slash.
  // The expected result is "b/tool" with a single slash.
  const std::string searchPath = (folder / "a").string() + "::" + (folder / "b").string() + "/";
  EXPECT_EQ(findExecutable("tool", searchPath.c_str()), (folder / "b/tool").string());
  EXPECT_EQ(findExecutable("plain", searchPath.c_str()), std::nullopt);
  // A folder usually has its execute bits set, so a check of permissions alone would accept it.
  EXPECT_EQ(findExecutable("dir", searchPath.c_str()), std::nullopt);
  EXPECT_EQ(findExecutable("", searchPath.c_str()), std::nullopt);
  // A name that contains slashes is taken as a path instead of being searched for, but still has
  // to be executable, as the next line shows.
  EXPECT_EQ(findExecutable(second.string()), second.string());
  EXPECT_EQ(findExecutable(first.string()), std::nullopt);
  EXPECT_TRUE(findExecutable("sh").has_value());
}

TEST(FindExecutableTest, SkipsRelativeEntries) {
  TemporaryDirectory folder;
  auto tool = folder.writeFile("tool", "#!/bin/sh\n");
  ::chmod(tool.c_str(), 0755);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  // The entries are an empty one, "." and "relative". The current folder holds an executable
  // `tool`, so following either of the first two would find it. The previous folder is restored
  // before the check because the setting holds for the whole process.
  auto found = findExecutable("tool", ":.:relative");
  std::filesystem::current_path(previous);
  EXPECT_EQ(found, std::nullopt);
}

TEST(IgnoreSigpipeTest, IsIdempotentAndLeavesSigpipeIgnored) {
  ignoreSigpipe();
  ignoreSigpipe();
  // With a null new action, `sigaction` changes nothing and only reports the current one.
  struct sigaction current {};
  ::sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace quorvex
