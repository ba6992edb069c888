#include "App/Windows/RepoDetailScreenFactory.h"

#include "App/Composition/AppDependencies.h"
#include "App/Composition/ExternalAgentsComposition.h"
#include "App/PrecisionGate/AppFindingPrecisionGate.h"
#include "App/Windows/RootNavigationModel.h"
#include "PlatformFoundation/Executors.h"
#include "ProviderCatalog/ProviderCatalog.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "RepoDetailScreen/ReviewIdBinding.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <cstdint>
#include <memory>

namespace quorvex {

namespace {

/// The agents reads of one screen: the number of the latest, and the token its going cancels.
struct AgentReloads {
  std::uint64_t latest = 0;
  CancelSource screenGone;
};

RunDiffReviewController::PrecisionGateResolver precisionGateResolver(const AppDependencies& d) {
  // Asked once per review, so a change of the gate's settings applies to the next run.
  return [bundleID = d.bundleID, keychain = d.keychain, providers = d.providers,
          settings = d.settings]() -> DiffReviewRunner::PrecisionGate {
    return AppFindingPrecisionGate::makeResolver(bundleID, *keychain, *providers, *settings).value_or(nullptr);
  };
}

}  // namespace

DetailScreenFactory repoDetailScreenFactory(std::function<void()> openSettings, EnabledAgentsReader readAgents) {
  if (!readAgents) readAgents = &ExternalAgentsComposition::enabledExternalAgents;
  return [openSettings = std::move(openSettings),
          readAgents = std::move(readAgents)](const RepoDetailContext& context) -> QWidget* {
    AppDependencies& d = context.dependencies;
    RootNavigationModel& window = context.window;
    RepoNavigationModel& host = context.host;

    // The window owns both values; the bindings live with the screen (they are its children).
    auto* initialReviewId = new ReviewIdBinding([&window] { return window.pendingInitialReview(); },
                                                [&window](std::optional<ReviewID> id) {
                                                  // The screen only ever hands the request back.
                                                  if (!id) (void)window.takePendingInitialReview();
                                                });
    auto* activeReviewId = new ReviewIdBinding([&window] { return window.activeReviewId(); },
                                               [&window](std::optional<ReviewID> id) { window.setActiveReviewId(id); });
    QObject::connect(&window, &RootNavigationModel::changed, initialReviewId, &ReviewIdBinding::changed);
    QObject::connect(&window, &RootNavigationModel::changed, activeReviewId, &ReviewIdBinding::changed);

    std::vector<ProviderDescriptor> catalog = loadProviderCatalog(*d.settings);
    RepoDetailScreenArguments arguments{
        .repo = context.repo,
        .bookmarks = d.bookmarks,
        .git = d.git,
        .repoSearch = d.repoSearch,
        .fileReader = d.fileReader,
        .reviewsRepo = d.reviewsRepo,
        .reviewersRepo = d.reviewersRepo,
        .userCommentsRepo = d.userCommentsRepo,
        .commentsRepo = d.commentsRepo,
        .overviewRepo = d.overviewRepo,
        .keychain = d.keychain,
        .providers = d.providers,
        .precisionGateResolver = precisionGateResolver(d),
        .providerCatalog = catalog,
        .bundleID = d.bundleID,
        .highlightCache = d.highlightCache,
        // Read on a worker below; until then the stored selection is held, its agents with it.
        .agentDescriptors = {},
        .agentDescriptorsPending = true,
        .agentConnectionFactory = ExternalAgentsComposition::makeAgentConnectionFactory(d.bundleID, *d.settings),
        .agentSessionsRepo = d.agentReviewSessionsRepo,
        .initialSelection = readDefaultReviewerSelection(*d.settings),
        .persistDefaultSelection = d.defaultSelectionPersister(),
        .initialRoute = context.route,
        .initialReviewId = initialReviewId,
        .activeReviewId = activeReviewId,
        .onOpenSettings = openSettings,
        .onPathSelection =
            [&host](const RepoPathSelection& selection) {
              if (const auto* branch = selection.branchPayload()) return host.selectBranch(branch->branch, branch->base);
              host.selectRoot();
            },
        .onCommitNavigation = [&host](const CommitInfo& commit, const std::string& branch) {
          host.navigateToCommit(commit, branch);
        },
        .cancelExternalRun = d.externalRunCanceller(),
        .runKeeper = d.screenRuns,
        .settings = d.settings,
    };
    auto* screen = new RepoDetailView(std::move(arguments), context.mainQueue);
    // The agents file is read on a worker, now and after every settings write while the screen is open
    // (one lands here for every keystroke in a provider field); only the latest read is shown. The
    // providers come from the settings in memory at once; the model ignores unchanged lists.
    auto reloads = std::make_shared<AgentReloads>();
    QObject::connect(screen, &QObject::destroyed, [reloads] { reloads->screenGone.cancel(); });
    const auto reloadAgents = [screen, &d, &mainQueue = context.mainQueue, reloads, readAgents] {
      const std::uint64_t generation = ++reloads->latest;
      postAndReply(
          BackgroundExecutor::shared(),
          [readAgents, bundleID = d.bundleID, settings = d.settings] { return readAgents(bundleID, *settings); },
          mainQueue, reloads->screenGone.token(),
          [screen, &d, reloads, generation](JobResult<std::vector<ExternalAgentDescriptor>> agents) {
            if (generation != reloads->latest || !agents.hasValue()) return;
            screen->updateDetailInputs(loadProviderCatalog(*d.settings), std::move(agents.value()));
          });
    };
    reloadAgents();
    QObject::connect(&host, &RepoNavigationModel::detailInputsChanged, screen, [screen, &d, reloadAgents] {
      screen->updateDetailInputs(loadProviderCatalog(*d.settings), std::nullopt);
      reloadAgents();
    });
    initialReviewId->setParent(screen);
    activeReviewId->setParent(screen);
    return screen;
  };
}

}  // namespace quorvex
