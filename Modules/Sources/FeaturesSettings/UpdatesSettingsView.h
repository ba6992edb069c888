// The updates pane: automatic checks and the channel, the running version, "Check for Updates Now",
// the changelog link and what the last check found (a newer version with its notes and release page).
#pragma once

#include "FeaturesSettings/UpdatesSettingsModel.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace quorvex {

class UpdatesSettingsView : public QWidget {
  Q_OBJECT
 public:
  /// `openURL` opens a web address (the app passes QDesktopServices::openUrl).
  UpdatesSettingsView(UpdatesSettingsModel& model, std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

  [[nodiscard]] QCheckBox* automaticToggle() const noexcept { return automatic_; }
  [[nodiscard]] QComboBox* channelPicker() const noexcept { return channel_; }
  [[nodiscard]] QLabel* versionLabel() const noexcept { return version_; }
  [[nodiscard]] QPushButton* checkButton() const noexcept { return check_; }
  [[nodiscard]] QPushButton* changelogButton() const noexcept { return changelog_; }
  [[nodiscard]] QLabel* statusLabel() const noexcept { return status_; }
  [[nodiscard]] QLabel* notesLabel() const noexcept { return notes_; }
  [[nodiscard]] QPushButton* releasePageButton() const noexcept { return releasePage_; }

 private:
  void refresh();

  UpdatesSettingsModel& model_;
  std::function<void(const QUrl&)> openURL_;
  QCheckBox* automatic_;
  QComboBox* channel_;
  QLabel* version_;
  QPushButton* check_;
  QPushButton* changelog_;
  QWidget* statusCard_;
  QLabel* status_;
  QLabel* notes_;
  QPushButton* releasePage_;
};

}  // namespace quorvex
