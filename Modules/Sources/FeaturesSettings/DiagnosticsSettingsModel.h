// The diagnostics pane's model: exporting a report of the logs through the action the shell gives
// (run on the background pool), then showing the written file in the file manager.
//
//   DiagnosticsSettingsModel diagnostics(exportReport, revealInFileManager, mainQueue);
//   diagnostics.exportLogs();        // exporting, then exported (the file) or failed (the error's text)
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>

namespace quorvex {

struct DiagnosticsExportState {
  enum class Kind { idle, exporting, exported, failed };
  Kind kind = Kind::idle;
  std::filesystem::path file;
  std::string message;
  friend bool operator==(const DiagnosticsExportState&, const DiagnosticsExportState&) = default;
};

class DiagnosticsSettingsModel : public QObject {
  Q_OBJECT
 public:
  /// Writes the report and returns its path; may block; throws on failure.
  using ExportAction = std::function<std::filesystem::path()>;
  using RevealAction = std::function<void(const std::filesystem::path&)>;

  DiagnosticsSettingsModel(ExportAction exportAction, RevealAction revealAction, MainQueue& mainQueue,
                           QObject* parent = nullptr);
  ~DiagnosticsSettingsModel() override;

  [[nodiscard]] const DiagnosticsExportState& state() const noexcept { return state_; }
  [[nodiscard]] bool isExporting() const noexcept { return state_.kind == DiagnosticsExportState::Kind::exporting; }

  /// Starts an export unless one runs; `completion` runs on the main thread once it ended.
  void exportLogs(std::function<void()> completion = {});
  /// Shows the exported file; nothing in any other state.
  void revealExport();

 signals:
  void changed();

 private:
  void setState(DiagnosticsExportState state);

  ExportAction exportAction_;
  RevealAction revealAction_;
  MainQueue& mainQueue_;
  DiagnosticsExportState state_;
  CancelSource life_;
};

}  // namespace quorvex
