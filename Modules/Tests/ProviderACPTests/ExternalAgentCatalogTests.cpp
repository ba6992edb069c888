// The executable search over real folders, the built-in catalogue's launch values, and the launch
// preparation and availability probe over recorded functions.
#include "ProviderACP/ExternalAgentCatalog.h"
#include "ProviderACP/ExternalAgentExecutableResolver.h"
#include "ProviderACP/ExternalAgentLaunchPreparation.h"

#include "PlatformFoundation/Json.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvex {
namespace external_agent_catalog_tests {

namespace fs = std::filesystem;

// The permissions are set explicitly because the executable bit is what findExecutable must see.
void makeExecutable(const fs::path& path) {
  writeFile(path, "#!/bin/sh\n");
  fs::permissions(path, fs::perms::owner_all);
}

TEST(ExternalAgentExecutableResolverTest, FixedAndHomeFoldersComeBeforeTheInheritedPath) {
  // The inherited value has an empty element and names /usr/bin twice. The empty one is dropped,
  // which matters because in PATH it would mean the current folder. /usr/bin is already among the
  // fixed folders, so /custom/bin alone is added, at the end.
  const auto folders = ExternalAgentExecutableResolver::searchDirectories("/usr/bin::/custom/bin:/usr/bin", "/h");
  EXPECT_EQ(folders, (std::vector<std::string>{"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin",
                                                "/sbin", "/h/.local/bin", "/h/.volta/bin", "/h/.bun/bin",
                                                "/h/.npm-global/bin", "/h/.cargo/bin", "/h/.deno/bin",
                                                "/h/.opencode/bin", "/custom/bin"}));
  // Five fixed folders and seven under the home folder remain when there is no PATH.
  EXPECT_EQ(ExternalAgentExecutableResolver::searchDirectories(std::nullopt, "/h").size(), 12u);
  // The first 15 characters are "/usr/local/bin" and the colon after it, enough to show both the
  // order and the separator.
  EXPECT_EQ(ExternalAgentExecutableResolver::joinedSearchPath("/x", "/h").substr(0, 15), "/usr/local/bin:");
}

TEST(ExternalAgentExecutableResolverTest, FindsProgramsInOrderAndChecksPathsAsGiven) {
  TemporaryDirectory home;
  TemporaryDirectory inherited;
  // The odd program names keep the machine's real folders, which are searched as well, from
  // supplying a match.
  makeExecutable(home / ".local/bin/quorvex-tool");
  makeExecutable(inherited / "quorvex-tool");
  makeExecutable(inherited / "quorvex-only-here");
  writeFile(inherited / "quorvex-not-executable", "x");
  // Readable and writable but not executable: being present in a searched folder isn't enough.
  fs::permissions(inherited / "quorvex-not-executable", fs::perms::owner_read | fs::perms::owner_write);
  const auto path = inherited.path().string();
  EXPECT_EQ(ExternalAgentExecutableResolver::findExecutable("quorvex-tool", path, home.path()),
            (home / ".local/bin/quorvex-tool").string())
      << "the home folder's tool folders come first";
  EXPECT_EQ(ExternalAgentExecutableResolver::findExecutable("quorvex-only-here", path, home.path()),
            (inherited / "quorvex-only-here").string());
  EXPECT_EQ(ExternalAgentExecutableResolver::findExecutable("quorvex-not-executable", path, home.path()), std::nullopt);
  EXPECT_EQ(ExternalAgentExecutableResolver::findExecutable("quorvex-only-here", std::nullopt, home.path()), std::nullopt)
      << "without PATH only the fixed and home folders are searched";
  // A full path is checked as it stands and returned unchanged, even though its folder is not in
  // the search list of this call.
  const auto direct = (inherited / "quorvex-only-here").string();
  EXPECT_EQ(ExternalAgentExecutableResolver::findExecutable(direct, std::nullopt, home.path()), direct);
  // The file does exist in the inherited folder, but the slash makes this a path relative to the
  // working directory, so the search folders aren't tried.
  EXPECT_EQ(ExternalAgentExecutableResolver::findExecutable("./quorvex-only-here", path, home.path()), std::nullopt)
      << "a name with a slash is never searched for";
}

const ExternalAgentCatalog& catalog() { return ExternalAgentCatalog::builtin(); }

TEST(ExternalAgentCatalogTest, BuiltinAgentsInOrder) {
  std::vector<std::string> ids;
  // Id and name are joined so that one comparison covers both and the order of the entries.
  for (const auto& descriptor : catalog().descriptors()) ids.push_back(descriptor.reviewerId.rawValue + "=" + descriptor.displayName);
  EXPECT_EQ(ids, (std::vector<std::string>{"acp/claude-code=Claude Code", "acp/gemini=Gemini CLI", "acp/codex=Codex CLI",
                                           "acp/cursor=Cursor CLI", "acp/copilot=GitHub Copilot", "acp/opencode=opencode"}));
}

// Unknown ids get empty answers instead of exceptions. The launch preparer and the availability
// probe are built on that: one returns no launch, the other reports an error.
TEST(ExternalAgentCatalogTest, UnknownIdsHaveNothing) {
  const ReviewerID unknown("acp/unknown");
  EXPECT_FALSE(catalog().launchSpec(unknown, ReasoningEffort::high));
  EXPECT_FALSE(catalog().baseLaunchSpec(unknown));
  EXPECT_FALSE(catalog().remediation(unknown));
  EXPECT_FALSE(catalog().managedAdapter(unknown));
  EXPECT_FALSE(catalog().hostReadToolName(unknown));
  EXPECT_TRUE(catalog().requiredExecutables(unknown).empty());
}

// The expected launch is a full spec and is compared as a whole, so an unexpected argument or
// environment variable fails the case too.
struct LaunchCase {
  const char* name;
  const char* id;
  ExternalAgentLaunchSpec launch;
};

class ExternalAgentCatalogLaunchTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(ExternalAgentCatalogLaunchTest, LaunchesTheSameAtEveryEffort) {
  // These agents have no settings that depend on the effort, so all three levels must give the
  // base launch. Codex and Claude Code do vary and have their own tests below.
  for (auto effort : {ReasoningEffort::low, ReasoningEffort::medium, ReasoningEffort::high}) {
    EXPECT_EQ(catalog().launchSpec(ReviewerID(GetParam().id), effort), GetParam().launch);
  }
}

// The values of a spec are, in order, the command, its arguments, its environment, how a session
// is cleaned up and whether it may be warmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalAgentCatalogLaunchTest,
    ::testing::Values(LaunchCase{"gemini", "acp/gemini", {"gemini", {"--acp"}, {}, ExternalAgentSessionCleanup::close, true}},
                    LaunchCase{"cursor", "acp/cursor", {"cursor-agent", {"acp"}, {}, ExternalAgentSessionCleanup::close, true}},
                    LaunchCase{"copilot", "acp/copilot", {"copilot", {"--acp"}, {}, ExternalAgentSessionCleanup::close, true}},
                    LaunchCase{"opencode", "acp/opencode", {"opencode", {"acp"}, {}, ExternalAgentSessionCleanup::close, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExternalAgentCatalogTest, CodexCarriesItsConfigAndNeverWarms) {
  const ReviewerID codex("acp/codex");
  auto base = catalog().baseLaunchSpec(codex);
  ASSERT_TRUE(base);
  // The base configuration has no effort key; it is added when a launch for a given effort is
  // requested.
  EXPECT_EQ(base->environment.at("CODEX_CONFIG"),
            R"({"history":{"persistence":"none"},"model_reasoning_summary":"detailed"})");
  auto low = catalog().launchSpec(codex, ReasoningEffort::low);
  ASSERT_TRUE(low);
  // Environment values are replaced per variable, not merged inside the JSON. The text for an
  // effort therefore has to repeat the base settings; leaving out the history entry would bring
  // session history back without any error.
  EXPECT_EQ(low->environment.at("CODEX_CONFIG"),
            R"({"history":{"persistence":"none"},"model_reasoning_effort":"low","model_reasoning_summary":"detailed"})")
      << "the effort's value replaces the base one";
  EXPECT_EQ(low->sessionCleanup, ExternalAgentSessionCleanup::deleteSession);
  // The connection factory reads this flag and skips such agents when it warms its pool.
  EXPECT_FALSE(low->allowsSpeculativeWarm);
  EXPECT_EQ(catalog().managedAdapter(codex),
            (ManagedACPAdapter{"codex", "@agentclientprotocol/codex-acp@1.1.0", "codex-acp"}));
  auto requirements = catalog().requiredExecutables(codex);
  // A fatal assertion, because the next check indexes the first element and would read past the
  // end of an empty list.
  ASSERT_EQ(requirements.size(), 1u);
  // The preparer stores the path of the found program under this key, so the adapter runs the
  // user's own CLI.
  EXPECT_EQ(requirements[0].environmentKey, "CODEX_PATH");
}

TEST(ExternalAgentCatalogTest, ClaudeCodeGetsThinkingTokensPerEffort) {
  auto launch = catalog().launchSpec(ReviewerID("acp/claude-code"), ReasoningEffort::medium);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->command, "claude-agent-acp");
  // The token budget is 8192 at medium and doubles to 16384 at high.
  EXPECT_EQ(launch->environment.at("MAX_THINKING_TOKENS"), "8192");
  // Whether this variable is set depends on the machine: it appears when a claude program is
  // found. The test runs the same search to decide what to expect, so it holds with and without
  // that program installed.
  EXPECT_EQ(launch->environment.count("CLAUDE_CODE_EXECUTABLE"),
            ExternalAgentExecutableResolver::findExecutable("claude") ? 1u : 0u);
  EXPECT_EQ(ExternalAgentCatalog::claudeReasoningEnvironment(ReasoningEffort::high).at("MAX_THINKING_TOKENS"), "16384");
  EXPECT_EQ(catalog().remediation(ReviewerID("acp/claude-code"))->signInHint,
            "Run `claude auth logout && claude auth login`, then verify `claude -p \"Respond with OK\"` succeeds.");
}

TEST(ExternalAgentCatalogTest, EffortExtrasGoOverTheBase) {
  // A hand-made entry tests the merge rules apart from the built-in agents. Extra arguments go
  // after the base ones. Extra variables win by key: A changes from "base" to "extra", while B,
  // which the extras don't mention, is kept.
  ExternalAgentCatalog::Entry entry;
  entry.descriptor = ExternalAgentDescriptor{ReviewerID("acp/x"), "X"};
  entry.launchSpec = ExternalAgentLaunchSpec{"x", {"--base"}, {{"A", "base"}, {"B", "kept"}}, ExternalAgentSessionCleanup::close, true};
  entry.reasoningLaunchArguments = [](ReasoningEffort) { return std::vector<std::string>{"--deep"}; };
  entry.reasoningEnvironment = [](ReasoningEffort) { return std::map<std::string, std::string>{{"A", "extra"}}; };
  ExternalAgentCatalog custom({entry});
  auto launch = custom.launchSpec(ReviewerID("acp/x"), ReasoningEffort::low);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->arguments, (std::vector<std::string>{"--base", "--deep"}));
  EXPECT_EQ(launch->environment, (std::map<std::string, std::string>{{"A", "extra"}, {"B", "kept"}}));
}

// The preparer over the built-in catalogue with recorded programs and a recording installer.
class ExternalAgentLaunchPreparerTest : public ::testing::Test {
 protected:
  // Each call builds a new preparer, but the lambdas record into the fixture, so logs and installs
  // add up over a test. programs is read at lookup time, so changing it between calls is enough to
  // simulate installing a command.
  ExternalAgentLaunchPreparer preparer() {
    ExternalAgentLaunchPreparer made;
    made.resolveLaunchSpec = [](const ReviewerID& id, ReasoningEffort effort) {
      // This id isn't in the catalogue, so it has a launch but no remediation entry, no adapter
      // and no required programs. It covers the default wording.
      if (id.rawValue == "acp/mine") return std::optional(ExternalAgentLaunchSpec{"mine", {}, {}, ExternalAgentSessionCleanup::close, true});
      return catalog().launchSpec(id, effort);
    };
    made.resolveRemediation = [](const ReviewerID& id) { return catalog().remediation(id); };
    made.resolveManagedAdapter = [](const ReviewerID& id) { return catalog().managedAdapter(id); };
    made.resolveRequiredExecutables = [](const ReviewerID& id) { return catalog().requiredExecutables(id); };
    // Stands in for the PATH search: a listed program appears under /bin, another one is missing.
    made.executablePath = [this](const std::string& name) -> std::optional<std::string> {
      if (programs.count(name)) return "/bin/" + name;
      return std::nullopt;
    };
    // Installs nothing; it records what was asked for and returns a made-up path, such as
    // /adapters/codex/codex-acp. The consent is kept so that tests can check that it arrives
    // unchanged.
    made.installManagedAdapter = [this](const ManagedACPAdapter& adapter, const std::string&, AdapterInstallConsent consent,
                                        const CancelToken&) {
      installs.push_back(adapter.package);
      consents.push_back(consent);
      return "/adapters/" + adapter.id + "/" + adapter.executable;
    };
    made.log = [this](const std::string& line) { log.push_back(line); };
    return made;
  }

