/*
 * Wires the MCP server together from the application's services and hands back shared handles on
 * it. make builds the launcher, diff source and options provider, moves them into the server
 * assembly, and ties the handles to one owner. agentConnectionDependencies turns the built-in
 * catalogue, the user's agents store and the adapter installer into callbacks that the connection
 * factory calls later, so they capture shared pointers or the catalogue's address and no local by
 * reference. The order of use is make, then sweepOrphanedRuns, then start.
 */
#include "App/MCP/MCPCompositionRoot.h"

#include "App/MCP/MCPCompositionRootError.h"
#include "App/MCP/MCPReadDiffSourceLive.h"
#include "App/MCP/MCPReviewLauncherLive.h"
#include "App/MCP/MCPReviewOptionsProviderLive.h"
#include "App/MCP/MCPReviewRunRegistry.h"
#include "App/PrecisionGate/AppFindingPrecisionGate.h"
#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Time.h"
#include "PlatformMCPServer/Runtime/MCPSamplingDispatcher.h"
#include "PlatformMCPServer/Runtime/MCPServerAssembly.h"
#include "ProviderACP/ExternalAgentAdapterInstaller.h"
#include "ProviderACP/ExternalAgentCatalog.h"
#include "ProviderACP/ExternalAgentExecutableResolver.h"
#include "ProviderACP/ExternalAgentLaunchPreparation.h"
#include "ProviderACP/ExternalAgentStore.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>

