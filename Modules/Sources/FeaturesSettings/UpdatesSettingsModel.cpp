/*
 * Keeps copies of the two update settings and forwards everything else to the update controller. A
 * setter updates the copy, writes to the controller and then emits `changed`, so a listener
 * reading back sees the new value; status changes reach the same signal through the observation.
 * The status text is worked out anew from the live status on each request.
 */
#include "FeaturesSettings/UpdatesSettingsModel.h"

namespace quorvex {

std::optional<std::string> updateStatusText(const UpdateCheckStatus& status, bool hasUpdateFeed) {
  // Tested first, so a missing feed hides whatever the status says.
  if (!hasUpdateFeed) return "This build has no update feed, so it cannot check for updates.";
  switch (status.kind) {
    case UpdateCheckStatus::Kind::idle:
      return std::nullopt;
    case UpdateCheckStatus::Kind::checking:
      return "Checking for updates\u2026";
    case UpdateCheckStatus::Kind::upToDate:
      return "Quorvex is up to date.";
    case UpdateCheckStatus::Kind::updateAvailable:
      return "Quorvex " + status.item->displayVersion + " is available.";
    case UpdateCheckStatus::Kind::failed:
      return "Couldn't check for updates: " + status.message;
  }
  return std::nullopt;
}

const std::string& UpdatesSettingsModel::changelogURL() {
  static const std::string url = QUORVEX_CHANGELOG_URL;
  return url;
}

UpdatesSettingsModel::UpdatesSettingsModel(UpdateControlling& controller, std::string version, QObject* parent)
    : QObject(parent),
      controller_(controller),
      version_(std::move(version)),
      automaticallyChecks_(controller.automaticallyChecksForUpdates()),
      channel_(controller.channel()) {
  // The callback captures this, so the observation is held as a member and goes away with the
  // model.
  observation_ = controller_.observeStatus([this] { emit changed(); });
}

void UpdatesSettingsModel::setAutomaticallyChecksForUpdates(bool on) {
  const bool changedValue = on != automaticallyChecks_;
  // The comparison is taken before this assignment, since afterwards the two values would always
  // be equal.
  automaticallyChecks_ = on;
  controller_.setAutomaticallyChecksForUpdates(on);
  if (changedValue) emit changed();
}

void UpdatesSettingsModel::setChannel(UpdateChannel channel) {
  const bool changedValue = channel != channel_;
  channel_ = channel;
  controller_.setChannel(channel);
  if (changedValue) emit changed();
}

void UpdatesSettingsModel::checkForUpdates() { controller_.checkForUpdates(); }

}  // namespace quorvex
