// The bridge command installer in temporary data folders: the launcher's exact text and quoting,
// file modes, repeated runs, a missing resource, and the launcher's search for Node.js (the fixed
// locations are emptied in a private mount namespace).
#include "App/MCP/MCPCommandInstaller.h"

#include "PlatformFoundation/Process.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace quorvex {
namespace mcp_command_installer_tests {

namespace fs = std::filesystem;

// Each test points XDG_DATA_HOME at a folder inside its own temporary root, installs there and
// reads the result back from the disk. The launcher's text is compared character by character, and
// the launcher is also run as a process, since its quoting only proves itself when a shell reads
// it. useDataHome has to come before installer and bin, because both the install folder and the
// expected paths follow from it. Runs use a fake node that echoes what it was given, so the output
// tells which program was chosen and with which arguments.
constexpr const char* kBundle = "app.quorvex.AppTests.installer";

// The real bridge script comes from the source tree, so that tree must still be in place when the
// tests run.
fs::path bridgeResources() { return fs::path(QUORVEX_TEST_SOURCE_DIR) / "Quorvex" / "Resources"; }

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  // A failed stat is recorded without ending the test; the zeroed struct then gives mode 0, which
  // misses the expected mode too. The mask below drops the file type bits, so a regular file's
  // 0100755 becomes 0755.
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

/// A stand-in for node: prints its arguments, one a line.
void writeFakeNode(const fs::path& path, std::string_view name = "node") {
  // printf reuses its format for each argument, so "two words" stays on one line only if the
  // launcher passed it on as one argument.
  writeFile(path, "#!/bin/sh\necho " + std::string(name) + "\nprintf '%s\\n' \"$@\"\n");
  fs::permissions(path, static_cast<fs::perms>(0755));
}

// The quoted spelling is written out by hand in each case rather than computed, so the test does
// not repeat the quoting rule it checks.
struct FolderCase {
  std::string name;
  /// The data home's folder name under the test folder.
  std::string folder;
  /// The same as the launcher must spell it inside its single quotes.
  std::string quotedFolder;
};

class Installer : public ::testing::Test {
 protected:
  // Only names the folder and does not create it, which lets the missing-resource test expect that
  // it does not exist. The optional delays the override until a test has picked its folder.
  void useDataHome(const std::string& folder) {
    dataHome = root.path() / folder;
    xdg.emplace("XDG_DATA_HOME", dataHome.string());
  }
  MCPCommandInstaller installer(fs::path resources = bridgeResources()) const {
    return MCPCommandInstaller(kBundle, std::move(resources));
  }
  fs::path bin() const { return dataHome / kBundle / "bin"; }
  ProcessResult runLauncher(const fs::path& launcher, const std::string& path,
                            std::vector<std::string> arguments = {}) const {
    ProcessOptions options;
    options.executable = launcher.string();
    options.arguments = std::move(arguments);
    // PATH is the only variable given, so the launcher's search for node depends on the folder the
    // test chose.
    options.environment = std::map<std::string, std::string>{{"PATH", path}};
    options.timeout = std::chrono::seconds(30);
    return runProcess(options);
  }

  // Declared first and so destroyed last, after the environment override that points into it.
  TemporaryDirectory root{"app-installer"};
  fs::path dataHome;
  std::optional<ScopedEnvironment> xdg;
};

class InstallerFolders : public Installer, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InstallerFolders, WritesTheLauncherAndBridgeAndTheLauncherFindsTheBridge) {
  useDataHome(GetParam().folder);
  const auto launcher = installer().install();
  EXPECT_EQ(launcher, bin() / "quorvex-mcp");

