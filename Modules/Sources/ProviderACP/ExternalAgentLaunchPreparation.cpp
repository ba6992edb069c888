/*
 * Checks what an agent needs before its process starts and completes its launch specification.
 * prepare first finds the required programs and collects their locations, then either has the
 * managed adapter located or installed, or looks up the agent's own command; the first thing
 * missing ends it with an exception. availability goes through the same order but answers with a
 * status. Both work through their function members, so the search and install rules come from
 * whoever fills those in.
 */
#include "ProviderACP/ExternalAgentLaunchPreparation.h"

namespace quorvex {
namespace {

// Goes straight after the agent's name in each factory's text, hence the spaces at both ends.
constexpr const char* couldntStart = " couldn\u2019t start \u2014 ";

}  // namespace

ExternalAgentPreparationError::ExternalAgentPreparationError(Case kind, std::string agentName,
                                                             const std::string& description)
    : std::runtime_error(description), kind_(kind), agentName_(std::move(agentName)) {}

ExternalAgentPreparationError ExternalAgentPreparationError::commandMissing(std::string agentName, std::string command,
                                                                            std::optional<std::string> hint) {
  // The text is built in its own statement because the next one moves agentName away; the other
  // factories keep the same order.
  auto text = agentName + couldntStart + "`" + command + "` isn\u2019t installed or isn\u2019t on Quorvex\u2019s PATH. " +
              hint.value_or("Install it and confirm it runs in your terminal, then try the review again.");
  return ExternalAgentPreparationError(Case::commandMissing, std::move(agentName), text);
}

ExternalAgentPreparationError ExternalAgentPreparationError::adapterInstallRootUnavailable(std::string agentName,
                                                                                           std::string package) {
  auto text = agentName + couldntStart +
              "Quorvex couldn\u2019t create its folder for agent adapters in its data folder to install the ACP adapter `" + package + "`.";
  return ExternalAgentPreparationError(Case::adapterInstallRootUnavailable, std::move(agentName), text);
}

ExternalAgentPreparationError ExternalAgentPreparationError::adapterInstallerMissing(std::string agentName,
                                                                                     std::string package) {
  auto text = agentName + couldntStart + "Quorvex needs `npm` to install the ACP adapter `" + package +
              "`, but `npm` isn\u2019t installed or isn\u2019t on Quorvex\u2019s PATH.";
  return ExternalAgentPreparationError(Case::adapterInstallerMissing, std::move(agentName), text);
}

ExternalAgentPreparationError ExternalAgentPreparationError::adapterInstallFailed(std::string agentName, std::string package,
                                                                                  std::string details) {
  auto text = agentName + couldntStart + "Quorvex couldn\u2019t install the ACP adapter `" + package + "`.";
  if (!details.empty()) text += " " + details;
  return ExternalAgentPreparationError(Case::adapterInstallFailed, std::move(agentName), text);
}

ExternalAgentPreparationError ExternalAgentPreparationError::adapterExecutableMissing(std::string agentName,
                                                                                      std::string package,
                                                                                      std::string executable) {
  auto text = agentName + couldntStart + "Quorvex installed `" + package + "`, but the adapter executable `" + executable +
              "` was not found.";
  return ExternalAgentPreparationError(Case::adapterExecutableMissing, std::move(agentName), text);
}

ExternalAgentPreparationError ExternalAgentPreparationError::adapterNotInstalled(std::string agentName, std::string package) {
  auto text = agentName + couldntStart + "its ACP adapter `" + package + "` isn\u2019t installed yet.";
  return ExternalAgentPreparationError(Case::adapterNotInstalled, std::move(agentName), text);
}

std::optional<ExternalAgentLaunchSpec> ExternalAgentLaunchPreparer::prepare(const ReviewerID& reviewer,
                                                                            ReasoningEffort effort,
                                                                            AdapterInstallConsent consent,
                                                                            const CancelToken& token) const {
  // resolveLaunchSpec and executablePath are called unchecked and must be set, as must
  // installManagedAdapter when an adapter is resolved; the other functions may be left empty.
  auto launch = resolveLaunchSpec(reviewer, effort);
  if (!launch) return std::nullopt;
  const auto remediation = resolveRemediation ? resolveRemediation(reviewer) : std::nullopt;
  const std::string agentName = remediation ? remediation->displayName : reviewer.rawValue;
  const auto fallbackHint = remediation ? remediation->installHint : std::nullopt;
  auto say = [&](const std::string& line) {
    if (log) log(line);
  };

  // Locations are gathered in a copy, and both successful return paths below must put it back into
  // launch, or the agent starts without them.
  auto environment = launch->environment;
  // Required programs come before the adapter, so a missing `codex` is reported without starting
  // an npm install for its adapter.
  for (const auto& requirement : resolveRequiredExecutables ? resolveRequiredExecutables(reviewer)
                                                            : std::vector<ExternalAgentExecutableRequirement>{}) {
    auto location = executablePath(requirement.command);
    if (!location) {
      say("acp: required command " + requirement.command + " missing for " + reviewer.rawValue);
      // The requirement's own hint wins, then the agent's; with neither, commandMissing supplies
      // its general advice.
      throw ExternalAgentPreparationError::commandMissing(agentName, requirement.command,
                                                          requirement.installHint ? requirement.installHint : fallbackHint);
    }
    say("acp: resolved required command " + requirement.command + " for " + reviewer.rawValue + " at " + *location);
    // Overwrites a value already there: CLAUDE_CODE_EXECUTABLE from claudeReasoningEnvironment
    // gives way to the location just found.
    if (requirement.environmentKey) environment.insert_or_assign(*requirement.environmentKey, *location);
  }

  if (auto adapter = resolveManagedAdapter ? resolveManagedAdapter(reviewer) : std::nullopt) {
    // consent and token are used only here; a refusal, failure or cancellation leaves as an
    // exception, so no launch is returned.
    auto location = installManagedAdapter(*adapter, agentName, consent, token);
    say("acp: prepared managed adapter " + adapter->package + " for " + reviewer.rawValue + " at " + location);
    // The adapter's program replaces the command while the arguments stay, and the original
    // command name is not searched for on this path.
    launch->command = location;
    launch->environment = std::move(environment);
    return launch;
  }

  auto location = executablePath(launch->command);
  if (!location) {
    say("acp: launch command " + launch->command + " missing for " + reviewer.rawValue);
    throw ExternalAgentPreparationError::commandMissing(agentName, launch->command, fallbackHint);
  }
  say("acp: resolved launch command " + launch->command + " for " + reviewer.rawValue + " at " + *location);
  // Unlike the adapter branch, command keeps the name it had; the location found above only
  // confirms that it exists and goes to the log.
  launch->environment = std::move(environment);
  return launch;
}

// The function members are called without a check, unlike the optional ones in prepare, so they
// have to be set beforehand.
ExternalAgentAvailability ExternalAgentAvailabilityProbeLive::availability(const ReviewerID& reviewer) const {
  auto launch = resolveLaunchSpec(reviewer);
  if (!launch) return ExternalAgentAvailability::error("No launch configuration for " + reviewer.rawValue + ".");
  for (const auto& requirement : resolveRequiredExecutables(reviewer)) {
    // Tested before the adapter, so an installed codex-acp without `codex` still counts as not
    // installed.
    if (!isExecutableOnPath(requirement.command)) return ExternalAgentAvailability::notInstalled();
  }
  if (auto adapter = resolveManagedAdapter(reviewer)) {
    // A missing adapter is installed on first use, so npm being there is enough.
    if (isManagedAdapterInstalled(*adapter) || isExecutableOnPath("npm")) return ExternalAgentAvailability::available();
    return ExternalAgentAvailability::notInstalled();
  }
  // Reached only for agents without a managed adapter, such as Gemini CLI, where the command
  // itself has to be found.
  return isExecutableOnPath(launch->command) ? ExternalAgentAvailability::available()
                                           : ExternalAgentAvailability::notInstalled();
}

}  // namespace quorvex
