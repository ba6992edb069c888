// The precision-gate card's two settings as the card edits them: the switch and the gate's model id,
// written at once, the text exactly as typed (readers trim it and fall back to the default model).
// Follows changes of either key made elsewhere.
//
// Main thread only; the settings store's observers must fire on the main thread (the app's do).
#pragma once

#include "PlatformFoundation/SettingsStore.h"

#include <QObject>

#include <memory>
#include <string>

namespace quorvex {

class PrecisionGateCardModel : public QObject {
  Q_OBJECT

 public:
  explicit PrecisionGateCardModel(SettingsStore& settings, QObject* parent = nullptr);

  /// The stored switch; false when nothing is stored.
  [[nodiscard]] bool isEnabled() const;
  /// The stored text as typed; the default model when nothing is stored.
  [[nodiscard]] std::string model() const;

  void setEnabled(bool enabled);
  void setModel(const std::string& text);
  /// A suggestion button: its id replaces the text and the gate is switched on.
  void chooseSuggestion(const std::string& id);

 signals:
  void changed();

 private:
  SettingsStore& settings_;
  std::unique_ptr<SettingsStore::Observation> enabledObservation_;
  std::unique_ptr<SettingsStore::Observation> modelObservation_;
};

}  // namespace quorvex