  // Empty at the start of a test, so a command counts as missing until the test adds it.
  std::set<std::string> programs;
  std::vector<std::string> installs;
  std::vector<AdapterInstallConsent> consents;
  std::vector<std::string> log;
};

TEST_F(ExternalAgentLaunchPreparerTest, CodexNeedsItsCliBeforeAnyAdapterIsInstalled) {
  try {
    (void)preparer().prepare(ReviewerID("acp/codex"), ReasoningEffort::medium, AdapterInstallConsent::installIfMissing);
    FAIL() << "no error";
  } catch (const ExternalAgentPreparationError& error) {
    EXPECT_EQ(error.kind(), ExternalAgentPreparationError::Case::commandMissing);
    EXPECT_STREQ(error.what(),
                 "Codex CLI couldn\u2019t start \u2014 `codex` isn\u2019t installed or isn\u2019t on Quorvex\u2019s PATH. "
                 "Install Codex CLI and confirm `codex` runs in your terminal.");
  }
  // The required program is checked before the adapter. A user without the Codex CLI would
  // otherwise wait for a download that can't help. The single log line shows that preparation
  // stopped there.
  EXPECT_TRUE(installs.empty());
  EXPECT_EQ(log, std::vector<std::string>{"acp: required command codex missing for acp/codex"});
}

TEST_F(ExternalAgentLaunchPreparerTest, CodexLaunchesItsInstalledAdapterWithItsCliInTheEnvironment) {
  // codex-acp is deliberately not listed. A managed adapter is launched by the path its installer
  // returns, so its own command needn't be on PATH.
  programs = {"codex"};
  auto launch = preparer().prepare(ReviewerID("acp/codex"), ReasoningEffort::high, AdapterInstallConsent::onlyIfInstalled);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->command, "/adapters/codex/codex-acp");
  // The path found for codex is added under the key that the catalogue's requirement names.
  EXPECT_EQ(launch->environment.at("CODEX_PATH"), "/bin/codex");
  // The preparer adds to the environment and keeps the configuration for the chosen effort. The
  // quotes make sure that the whole value matches.
  EXPECT_NE(launch->environment.at("CODEX_CONFIG").find("\"high\""), std::string::npos);
  EXPECT_EQ(consents, std::vector<AdapterInstallConsent>{AdapterInstallConsent::onlyIfInstalled})
      << "the caller's consent reaches the installer";
  EXPECT_EQ(log.back(), "acp: prepared managed adapter @agentclientprotocol/codex-acp@1.1.0 for acp/codex at /adapters/codex/codex-acp");
}

