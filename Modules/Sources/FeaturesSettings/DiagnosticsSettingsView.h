// The diagnostics pane: the "Support Logs" card with its export button and the export's state.
#pragma once

#include "FeaturesSettings/DiagnosticsSettingsModel.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvex {

class DiagnosticsSettingsView : public QWidget {
  Q_OBJECT
 public:
  explicit DiagnosticsSettingsView(DiagnosticsSettingsModel& model, QWidget* parent = nullptr);

  [[nodiscard]] QPushButton* exportButton() const noexcept { return export_; }
  [[nodiscard]] QLabel* statusLabel() const noexcept { return status_; }
  [[nodiscard]] QPushButton* revealButton() const noexcept { return reveal_; }
  [[nodiscard]] QProgressBar* progress() const noexcept { return progress_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  DiagnosticsSettingsModel& model_;
  QPushButton* export_;
  QProgressBar* progress_;
  QLabel* status_;
  /// The exported file's line in full; shortened to the label's width whenever that changes.
  QString exportedText_;
  QPushButton* reveal_;
};

}  // namespace quorvex
