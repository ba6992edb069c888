// The hover flyout of a repository in the collapsed sidebar: resting on the tile opens, next to it, a
// panel with the repository's tile, name and branch and its recent reviews (or "No recent reviews");
// leaving tile and panel closes it again after a short delay, and a click on a review closes it and
// opens the review. A click elsewhere or Escape dismisses it.
//
// The open state belongs to the owner (the sidebar keeps one open repository): the flyout asks for
// changes through `onPresentedChange` and shows itself as `setPresented` says.
#pragma once

#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "FeaturesRepos/FlyoutHoverTimers.h"
#include "PlatformFoundation/Time.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class InlineReviewRow;

/// What the flyout shows.
struct FlyoutValues {
  Repo repo;
  std::vector<Review> reviews;
  std::optional<ReviewID> activeReviewId;
  std::optional<std::string> currentBranch;
};

/// What the flyout asks of its owner.
struct FlyoutActions {
  std::function<void(bool)> onPresentedChange;
  std::function<bool(const Review&, Timestamp)> isActive;
  std::function<void(const ReviewID&)> onSelectReview;
};

/// The panel itself: 280 wide, redrawn every 0.4 s so the rows' times and pulses move.
class CollapsedRepoFlyoutPanel : public QWidget {
 public:
  CollapsedRepoFlyoutPanel(FlyoutValues values, FlyoutActions actions, QWidget* parent = nullptr);

  void setValues(FlyoutValues values);
  [[nodiscard]] const std::vector<InlineReviewRow*>& rows() const noexcept { return rows_; }
  [[nodiscard]] QString branchText() const;
  /// Pointer enters and leaves of the whole panel.
  std::function<void(bool)> onHoverChanged;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void rebuild();
  void tick();
  void retime();

  FlyoutValues values_;
  FlyoutActions actions_;
  QWidget* header_ = nullptr;
  QWidget* empty_ = nullptr;
  std::vector<InlineReviewRow*> rows_;
  QTimer ticker_;
};

/// Attaches the flyout to an anchor (the entry in the collapsed sidebar).
class CollapsedRepoFlyout : public QObject {
 public:
  CollapsedRepoFlyout(QWidget* anchor, FlyoutValues values, FlyoutActions actions);
  ~CollapsedRepoFlyout() override;

  void setValues(FlyoutValues values);
  /// Shows or hides the panel, as the owner decided.
  void setPresented(bool presented);
  [[nodiscard]] bool isPresented() const noexcept { return presented_; }
  /// The panel while shown; null otherwise.
  [[nodiscard]] CollapsedRepoFlyoutPanel* panel() const { return panel_; }
  [[nodiscard]] FlyoutHoverTimers& timers() noexcept { return timers_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void dismiss();

  QPointer<QWidget> anchor_;
  FlyoutValues values_;
  FlyoutActions actions_;
  bool presented_ = false;
  FlyoutHoverTimers timers_;
  QPointer<CollapsedRepoFlyoutPanel> panel_;
};

}  // namespace quorvex
