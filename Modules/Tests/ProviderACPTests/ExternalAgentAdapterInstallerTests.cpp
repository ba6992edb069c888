// The adapter installer with a stand-in npm (a shell script that records how it was run and acts as
// told): the command line, the marker, consent, failures and their details, the time limit and
// cancellation, which must stop npm with everything it started.
#include "ProviderACP/ExternalAgentAdapterInstaller.h"

#include "PlatformFoundation/Executors.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace quorvex {
namespace external_agent_adapter_installer_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The id names the folder under the adapter root, the package is passed to npm and written to the
// marker, and the last value is the program expected in node_modules/.bin.
const ManagedACPAdapter adapter{"codex", "@agentclientprotocol/codex-acp@1.1.0", "codex-acp"};

class ExternalAgentAdapterInstallerTest : public ::testing::Test {
 protected:
  /// npm that records its arguments, its input and its pid, then runs `body` (with $prefix set).
  void fakeNpm(const std::string& body) {
    const auto script = dir / "npm";
    // The records are written before the body runs, so a body that fails or hangs is still
    // counted. cat reads to the end of input and would block if npm were given an input that stays
    // open. The prefix is the third argument because the command line begins "install --prefix
    // <folder>".
    writeFile(script, "#!/bin/sh\n"
                      "echo \"$@\" >> '" + (dir / "args.txt").string() + "'\n"
                      "cat > '" + (dir / "stdin.txt").string() + "'\n"
                      "echo $$ > '" + (dir / "pid.txt").string() + "'\n"
                      "prefix=\"$3\"\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
    npm = script.string();
  }
  // Leaves what a successful install would: an executable file at the place where the installer
  // looks for the adapter. The doubled backslash lets the shell's printf, not C++, turn \n into a
  // line end.
  static std::string installsExecutable() {
    return "mkdir -p \"$prefix/node_modules/.bin\" && printf '#!/bin/sh\\n' > \"$prefix/node_modules/.bin/codex-acp\" && "
           "chmod +x \"$prefix/node_modules/.bin/codex-acp\"";
  }
  // The root folder is only named here, not created, which lets a test check that a refused
  // install leaves no folder behind. The ten-minute default stays clear of the tests that aren't
  // about the limit.
  ExternalAgentAdapterInstaller installer(std::chrono::milliseconds timeout = 10min) {
    ExternalAgentExecutableResolver resolver{
        [this](const std::string& name) -> std::optional<std::string> {
          if (name == "npm" && npm) return npm;
          return std::nullopt;
        },
        [](const std::optional<std::string>&) { return std::string("/usr/bin:/bin"); }};
    return ExternalAgentAdapterInstaller(dir / "acp-adapters", resolver,
                                         [this](const std::string& line) { log.push_back(line); },
                                         ExternalAgentAdapterInstaller::Options{timeout});
  }
  // The script appends one line per run, so line ends count runs: three installs give 3. A missing
  // file means that npm was not run at all.
  int npmRuns() const {
    if (!fs::exists(dir / "args.txt")) return 0;
    auto text = readFile(dir / "args.txt");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // Hands the error back so that a test can check both its kind and its text. Other exception
  // types pass through and fail the test by themselves. The value after ADD_FAILURE exists because
  // the function must return something; the failure is already recorded.
  ExternalAgentPreparationError preparationErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const ExternalAgentPreparationError& error) {
      return error;
    }
    ADD_FAILURE() << "no preparation error";
    return ExternalAgentPreparationError::adapterInstallerMissing("", "");
  }
  /// Still running after a generous while for the signal to land (a zombie whose parent is gone no
  /// longer counts); answers as soon as the process is gone.
  static bool isAlive(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      std::string stat;
      try {
        // The kernel removes this file with the process, so a failed read means that it is gone.
        stat = readFile("/proc/" + std::to_string(pid) + "/stat");
      } catch (const std::exception&) {
        return false;
      }
      // The program name stands in parentheses and may itself contain spaces or ')', so the search
      // runs from the end. In "123 (sh) S 1" the last ')' is at index 7 and the state letter two
      // further on, at 9. Z (zombie) and X (dead) count as gone.
      const auto close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X') {
        return false;
      }
      // The clock is checked after the look at the process, so at least one look is taken. A
      // process that survives costs the full 30 s, one that is gone costs almost nothing.
      if (std::chrono::steady_clock::now() >= deadline) return true;
      sleepFor(20ms);
    }
  }

  TemporaryDirectory dir;
  // Empty until fakeNpm runs, which is how a test gets a machine without npm.
  std::optional<std::string> npm;
  std::vector<std::string> log;
};

