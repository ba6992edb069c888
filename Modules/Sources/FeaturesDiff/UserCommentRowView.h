// One of the user's own notes in a comment thread under a diff line: the type's badge, "You: " and the
// body as plain selectable text, and a caption with the lines and the type ("lines 12–14 · issue"), on
// the type's tint at 8 % with a bar of the tint down the leading edge.
//
// Its context menu offers "Edit" and "Delete". Edit starts editing the note in the comments controller
// and opens a popover with the composer bound to that edit (empty when there is no controller or the
// controller edits something else). A save that passed, or had nothing to save, closes the popover; a
// failed save, or one refused while another waits, keeps it open with the failure shown. Cancel clears
// the composition and closes; a click outside just closes. Delete calls `onDelete` at once, without
// confirmation; the host shows a failed delete with `setMessage`. Main thread only.
//
//   auto* row = new UserCommentRowView(note, controller, [=] { controller->deleteComment(note.id); });
#pragma once

#include "CoreDomain/UserComment.h"
#include "FeaturesDiff/CommentRowChrome.h"

#include <QPointer>

#include <functional>

class QAction;
class QLabel;

namespace quorvex {

class ComposerPopover;
class DiffCommentsController;

class UserCommentRowView : public TintedPanel {
  Q_OBJECT

 public:
  UserCommentRowView(UserComment comment, DiffCommentsController* controller, std::function<void()> onDelete,
                     QWidget* parent = nullptr);
  ~UserCommentRowView() override;

  [[nodiscard]] const UserComment& comment() const noexcept { return comment_; }
  /// Shows a failure message under the caption; an empty one hides it.
  void setMessage(const QString& message);
  [[nodiscard]] QString message() const;

  /// True while the edit popover is open.
  [[nodiscard]] bool isEditing() const noexcept;
  [[nodiscard]] ComposerPopover* editPopover() const noexcept;

  // The parts, for the context menu and tests.
  [[nodiscard]] QAction* editAction() const noexcept { return edit_; }
  [[nodiscard]] QAction* deleteAction() const noexcept { return delete_; }
  [[nodiscard]] QLabel* bodyLabel() const noexcept { return body_; }
  [[nodiscard]] QLabel* captionLabel() const noexcept { return caption_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void beginEdit();
  void closeEditPopover();

  UserComment comment_;
  QPointer<DiffCommentsController> controller_;
  std::function<void()> onDelete_;
  QLabel* body_;
  QLabel* caption_;
  QLabel* message_;
  QAction* edit_;
  QAction* delete_;
  QPointer<ComposerPopover> editPopover_;
};

}  // namespace quorvex
