// The developer pane: three switches, "Clear reviewer defaults" and the pane's note.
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

  /// Force no-providers empty state, Hide all repositories, Show raw review thoughts.
  [[nodiscard]] const std::array<QCheckBox*, 3>& switches() const noexcept { return switches_; }
  [[nodiscard]] QPushButton* clearButton() const noexcept { return clear_; }

 private:
  void refresh();

  DeveloperSettingsModel& model_;
  std::array<QCheckBox*, 3> switches_{};
  QPushButton* clear_;
};

}  // namespace quorvex
