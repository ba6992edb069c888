/*
 * Reads and writes the developer flags straight through the settings store, keeping no copy, and
 * emits `changed` only when a flag's effective value flips.
 */
#include "FeaturesSettings/DeveloperSettingsModel.h"

namespace quorvex {

DeveloperSettingsModel::DeveloperSettingsModel(SettingsStore& settings, std::function<void()> clearReviewerDefaults,
                                               QObject* parent)
    : QObject(parent), settings_(settings), clearReviewerDefaults_(std::move(clearReviewerDefaults)) {}

bool DeveloperSettingsModel::flag(std::string_view key) const { return settings_.boolValue(key).value_or(false); }

void DeveloperSettingsModel::setFlag(std::string_view key, bool on) {
  // Missing counts as false here, so storing false under a missing key writes it without emitting
  // `changed`.
  const bool before = flag(key);
  settings_.setBool(key, on);
  if (before != on) emit changed();
}

void DeveloperSettingsModel::clearReviewerDefaults() {
  if (clearReviewerDefaults_) clearReviewerDefaults_();
}

}  // namespace quorvex