TEST_F(ExternalAgentLaunchPreparerTest, PlainAgentsNeedTheirOwnCommand) {
  // No launch spec gives an empty result, without an exception or a log line, so callers have to
  // tell "unknown" from "couldn't start".
  EXPECT_FALSE(preparer().prepare(ReviewerID("acp/none"), ReasoningEffort::low, AdapterInstallConsent::installIfMissing));
  EXPECT_TRUE(log.empty());
  try {
    (void)preparer().prepare(ReviewerID("acp/mine"), ReasoningEffort::low, AdapterInstallConsent::installIfMissing);
    FAIL() << "no error";
  } catch (const ExternalAgentPreparationError& error) {
    // Without a remediation entry the message falls back to the reviewer id as the name and to the
    // general install advice.
    EXPECT_STREQ(error.what(), "acp/mine couldn\u2019t start \u2014 `mine` isn\u2019t installed or isn\u2019t on "
                               "Quorvex\u2019s PATH. Install it and confirm it runs in your terminal, then try the review again.");
  }
  // The fixture's set is replaced between two preparers, so this one finds its command.
  programs = {"gemini"};
  auto launch = preparer().prepare(ReviewerID("acp/gemini"), ReasoningEffort::low, AdapterInstallConsent::installIfMissing);
  ASSERT_TRUE(launch);
  // For a plain agent the search is a check: the path it finds goes to the log, and the launch
  // keeps the bare name.
  EXPECT_EQ(launch->command, "gemini") << "the command stays as the catalogue names it";
  EXPECT_EQ(log.back(), "acp: resolved launch command gemini for acp/gemini at /bin/gemini");
}

