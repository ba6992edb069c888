// The page a repository opens on: the checked-out branch, the access card while the repository
// cannot be read, the uncommitted changes of the working tree and the commits section, in a
// vertically scrolling column.
//
// The page owns its controller, made over the repository's kept overview (a lookup that marks it
// most recently used) so that a page shown before reappears filled in. Each time it comes into view
// it loads and then watches the repository, and reads the commits; it reads them again whenever the
// listed branch changes to one whose commits are not shown; leaving the view ends the watch. A failed read shows the alert "Repository"
// until it is dismissed. The page opens only the working-tree route itself; the commits section
// opens commits and branch diffs. Keyboard focus shows only after Tab; Escape, a click on the
// background and coming into view clear it.
//
//   auto* page = new RepoOverviewView(repo, bookmarks, git, cache, mainQueue, [&](const RepoRoute& r) { open(r); });
#pragma once

#include "CoreDomain/Repo.h"
#include "FeaturesRepos/CommitRow.h"
#include "FeaturesRepos/RepoCommitsOverviewSection.h"

#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace quorvex {

class BookmarkStore;
class GitService;
class MainQueue;
class RepoOverviewCache;
class RepoOverviewController;

namespace overview {
class InkLabel;
class SymbolMark;
}  // namespace overview

class RepoOverviewView : public QScrollArea {
  Q_OBJECT

 public:
  using OpenRoute = RepoCommitsOverviewSection::OpenRoute;

  RepoOverviewView(const Repo& repo, const BookmarkStore& bookmarks, GitService& git, RepoOverviewCache& cache,
                   MainQueue& mainQueue, OpenRoute onOpen, CommitRow::Clock clock = [] { return now(); },
                   QWidget* parent = nullptr);
  ~RepoOverviewView() override;

  [[nodiscard]] RepoOverviewController& controller() noexcept { return *controller_; }
  [[nodiscard]] RepoCommitsOverviewSection& commitsSection() noexcept { return *section_; }

  // What the page shows, for tests.
  [[nodiscard]] QString headerText() const;
  /// The access card's message while it is shown.
  [[nodiscard]] std::optional<QString> accessMessage() const;
  /// "placeholder", "changes" or "clean", and the changes card's title and detail.
  [[nodiscard]] QString workingTreeCard() const;
  [[nodiscard]] QString uncommittedText() const;
  [[nodiscard]] QAbstractButton* uncommittedButton() const;
  /// Whether the changes card draws its keyboard-focus background.
  [[nodiscard]] bool uncommittedShowsKeyboardFocus() const;
  [[nodiscard]] QMessageBox* alert() const { return alert_; }
  [[nodiscard]] bool userTabbed() const noexcept { return userTabbed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  void rebuildWorkingTreeCard();
  void showAlertIfNeeded();
  void clearFocusMarks();

  std::unique_ptr<RepoOverviewController> controller_;
  OpenRoute onOpen_;
  bool userTabbed_ = false;

  QWidget* content_;
  overview::SymbolMark* branchSymbol_;
  overview::InkLabel* branchName_;
  overview::InkLabel* basedOn_;
  overview::InkLabel* detached_;
  QWidget* accessCard_;
  overview::InkLabel* accessMessage_;
  QWidget* workingTreeSlot_;
  QVBoxLayout* workingTreeLayout_;
  QWidget* workingTreeCard_ = nullptr;
  QString workingTreeForm_;
  std::optional<WorkingTreeStatus> shownStatus_;
  bool shownStatusValid_ = false;
  QPointer<QAbstractButton> uncommitted_;
  RepoCommitsOverviewSection* section_;
  QPointer<QMessageBox> alert_;
};

}  // namespace quorvex
