// The external-agents pane of the settings window: what an agent may do during a review, the agents
// with their availability on this machine (available ones first), a switch per agent to offer it as
// a reviewer, "Sign in…" for an agent that asks for it, removal of agents the user added (confirmed
// first; a failure is shown), "Refresh", and "Add Agent…", which opens AddExternalAgentSheet. Every
// agent is probed again whenever the pane is shown.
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
  QVBoxLayout* listHost_ = nullptr;
  QWidget* list_ = nullptr;
  QPointer<AddExternalAgentSheet> addSheet_;
  DeferredRefresh refresh_{this, [this] { rebuildList(); }};
};

}  // namespace quorvex
