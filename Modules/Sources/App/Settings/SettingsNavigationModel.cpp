/*
 * Tracks which settings pane is shown and turns Back and Forward into steps. history_ with index_
 * records destinations, and forward_ holds the provider routes that Back has closed; the open
 * routes themselves live in the providers model. While providers is shown, its routes are stepped
 * before the history. Listeners hear of a step through changed(), and providersChanged() passes on
 * route or title changes made inside the pane.
 */
#include "App/Settings/SettingsNavigationModel.h"

#include <algorithm>

namespace quorvex {

SettingsDestinationInfo destinationInfo(SettingsDestination destination) {
  switch (destination) {
    case SettingsDestination::providers: return {"API Providers", "key.fill"};
    case SettingsDestination::externalAgents: return {"External Agents", "terminal"};
    case SettingsDestination::mcp: return {"MCP", "network"};
    case SettingsDestination::diagnostics: return {"Diagnostics", "waveform.path.ecg"};
    case SettingsDestination::updates: return {"Updates", "arrow.down.circle"};
    case SettingsDestination::developer: return {"Developer", "hammer"};
  }
  return {"", ""};
}

// providers is held by reference and must outlive this model. detailTitle() can run in the
// initializer list because the members it reads, selection_ among them, are declared before
// seenTitle_.
SettingsNavigationModel::SettingsNavigationModel(bool offersMCP, bool offersDeveloper, ProvidersSettingsModel& providers,
                                                 QObject* parent)
    : QObject(parent),
      offersMCP_(offersMCP),
      offersDeveloper_(offersDeveloper),
      providers_(providers),
      seenPath_(providers.navigationPath()),
      seenTitle_(detailTitle()) {
  connection_ = connect(&providers_, &ProvidersSettingsModel::changed, this, [this] { providersChanged(); });
}

// Cut here, not left to QObject's destructor, which runs after the members used by the slot are
// gone.
SettingsNavigationModel::~SettingsNavigationModel() { disconnect(connection_); }

std::vector<SettingsDestination> SettingsNavigationModel::sidebarDestinations() const {
  std::vector<SettingsDestination> offered{SettingsDestination::providers, SettingsDestination::externalAgents};
  if (offersMCP_) offered.push_back(SettingsDestination::mcp);
  offered.insert(offered.end(), {SettingsDestination::diagnostics, SettingsDestination::updates});
  if (offersDeveloper_) offered.push_back(SettingsDestination::developer);
  return offered;
}

SettingsDestination SettingsNavigationModel::selectedDestination() const {
  const auto offered = sidebarDestinations();
  return std::find(offered.begin(), offered.end(), selection_) != offered.end() ? selection_ : offered.front();
}

bool SettingsNavigationModel::providersRouteOpen() const {
  return selectedDestination() == SettingsDestination::providers && !providers_.navigationPath().empty();
}

void SettingsNavigationModel::select(SettingsDestination destination) {
  const SettingsDestination current = selectedDestination();
  // Choosing the pane already shown adds no history; for providers it closes any open route.
  if (destination == current) {
    if (destination == SettingsDestination::providers && !providers_.navigationPath().empty()) {
      resetProviderNavigation();
      emit changed();
    }
    return;
  }
  if (destination != SettingsDestination::providers) resetProviderNavigation();
  // A new choice discards the entries ahead of index_. With history [providers, updates] and
  // index_ 0, choosing diagnostics leaves [providers, diagnostics] and index_ 1.
  history_.resize(index_ + 1);
  history_.push_back(destination);
  index_ = history_.size() - 1;
  selection_ = destination;
  emit changed();
}

bool SettingsNavigationModel::canNavigateBack() const { return providersRouteOpen() || index_ > 0; }

bool SettingsNavigationModel::canNavigateForward() const {
  if (selectedDestination() == SettingsDestination::providers && !forward_.empty()) return true;
  return index_ + 1 < history_.size();
}

void SettingsNavigationModel::navigateBack() {
  if (providersRouteOpen()) {
    auto path = providers_.navigationPath();
    // The last open route moves onto forward_, whose end is the next to reopen: path [a, b]
    // becomes [a] with forward_ [b], then [] with [b, a].
    forward_.push_back(path.back());
    path.pop_back();
    applyProviderPath(std::move(path));
  } else if (index_ > 0) {
    selection_ = history_[--index_];
  } else {
    return;
  }
  emit changed();
}

void SettingsNavigationModel::navigateForward() {
  if (selectedDestination() == SettingsDestination::providers && !forward_.empty()) {
    auto path = providers_.navigationPath();
    path.push_back(forward_.back());
    forward_.pop_back();
    applyProviderPath(std::move(path));
  } else if (index_ + 1 < history_.size()) {
    selection_ = history_[++index_];
  } else {
    return;
  }
  emit changed();
}

std::string SettingsNavigationModel::detailTitle() const {
  const SettingsDestination shown = selectedDestination();
  if (shown == SettingsDestination::providers && !providers_.navigationPath().empty()) {
    const auto& titles = providers_.providerTitles();
    const auto title = titles.find(providers_.navigationPath().back().providerID);
    if (title != titles.end() && !title->second.empty()) return title->second;
  }
  return destinationInfo(shown).title;
}

// applying_ tells providersChanged() that a longer path comes from Forward, not from the user, so
// the rest of forward_ survives. seenPath_ is read back from the model so that a later
// notification is compared with what it really holds.
void SettingsNavigationModel::applyProviderPath(std::vector<ProviderSettingsRoute> path) {
  applying_ = true;
  providers_.setNavigationPath(std::move(path));
  seenPath_ = providers_.navigationPath();
  applying_ = false;
}

void SettingsNavigationModel::resetProviderNavigation() {
  forward_.clear();
  if (!providers_.navigationPath().empty()) applyProviderPath({});
}

void SettingsNavigationModel::providersChanged() {
  const auto& path = providers_.navigationPath();
  // The title follows the open provider's name as it is typed.
  std::string title = detailTitle();
  // A notification that affects neither the route nor the title stops here and causes no refresh.
  if (path == seenPath_ && title == seenTitle_) return;
  // A route the user opened inside the pane drops what Back had put aside.
  if (!applying_ && path.size() > seenPath_.size()) forward_.clear();
  seenPath_ = path;
  seenTitle_ = std::move(title);
  emit changed();
}

}  // namespace quorvex