TEST_F(ExternalAgentAdapterInstallerTest, InstallsWithoutScriptsAtTheExactVersionAndRecordsTheMarker) {
  fakeNpm(installsExecutable());
  auto subject = installer();
  const auto location = subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing);
  const auto folder = dir / "acp-adapters" / "codex";
  EXPECT_EQ(location, (folder / "node_modules/.bin/codex-acp").string());
  EXPECT_EQ(readFile(dir / "args.txt"), "install --prefix " + folder.string() +
                                            " --no-audit --no-fund --ignore-scripts --save-exact "
                                            "@agentclientprotocol/codex-acp@1.1.0\n");
  EXPECT_EQ(readFile(dir / "stdin.txt"), "") << "npm reads /dev/null";
  EXPECT_EQ(readFile(folder / ".quorvex-package"), "@agentclientprotocol/codex-acp@1.1.0");
  EXPECT_TRUE(subject.isInstalled(adapter));
  EXPECT_EQ(log, std::vector<std::string>{"acp: installing adapter @agentclientprotocol/codex-acp@1.1.0 into " +
                                          folder.string()});

  // The second call finds marker and program in place and returns the same path without starting
  // npm.
  EXPECT_EQ(subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing), location);
  EXPECT_EQ(npmRuns(), 1) << "an installed adapter runs nothing";
}

TEST_F(ExternalAgentAdapterInstallerTest, WithoutConsentNothingIsInstalled) {
  fakeNpm(installsExecutable());
  auto subject = installer();
  auto error = preparationErrorOf([&] {
    (void)subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::onlyIfInstalled);
  });
  EXPECT_EQ(error.kind(), ExternalAgentPreparationError::Case::adapterNotInstalled);
  EXPECT_EQ(npmRuns(), 0);
  // Consent is checked before any folder is made, so a refusal leaves the disk untouched.
  EXPECT_FALSE(fs::exists(dir / "acp-adapters"));
}

TEST_F(ExternalAgentAdapterInstallerTest, AMarkerForAnotherVersionOrNoMarkerReinstalls) {
  fakeNpm(installsExecutable());
  auto subject = installer();
  (void)subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing);
  const auto marker = dir / "acp-adapters/codex/.quorvex-package";
  writeFile(marker, "@agentclientprotocol/codex-acp@1.1.0\n");
  EXPECT_TRUE(subject.isInstalled(adapter)) << "a line end after the package still counts";
  // The program is still there, but the marker names another version, and that alone makes the
  // adapter count as not installed.
  writeFile(marker, "@agentclientprotocol/codex-acp@1.0.0");
  EXPECT_FALSE(subject.isInstalled(adapter));
  (void)subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing);
  EXPECT_EQ(readFile(marker), adapter.package);
  fs::remove(marker);
  (void)subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing);
  // One run for the first install, one after the foreign marker and one after the removed marker.
  EXPECT_EQ(npmRuns(), 3);
}

TEST_F(ExternalAgentAdapterInstallerTest, FailuresCarryNpmsOutput) {
  // With no output the message must end after the package name, without a dangling space or empty
  // details.
  fakeNpm("exit 1");
  auto subject = installer();
  auto silent = preparationErrorOf([&] {
    (void)subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing);
  });
  EXPECT_EQ(std::string(silent.what()),
            "Codex CLI couldn\u2019t start \u2014 Quorvex couldn\u2019t install the ACP adapter "
            "`@agentclientprotocol/codex-acp@1.1.0`.");
  // A failed install leaves no marker, so the next call tries again, as the second half of this
  // test relies on.
  EXPECT_FALSE(fs::exists(dir / "acp-adapters/codex/.quorvex-package"));

  fakeNpm("echo 'npm ERR! 404' >&2; exit 1");
  auto loud = preparationErrorOf([&] {
    (void)subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing);
  });
  // npm's error output follows the sentence with its line end trimmed off.
  EXPECT_TRUE(std::string(loud.what()).ends_with("`. npm ERR! 404")) << loud.what();

  EXPECT_EQ(ExternalAgentAdapterInstaller::failureDetails("  \n "), "");
  // Trimming comes before the length check: 602 characters shrink to 600 and stay whole. With 601
  // characters left after trimming, the first 600 are kept and an ellipsis marks the cut.
  EXPECT_EQ(ExternalAgentAdapterInstaller::failureDetails(" " + std::string(600, 'x') + "\n"), std::string(600, 'x'));
  EXPECT_EQ(ExternalAgentAdapterInstaller::failureDetails(std::string(601, 'x')), std::string(600, 'x') + "\u2026");
}

