/*
 * Installs agent adapters with npm, each into its own folder under the install root, and returns
 * the path of the adapter's executable. A request first looks for the executable and a marker file
 * naming the exact package; only if they do not match and the caller consents does it run npm. The
 * marker is written last, after npm has succeeded, so it vouches for a finished install. Checks
 * and installs go through one serial executor, which keeps two requests from working on the same
 * folder at once.
 */
#include "ProviderACP/ExternalAgentAdapterInstaller.h"

#include "ProviderACP/ProcessEnvironment.h"
#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/DataFile.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Text.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace quorvex {
namespace {

constexpr std::size_t maxDetailCharacters = 600;

/// The marker holds one package name with its version ("@scope/name@1.2.3").
constexpr std::size_t maxMarkerBytes = 4096;

// Lies beside node_modules in the adapter's own folder, so each adapter has its own marker.
std::filesystem::path markerPath(const std::filesystem::path& installRoot, const ManagedACPAdapter& adapter) {
  return installRoot / adapter.id / ".quorvex-package";
}

}  // namespace

// An empty log function is replaced by one that does nothing, so the other methods can call it
// without a check.
ExternalAgentAdapterInstaller::ExternalAgentAdapterInstaller(std::filesystem::path installRoot,
                                                             ExternalAgentExecutableResolver resolver,
                                                             std::function<void(const std::string&)> log, Options options)
    : installRoot_(std::move(installRoot)),
      resolver_(std::move(resolver)),
      log_(log ? std::move(log) : [](const std::string&) {}),
      options_(options),
      installs_(std::make_unique<SerialExecutor>("acp.adapter-installer")) {}

ExternalAgentAdapterInstaller::~ExternalAgentAdapterInstaller() = default;

std::filesystem::path ExternalAgentAdapterInstaller::defaultInstallRoot(const std::string& bundleIdentifier) {
  return applicationDataDirectory(bundleIdentifier) / "acp-adapters";
}

std::optional<std::string> ExternalAgentAdapterInstaller::installedExecutablePath(const std::filesystem::path& installRoot,
                                                                                  const ManagedACPAdapter& adapter) {
  // npm links the executables of installed packages into node_modules/.bin under the prefix, which
  // is the adapter's folder here.
  auto path = installRoot / adapter.id / "node_modules" / ".bin" / adapter.executable;
  if (!ExternalAgentExecutableResolver::isExecutableFile(path)) return std::nullopt;
  return path.string();
}

bool ExternalAgentAdapterInstaller::isExactPackageSpecification(std::string_view package) {
  // An npm name (optionally scoped), "@", and major.minor.patch with an optional pre-release or build
  // suffix: nothing npm would read as a range, a tag, a URL or a path.
  static const std::regex exact(R"(^(@[a-z0-9][a-z0-9._~-]*/)?[a-z0-9][a-z0-9._~-]*@[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]+)?$)");
  return std::regex_match(package.begin(), package.end(), exact);
}

std::string ExternalAgentAdapterInstaller::failureDetails(std::string_view output) {
  const auto trimmed = text::trim(output, text::TrimSet::whitespacesAndNewlines);
  // Length is counted in graphemes, so the cut does not split a visible character. 600 are kept
  // whole; 601 become the first 600 and an ellipsis.
  if (text::graphemeCount(trimmed) <= maxDetailCharacters) return std::string(trimmed);
  return std::string(text::prefixGraphemes(trimmed, maxDetailCharacters)) + "\u2026";
}

bool ExternalAgentAdapterInstaller::isInstalled(const ManagedACPAdapter& adapter) const {
  if (!installedExecutablePath(installRoot_, adapter)) return false;
  std::optional<std::string> marker;
  try {
    marker = readDataFile(markerPath(installRoot_, adapter), maxMarkerBytes);
  } catch (const DataFileError& error) {
    // An unreadable marker is logged and treated as not installed, so a consenting caller
    // reinstalls instead of failing.
    log_("acp: " + std::string(error.what()));
    return false;
  }
  return marker && text::trim(*marker, text::TrimSet::whitespacesAndNewlines) == adapter.package;
}