// The cases pin the full wording that users see, so a change to a text has to be made here as
// well.
struct ErrorTextCase {
  const char* name;
  ExternalAgentPreparationError error;
  const char* text;
};

class ExternalAgentPreparationErrorTest : public ::testing::TestWithParam<ErrorTextCase> {};

// EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
TEST_P(ExternalAgentPreparationErrorTest, Texts) { EXPECT_STREQ(GetParam().error.what(), GetParam().text); }

// The two failed installs differ in their details alone. An empty string ends the sentence at its
// full stop, and "E404" is added after one space.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalAgentPreparationErrorTest,
    ::testing::Values(
        ErrorTextCase{"root", ExternalAgentPreparationError::adapterInstallRootUnavailable("A", "p@1"),
                      "A couldn\u2019t start \u2014 Quorvex couldn\u2019t create its folder for agent adapters in its data folder "
                      "to install the ACP adapter `p@1`."},
        ErrorTextCase{"npm", ExternalAgentPreparationError::adapterInstallerMissing("A", "p@1"),
                      "A couldn\u2019t start \u2014 Quorvex needs `npm` to install the ACP adapter `p@1`, but `npm` "
                      "isn\u2019t installed or isn\u2019t on Quorvex\u2019s PATH."},
        ErrorTextCase{"failedWithoutDetails", ExternalAgentPreparationError::adapterInstallFailed("A", "p@1", ""),
                      "A couldn\u2019t start \u2014 Quorvex couldn\u2019t install the ACP adapter `p@1`."},
        ErrorTextCase{"failedWithDetails", ExternalAgentPreparationError::adapterInstallFailed("A", "p@1", "E404"),
                      "A couldn\u2019t start \u2014 Quorvex couldn\u2019t install the ACP adapter `p@1`. E404"},
        ErrorTextCase{"executable", ExternalAgentPreparationError::adapterExecutableMissing("A", "p@1", "x"),
                      "A couldn\u2019t start \u2014 Quorvex installed `p@1`, but the adapter executable `x` was not found."}),
    [](const auto& info) { return std::string(info.param.name); });

