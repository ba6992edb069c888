// The lower half of the overview page: "Commits in" with the branch picker, the "Back to" button,
// "Show branch diff" and the commit count, over the commit rows of the listed branch (or the empty
// message once something was loaded).
//
// It draws the controller and writes only its listed branch (the picker, the "HEAD" entry, the
// "Back to" button); branch diffs and commits leave through `onOpen`. The picker opens the branch
// menu, or where there are many branches the searchable list (BranchSearchPopup), so every branch can
// be reached. Keyboard focus shows only after
// Tab: Tab (or focus arriving by Tab) marks it and moves on; Escape clears focus and the mark, as
// does showing the section again. Clicks never set the mark.
//
//   auto* section = new RepoCommitsOverviewSection(controller, [&](const RepoRoute& r) { open(r); });
#pragma once

#include "CoreDomain/GitValues.h"
#include "CoreDomain/Repo.h"
#include "FeaturesRepos/CommitRow.h"
#include "FeaturesRepos/RepoOverviewRules.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QParallelAnimationGroup;
class QPixmap;
class QMenu;
class QVBoxLayout;

namespace quorvex {

class BranchSearchPopup;

class RepoOverviewController;

namespace overview {
class ChipButton;
class InkLabel;
}  // namespace overview

class RepoCommitsOverviewSection : public QWidget {
  Q_OBJECT

 public:
  using OpenRoute = std::function<void(const RepoRoute&)>;

  RepoCommitsOverviewSection(RepoOverviewController& controller, OpenRoute onOpen,
                             CommitRow::Clock clock = [] { return now(); }, QWidget* parent = nullptr);
  ~RepoCommitsOverviewSection() override;

  // What the section shows, for tests.
  [[nodiscard]] QString pickerText() const;
  [[nodiscard]] bool pickerShowsWorktree() const;
  /// The "Back to" button's text, when it is shown.
  [[nodiscard]] std::optional<QString> backToText() const;
  [[nodiscard]] bool showsBranchDiffButton() const;
  [[nodiscard]] std::optional<QString> countText() const;
  /// The empty message, when it is shown.
  [[nodiscard]] std::optional<QString> emptyMessage() const;
  [[nodiscard]] std::vector<CommitRow*> rows() const;
  [[nodiscard]] bool userTabbed() const noexcept { return userTabbed_; }

  /// More branches than this open the searchable list instead of the menu: a menu of more does not
  /// fit on a screen, and the names past its edge could not be reached.
  static constexpr std::size_t mostBranchesInMenu = 40;
  /// The picker's menu as it would open now (the caller owns it).
  [[nodiscard]] QMenu* makeBranchMenu(QWidget* parent) const;
  /// True when the picker opens the searchable list (more than mostBranchesInMenu branches).
  [[nodiscard]] bool usesBranchSearch() const;
  /// The picker's searchable list as it would open now, not yet shown (deleted when it closes).
  [[nodiscard]] BranchSearchPopup* makeBranchSearch(QWidget* parent) const;
  void openBranchDiff();
  void resetCommitsBranch();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void rebuildList();
  void startCrossFade(const QPixmap& before);
  void endCrossFade();
  void watchFocus(QWidget* widget);
  void updateFocusMarks();
  void clearFocusMarks();

  RepoOverviewController& controller_;
  OpenRoute onOpen_;
  CommitRow::Clock clock_;
  bool userTabbed_ = false;

  overview::ChipButton* picker_;
  overview::ChipButton* backTo_;
  overview::ChipButton* branchDiff_;
  overview::InkLabel* count_;
  QWidget* listArea_;
  QVBoxLayout* listLayout_;
  overview::InkLabel* empty_ = nullptr;
  std::vector<CommitRow*> rows_;
  // While the listed branch changes: the old content's picture over the list, and the two fades.
  QLabel* outgoing_ = nullptr;
  QParallelAnimationGroup* fade_ = nullptr;

  // What the list area shows, so that a change elsewhere leaves it alone.
  struct Shown {
    std::vector<CommitInfo> commits;
    std::optional<std::string> branch;
    bool loaded = false;
    CommitsEmptyState emptyState;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  std::optional<Shown> shown_;
};

}  // namespace quorvex
