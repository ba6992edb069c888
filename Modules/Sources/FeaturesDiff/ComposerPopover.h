// The popover in which a note is written, and the presenter that opens it at a diff line and ties it to
// the comments controller.
//
// `ComposerPopover` is a Qt::Popup window (a click outside it closes it) holding a comment composer,
// or nothing; it reports every close once, with `closed`. `ComposerPopoverPresenter` shows one such
// popover at a time for a single-file diff view: after `startCompose`, `present` opens the composer
// for the controller's composition below the given rectangle of the anchor widget. A submit that saved
// (or had nothing to save) closes the popover on a later turn of the event loop; a failed save, or one
// refused because another save is waiting, keeps it open with the text and shows the failure in it.
// Cancel clears the composition and closes. Whenever the current popover closes (also by a click
// outside), the controller's composition is cleared; the close of a popover that `present` has
// already replaced changes nothing. Main thread only.
//
//   presenter.present(notes, rowView->viewport(), composerRangeDescription(*notes.compose()), anchor);
#pragma once

#include "FeaturesDiff/DiffCommentsController.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace quorvex {

class UserCommentComposerView;

class ComposerPopover : public QWidget {
  Q_OBJECT

 public:
  /// Takes ownership of the composer; without one the popover is empty.
  explicit ComposerPopover(UserCommentComposerView* composer, QWidget* parent = nullptr);

  [[nodiscard]] UserCommentComposerView* composer() const noexcept { return composer_; }
  /// Shows the popover with its top-left corner near `anchorRect`'s bottom edge (a rectangle of
  /// `anchor`), or above the rectangle when there is no room below, kept on the anchor's screen.
  /// `alignRight` puts its right edge at the rectangle's right edge instead of near its left.
  void showAt(QWidget* anchor, const QRect& anchorRect, bool alignRight = false);

 signals:
  /// The popover closed (once; by close(), a click outside it, or Escape).
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  UserCommentComposerView* composer_;
  bool reported_ = false;
};

/// Closes the popover on a later turn of the event loop (never inside the composer's own action).
void closeComposerPopoverLater(QPointer<ComposerPopover> popover);

/// Saves the controller's composition for a composer shown in `popover`: a save that passed or had
/// nothing to save closes the popover on a later turn; a failed one shows lastSubmissionError in the
/// composer and keeps the popover open, as does a save refused while another waits.
void submitComposition(DiffCommentsController& controller, QPointer<ComposerPopover> popover);

/// The caption of a composition: "Line 7" for one line, "Lines 7–9" for a range (its first and last line).
[[nodiscard]] QString composerRangeDescription(const DiffCommentsController::ComposeTarget& target);

class ComposerPopoverPresenter : public QObject {
  Q_OBJECT

 public:
  explicit ComposerPopoverPresenter(QObject* parent = nullptr);
  /// Closes an open popover (which clears its composition).
  ~ComposerPopoverPresenter() override;

  /// Opens the composer for `controller`'s composition (call right after startCompose, when compose()
  /// is present), replacing a popover still open; `anchorRect` is in `anchor`'s coordinates.
  void present(DiffCommentsController& controller, QWidget* anchor, const QString& rangeDescription,
               const QRect& anchorRect);

  /// The popover shown and not yet reported closed; null when closed.
  [[nodiscard]] ComposerPopover* popover() const noexcept { return popover_; }
  /// The controller of the open popover.
  [[nodiscard]] DiffCommentsController* controller() const noexcept { return controller_; }

 private:
  void popoverClosed(ComposerPopover* which);

  QPointer<ComposerPopover> popover_;
  QPointer<DiffCommentsController> controller_;
};

}  // namespace quorvex
