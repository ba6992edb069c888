/*
 * Stacks one row widget per finding and per note, and answers height queries by summing the rows'
 * own heights at the asked width. The row widgets are children of the host, so the two vectors
 * only refer to them. Deleting a note goes through the controller, whose answer may arrive after
 * the row or the controller has gone.
 */
#include "FeaturesDiff/DiffCommentThreadHost.h"

#include "FeaturesDiff/AIFindingRowView.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "FeaturesDiff/UserCommentRowView.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

DiffCommentThreadHost::DiffCommentThreadHost(const DiffCommentAttachmentPayload& payload,
                                             DiffCommentsController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  for (const Comment& finding : payload.aiComments) {
    auto* row = new AIFindingRowView(finding, this);
    findingRows_.push_back(row);
    stack->addWidget(row);
  }
  for (const UserComment& note : payload.userComments) {
    // The callback is built before its row exists, so it captures the row's future position;
    // noteRows_ only grows, and only here, so the index stays valid.
    const std::size_t index = noteRows_.size();
    auto* row = new UserCommentRowView(note, controller, [this, index] { deleteNote(noteRows_[index]); }, this);
    noteRows_.push_back(row);
    stack->addWidget(row);
  }
  stack->addStretch(0);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

double DiffCommentThreadHost::measureHeight(double width) const {
  // Rounding down never measures text at more width than it will get, which could miss a wrapped
  // line.
  return heightForWidth(static_cast<int>(std::floor(std::max(width, 0.0))));
}

int DiffCommentThreadHost::heightForWidth(int width) const {
  int height = 0;
  for (const QWidget* row : findingRows_) height += row->heightForWidth(width);
  for (const QWidget* row : noteRows_) height += row->heightForWidth(width);
  return height;
}

QSize DiffCommentThreadHost::sizeHint() const {
  // Before the first layout the width may be 0, so 480 stands in.
  const int width = this->width() > 0 ? this->width() : 480;
  return {width, heightForWidth(width)};
}

void DiffCommentThreadHost::deleteNote(UserCommentRowView* row) {
  if (!controller_) return;
  QPointer<UserCommentRowView> guard(row);
  QPointer<DiffCommentsController> controller = controller_;
  // Removes the message of an earlier failed attempt.
  row->setMessage({});
  controller_->deleteComment(row->comment().id, [guard, controller](DeleteOutcome outcome) {
    if (outcome == DeleteOutcome::failed && guard && controller && controller->lastSubmissionError()) {
      guard->setMessage(QString::fromStdString(*controller->lastSubmissionError()));
    }
  });
}

}  // namespace quorvex
