// The widget a comment row of the diff text hosts: the AI findings of the row's payload, then the
// user's notes, each in the payload's order, stacked without spacing (each row brings its padding).
// It takes the width it is given and measures the height it needs at any width (the comment row asks
// through CommentRowMeasuringView); when a row grows (a failure message), the layout's request reaches
// the comment row, which measures again.
//
// A note row's delete asks the controller to delete the note and shows a failure in the row; without
// a controller the notes still show and deleting does nothing. Main thread only.
//
//   rowLayout->commentThreadHost = [notes = QPointer(controller)](const DiffCommentAttachmentPayload& p) {
//     return new DiffCommentThreadHost(p, notes);
//   };
#pragma once

#include "PlatformDiffText/CommentRowView.h"
#include "PlatformDiffText/DiffCommentInputs.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace quorvex {

class AIFindingRowView;
class DiffCommentsController;
class UserCommentRowView;

class DiffCommentThreadHost : public QWidget, public CommentRowMeasuringView {
 public:
  DiffCommentThreadHost(const DiffCommentAttachmentPayload& payload, DiffCommentsController* controller,
                        QWidget* parent = nullptr);

  /// The height all rows need at `width` (whole points).
  [[nodiscard]] double measureHeight(double width) const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;

  [[nodiscard]] const std::vector<AIFindingRowView*>& findingRows() const noexcept { return findingRows_; }
  [[nodiscard]] const std::vector<UserCommentRowView*>& noteRows() const noexcept { return noteRows_; }

 private:
  void deleteNote(UserCommentRowView* row);

  QPointer<DiffCommentsController> controller_;
  std::vector<AIFindingRowView*> findingRows_;
  std::vector<UserCommentRowView*> noteRows_;
};

}  // namespace quorvex
