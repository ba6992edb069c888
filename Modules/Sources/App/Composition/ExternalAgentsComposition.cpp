/*
 * Connects three sources of external agents: the built-in catalogue, the user's agents file and
 * the list of enabled IDs in the settings. The enabled list is read through one helper, changed by
 * setExternalAgentEnabled and used to filter the agents that reviews may pick. The settings model
 * receives its abilities as functions that share one store and the settings, so what it changes is
 * what later reads see. If the agents file cannot be located, the enabled list comes back empty,
 * while the model still works with the built-in agents.
 */
#include "App/Composition/ExternalAgentsComposition.h"

#include "App/MCP/MCPCompositionRoot.h"
#include "FeaturesAgentReview/ExternalAgentsSettingsModel.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderACP/AgentReviewConnectionFactoryLive.h"
#include "ProviderACP/ExternalAgentAdapterInstaller.h"
#include "ProviderACP/ExternalAgentCatalog.h"
#include "ProviderACP/ExternalAgentExecutableResolver.h"
#include "ProviderACP/ExternalAgentLaunchPreparation.h"
#include "ProviderACP/ExternalAgentStore.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_set>

namespace quorvex {
namespace {

// Created on first use, so it does not depend on the order in which static objects are
// initialised.
const Logger& acpLog() {
  static const Logger log(std::string(kLogSubsystem), "ACP");
  return log;
}

std::set<std::string> enabledIDs(const SettingsStore& settings) {
  // Held in a variable because both iterators below must come from the same vector. A missing key
  // reads as an empty list, and the set drops duplicates and sorts the IDs.
  const auto stored = settings.stringArrayValue(ExternalAgentsComposition::enabledAgentsKey).value_or(std::vector<std::string>{});
  return {stored.begin(), stored.end()};
}

// A folder that cannot be made or used becomes nullopt here, so callers can go on without an
// agents file instead of failing.
std::optional<std::filesystem::path> agentsFile(const std::string& bundleID) {
  try {
    return ExternalAgentStore::defaultFileURL(bundleID);
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<ExternalAgentDescriptor> ExternalAgentsComposition::enabledExternalAgents(const std::string& bundleID,
                                                                                     const SettingsStore& settings) {
  const auto enabled = enabledIDs(settings);
  const auto file = agentsFile(bundleID);
  // This leaves out the built-in agents too, even those that are enabled.
  if (!file) return {};
  ExternalAgentStore store(*file, ExternalAgentCatalog::builtin());
  std::vector<ExternalAgentDescriptor> result;
  for (auto& descriptor : store.reloadedSnapshot().descriptors) {
    // The result keeps the store's order, not the sorted order of the IDs. An enabled ID that no
    // descriptor carries, such as one of a removed agent, is passed over.
    if (enabled.contains(descriptor.reviewerId.rawValue)) result.push_back(std::move(descriptor));
  }
  return result;
}

std::shared_ptr<AgentReviewConnectionFactory> ExternalAgentsComposition::makeAgentConnectionFactory(
    const std::string& bundleID, const SettingsStore& settings) {
  // This branch only writes a log line. The settings themselves go on to the factory's
  // dependencies below.
  if (settings.boolValue(warmDisabledKey).value_or(false)) {
    acpLog().notice("acp: speculative warming disabled via reviewers.warmDisabled");
  }
  return AgentReviewConnectionFactoryLive::make(MCPCompositionRoot::agentConnectionDependencies(
      bundleID, settings, [](const std::string& line) { acpLog().notice("{}", line); }));
}

void ExternalAgentsComposition::setExternalAgentEnabled(const ReviewerID& reviewer, bool enabled,
                                                        SettingsStore& settings) {
  // The whole list is read, changed and written back, so calls must not overlap or one change is
  // lost. Repeating a call does no harm: enabling an ID twice leaves one entry.
  auto ids = enabledIDs(settings);
  if (enabled) {
    ids.insert(reviewer.rawValue);
  } else {
    ids.erase(reviewer.rawValue);
  }
  // The last ID takes the key with it. From [a, b], disabling b stores [a], and disabling a
  // removes the key, which reads back as the same empty set.
  if (ids.empty()) {
    settings.remove(enabledAgentsKey);
  } else {
    settings.setStringArray(enabledAgentsKey, std::vector<std::string>(ids.begin(), ids.end()));
  }
}

std::unique_ptr<ExternalAgentsSettingsModel> ExternalAgentsComposition::makeExternalAgentsSettingsModel(
    const std::string& bundleID, std::shared_ptr<SettingsStore> settings, MainQueue& mainQueue) {
  std::unordered_set<ReviewerID> enabled;
  for (const auto& id : enabledIDs(*settings)) enabled.insert(ReviewerID(id));

  const ExternalAgentCatalog& builtin = ExternalAgentCatalog::builtin();
  // Stays null when there is no agents file, and the functions below test for that.
  std::shared_ptr<ExternalAgentStore> store;
  if (const auto file = agentsFile(bundleID)) {
    store = std::make_shared<ExternalAgentStore>(*file, builtin, [](const std::string& line) { acpLog().notice("{}", line); });
  }
  // The user's agents come with the model's first refresh, read on a worker.
  ExternalAgentCatalogSnapshot snapshot{builtin.descriptors(), {}};

  // Left empty if the folder cannot be determined. The model is still built, and each managed
  // adapter then counts as not installed.
  std::optional<std::filesystem::path> installRoot;
  try {
    installRoot = ExternalAgentAdapterInstaller::defaultInstallRoot(bundleID);
  } catch (const std::exception&) {
  }
  auto probe = std::make_shared<ExternalAgentAvailabilityProbeLive>();
  // Holds the store by shared pointer but the built-in catalogue by reference, so that catalogue
  // has to outlive the probe. With a store, the launch command comes from there, which covers the
  // user's own agents as well.
  probe->resolveLaunchSpec = [store, &builtin](const ReviewerID& reviewer) {
    return store ? store->launchSpec(reviewer) : builtin.baseLaunchSpec(reviewer);
  };
  probe->resolveManagedAdapter = [&builtin](const ReviewerID& reviewer) { return builtin.managedAdapter(reviewer); };
  probe->resolveRequiredExecutables = [&builtin](const ReviewerID& reviewer) {
    return builtin.requiredExecutables(reviewer);
  };
  probe->isExecutableOnPath = [](const std::string& name) {
    return ExternalAgentExecutableResolver::findExecutable(name).has_value();
  };
  // Takes its own copy of the path, since the probe outlives this function.
  probe->isManagedAdapterInstalled = [installRoot](const ManagedACPAdapter& adapter) {
    return installRoot && ExternalAgentAdapterInstaller::installedExecutablePath(*installRoot, adapter).has_value();
  };

  ExternalAgentsSettingsModel::Flows flows;
  flows.signIn = [](const ExternalAgentDescriptor&) {};
  // The shared pointer keeps the settings alive for as long as the model holds this function.
  flows.setEnabled = [settings](const ReviewerID& reviewer, bool on) { setExternalAgentEnabled(reviewer, on, *settings); };
  // Without a store these three functions stay unset, so the model has no way to add, remove or
  // reread agents.
  if (store) {
    flows.addAgent = [store](const std::string& name, const std::string& command,
                             const std::vector<std::string>& arguments) { return store->add(name, command, arguments); };
    flows.removeAgent = [store](const ReviewerID& reviewer) { return store->remove(reviewer); };
    flows.readAgents = [store] {
      auto problem = store->readProblem();
      return ExternalAgentsSettingsModel::AgentsRead{store->reloadedSnapshot(), std::move(problem)};
    };
  }
  // The snapshot above starts with no removable IDs, so no agent can be removed until the first
  // refresh brings the store's list.
  return std::make_unique<ExternalAgentsSettingsModel>(std::move(snapshot.descriptors), std::move(snapshot.removableIDs),
                                                       enabled, std::move(probe), std::move(flows), mainQueue);
}

}  // namespace quorvex
