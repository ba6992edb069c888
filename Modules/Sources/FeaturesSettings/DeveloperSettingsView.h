// The developer pane of debug builds: its switch, "Clear reviewer defaults" and the pane's note.
#pragma once

#include "FeaturesSettings/DeveloperSettingsModel.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QPushButton;

namespace quorvex {

class DeveloperSettingsView : public QWidget {
  Q_OBJECT
 public:
  explicit DeveloperSettingsView(DeveloperSettingsModel& model, QWidget* parent = nullptr);

  /// Show raw review thoughts.
  [[nodiscard]] const std::array<QCheckBox*, 1>& switches() const noexcept { return switches_; }
  [[nodiscard]] QPushButton* clearButton() const noexcept { return clear_; }

 private:
  void refresh();

  DeveloperSettingsModel& model_;
  std::array<QCheckBox*, 1> switches_{};
  QPushButton* clear_;
};

}  // namespace quorvex
