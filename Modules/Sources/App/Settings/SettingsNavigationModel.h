// The settings window's frame: which destinations the sidebar offers, which one is shown, a browser-
// like history across destinations whose Back and Forward first step through the providers pane's own
// route stack while that pane is shown, and the detail header's title.
//
// A model on the main thread, over the providers pane's model (whose route path it steps and watches:
// a route the user opens inside the pane empties the pane's forward path).
//
//   SettingsNavigationModel nav(true, providers);
//   nav.select(SettingsDestination::updates);
//   nav.navigateBack();   // providers again
#pragma once

#include "FeaturesSettings/ProvidersSettingsModel.h"

#include <QMetaObject>
#include <QObject>

#include <string>
#include <vector>

namespace quorvex {

enum class SettingsDestination { providers, externalAgents, mcp, diagnostics, updates, developer };

struct SettingsDestinationInfo {
  const char* title;
  const char* symbol;
};
[[nodiscard]] SettingsDestinationInfo destinationInfo(SettingsDestination destination);

class SettingsNavigationModel : public QObject {
  Q_OBJECT

 public:
  /// Whether this is a debug build: only those list the developer pane.
#ifdef NDEBUG
  static constexpr bool developerBuild = false;
#else
  static constexpr bool developerBuild = true;
#endif

  SettingsNavigationModel(bool offersMCP, ProvidersSettingsModel& providers, QObject* parent = nullptr)
      : SettingsNavigationModel(offersMCP, developerBuild, providers, parent) {}
  SettingsNavigationModel(bool offersMCP, bool offersDeveloper, ProvidersSettingsModel& providers,
                          QObject* parent = nullptr);
  ~SettingsNavigationModel() override;

  /// providers, externalAgents, mcp (only with the MCP side), diagnostics, updates, developer (only in a
  /// debug build).
  [[nodiscard]] std::vector<SettingsDestination> sidebarDestinations() const;
  /// The selection when offered, else providers.
  [[nodiscard]] SettingsDestination selectedDestination() const;
  [[nodiscard]] const std::vector<SettingsDestination>& history() const noexcept { return history_; }
  [[nodiscard]] std::size_t historyIndex() const noexcept { return index_; }
  [[nodiscard]] const std::vector<ProviderSettingsRoute>& providerForwardPath() const noexcept { return forward_; }

  void select(SettingsDestination destination);
  [[nodiscard]] bool canNavigateBack() const;
  [[nodiscard]] bool canNavigateForward() const;
  void navigateBack();
  void navigateForward();
  /// The provider's name while one of its routes is open in the providers pane, else the destination's title.
  [[nodiscard]] std::string detailTitle() const;

 signals:
  void changed();

 private:
  [[nodiscard]] bool providersRouteOpen() const;
  void applyProviderPath(std::vector<ProviderSettingsRoute> path);
  void resetProviderNavigation();
  void providersChanged();

  bool offersMCP_;
  bool offersDeveloper_;
  ProvidersSettingsModel& providers_;
  SettingsDestination selection_ = SettingsDestination::providers;
  std::vector<SettingsDestination> history_{SettingsDestination::providers};
  std::size_t index_ = 0;
  std::vector<ProviderSettingsRoute> forward_;
  std::vector<ProviderSettingsRoute> seenPath_;
  std::string seenTitle_;
  bool applying_ = false;
  QMetaObject::Connection connection_;
};

}  // namespace quorvex