// programs lists what counts as being on PATH, and adapterInstalled answers for whichever adapter
// the probe asks about.
struct ProbeCase {
  const char* name;
  const char* id;
  std::set<std::string> programs;
  bool adapterInstalled;
  ExternalAgentAvailability expected;
};

class ExternalAgentAvailabilityProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ExternalAgentAvailabilityProbeTest, Answers) {
  const auto& param = GetParam();
  ExternalAgentAvailabilityProbeLive probe;
  // The probe uses the base launch because availability doesn't depend on an effort.
  probe.resolveLaunchSpec = [](const ReviewerID& id) { return catalog().baseLaunchSpec(id); };
  probe.resolveManagedAdapter = [](const ReviewerID& id) { return catalog().managedAdapter(id); };
  probe.resolveRequiredExecutables = [](const ReviewerID& id) { return catalog().requiredExecutables(id); };
  // The lambdas hold a reference to the test's parameter, which is fine because the probe is local
  // and is used before the test returns.
  probe.isExecutableOnPath = [&](const std::string& name) { return param.programs.count(name) > 0; };
  probe.isManagedAdapterInstalled = [&](const ManagedACPAdapter&) { return param.adapterInstalled; };
  EXPECT_EQ(probe.availability(ReviewerID(param.id)), param.expected);
}

