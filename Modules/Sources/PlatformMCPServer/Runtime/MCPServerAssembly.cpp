/*
 * Builds the server's parts in dependency order and supplies two adapters between them. A resource
 * change travels from the subscription registry through the notification adapter to the writer
 * that the sampling dispatcher keeps for the subscriber's connection. One scope store serves the
 * resource provider, the tool invoker and the lifecycle.
 */
#include "PlatformMCPServer/Runtime/MCPServerAssembly.h"

#include "PlatformMCPServer/Read/MCPReadRepoLookup.h"
#include "PlatformMCPServer/Read/MCPReadResourceProvider.h"
#include "PlatformMCPServer/Read/MCPReadSubscriptionRegistry.h"
#include "PlatformMCPServer/Write/MCPWriteToolInvoker.h"

namespace quorvex {

std::optional<Repo> MCPWriteRepoLookupAdapter::repo(const std::string& id) {
  const auto uuid = Uuid::parse(id);
  if (!uuid) return std::nullopt;
  return reposRepo_->repo(RepoID(*uuid));
}

void MCPNotificationSinkAdapter::resourceUpdated(const std::string& uri, const Uuid& subscriberID) {
  // The subscriber's UUID is the connection's id, so it finds the writer directly.
  const auto writer = samplingDispatcher_->writer(MCPConnectionID(subscriberID));
  if (!writer) return;
  MCPNotification notice{"notifications/resources/updated",
                         MCPJSONValue::object({{"uri", MCPJSONValue::string(uri)}})};
  try {
    writer->send({MCPOutbound(std::move(notice))});
  } catch (...) {
    // A notice that cannot be written is dropped, as every failure on the writing side is.
  }
}

MCPServerAssembly MCPServerAssembly::live(const std::string& directoryName, std::string serverName,
                                          std::string serverVersion, SettingsStore& settings,
                                          const Services& services) {
  auto toggle = std::make_shared<MCPServerToggleSettings>(settings);
  auto persistence = std::make_shared<MCPScopeSettingsPersistence>(settings);
  // An empty allow list stands until the application loads the scope.
  auto scopeStore = std::make_shared<MCPServerScopeStore>(persistence, MCPServerScope::allowList({}));
  // The registry's follower thread starts here but sleeps until a subscription is held. The
  // default limits apply: 256 entries per subscriber and a poll every 50 ms.
  auto subscriptions = std::make_shared<MCPReadSubscriptionRegistry>(
      services.commentsRepo, services.overviewRepo, services.reviewsRepo, services.reposRepo,
      std::make_shared<MCPNotificationSinkAdapter>(services.samplingDispatcher));
  auto resources = std::make_shared<MCPReadResourceProvider>(
      std::make_shared<MCPReadRepoLookupLive>(services.reposRepo), services.reviewsRepo, services.commentsRepo,
      services.overviewRepo, services.diffSource, scopeStore, subscriptions);
  auto tools = std::make_shared<MCPWriteToolInvoker>(
      std::make_shared<MCPWriteRepoLookupAdapter>(services.reposRepo), services.launcher, services.reviewsRepo,
      services.commentsRepo, services.overviewRepo, scopeStore, resources, services.reviewOptions);
  auto configuration = MCPServerConfiguration::forDirectory(directoryName, std::move(serverName),
                                                            std::move(serverVersion), MCPServerCapabilities::server());
  // The scope store is passed as the lifecycle's authorization, which each accepted session's
  // dispatcher receives.
  auto lifecycle = std::make_shared<MCPServerLifecycle>(std::move(configuration), toggle, tools, resources, scopeStore,
                                                        services.samplingDispatcher);
  // The tools and resources are not returned, because the lifecycle shares ownership of them.
  return {std::move(lifecycle), std::move(toggle), std::move(scopeStore)};
}

}  // namespace quorvex
