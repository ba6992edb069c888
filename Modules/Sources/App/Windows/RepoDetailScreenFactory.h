// The repository detail screen as the navigation host builds it: for one route, a RepoDetailView over
// the application's services, a freshly read provider catalogue and precision gate, the switched-on
// external agents with a new agent connection factory, the stored default reviewer selection
// reconciled with them, and the window's pending and active review as the screen's two bindings.
// Its path bar and commit navigation answer through the host's navigation model; a later change of the
// provider configurations or the switched-on agents is forwarded to it, and a run still going when it
// goes away is left to the application's run keeper (the next screen of its route shows it again).
//
//   MainWindow window(dependencies, mainQueue, picker, openSettings, repoDetailScreenFactory(openSettings));
#pragma once

#include "App/Windows/RepoNavigationHostView.h"

#include <functional>

namespace quorvex {

/// `openSettings` opens the settings window; it is kept by every screen the factory builds.
[[nodiscard]] DetailScreenFactory repoDetailScreenFactory(std::function<void()> openSettings);

}  // namespace quorvex