// Claude Code needs its own CLI plus either the installed adapter or npm to install it later. So
// {claude, npm} without an adapter is available, {claude} alone is not, and npm with an installed
// adapter doesn't make up for a missing CLI. Gemini needs just its command, and adapterInstalled
// being false doesn't hurt it. An unknown id is an error rather than "not installed", since
// installing something wouldn't change it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalAgentAvailabilityProbeTest,
    ::testing::Values(
        ProbeCase{"claudeInstallable", "acp/claude-code", {"claude", "npm"}, false, ExternalAgentAvailability::available()},
        ProbeCase{"claudeWithoutNpm", "acp/claude-code", {"claude"}, false, ExternalAgentAvailability::notInstalled()},
        ProbeCase{"claudeInstalled", "acp/claude-code", {"claude"}, true, ExternalAgentAvailability::available()},
        ProbeCase{"claudeWithoutCli", "acp/claude-code", {"npm"}, true, ExternalAgentAvailability::notInstalled()},
        ProbeCase{"gemini", "acp/gemini", {"gemini"}, false, ExternalAgentAvailability::available()},
        ProbeCase{"geminiMissing", "acp/gemini", {}, false, ExternalAgentAvailability::notInstalled()},
        ProbeCase{"unknown", "acp/nope", {}, false, ExternalAgentAvailability::error("No launch configuration for acp/nope.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExternalAgentValuesTest, EqualityOfAvailabilityDescriptorsAndSnapshots) {
  EXPECT_EQ(ExternalAgentAvailability::notLoggedIn(), ExternalAgentAvailability::notLoggedIn());
  // No detail and an empty detail are different values, so code that compares availabilities
  // mustn't swap one for the other.
  EXPECT_NE(ExternalAgentAvailability::notLoggedIn(), ExternalAgentAvailability::notLoggedIn(""));
  EXPECT_NE(ExternalAgentAvailability::error("a"), ExternalAgentAvailability::error("b"));
  const ExternalAgentDescriptor a{ReviewerID("acp/a"), "A"}, renamed{ReviewerID("acp/a"), "Other"}, b{ReviewerID("acp/b"), "B"};
  // The id alone doesn't make two descriptors equal; a changed display name counts as a change.
  EXPECT_NE(a, renamed);
  // The order of the descriptors is part of a snapshot, as a list shown in that order would
  // differ.
  EXPECT_NE((ExternalAgentCatalogSnapshot{{a, b}, {}}), (ExternalAgentCatalogSnapshot{{b, a}, {}}));
  const ReviewerID x("acp/x"), y("acp/y");
  // The order in which the reviewer ids in the second value are given makes no difference: {x, y}
  // equals {y, x}.
  EXPECT_EQ((ExternalAgentCatalogSnapshot{{a}, {x, y}}), (ExternalAgentCatalogSnapshot{{a}, {y, x}}));
}

}  // namespace
}  // namespace quorvex