  // The root's own path goes in unescaped, so only the case's folder name may need quoting.
  const auto quotedBridge = "'" + root.path().string() + "/" + GetParam().quotedFolder + "/" + kBundle +
                            "/bin/mcp-stdio-bridge.cjs'";
  // The comparison includes the end of the text: there is no newline after "exit 127".
  EXPECT_EQ(readFile(launcher),
            "#!/bin/sh\n"
            "set -eu\n"
            "\n"
            "bridge=" + quotedBridge + "\n"
            "\n"
            "if command -v node >/dev/null 2>&1; then\n"
            "  exec node \"$bridge\" \"$@\"\n"
            "fi\n"
            "\n"
            "for candidate in /usr/local/bin/node /usr/bin/node; do\n"
            "  if [ -x \"$candidate\" ]; then\n"
            "    exec \"$candidate\" \"$bridge\" \"$@\"\n"
            "  fi\n"
            "done\n"
            "\n"
            "echo \"quorvex-mcp: Node.js was not found. Install Node and restart your MCP client.\" >&2\n"
            "exit 127");
  EXPECT_EQ(readFile(bin() / "mcp-stdio-bridge.cjs"), readFile(bridgeResources() / "mcp-stdio-bridge.cjs"));
  // The launcher is executed itself and needs the execute bits; the bridge is only read by node.
  EXPECT_EQ(modeOf(launcher), 0755U);
  EXPECT_EQ(modeOf(bin() / "mcp-stdio-bridge.cjs"), 0644U);

  // The first node on the search path runs the bridge, with the launcher's own arguments.
  writeFakeNode(root / "tools" / "node");
  const auto result = runLauncher(launcher, (root / "tools").string(), {"--flag", "two words", "it's"});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "node\n" + (bin() / "mcp-stdio-bridge.cjs").string() + "\n--flag\ntwo words\nit's\n");
}

