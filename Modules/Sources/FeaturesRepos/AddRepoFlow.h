// The "add a repository" flow of the main window: ask for a folder, add it, and show a failure in an
// alert titled "Add Repository" whose "OK" clears the message. A stored repository goes to `onAdded`
// (the window opens its settings next).
#pragma once

#include "CoreDomain/Repo.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QMessageBox;
class QWidget;

namespace quorvex {

class AddRepoController;
class FolderPicker;

class AddRepoFlow : public QObject {
 public:
  AddRepoFlow(AddRepoController& controller, FolderPicker& picker, QWidget* window,
              std::function<void(const Repo&)> onAdded);

  /// Asks for a folder and adds it; does nothing while an add runs.
  void start();
  /// The alert while it is shown.
  [[nodiscard]] QMessageBox* alert() const { return alert_; }

 private:
  void showMessage();

  AddRepoController& controller_;
  FolderPicker& picker_;
  QPointer<QWidget> window_;
  std::function<void(const Repo&)> onAdded_;
  QPointer<QMessageBox> alert_;
};

}  // namespace quorvex
