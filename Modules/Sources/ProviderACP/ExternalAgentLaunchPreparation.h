// What runs before an agent process is started. `ExternalAgentLaunchPreparer` turns a reviewer and a
// reasoning effort into a launch specification that will start: the programs the agent needs are
// found and their locations put into its environment, and its managed ACP adapter is located (and
// installed, when the caller has the user's consent for it). `ExternalAgentAvailabilityProbeLive`
// answers, installing nothing, whether an agent can be used.
//
// Both are plain values made of functions, safe to copy and use from any thread. Nothing is cached.
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderACP/ExternalAgentCatalog.h"
#include "PlatformFoundation/Cancellation.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {

/// Why an agent could not be prepared; what() is the user-facing text, beginning with the agent's name.
class ExternalAgentPreparationError : public std::runtime_error {
 public:
  enum class Case {
    commandMissing,
    adapterInstallRootUnavailable,
    adapterInstallerMissing,
    adapterInstallFailed,
    adapterExecutableMissing,
    /// The adapter is not installed and the caller may not install it (a background warm-up).
    adapterNotInstalled,
  };

  [[nodiscard]] static ExternalAgentPreparationError commandMissing(std::string agentName, std::string command,
                                                                    std::optional<std::string> hint);
  [[nodiscard]] static ExternalAgentPreparationError adapterInstallRootUnavailable(std::string agentName, std::string package);
  [[nodiscard]] static ExternalAgentPreparationError adapterInstallerMissing(std::string agentName, std::string package);
  [[nodiscard]] static ExternalAgentPreparationError adapterInstallFailed(std::string agentName, std::string package,
                                                                          std::string details);
  [[nodiscard]] static ExternalAgentPreparationError adapterExecutableMissing(std::string agentName, std::string package,
                                                                              std::string executable);
  [[nodiscard]] static ExternalAgentPreparationError adapterNotInstalled(std::string agentName, std::string package);

  [[nodiscard]] Case kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& agentName() const noexcept { return agentName_; }

 private:
  ExternalAgentPreparationError(Case kind, std::string agentName, const std::string& description);
  Case kind_;
  std::string agentName_;
};

/// Whether preparing may install a missing adapter: only on the user's own action (a review the user
/// started, the settings pane); a warm-up in the background never installs.
enum class AdapterInstallConsent { installIfMissing, onlyIfInstalled };

struct ExternalAgentLaunchPreparer {
  std::function<std::optional<ExternalAgentLaunchSpec>(const ReviewerID&, ReasoningEffort)> resolveLaunchSpec;
  std::function<std::optional<AgentRemediation>(const ReviewerID&)> resolveRemediation;
  std::function<std::optional<ManagedACPAdapter>(const ReviewerID&)> resolveManagedAdapter;
  std::function<std::vector<ExternalAgentExecutableRequirement>(const ReviewerID&)> resolveRequiredExecutables;
  std::function<std::optional<std::string>(const std::string&)> executablePath;
  /// The adapter's program, installing it first when allowed. Throws.
  std::function<std::string(const ManagedACPAdapter&, const std::string& agentName, AdapterInstallConsent,
                            const CancelToken&)>
      installManagedAdapter;
  std::function<void(const std::string&)> log;

  /// A specification that will start, or nothing when no launch configuration exists for the reviewer.
  /// Throws ExternalAgentPreparationError, the installer's error, or CancellationError.
  [[nodiscard]] std::optional<ExternalAgentLaunchSpec> prepare(const ReviewerID& reviewer, ReasoningEffort effort,
                                                               AdapterInstallConsent consent,
                                                               const CancelToken& token = {}) const;
};

class ExternalAgentAvailabilityProbeLive final : public ExternalAgentAvailabilityProbe {
 public:
  std::function<std::optional<ExternalAgentLaunchSpec>(const ReviewerID&)> resolveLaunchSpec;
  std::function<std::optional<ManagedACPAdapter>(const ReviewerID&)> resolveManagedAdapter;
  std::function<std::vector<ExternalAgentExecutableRequirement>(const ReviewerID&)> resolveRequiredExecutables;
  std::function<bool(const std::string&)> isExecutableOnPath;
  std::function<bool(const ManagedACPAdapter&)> isManagedAdapterInstalled;

  /// notInstalled when a required program is missing, or the adapter is neither installed nor
  /// installable (no npm); error when no launch configuration exists.
  [[nodiscard]] ExternalAgentAvailability availability(const ReviewerID& reviewer) const override;
};

}  // namespace quorvex
