// The repository screen's path bar: the breadcrumbs of where the screen stands (repository, branch or
// working tree, commit) and, at the trailing end, the previous / next commit buttons of a commit opened
// from a branch or the "View Latest Commit" button of a branch shown against its base. Everything is
// derived from the screen's diff controller (RepoDetailPathBarRules.h) whenever it changes; the bar
// never changes the controller and acts only through its two callbacks, called synchronously from the
// click with the values last shown.
//
// A widget on the main thread; the screen places it at the bottom of its body.
//
//   auto* bar = new RepoDetailPathBar(controller, [&](const RepoPathSelection& s) { host.select(s); },
//                                     [&](const CommitInfo& c, const std::string& branch) { host.open(c, branch); });
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "CoreDomain/GitValues.h"
#include "DesignSystemTokens/Palette.h"
#include "RepoDetailScreen/RepoDetailPathBarRules.h"
#include "RepoDetailScreen/RepoPathItem.h"

namespace quorvex {

class RepoDetailController;
class RepoPathButton;
class RepoPathControl;
class RepoPathStrip;

class RepoDetailPathBar : public QWidget {
  Q_OBJECT

 public:
  using OnPathSelection = std::function<void(const RepoPathSelection&)>;
  using OnCommitNavigation = std::function<void(const CommitInfo&, const std::string& branch)>;

  RepoDetailPathBar(RepoDetailController& controller, OnPathSelection onPathSelection,
                    OnCommitNavigation onCommitNavigation, const Palette& palette = Palette::standard(),
                    QWidget* parent = nullptr);

  [[nodiscard]] const RepoDetailPathBarState& state() const noexcept { return state_; }
  [[nodiscard]] RepoPathControl* control() const noexcept { return control_; }
  /// The accessory's buttons; null where the route shows none.
  [[nodiscard]] RepoPathButton* previousButton() const noexcept { return previous_; }
  [[nodiscard]] RepoPathButton* nextButton() const noexcept { return next_; }
  [[nodiscard]] RepoPathButton* latestButton() const noexcept { return latest_; }

 private:
  void refresh();
  void navigate(const RepoDetailPathButtonState RepoDetailPathBarState::*button);
  QWidget* makeAccessory(RepoDetailPathBarState::Accessory accessory, const Palette& palette);

  QPointer<RepoDetailController> controller_;
  OnPathSelection onPathSelection_;
  OnCommitNavigation onCommitNavigation_;
  RepoDetailPathBarState state_;
  RepoPathStrip* strip_ = nullptr;
  RepoPathControl* control_ = nullptr;
  QWidget* steps_ = nullptr;
  RepoPathButton* previous_ = nullptr;
  RepoPathButton* next_ = nullptr;
  RepoPathButton* latest_ = nullptr;
};

}  // namespace quorvex
