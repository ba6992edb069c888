// Asking the user for a folder: the desktop's folder dialog in the application, a fixed answer in
// tests.
#pragma once

#include <filesystem>
#include <optional>

class QWidget;

namespace quorvex {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  /// The folder the user chose; nothing when they cancelled.
  [[nodiscard]] virtual std::optional<std::filesystem::path> pickFolder(QWidget* parent) = 0;
};

/// The folder dialog (QFileDialog::getExistingDirectory), starting in the home folder.
class DialogFolderPicker final : public FolderPicker {
 public:
  [[nodiscard]] std::optional<std::filesystem::path> pickFolder(QWidget* parent) override;
};

}  // namespace quorvex
