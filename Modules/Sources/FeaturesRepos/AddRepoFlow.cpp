/*
 * Links the folder picker, the add controller and the alert. Success comes back through the add's
 * callback, but failures through the controller's changed signal, so a message set by other code
 * is shown too.
 */
#include "FeaturesRepos/AddRepoFlow.h"

#include "FeaturesRepos/AddRepoController.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/RepoAlerts.h"

#include <QMessageBox>

namespace quorvex {

AddRepoFlow::AddRepoFlow(AddRepoController& controller, FolderPicker& picker, QWidget* window,
                         std::function<void(const Repo&)> onAdded)
    : QObject(window), controller_(controller), picker_(picker), window_(window), onAdded_(std::move(onAdded)) {
  connect(&controller_, &AddRepoController::changed, this, [this] { showMessage(); });
}

void AddRepoFlow::start() {
  // Checked before the picker opens, so the user is not asked for a folder that the controller
  // would then drop.
  if (controller_.isAdding()) return;
  const auto folder = picker_.pickFolder(window_);
  if (!folder) return;
  QPointer<AddRepoFlow> self(this);
  controller_.add(*folder, [self](std::optional<Repo> repo) {
    if (self && repo && self->onAdded_) self->onAdded_(*repo);
  });
}

void AddRepoFlow::showMessage() {
  // The changed signal also fires for the adding flag, so this often runs with nothing to show, or
  // with the alert already open.
  if (alert_ || !controller_.errorMessage()) return;
  QPointer<AddRepoFlow> self(this);
  alert_ = showRepoAlert(window_, QStringLiteral("Add Repository"),
                         QString::fromStdString(*controller_.errorMessage()), [self] {
                           if (self) self->controller_.setErrorMessage(std::nullopt);
                         });
}

}  // namespace quorvex
