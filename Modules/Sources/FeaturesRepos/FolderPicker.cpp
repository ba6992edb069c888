/*
 * Runs the dialog and waits for its answer, turning the empty string that Qt returns on cancel
 * into nullopt and anything else into a path.
 */
#include "FeaturesRepos/FolderPicker.h"

#include <QDir>
#include <QFileDialog>

namespace quorvex {

std::optional<std::filesystem::path> DialogFolderPicker::pickFolder(QWidget* parent) {
  const QString folder = QFileDialog::getExistingDirectory(parent, QStringLiteral("Add Repository"), QDir::homePath(),
                                                           QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return std::nullopt;
  return std::filesystem::path(folder.toStdString());
}

}  // namespace quorvex
