// An entry of the sidebar for a repository that is not selected: its row, highlighted under the
// pointer, a click selects it, and a context menu offers "Repo settings…" and "Remove from list".
// While the sidebar is collapsed it carries the hover flyout with the repository's recent reviews.
#pragma once

#include "FeaturesRepos/CollapsedRepoFlyout.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace quorvex {

class RepoSidebarRow;

/// The callbacks of a sidebar entry (item or card).
struct RepoEntryActions {
  std::function<void()> onSelect;
  std::function<void()> onEdit;
  std::function<void()> onRemove;
  FlyoutActions flyout;
};

/// What a sidebar entry shows.
struct RepoEntryValues {
  Repo repo;
  std::vector<Review> reviews;
  std::optional<ReviewID> activeReviewId;
  std::optional<std::string> currentBranch;
  bool isCollapsed = false;
  bool hasRunningReview = false;
  bool isFlyoutPresented = false;

  friend bool operator==(const RepoEntryValues&, const RepoEntryValues&) = default;
};

/// The context menu of an entry: "Repo settings…", a separator, "Remove from list".
[[nodiscard]] QMenu* makeRepoEntryMenu(QWidget* parent, const RepoEntryActions& actions);

class RepoSidebarItem : public QWidget {
 public:
  RepoSidebarItem(RepoEntryValues values, RepoEntryActions actions, QWidget* parent = nullptr);
  ~RepoSidebarItem() override;

  void setValues(const RepoEntryValues& values);
  [[nodiscard]] const RepoEntryValues& values() const noexcept { return values_; }
  [[nodiscard]] bool isHovered() const noexcept { return hovered_; }
  [[nodiscard]] RepoSidebarRow* row() const noexcept { return row_; }
  [[nodiscard]] CollapsedRepoFlyout* flyout() const noexcept { return flyout_.get(); }
  /// The rectangle the hover highlight fills: the whole row expanded, 52 square collapsed.
  [[nodiscard]] QRectF highlightRect() const;

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyFlyout();

  RepoEntryValues values_;
  RepoEntryActions actions_;
  RepoSidebarRow* row_;
  std::unique_ptr<CollapsedRepoFlyout> flyout_;
  bool hovered_ = false;
};

}  // namespace quorvex
