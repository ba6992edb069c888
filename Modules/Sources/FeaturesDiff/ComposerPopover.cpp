/*
 * Opens a note composer in a popup beside a diff line and turns its buttons into calls on the
 * comments controller. The presenter builds the composer and its popover, connects their signals
 * and then shows the popover. Submit runs asynchronously, and its outcome decides whether the
 * popover closes or shows an error. Each close passes through hideEvent and the closed signal to
 * popoverClosed, which clears the composition only if that popover is still the current one.
 * QPointers guard the callbacks, because a popover or controller may be gone when one runs.
 */
#include "FeaturesDiff/ComposerPopover.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesDiff/CommentPresentation.h"
#include "FeaturesDiff/UserCommentComposerView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

namespace {
constexpr int kBorder = 1;
constexpr int kGap = 4;
}  // namespace

ComposerPopover::ComposerPopover(UserCommentComposerView* composer, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), composer_(composer) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  layout->setSpacing(0);
  // Ties the popover's size to the layout's size hint, so the window follows when the composer
  // grows or shrinks, for example when a message appears.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  if (composer_ != nullptr) {
    composer_->setParent(this);
    composer_->setFixedWidth(UserCommentComposerView::popoverWidth);
    layout->addWidget(composer_);
  } else {
    layout->addSpacing(24);
    setMinimumWidth(48);
  }
}

void ComposerPopover::showAt(QWidget* anchor, const QRect& anchorRect, bool alignRight) {
  adjustSize();
  const QSize size = sizeHint().expandedTo(minimumSize());
  QPoint topLeft = anchor != nullptr ? anchor->mapToGlobal(anchorRect.bottomLeft()) : QPoint();
  topLeft.ry() += kGap;
  if (alignRight && anchor != nullptr) topLeft.setX(anchor->mapToGlobal(anchorRect.topRight()).x() - size.width());
  QScreen* screen = anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect available = screen->availableGeometry();
    // Flips the popover above the rectangle when its bottom would pass the screen's: with the
    // rectangle's top at 1000 and a height of 200, the new top is 1000 - 4 - 200 = 796.
    if (topLeft.y() + size.height() > available.bottom() && anchor != nullptr) {
      topLeft.setY(anchor->mapToGlobal(anchorRect.topLeft()).y() - kGap - size.height());
    }
    // std::clamp needs its lower bound to be no greater than its upper one. The inner max ensures
    // that for a popover larger than the screen, which is then pinned to the left or top edge.
    topLeft.setX(std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.right() - size.width())));
    topLeft.setY(std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.bottom() - size.height())));
  }
  move(topLeft);
  show();
  if (composer_ != nullptr) composer_->textField()->setFocus(Qt::PopupFocusReason);
}

void ComposerPopover::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.fillRect(rect(), toQColor(palette.border, appearance));
  painter.fillRect(rect().adjusted(kBorder, kBorder, -kBorder, -kBorder), toQColor(palette.cardBackground, appearance));
}

void ComposerPopover::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A popup can be hidden by several routes, and more than once; the flag lets only the first hide
  // emit closed.
  if (reported_) return;
  reported_ = true;
  emit closed();
}

void closeComposerPopoverLater(QPointer<ComposerPopover> popover) {
  if (!popover) return;
  QTimer::singleShot(0, popover, [popover] {
    if (popover) popover->close();
  });
}

void submitComposition(DiffCommentsController& controller, QPointer<ComposerPopover> popover) {
  controller.submit([popover, target = QPointer<DiffCommentsController>(&controller)](SubmitOutcome outcome) {
    // The save finishes later, when the user may already have dismissed the popover; the outcome
    // then has no composer to report to.
    if (!popover) return;
    if (closesComposer(outcome)) {
      closeComposerPopoverLater(popover);
    } else if (outcome == SubmitOutcome::failed && popover->composer() != nullptr && target &&
               target->lastSubmissionError()) {
      popover->composer()->setMessage(QString::fromStdString(*target->lastSubmissionError()));
    }
  });
}

QString composerRangeDescription(const DiffCommentsController::ComposeTarget& target) {
  const LineRange range = target.lineRange();
  std::optional<std::int64_t> end;
  if (range.upperBound != range.lowerBound) end = range.upperBound;
  return lineRangeLabel(range.lowerBound, end, QStringLiteral("Lines "), QStringLiteral("Line "));
}

ComposerPopoverPresenter::ComposerPopoverPresenter(QObject* parent) : QObject(parent) {}

ComposerPopoverPresenter::~ComposerPopoverPresenter() {
  if (popover_) {
    // close() runs popoverClosed synchronously, and that sets popover_ to null, so a local pointer
    // is needed for the delete. Deleting at once also replaces the deleteLater queued there, which
    // might otherwise wait for an event loop that no longer runs.
    ComposerPopover* open = popover_;
    open->close();  // reports the close, which clears the composition
    delete open;
  }
}

void ComposerPopoverPresenter::present(DiffCommentsController& controller, QWidget* anchor,
                                       const QString& rangeDescription, const QRect& anchorRect) {
  // The replaced popover stops being current before it is asked to close, so its close report cannot
  // clear the composition that has just been started.
  if (ComposerPopover* replaced = popover_) {
    popover_ = nullptr;
    replaced->close();
  }
  // Assigned only after the replaced popover has closed.
  controller_ = &controller;
  const bool isEditing = controller.compose() && controller.compose()->isEditing();

  auto* composer = new UserCommentComposerView(rangeDescription, isEditing);
  bindComposer(*composer, controller);
  auto* popover = new ComposerPopover(composer, anchor != nullptr ? anchor->window() : nullptr);
  popover_ = popover;
  QPointer<ComposerPopover> which(popover);

  // The handlers capture this particular popover and compare it with popover_, so late signals
  // from a replaced one cannot submit or cancel the newer composition.
  connect(popover, &ComposerPopover::closed, this, [this, which] {
    if (which) popoverClosed(which);
  });
  connect(composer, &UserCommentComposerView::submitRequested, this, [this, which] {
    if (controller_ && which == popover_) submitComposition(*controller_, which);  // else it stays open
  });
  connect(composer, &UserCommentComposerView::cancelRequested, this, [this, which] {
    if (which != popover_) return;
    if (controller_) controller_->cancelCompose();
    closeComposerPopoverLater(which);
  });

  popover->showAt(anchor, anchorRect);
}

// Deletion is deferred because this runs inside the popover's own signal. After a successful
// submit the composition is already empty, so the cancelCompose here changes nothing.
void ComposerPopoverPresenter::popoverClosed(ComposerPopover* which) {
  which->deleteLater();
  if (which != popover_) return;  // a popover replaced by a later present
  if (controller_) controller_->cancelCompose();
  controller_ = nullptr;
  popover_ = nullptr;
}

}  // namespace quorvex
