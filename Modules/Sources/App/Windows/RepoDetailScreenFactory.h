// The repository detail screen as the navigation host builds it: for one route, a RepoDetailView over
// the application's services, a freshly read provider catalogue and precision gate, a new agent
// connection factory, the stored default reviewer selection, and the window's pending and active review
// as the screen's two bindings. The switched-on external agents are read off the main thread; the
// selection is held as stored until they arrive, then reconciled with them.
// Its path bar and commit navigation answer through the host's navigation model; a later change of the
// provider configurations or the switched-on agents is forwarded to it, and a run still going when it
// goes away is left to the application's run keeper (the next screen of its route shows it again).
//
//   MainWindow window(dependencies, mainQueue, picker, openSettings, repoDetailScreenFactory(openSettings));
#pragma once

#include "App/Windows/RepoNavigationHostView.h"

#include "CoreReviewEngine/AgentContracts.h"
#include "PlatformFoundation/SettingsStore.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvex {

/// The switched-on agents of a data folder (ExternalAgentsComposition::enabledExternalAgents); called off
/// the main thread.
using EnabledAgentsReader =
    std::function<std::vector<ExternalAgentDescriptor>(const std::string& bundleID, const SettingsStore& settings)>;

/// `openSettings` opens the settings window; it is kept by every screen the factory builds. None for
/// `readAgents`: ExternalAgentsComposition::enabledExternalAgents.
[[nodiscard]] DetailScreenFactory repoDetailScreenFactory(std::function<void()> openSettings,
                                                          EnabledAgentsReader readAgents = {});

}  // namespace quorvex
