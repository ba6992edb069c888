// The selected repository in the sidebar. Expanded: a raised card with the repository's row and its
// recent reviews below it, redrawn every 0.4 s so the reviews' times and pulses move. Collapsed: the
// compact row with a selection bar at its leading edge and the hover flyout. Both forms offer
// "Repo settings…" and "Remove from list" in a context menu.
#pragma once

#include "FeaturesRepos/RepoSidebarItem.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace quorvex {

class InlineReviewRow;
class RepoSidebarRow;

class SelectedRepoCard : public QWidget {
 public:
  /// `values.hasRunningReview` is ignored: the card looks at its own reviews.
  SelectedRepoCard(RepoEntryValues values, RepoEntryActions actions, QWidget* parent = nullptr);
  ~SelectedRepoCard() override;

  void setValues(const RepoEntryValues& values);
  [[nodiscard]] const RepoEntryValues& values() const noexcept { return values_; }
  [[nodiscard]] RepoSidebarRow* row() const noexcept { return row_; }
  [[nodiscard]] const std::vector<InlineReviewRow*>& reviewRows() const noexcept { return reviewRows_; }
  [[nodiscard]] CollapsedRepoFlyout* flyout() const noexcept { return flyout_.get(); }
  /// The selection bar of the collapsed form, in the card's coordinates; empty when expanded.
  [[nodiscard]] QRectF selectionBarRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void rebuild();
  void tick();
  /// The ticker at the pulse's pace while a row is active, else at the relative time's.
  void retime();

  RepoEntryValues values_;
  RepoEntryActions actions_;
  RepoSidebarRow* row_ = nullptr;
  QWidget* reviewList_ = nullptr;
  std::vector<InlineReviewRow*> reviewRows_;
  std::unique_ptr<CollapsedRepoFlyout> flyout_;
  // A child named "selectedRepoCardTicker", so tests can find and fire it.
  QTimer ticker_{this};
};

}  // namespace quorvex