// A single quote cannot be escaped inside single quotes, so it's becomes it'\''s: close, an
// escaped quote, reopen. Dollar signs, backticks, double quotes and backslashes are literal there,
// so the last case spells both names alike.
INSTANTIATE_TEST_SUITE_P(
    DataHomes, InstallerFolders,
    ::testing::Values(FolderCase{"Plain", "data", "data"}, FolderCase{"Spaces", "my data home", "my data home"},
                      FolderCase{"SingleQuotes", "it's 'here'", "it'\\''s '\\''here'\\''"},
                      FolderCase{"ShellCharacters", "$HOME `id` \"x\" \\n", "$HOME `id` \"x\" \\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Installer, ASecondRunRewritesBothFilesAndLeavesOtherFilesAlone) {
  useDataHome("data");
  TemporaryDirectory resources{"app-resources"};
  resources.writeFile("mcp-stdio-bridge.cjs", "// first\n");
  const auto launcher = installer(resources.path()).install();
  // Text and modes of the installed files are spoiled, so the second run has to set the modes of
  // existing files and cannot rely on those given at creation.
  writeFile(launcher, "changed");
  fs::permissions(launcher, static_cast<fs::perms>(0600));
  fs::permissions(bin() / "mcp-stdio-bridge.cjs", static_cast<fs::perms>(0600));
  writeFile(bin() / "other", "mine");

  resources.writeFile("mcp-stdio-bridge.cjs", "// second\n");
  EXPECT_EQ(installer(resources.path()).install(), launcher);
  EXPECT_EQ(readFile(bin() / "mcp-stdio-bridge.cjs"), "// second\n");
  EXPECT_EQ(readFile(launcher), MCPCommandInstaller::launcherText(bin() / "mcp-stdio-bridge.cjs"));
  EXPECT_EQ(modeOf(launcher), 0755U);
  EXPECT_EQ(modeOf(bin() / "mcp-stdio-bridge.cjs"), 0644U);
  EXPECT_EQ(readFile(bin() / "other"), "mine");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(bin())) ++entries;
  // Launcher, bridge and the foreign file: a leftover temporary file would make it four.
  EXPECT_EQ(entries, 3U);
}

TEST_F(Installer, AMissingBridgeResourceThrowsAndTouchesNothing) {
  useDataHome("data");
  TemporaryDirectory empty{"app-resources"};
  try {
    (void)installer(empty.path()).install();
    FAIL() << "installed without a bridge";
  } catch (const MCPCommandInstallerError& error) {
    EXPECT_EQ(error, MCPCommandInstallerError::bridgeResourceMissing());
    EXPECT_STREQ(error.what(), "The MCP bridge script is missing from Quorvex's installed resources (share/quorvex/Resources). "
                 "Reinstall Quorvex, then try again.");
  }
  // Not even the data home was made, so the resource is checked before any folder is created.
  EXPECT_FALSE(fs::exists(dataHome));

  // The same failure over a working installation must leave that installation in place.
  const auto launcher = installer().install();
  const auto before = readFile(launcher);
  EXPECT_THROW((void)installer(empty.path()).install(), MCPCommandInstallerError);
  EXPECT_EQ(readFile(launcher), before);
  EXPECT_TRUE(fs::exists(bin() / "mcp-stdio-bridge.cjs"));
}

/// Runs the launcher with a search path of `path` in a private mount namespace where the launcher's
/// fixed node locations are hidden, except /usr/local/bin/node when `fallbackNode` is given.
std::optional<ProcessResult> runWithoutSystemNode(const fs::path& launcher, const fs::path& path,
                                                  const std::optional<fs::path>& fallbackNode) {
  const auto unshare = findExecutable("unshare");
  if (!unshare) return std::nullopt;
  // Some machines forbid user namespaces or mounts inside them, so a harmless mount is tried
  // first. Nothing is returned then, which the caller turns into a skip.
  ProcessOptions probe;
  probe.executable = *unshare;
  probe.arguments = {"-rm", "/bin/sh", "-c", "mount -t tmpfs tmpfs /mnt"};
  if (!runProcess(probe).succeeded()) return std::nullopt;

  ProcessOptions options;
  options.executable = *unshare;
  // The arguments after the script become $0 "sh", $1 the launcher, $2 the search path and $3 the
  // fallback node or an empty string. /dev/null has no execute bit, so binding it over a node
  // makes the launcher's -x test fail. The tmpfs then gives a writable /usr/local/bin without
  // touching the real one, and exec makes the launcher's exit status the result.
  options.arguments = {"-rm", "/bin/sh", "-c",
                       "set -e\n"
                       "for f in /usr/local/bin/node /usr/bin/node; do\n"
                       "  if [ -e \"$f\" ]; then mount --bind /dev/null \"$f\"; fi\n"
                       "done\n"
                       "if [ -n \"$3\" ]; then\n"
                       "  mount -t tmpfs tmpfs /usr/local/bin\n"
                       "  cp \"$3\" /usr/local/bin/node\n"
                       "fi\n"
                       "exec /usr/bin/env -i PATH=\"$2\" \"$1\"",
                       "sh", launcher.string(), path.string(), fallbackNode ? fallbackNode->string() : ""};
  options.timeout = std::chrono::seconds(30);
  return runProcess(options);
}

TEST_F(Installer, WithoutNodeOnTheSearchPathTheLauncherTriesTheFixedLocationsThenGivesUp) {
  useDataHome("data");
  const auto launcher = installer().install();
  TemporaryDirectory emptyPath{"app-path"};
  writeFakeNode(root / "fallback-node", "fallback");

  const auto fallback = runWithoutSystemNode(launcher, emptyPath.path(), root / "fallback-node");
  if (!fallback) GTEST_SKIP() << "no private mount namespace (unshare -rm) on this machine";
  ASSERT_EQ(fallback->exitCode, 0) << fallback->standardError;
  EXPECT_EQ(fallback->standardOutput, "fallback\n" + (bin() / "mcp-stdio-bridge.cjs").string() + "\n");

  const auto none = runWithoutSystemNode(launcher, emptyPath.path(), std::nullopt);
  // The first call already got its namespace, so an empty result here is a failure and not a
  // reason to skip.
  ASSERT_TRUE(none);
  EXPECT_EQ(none->exitCode, 127);
  EXPECT_EQ(none->standardOutput, "");
  EXPECT_EQ(none->standardError, "quorvex-mcp: Node.js was not found. Install Node and restart your MCP client.\n");
}

}  // namespace
}  // namespace quorvex