namespace quorvex {
namespace {

/// The one owner behind the root's three handles. The assembly goes first, the settings it reads
/// after it.
struct Retained {
  // Members are destroyed in reverse order of declaration, so settings must stay above assembly.
  std::shared_ptr<SettingsStore> settings;
  MCPServerAssembly assembly;
};

}  // namespace

MCPCompositionRoot MCPCompositionRoot::make(const std::string& bundleID, const Services& services) {
  // The launcher gets a copy of this pointer and the assembly takes the original afterwards, so
  // both work with the same dispatcher.
  auto samplingDispatcher = std::make_shared<MCPSamplingDispatcher>();

  // Asked once per server-driven launch, so a change of the gate settings applies to the next one.
  MCPReviewLauncherLive::PrecisionGateResolver precisionGateResolver =
      [bundleID, keychain = services.keychain, providers = services.providers,
       settings = services.settings]() -> DiffReviewRunner::PrecisionGate {
    // The lambda holds its own shared pointers because the launcher keeps it after make has
    // returned, when the `services` reference may no longer be valid. When makeResolver yields
    // nothing, the launch gets a null gate.
    return AppFindingPrecisionGate::makeResolver(bundleID, *keychain, *providers, *settings).value_or(nullptr);
  };
  auto agentConnectionFactory = makeAgentConnectionFactory(bundleID, *services.settings);
  // The launcher and the returned root share this one registry, which is how a holder of the root
  // reaches the runs of the launcher.
  auto runs = std::make_shared<MCPReviewRunRegistry>();
  auto version = appVersion();

  auto diffSource = std::make_shared<MCPReadDiffSourceLive>(services.git, services.bookmarks, services.reposRepo,
                                                            services.reviewsRepo);
  auto launcher = std::make_shared<MCPReviewLauncherLive>(
      services.reposRepo, services.reviewsRepo, services.reviewersRepo, services.commentsRepo, services.overviewRepo,
      services.git, services.repoSearch, services.bookmarks, services.fileReader, services.keychain, services.providers,
      std::move(precisionGateResolver), samplingDispatcher, std::move(agentConnectionFactory), bundleID,
      runs, services.settings);
  auto reviewOptions = std::make_shared<MCPReviewOptionsProviderLive>(bundleID, services.keychain, *services.settings);

  auto retained = std::make_shared<Retained>(Retained{
      services.settings,
      MCPServerAssembly::live(bundleID, std::string(serverName), std::move(version), *services.settings,
                              {services.reposRepo, services.reviewsRepo, services.commentsRepo, services.overviewRepo,
                               std::move(diffSource), std::move(launcher), std::move(reviewOptions),
                               std::move(samplingDispatcher)}),
  });
  const auto& assembly = retained->assembly;
  // These are aliasing shared pointers: each points at one part of the assembly but counts
  // references on `retained`. A single surviving handle therefore keeps the whole assembly and the
  // settings alive, not just the part it points at.
  return MCPCompositionRoot{
      std::shared_ptr<MCPServerLifecycle>(retained, assembly.lifecycle.get()),
      std::shared_ptr<MCPServerToggle>(retained, assembly.toggle.get()),
      std::shared_ptr<MCPServerScopeStore>(retained, assembly.scopeStore.get()),
      std::move(runs),
  };
}

std::optional<std::string> MCPCompositionRoot::compiledVersion() {
  const auto& version = applicationVersion();
  if (version.empty()) return std::nullopt;
  return version;
}

std::string MCPCompositionRoot::appVersion(std::optional<std::string> shortVersion) {
  // An empty string is treated like an absent one, so the server announces "0.0.0" rather than a
  // blank version.
  if (!shortVersion || shortVersion->empty()) return std::string(fallbackVersion);
  return std::move(*shortVersion);
}

std::shared_ptr<AgentReviewConnectionFactory> MCPCompositionRoot::makeAgentConnectionFactory(
    const std::string& bundleID, const SettingsStore& settings) {
  return AgentReviewConnectionFactoryLive::make(agentConnectionDependencies(
      bundleID, settings, [](const std::string& line) { mcpLog().notice("{}", line); }));
}

AgentReviewConnectionFactoryLive::Dependencies MCPCompositionRoot::agentConnectionDependencies(
    const std::string& bundleID, const SettingsStore& settings, std::function<void(const std::string&)> log) {
  using namespace std::chrono_literals;
  // Read once, when the factory is made: a later change of the setting reaches only factories made
  // after it. An absent key gives false, which the policy below inverts, so warming is on by
  // default.
  const bool warmDisabled = settings.boolValue(warmDisabledKey).value_or(false);
  // The callbacks below copy this pointer without owning the catalogue, so the object behind it
  // must outlive every factory made from them.
  const ExternalAgentCatalog* builtin = &ExternalAgentCatalog::builtin();

  // Without a location for the user's agents file the built-in catalogue serves alone.
  std::shared_ptr<ExternalAgentStore> store;
  try {
    store = std::make_shared<ExternalAgentStore>(ExternalAgentStore::defaultFileURL(bundleID), *builtin, log);
  } catch (const std::filesystem::filesystem_error&) {
  }

  // Without an install folder a managed adapter cannot be prepared; every other agent still can.
  std::shared_ptr<ExternalAgentAdapterInstaller> installer;
  try {
    installer = std::make_shared<ExternalAgentAdapterInstaller>(ExternalAgentAdapterInstaller::defaultInstallRoot(bundleID),
                                                                ExternalAgentExecutableResolver::standard(), log);
  } catch (const std::exception&) {
  }

  // The built-in catalogue is asked first, so a user's agent with the same id cannot replace a
  // built-in one. The effort reaches built-in agents only; an agent from the store gets the same
  // launch whatever effort was asked for.
  auto resolveLaunchSpec = [store, builtin](const ReviewerID& reviewer,
                                             ReasoningEffort effort) -> std::optional<ExternalAgentLaunchSpec> {
    if (auto launch = builtin->launchSpec(reviewer, effort)) return launch;
    if (store) return store->launchSpec(reviewer);
    return std::nullopt;
  };
  // Unlike the launch lookup, this asks the store alone whenever there is one, for built-in ids
  // too; the store was given the built-in catalogue when it was made.
  auto resolveRemediation = [store, builtin](const ReviewerID& reviewer) {
    return store ? store->remediation(reviewer) : builtin->remediation(reviewer);
  };

  ExternalAgentLaunchPreparer preparer;
  preparer.resolveLaunchSpec = resolveLaunchSpec;
  preparer.resolveRemediation = resolveRemediation;
  // Managed adapters and required executables are looked up in the built-in catalogue alone, even
  // when the user's store exists.
  preparer.resolveManagedAdapter = [builtin](const ReviewerID& reviewer) { return builtin->managedAdapter(reviewer); };
  preparer.resolveRequiredExecutables = [builtin](const ReviewerID& reviewer) {
    return builtin->requiredExecutables(reviewer);
  };
  preparer.executablePath = [](const std::string& name) { return ExternalAgentExecutableResolver::findExecutable(name); };
  preparer.installManagedAdapter = [installer](const ManagedACPAdapter& adapter, const std::string& agentName,
                                               AdapterInstallConsent consent, const CancelToken& token) {
    // A null installer is reported here, when an adapter is really needed, and not while the
    // dependencies are built. The error carries the agent's name and the package, which are known
    // only at this point.
    if (!installer) throw ExternalAgentPreparationError::adapterInstallRootUnavailable(agentName, adapter.package);
    return installer->ensureInstalled(adapter, agentName, consent, token);
  };
  preparer.log = log;

  // The preparer already holds copies of the two resolvers and of `log`, so the originals may be
  // moved from here on. Moving them before those assignments would leave the preparer with empty
  // functions.
  AgentReviewConnectionFactoryLive::Dependencies dependencies;
  dependencies.resolveLaunchSpec = std::move(resolveLaunchSpec);
  // The preparer moves into the callback, so the dependencies own all they need once this
  // function's locals are gone.
  dependencies.prepareLaunchSpec = [preparer = std::move(preparer)](const ReviewerID& reviewer, ReasoningEffort effort,
                                                                    AdapterInstallConsent consent,
                                                                    const CancelToken& token) {
    return preparer.prepare(reviewer, effort, consent, token);
  };
  dependencies.resolveHostReadTool = [builtin](const ReviewerID& reviewer) { return builtin->hostReadToolName(reviewer); };
  dependencies.resolveRemediation = std::move(resolveRemediation);
  dependencies.log = std::move(log);
  dependencies.policy = WarmPolicy{.isEnabled = !warmDisabled, .maxWarmCount = 3, .stagger = 150ms};
  dependencies.warmIdleTimeout = 60s;
  return dependencies;
}

// Call it before start: every review marked running is then left over from an earlier process.
// Once the server takes requests, the same call would also fail reviews that are really in
// progress. The catch-all is needed because an exception leaving a noexcept function ends the
// process.
void MCPCompositionRoot::sweepOrphanedRuns(ReviewsRepository& reviews) noexcept {
  try {
    const auto count = reviews.failRunningReviews(now());
    if (count > 0) mcpLog().info("Swept {} orphaned .running review(s) at launch", count);
  } catch (const std::exception& error) {
    mcpLog().error("Orphan review sweep failed at launch: {}", error.what());
  } catch (...) {
    mcpLog().error("Orphan review sweep failed at launch: {}", "unknown error");
  }
}

// The scope is loaded before the lifecycle starts, so the server does not answer clients while the
// saved scope is still unread. Both handlers fall through to lifecycle->start(), so a failed load
// narrows what clients can see but does not keep the server from following its switch.
void MCPCompositionRoot::start() const noexcept {
  try {
    scopeStore->loadIfNeeded();
  } catch (const std::exception& error) {
    // The store keeps its initial scope, the empty allow-list: no repository is visible until the
    // user changes the scope.
    mcpLog().error("MCP scope load failed; falling back to default empty allow-list: {}", error.what());
  } catch (...) {
    mcpLog().error("MCP scope load failed; falling back to default empty allow-list: {}", "unknown error");
  }
  lifecycle->start();
}

}  // namespace quorvex
