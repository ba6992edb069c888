// The header of a repository screen opened without a route: the Base menu, the Head menu (or, in
// working-tree mode, "Head: working tree" with the line totals), the Branch / Working tree mode picker
// and "Show diff", which also answers the Return key in its window.
//
// Every value shown is read from the diff controller on each of its changes; picks in the menus and
// the mode picker only set the controller's selections, and "Show diff" asks it to load the diff.
// The branch menus are built from the branch tree (BranchTree, BranchNodeMenuItem) each time they
// open. Main thread only.
//
//   auto* bar = new LegacyBranchPickerBar(controller);
#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace quorvex {

class RepoDetailController;

namespace branch_picker {
class BranchMenuButton;
class ModePicker;
}  // namespace branch_picker

class LegacyBranchPickerBar : public QWidget {
  Q_OBJECT

 public:
  explicit LegacyBranchPickerBar(RepoDetailController& controller, QWidget* parent = nullptr);

  /// Loads the diff of the current selections (what "Show diff" does).
  void showDiff();

  // Parts, for tests.
  [[nodiscard]] QAbstractButton* baseMenuButton() const;
  [[nodiscard]] QAbstractButton* headMenuButton() const;
  /// The visible text of a menu button's label.
  [[nodiscard]] QString menuButtonText(const QAbstractButton* button) const;
  /// The worktree folder a menu button shows, if any.
  [[nodiscard]] std::optional<QString> menuButtonWorktree(const QAbstractButton* button) const;
  /// The menu a button opened last, while it is open.
  [[nodiscard]] QMenu* openMenu() const { return openMenu_; }
  [[nodiscard]] QWidget* workingTreeHeadLabel() const { return headLabel_; }
  [[nodiscard]] QLabel* addedCount() const { return added_; }
  [[nodiscard]] QLabel* removedCount() const { return removed_; }
  /// The mode picker's segment buttons: "Branch" and "Working tree".
  [[nodiscard]] QAbstractButton* branchModeButton() const;
  [[nodiscard]] QAbstractButton* workingTreeModeButton() const;
  [[nodiscard]] QWidget* modePicker() const;
  [[nodiscard]] QPushButton* showDiffButton() const { return showDiff_; }

 private:
  void refresh();
  void openBranchMenu(branch_picker::BranchMenuButton* button, bool base);

  RepoDetailController& controller_;
  branch_picker::BranchMenuButton* base_ = nullptr;
  branch_picker::BranchMenuButton* head_ = nullptr;
  QWidget* headLabel_ = nullptr;
  QLabel* added_ = nullptr;
  QLabel* removed_ = nullptr;
  branch_picker::ModePicker* mode_ = nullptr;
  QPushButton* showDiff_ = nullptr;
  QPointer<QMenu> openMenu_;
};

}  // namespace quorvex
