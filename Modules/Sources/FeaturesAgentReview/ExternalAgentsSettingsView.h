// The external-agents pane of the settings window: what an agent may do during a review, why the
// agents file was not read (when it was not), the agents with their availability on this machine
// (available ones first), a switch per agent to offer it as a reviewer, "Sign in…" for an agent that
// asks for it, removal of agents the user added (confirmed first; a failure is shown), "Refresh", and
// "Add Agent…", which opens AddExternalAgentSheet. The agents are read and probed again whenever the
// pane is shown.
//
// AddExternalAgentSheet: name, command and arguments of an agent of the user's own. "Add" stays
// disabled until name and command are filled and while an add runs; a refused add keeps the sheet
// open with the fields and the error's text.
//
//   auto* pane = new ExternalAgentsSettingsView(model);
#pragma once

#include "FeaturesAgentReview/AgentViewParts.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorvex {

class ExternalAgentsSettingsModel;

class AddExternalAgentSheet : public QDialog {
  Q_OBJECT

 public:
  explicit AddExternalAgentSheet(ExternalAgentsSettingsModel& model, QWidget* parent = nullptr);

  [[nodiscard]] QLineEdit* nameField() const noexcept { return name_; }
  [[nodiscard]] QLineEdit* commandField() const noexcept { return command_; }
  [[nodiscard]] QLineEdit* argumentsField() const noexcept { return arguments_; }
  [[nodiscard]] QPushButton* addButton() const noexcept { return add_; }
  [[nodiscard]] bool isSaving() const noexcept { return isSaving_; }
  /// The last add's failure as shown; empty when none.
  [[nodiscard]] QString shownError() const;

  void submit();

 private:
  void updateAddButton();

  QPointer<ExternalAgentsSettingsModel> model_;
  QLineEdit* name_ = nullptr;
  QLineEdit* command_ = nullptr;
  QLineEdit* arguments_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* add_ = nullptr;
  bool isSaving_ = false;
};

class ExternalAgentsSettingsView : public QWidget {
  Q_OBJECT

 public:
  explicit ExternalAgentsSettingsView(ExternalAgentsSettingsModel& model, QWidget* parent = nullptr);

  /// The sentence about an agents file that was not read; hidden when there is none.
  [[nodiscard]] QLabel* fileProblemLabel() const noexcept { return fileProblem_; }
  /// The add sheet while it is open.
  [[nodiscard]] AddExternalAgentSheet* addSheet() const noexcept { return addSheet_; }
  void openAddSheet();
  /// Asks for confirmation, then removes the agent; a failure is shown in a message box.
  void confirmRemoval(const std::string& reviewerId);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildList();

  QPointer<ExternalAgentsSettingsModel> model_;
  QLabel* fileProblem_ = nullptr;
  QVBoxLayout* listHost_ = nullptr;
  QWidget* list_ = nullptr;
  QPointer<AddExternalAgentSheet> addSheet_;
  DeferredRefresh refresh_{this, [this] { rebuildList(); }};
};

}  // namespace quorvex
