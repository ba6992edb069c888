/*
 * Passes the two gate settings straight to and from the settings store without keeping a copy. The
 * setters emit nothing themselves: changed() comes from the two key observations, which are held
 * as members because their callbacks capture this.
 */
#include "FeaturesSettings/PrecisionGateCardModel.h"

#include "ProviderSettings/ProviderEndpointSettings.h"

namespace quorvex {

PrecisionGateCardModel::PrecisionGateCardModel(SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
  enabledObservation_ = settings_.observe(ReviewPrecisionGateSettings::enabledKey, [this] { emit changed(); });
  modelObservation_ = settings_.observe(ReviewPrecisionGateSettings::modelKey, [this] { emit changed(); });
}

bool PrecisionGateCardModel::isEnabled() const { return ReviewPrecisionGateSettings::isEnabled(settings_); }

std::string PrecisionGateCardModel::model() const {
  return settings_.stringValue(ReviewPrecisionGateSettings::modelKey)
      .value_or(std::string(ReviewPrecisionGateSettings::defaultModel));
}

void PrecisionGateCardModel::setEnabled(bool enabled) { settings_.setBool(ReviewPrecisionGateSettings::enabledKey, enabled); }

void PrecisionGateCardModel::setModel(const std::string& text) { settings_.setString(ReviewPrecisionGateSettings::modelKey, text); }

// The id is stored before the switch goes on, so whoever reacts to the switch already reads the
// new model.
void PrecisionGateCardModel::chooseSuggestion(const std::string& id) {
  setModel(id);
  setEnabled(true);
}

}  // namespace quorvex
