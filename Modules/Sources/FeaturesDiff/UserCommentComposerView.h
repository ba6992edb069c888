// The small form in which the user writes a new note on diff lines or edits one: a caption naming the
// lines, a menu of the note types, a text field growing from one to five lines, "Add" (or "Save") and
// "Cancel", and a line for a failure message under them.
//
// The text and the type belong to the host: the view shows what it is given and reports edits, a
// submit and a cancel as signals; `bindComposer` ties both to a comments controller's composition.
// Return in the field submits (unfiltered; Shift+Return adds a line); Ctrl+Return presses the submit
// button, which is disabled while the text is blank; Escape cancels. The field takes the focus when the
// composer is shown. Main thread only.
//
//   auto* composer = new UserCommentComposerView("Lines 7–9", false);
//   bindComposer(*composer, controller);
//   connect(composer, &UserCommentComposerView::submitRequested, ...);
#pragma once

#include "CoreDomain/UserComment.h"
#include "FeaturesDiff/CommentRowChrome.h"

#include <QPlainTextEdit>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

namespace quorvex {

class DiffCommentsController;

/// The composer's text field: grows with its text from one to five lines, then scrolls.
class ComposerTextField : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int maximumVisibleLines = 5;

  explicit ComposerTextField(QWidget* parent = nullptr);

  /// Lines the field shows now (1 to 5).
  [[nodiscard]] int visibleLines() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 signals:
  /// Return or Enter without Shift or Ctrl.
  void submitted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitHeight();
};

class UserCommentComposerView : public TintedPanel {
  Q_OBJECT

 public:
  /// The form's width inside a popover.
  static constexpr int popoverWidth = 560;
  static constexpr int typeMenuMaximumWidth = 160;

  UserCommentComposerView(const QString& rangeDescription, bool isEditing, QWidget* parent = nullptr);

  [[nodiscard]] QString text() const;
  /// Shows `text` (the cursor moves to its end); emits nothing.
  void setText(const QString& text);
  [[nodiscard]] UserCommentType type() const;
  /// Selects the type in the menu; emits nothing.
  void setType(UserCommentType type);
  /// Shows a failure message under the form; an empty one hides it.
  void setMessage(const QString& message);
  [[nodiscard]] QString message() const;
  /// True when the text is not only white space and line breaks.
  [[nodiscard]] bool canSubmit() const;
  [[nodiscard]] bool isEditing() const noexcept { return isEditing_; }

  // The parts, for hosts and tests.
  [[nodiscard]] QLabel* caption() const noexcept { return caption_; }
  [[nodiscard]] QComboBox* typeMenu() const noexcept { return typeMenu_; }
  [[nodiscard]] ComposerTextField* textField() const noexcept { return field_; }
  [[nodiscard]] QPushButton* submitButton() const noexcept { return submit_; }
  [[nodiscard]] QPushButton* cancelButton() const noexcept { return cancel_; }
  [[nodiscard]] QLabel* messageLabel() const noexcept { return message_; }

 signals:
  void textEdited(const QString& text);
  void typeChosen(quorvex::UserCommentType type);
  void submitRequested();
  void cancelRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateSubmitEnabled();

  bool isEditing_;
  bool settingText_ = false;
  QLabel* caption_;
  QComboBox* typeMenu_;
  ComposerTextField* field_;
  QPushButton* submit_;
  QPushButton* cancel_;
  QLabel* message_;
};

/// Keeps the composer's text and type equal to the controller's composeBody and composeType, both ways,
/// for as long as both live.
void bindComposer(UserCommentComposerView& composer, DiffCommentsController& controller);

}  // namespace quorvex