std::string ExternalAgentAdapterInstaller::ensureInstalled(const ManagedACPAdapter& adapter, const std::string& agentName,
                                                           AdapterInstallConsent consent, const CancelToken& token) {
  // One install at a time: a second call for the same adapter finds it installed by the first.
  return installs_->run([&]() -> std::string {
    if (isInstalled(adapter)) {
      if (auto location = installedExecutablePath(installRoot_, adapter)) return *location;
    }
    // Comes before the checks of package and npm, so a caller without consent gets the same error
    // whatever else is wrong, and nothing is changed on disk.
    if (consent == AdapterInstallConsent::onlyIfInstalled) {
      throw ExternalAgentPreparationError::adapterNotInstalled(agentName, adapter.package);
    }
    if (!isExactPackageSpecification(adapter.package)) {
      throw ExternalAgentPreparationError::adapterInstallFailed(agentName, adapter.package,
                                                                "The package does not name one exact version.");
    }
    auto npm = resolver_.executablePath("npm");
    if (!npm) throw ExternalAgentPreparationError::adapterInstallerMissing(agentName, adapter.package);
    install(adapter, *npm, agentName, token);
    auto location = installedExecutablePath(installRoot_, adapter);
    // npm can succeed although the package offers no executable of the expected name. The marker
    // exists by then, but isInstalled also asks for the executable, so the next call tries again.
    if (!location) {
      throw ExternalAgentPreparationError::adapterExecutableMissing(agentName, adapter.package, adapter.executable);
    }
    return *location;
  });
}

void ExternalAgentAdapterInstaller::install(const ManagedACPAdapter& adapter, const std::string& npm,
                                            const std::string& agentName, const CancelToken& token) {
  const auto folder = installRoot_ / adapter.id;
  createPrivateDirectories(folder);
  log_("acp: installing adapter " + adapter.package + " into " + folder.string());

  ProcessOptions options;
  options.executable = npm;
  // The prefix keeps the install inside the adapter's folder, and --ignore-scripts stops npm from
  // running the packages' install scripts.
  options.arguments = {"install", "--prefix", folder.string(), "--no-audit", "--no-fund",
                       "--ignore-scripts", "--save-exact", adapter.package};
  options.workingDirectory = folder.string();
  auto environment = acp::processEnvironment();
  auto path = environment.find("PATH");
  // npm needs to find node through PATH, so the inherited value, or none if unset, is passed
  // through the resolver.
  environment["PATH"] = resolver_.launchPATH(path == environment.end() ? std::nullopt : std::optional(path->second));
  options.environment = std::move(environment);
  options.standardInput = std::nullopt;  // /dev/null: npm must never wait for an answer
  options.timeout = options_.npmTimeout;

  // Throws CancellationError once npm's process group has been stopped.
  const auto result = runProcess(options, token);
  // Tested before the exit status, so a timeout is reported as such and not as a plain npm
  // failure.
  if (result.timedOut) {
    // The cast rounds down: 150 seconds are reported as 2 minutes, and anything under a minute
    // gives 0, which selects the wording without a number.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(options_.npmTimeout).count();
    log_("acp: npm for " + adapter.package + " did not finish in time; stopped");
    throw ExternalAgentPreparationError::adapterInstallFailed(
        agentName, adapter.package,
        "npm did not finish within " + (minutes > 0 ? std::to_string(minutes) + " minutes." : "its time limit."));
  }
  if (!result.succeeded()) {
    // Both streams are joined, so the reason is kept whichever one npm wrote it to.
    throw ExternalAgentPreparationError::adapterInstallFailed(
        agentName, adapter.package, failureDetails(result.standardOutput + "\n" + result.standardError));
  }
  // Earlier exits by exception skip this line, so a failed, cancelled or timed-out install does
  // not record the new package.
  writeFileAtomically(markerPath(installRoot_, adapter), adapter.package, 0644);
}

}  // namespace quorvex
