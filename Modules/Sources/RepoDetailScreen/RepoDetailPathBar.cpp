/*
 * Builds the bar's widgets once and afterwards only updates them. The constructor derives a first
 * state, hands its crumbs and accessory to the path control and subscribes to the controller's
 * change signal. Each change derives the whole state again and pushes it into the existing
 * widgets, and a click reads its request from that same stored state.
 */
#include "RepoDetailScreen/RepoDetailPathBar.h"

#include <QHBoxLayout>

#include "FeaturesDiff/RepoDetailController.h"
#include "RepoDetailScreen/RepoPathControl.h"

namespace quorvex {

RepoDetailPathBar::RepoDetailPathBar(RepoDetailController& controller, OnPathSelection onPathSelection,
                                     OnCommitNavigation onCommitNavigation, const Palette& palette, QWidget* parent)
    : QWidget(parent),
      controller_(&controller),
      onPathSelection_(std::move(onPathSelection)),
      onCommitNavigation_(std::move(onCommitNavigation)),
      state_(repoDetailPathBarState(RepoDetailPathBarInputs::of(controller))) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The accessory's kind follows the route alone, which a screen never changes.
  control_ = new RepoPathControl(
      state_.items,
      [this](const RepoPathSelection& selection) {
        if (onPathSelection_) onPathSelection_(selection);
      },
      [this, &palette] { return makeAccessory(state_.accessory, palette); }, palette);
  strip_ = new RepoPathStrip(control_, palette, this);
  layout->addWidget(strip_);
  setFixedHeight(strip_->height());
  // With the bar as context object, Qt drops the connection when the bar is destroyed, so the
  // lambda cannot run on a dead bar.
  connect(&controller, &RepoDetailController::changed, this, [this] { refresh(); });
  // The control was given the crumbs above, but the buttons' enabled and target flags are set only
  // in refresh().
  refresh();
}

// Stores each button in its member while building, which is how refresh() finds it; the members of
// the kinds not built stay null.
QWidget* RepoDetailPathBar::makeAccessory(RepoDetailPathBarState::Accessory accessory, const Palette& palette) {
  switch (accessory) {
    case RepoDetailPathBarState::Accessory::none: return nullptr;
    case RepoDetailPathBarState::Accessory::commitSteps: {
      steps_ = new QWidget;
      auto* row = new QHBoxLayout(steps_);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(4);
      previous_ = new RepoPathButton("chevron.left", QString::fromUtf8(pathBarText::previousCommit),
                                     QString::fromUtf8(pathBarText::previousCommit), palette, steps_);
      next_ = new RepoPathButton("chevron.right", QString::fromUtf8(pathBarText::nextCommit),
                                 QString::fromUtf8(pathBarText::nextCommit), palette, steps_);
      // Passes which button's state to read, not the request itself, so a click uses the commit
      // current at that moment.
      connect(previous_, &QAbstractButton::clicked, this, [this] { navigate(&RepoDetailPathBarState::previous); });
      connect(next_, &QAbstractButton::clicked, this, [this] { navigate(&RepoDetailPathBarState::next); });
      row->addWidget(previous_, 0, Qt::AlignVCenter);
      row->addWidget(next_, 0, Qt::AlignVCenter);
      return steps_;
    }
    case RepoDetailPathBarState::Accessory::latestCommit:
      latest_ = new RepoPathButton("arrow.up.to.line", QString::fromUtf8(pathBarText::latestCommitHelp),
                                   QString::fromUtf8(pathBarText::latestCommitLabel), palette);
      connect(latest_, &QAbstractButton::clicked, this, [this] { navigate(&RepoDetailPathBarState::latest); });
      return latest_;
  }
  return nullptr;
}

void RepoDetailPathBar::refresh() {
  // The QPointer turns null once the controller is destroyed; the bar then keeps its last state.
  if (!controller_) return;
  state_ = repoDetailPathBarState(RepoDetailPathBarInputs::of(*controller_));
  control_->setItems(state_.items);
  if (steps_) {
    // Disabling the parent also blocks both buttons, whatever their own flags: with stepsEnabled
    // false, a previous button set to enabled still takes no clicks.
    steps_->setEnabled(state_.stepsEnabled);
    previous_->setEnabled(state_.previous.isEnabled);
    previous_->setHasTarget(state_.previous.hasTarget);
    next_->setEnabled(state_.next.isEnabled);
    next_->setHasTarget(state_.next.hasTarget);
  }
  if (latest_) {
    latest_->setEnabled(state_.latest.isEnabled);
    latest_->setHasTarget(state_.latest.hasTarget);
  }
}

void RepoDetailPathBar::navigate(const RepoDetailPathButtonState RepoDetailPathBarState::*button) {
  // A copy: the callback shows another screen, which may take this bar away.
  const std::optional<CommitNavigationRequest> request = (state_.*button).request;
  if (request && onCommitNavigation_) onCommitNavigation_(request->commit, request->branch);
}

}  // namespace quorvex