TEST_F(ExternalAgentAdapterInstallerTest, MissingNpmOrProgram) {
  // fakeNpm hasn't been called yet, so the resolver finds no npm.
  auto subject = installer();
  EXPECT_EQ(preparationErrorOf([&] {
              (void)subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing);
            }).kind(),
            ExternalAgentPreparationError::Case::adapterInstallerMissing);
  // npm reports success here but creates no program.
  fakeNpm("exit 0");
  EXPECT_EQ(preparationErrorOf([&] {
              (void)subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing);
            }).kind(),
            ExternalAgentPreparationError::Case::adapterExecutableMissing);
  EXPECT_TRUE(fs::exists(dir / "acp-adapters/codex/.quorvex-package")) << "the marker follows npm's success";
  // The marker alone isn't enough; the program has to be there too, so a half-finished
  // installation isn't taken as ready.
  EXPECT_FALSE(subject.isInstalled(adapter));
}

TEST_F(ExternalAgentAdapterInstallerTest, OnlyExactVersionsAreInstalled) {
  fakeNpm(installsExecutable());
  auto subject = installer();
  // A caret range, a tag, a wildcard, no version, a comparison, a file reference and a name with
  // one slash too many. Any of these could make the installed code differ from the pinned one, so
  // they are refused before npm is started, with the same kind as a failed install.
  for (const char* package : {"@agentclientprotocol/codex-acp@^1.1.0", "codex-acp@latest", "codex-acp@1.x",
                              "codex-acp", "codex-acp@>=1.0.0", "codex-acp@file:../x", "@scope/a/b@1.0.0"}) {
    const ManagedACPAdapter floating{"codex", package, "codex-acp"};
    EXPECT_EQ(preparationErrorOf([&] {
                (void)subject.ensureInstalled(floating, "Codex CLI", AdapterInstallConsent::installIfMissing);
              }).kind(),
              ExternalAgentPreparationError::Case::adapterInstallFailed)
        << package;
  }
  EXPECT_EQ(npmRuns(), 0);
  // Pre-release and build suffixes still name one version, so they pass.
  for (const char* package : {"@agentclientprotocol/claude-agent-acp@0.56.0", "x@1.2.3-beta.1", "x@10.0.0+build.5"}) {
    EXPECT_TRUE(ExternalAgentAdapterInstaller::isExactPackageSpecification(package)) << package;
  }
}

TEST_F(ExternalAgentAdapterInstallerTest, ANpmThatHangsIsStoppedAtTheTimeLimit) {
  // The shell starts a background child, records its id from $! and waits. Stopping just the shell
  // would leave the child running, which is what the test looks for.
  fakeNpm("sleep 30 & echo $! > '" + (dir / "child.txt").string() + "'; wait");
  auto subject = installer(500ms);
  auto error = preparationErrorOf([&] {
    (void)subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing);
  });
  EXPECT_EQ(error.kind(), ExternalAgentPreparationError::Case::adapterInstallFailed);
  EXPECT_TRUE(std::string(error.what()).ends_with("npm did not finish within its time limit.")) << error.what();
  // On a busy machine the limit may pass before npm started its child; when it did, the child went too.
  const auto child = fs::exists(dir / "child.txt") ? readFile(dir / "child.txt") : std::string();
  // The closing line end shows that the whole id was written. npm may have been stopped midway,
  // and a partial number could belong to another process.
  if (!child.empty() && child.back() == '\n') {
    EXPECT_FALSE(isAlive(std::stoi(child))) << "npm's children are stopped too";
  }
}

TEST_F(ExternalAgentAdapterInstallerTest, CancellingStopsNpmAndItsChildren) {
  fakeNpm("sleep 30 & echo $! > '" + (dir / "child.txt").string() + "'; wait");
  auto subject = installer();
  CancelSource cancel;
  // ensureInstalled blocks, so it runs on its own thread while this one cancels. The future is
  // declared after the installer and the cancel source, and its destructor waits for the task, so
  // both outlive the task even if an assertion ends the test early.
  auto running = std::async(std::launch::async, [&] {
    return subject.ensureInstalled(adapter, "Codex CLI", AdapterInstallConsent::installIfMissing, cancel.token());
  });
  // The file exists before the shell has written the id into it: wait for the whole line.
  auto written = [&] {
    if (!fs::exists(dir / "child.txt")) return false;
    const auto text = readFile(dir / "child.txt");
    return !text.empty() && text.back() == '\n';
  };
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (!written() && std::chrono::steady_clock::now() < deadline) sleepFor(20ms);
  ASSERT_TRUE(written());
  cancel.cancel();
  // get waits for the call to return and rethrows what it threw, so the process checks below come
  // after the installer has finished stopping npm.
  EXPECT_THROW((void)running.get(), CancellationError);
  EXPECT_FALSE(isAlive(std::stoi(readFile(dir / "pid.txt"))));
  // stoi stops at the line end that the shell wrote after the number.
  EXPECT_FALSE(isAlive(std::stoi(readFile(dir / "child.txt"))));
  // A cancelled install mustn't count as done later on.
  EXPECT_FALSE(fs::exists(dir / "acp-adapters/codex/.quorvex-package"));
}

}  // namespace
}  // namespace quorvex
