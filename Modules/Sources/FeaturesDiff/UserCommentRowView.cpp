/*
 * Shows one note as a row and runs its edit popover. The context menu borrows two actions made
 * once in the constructor. Triggering the edit action first puts the controller into editing, then
 * reads its composition back, and builds a composer only if that composition names this note. The
 * guarded pointer editPopover_ is the state behind isEditing; the popover's closed signal clears
 * it and schedules the popover's deletion.
 */
#include "FeaturesDiff/UserCommentRowView.h"

#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesDiff/CommentPresentation.h"
#include "FeaturesDiff/ComposerPopover.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "FeaturesDiff/UserCommentComposerView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// The label shows rich text, so the body has to be escaped or its characters would be read as
// markup: "a<b" becomes "a&lt;b". The pre-wrap style keeps the note's line breaks and runs of
// spaces, which rich text would otherwise collapse.
QString bodyMarkup(const QString& body) {
  return QStringLiteral("<span style=\"font-weight:600\">You: </span><span style=\"white-space:pre-wrap\">") +
         body.toHtmlEscaped() + QStringLiteral("</span>");
}

}  // namespace

// The base class is built first, so its tints must come from the parameter `comment`; comment_ is
// filled by the move only afterwards, and from there on the body reads comment_.
UserCommentRowView::UserCommentRowView(UserComment comment, DiffCommentsController* controller,
                                       std::function<void()> onDelete, QWidget* parent)
    : TintedPanel(userCommentTypeStyle(comment.type).tint.withOpacity(0.08), userCommentTypeStyle(comment.type).tint,
                  parent),
      comment_(std::move(comment)),
      controller_(controller),
      onDelete_(std::move(onDelete)) {
  const UserCommentTypeStyle style = userCommentTypeStyle(comment_.type);
  const Palette& palette = Palette::standard();

  auto* badge = new SymbolBadge(style.symbol, style.tint, this);

  body_ = new QLabel(bodyMarkup(QString::fromStdString(comment_.body)), this);
  body_->setTextFormat(Qt::RichText);
  body_->setWordWrap(true);
  body_->setFont(quorvex::font(Typography::size12()));
  body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  body_->setContextMenuPolicy(Qt::NoContextMenu);  // the row's menu
  followInk(body_, palette.textPrimary);

  caption_ = new QLabel(userCommentCaption(comment_), this);
  caption_->setTextFormat(Qt::PlainText);
  caption_->setFont(quorvex::font(Typography::size10()));
  followInk(caption_, palette.textSecondary);

  message_ = new QLabel(this);
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setFont(quorvex::font(Typography::size11()));
  message_->hide();
  followInk(message_, palette.danger);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(body_);
  column->addWidget(caption_);
  column->addWidget(message_);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(8);
  row->addWidget(badge, 0, Qt::AlignTop);
  row->addLayout(column, 1);

  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  edit_ = new QAction(QStringLiteral("Edit"), this);
  delete_ = new QAction(QStringLiteral("Delete"), this);
  connect(edit_, &QAction::triggered, this, &UserCommentRowView::beginEdit);
  connect(delete_, &QAction::triggered, this, [this] {
    if (onDelete_) onDelete_();
  });
}

UserCommentRowView::~UserCommentRowView() {
  // The popover is created with the window as its parent, not this row, so it must be deleted here
  // by hand. The guarded pointer is null if the popover has already gone.
  if (editPopover_) delete editPopover_.data();
}

bool UserCommentRowView::isEditing() const noexcept { return editPopover_ != nullptr; }

ComposerPopover* UserCommentRowView::editPopover() const noexcept { return editPopover_; }

void UserCommentRowView::setMessage(const QString& message) {
  message_->setText(message);
  message_->setVisible(!message.isEmpty());
  updateGeometry();
}

// Asks whether the label would show if the row did, so the message is reported correctly even
// while the row itself is not on screen.
QString UserCommentRowView::message() const { return message_->isVisibleTo(this) ? message_->text() : QString(); }

void UserCommentRowView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // Adding an action does not hand over its ownership: both stay children of the row and outlive
  // this short-lived menu.
  menu.addAction(edit_);
  menu.addAction(delete_);
  menu.exec(event->globalPos());
  event->accept();
}

void UserCommentRowView::beginEdit() {
  // Must come before the composition is read below, since that is what makes the controller name
  // this note as the one being edited.
  if (controller_) controller_->beginEditing(comment_);
  closeEditPopover();

  UserCommentComposerView* composer = nullptr;
  // The conditional yields a temporary optional, so `target` is a copy kept alive by the
  // reference; it does not follow later changes in the controller.
  const auto& target = controller_ ? controller_->compose() : std::nullopt;
  if (controller_ && target && target->editingID == comment_.id) {
    composer = new UserCommentComposerView(userCommentEditCaption(comment_), true);
    bindComposer(*composer, *controller_);
  }
  auto* popover = new ComposerPopover(composer, window());
  editPopover_ = popover;
  // Ties each handler below to this popover. If an earlier popover reports closed after a newer
  // one was stored, the comparison fails and editPopover_ keeps the newer one.
  QPointer<ComposerPopover> which(popover);
  connect(popover, &ComposerPopover::closed, this, [this, which] {
    // Deletion is deferred because the popover is still emitting its signal. `which` therefore
    // stays set for the comparison on the next line.
    if (which) which->deleteLater();
    if (editPopover_ == which) editPopover_ = nullptr;
  });
  if (composer != nullptr) {
    connect(composer, &UserCommentComposerView::submitRequested, this, [this, which] {
      if (controller_) submitComposition(*controller_, which);
    });
    connect(composer, &UserCommentComposerView::cancelRequested, this, [this, which] {
      // The composition is cleared before the popover goes, so the abandoned edit does not stay
      // behind in the controller.
      if (controller_) controller_->cancelCompose();
      closeComposerPopoverLater(which);
    });
  }
  popover->showAt(this, rect(), true);
}

// Only asks the popover to close; resetting editPopover_ is left to the closed handler set up in
// beginEdit.
void UserCommentRowView::closeEditPopover() {
  if (editPopover_) editPopover_->close();
}

}  // namespace quorvex
