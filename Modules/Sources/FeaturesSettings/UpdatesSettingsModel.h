// The updates pane's model over the update service: automatic checks, the channel, the running
// version, a check on demand and what the last check found. The two settings are read from the
// service once, at creation, and written through on every set.
#pragma once

#include "PlatformUpdates/UpdateService.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace quorvex {

/// What the pane says about the update check; none before any check.
[[nodiscard]] std::optional<std::string> updateStatusText(const UpdateCheckStatus& status, bool hasUpdateFeed);

class UpdatesSettingsModel : public QObject {
  Q_OBJECT
 public:
  /// The product's changelog page; empty when the build names none.
  [[nodiscard]] static const std::string& changelogURL();

  UpdatesSettingsModel(UpdateControlling& controller, std::string version, QObject* parent = nullptr);

  [[nodiscard]] const std::string& version() const noexcept { return version_; }
  [[nodiscard]] bool automaticallyChecksForUpdates() const noexcept { return automaticallyChecks_; }
  [[nodiscard]] UpdateChannel channel() const noexcept { return channel_; }
  [[nodiscard]] bool hasUpdateFeed() const { return controller_.hasUpdateFeed(); }
  [[nodiscard]] const UpdateCheckStatus& status() const { return controller_.status(); }
  [[nodiscard]] std::optional<std::string> statusText() const { return updateStatusText(status(), hasUpdateFeed()); }

  /// Stored and written to the service every time; observers hear only of a real change.
  void setAutomaticallyChecksForUpdates(bool on);
  void setChannel(UpdateChannel channel);
  void checkForUpdates();

 signals:
  void changed();

 private:
  UpdateControlling& controller_;
  std::string version_;
  bool automaticallyChecks_;
  UpdateChannel channel_;
  std::unique_ptr<UpdateControlling::Observation> observation_;
};

}  // namespace quorvex
