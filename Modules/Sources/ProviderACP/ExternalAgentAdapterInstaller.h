// Installs the npm-distributed ACP adapters of managed agents, privately, one folder per adapter under
// the data folder's "acp-adapters", at the exact version the catalogue names, with the user's own npm:
//
//   npm install --prefix <root>/<id> --no-audit --no-fund --ignore-scripts --save-exact <package>
//
// Install scripts never run, the package must name one exact version, npm reads /dev/null as its input
// and is stopped (with its whole process group) after a time limit or when the caller cancels. The
// folder's ".quorvex-package" marker records which package it holds; it is written only after npm
// succeeded, so a failed or interrupted install is retried at the next use. Installs run one at a time.
#pragma once

#include "ProviderACP/ExternalAgentCatalog.h"
#include "ProviderACP/ExternalAgentExecutableResolver.h"
#include "ProviderACP/ExternalAgentLaunchPreparation.h"
#include "PlatformFoundation/Cancellation.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class SerialExecutor;

class ExternalAgentAdapterInstaller {
 public:
  struct Options {
    /// npm is stopped after this long.
    std::chrono::milliseconds npmTimeout = std::chrono::minutes(10);
  };

  ExternalAgentAdapterInstaller(std::filesystem::path installRoot, ExternalAgentExecutableResolver resolver,
                                std::function<void(const std::string&)> log, Options options);
  ExternalAgentAdapterInstaller(std::filesystem::path installRoot, ExternalAgentExecutableResolver resolver,
                                std::function<void(const std::string&)> log)
      : ExternalAgentAdapterInstaller(std::move(installRoot), std::move(resolver), std::move(log), Options{}) {}
  ~ExternalAgentAdapterInstaller();

  /// <data folder of the bundle id>/acp-adapters (not created). Throws std::filesystem::filesystem_error.
  [[nodiscard]] static std::filesystem::path defaultInstallRoot(const std::string& bundleIdentifier);
  /// root/<id>/node_modules/.bin/<executable> when that is an executable file.
  [[nodiscard]] static std::optional<std::string> installedExecutablePath(const std::filesystem::path& installRoot,
                                                                          const ManagedACPAdapter& adapter);
  /// "name@1.2.3" (scoped or not) with an exact version: no range, tag, URL or path.
  [[nodiscard]] static bool isExactPackageSpecification(std::string_view package);
  /// The output trimmed, cut to 600 characters followed by "…".
  [[nodiscard]] static std::string failureDetails(std::string_view output);

  [[nodiscard]] const std::filesystem::path& installRoot() const noexcept { return installRoot_; }
  /// The program is there and the marker names the adapter's package.
  [[nodiscard]] bool isInstalled(const ManagedACPAdapter& adapter) const;
  /// The adapter's program, installing it first when it is missing and `consent` allows. Throws
  /// ExternalAgentPreparationError, a file system error, or CancellationError.
  [[nodiscard]] std::string ensureInstalled(const ManagedACPAdapter& adapter, const std::string& agentName,
                                            AdapterInstallConsent consent, const CancelToken& token = {});

 private:
  void install(const ManagedACPAdapter& adapter, const std::string& npm, const std::string& agentName,
               const CancelToken& token);

  const std::filesystem::path installRoot_;
  const ExternalAgentExecutableResolver resolver_;
  const std::function<void(const std::string&)> log_;
  const Options options_;
  const std::unique_ptr<SerialExecutor> installs_;
};

}  // namespace quorvex
