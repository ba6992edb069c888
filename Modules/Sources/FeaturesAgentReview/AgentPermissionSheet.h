// The sheet that puts one permission request to the user: "Permission requested", the tool call's
// title, one button per option the agent offers (its name and a label of its kind), and "Cancel".
// A window-modal dialog: choosing an option reports its id; "Cancel", Escape or closing the window
// reports a dismissal, once.
//
// AgentPermissionSheetPresenter hosts it for an AgentPermissionPromptModel: while a request waits it
// shows the sheet over the given window and answers through the model (a dismissal declines with
// `cancelled`); a newer request replaces the sheet. The agent waits meanwhile.
//
//   AgentPermissionSheetPresenter presenter(prompts, mainWindow);
#pragma once

#include "CoreReviewEngine/AgentSessionEvent.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <string>

namespace quorvex {

class AgentPermissionPromptModel;

class AgentPermissionSheet : public QDialog {
  Q_OBJECT

 public:
  explicit AgentPermissionSheet(AgentPermissionRequest request, QWidget* parent = nullptr);

  [[nodiscard]] const AgentPermissionRequest& request() const noexcept { return request_; }

 signals:
  void optionSelected(const QString& optionId);
  void dismissed();

 public slots:
  void done(int result) override;

 private:
  void select(const std::string& optionId);

  AgentPermissionRequest request_;
  bool answered_ = false;
};

class AgentPermissionSheetPresenter : public QObject {
  Q_OBJECT

 public:
  AgentPermissionSheetPresenter(AgentPermissionPromptModel& model, QWidget* window);
  ~AgentPermissionSheetPresenter() override;

  /// The sheet on screen, if any.
  [[nodiscard]] AgentPermissionSheet* sheet() const noexcept { return sheet_; }

 private:
  void follow();

  QPointer<AgentPermissionPromptModel> model_;
  QPointer<QWidget> window_;
  QPointer<AgentPermissionSheet> sheet_;
  std::string shownID_;
};

}  // namespace quorvex
