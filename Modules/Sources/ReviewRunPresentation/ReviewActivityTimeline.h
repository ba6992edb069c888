// The scrolling view of a review's live activity: the summary line ("ACTIVITY" with tool and thought
// counts), the activity of every reviewer (a section with a header per group when two or more are shown,
// the rows alone for one), and a 1-point bottom anchor. It follows the model's changes: only the nodes
// a batch appended or changed are looked at, and only the rows near the visible area exist as widgets
// (ActivityRowsView), so a batch costs what it changed, not the rows already shown. While the reader
// is at the bottom every new revision scrolls there 16 ms later (a burst of revisions scrolls once);
// once the reader scrolls up the view stays put until they come back within 20 points of the end.
// A new width is measured near the screen at once and elsewhere over later turns: a reader at the
// end stays there, one who scrolled up keeps the rows on screen in place.
//
//   auto* timeline = new ReviewActivityTimeline(activity, roster, catalog, std::nullopt, showRawThoughts);
#pragma once

#include "CoreDomain/Reviewer.h"
#include "CoreStreaming/ReviewActivity.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewRunPresentation/TimelineRules.h"

#include <QPointer>
#include <QScrollArea>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace quorvex {

class ActivityGroupView;
class ReviewActivityModel;
class RunLabel;
class SeparatorDot;

class ReviewActivityTimeline : public QScrollArea {
 public:
  /// The identity of the bottom anchor.
  static constexpr const char* bottomAnchorName = "review-activity-bottom";

  /// A section names an external agent by `agentNames`, else by its id.
  ReviewActivityTimeline(ReviewActivityModel& model, std::vector<Reviewer> reviewerRoster,
                         std::vector<ProviderDescriptor> catalog, std::optional<ReviewerID> omitReviewer,
                         bool showRawThoughts, std::vector<AgentName> agentNames = {}, QWidget* parent = nullptr);
  ~ReviewActivityTimeline() override;

  [[nodiscard]] bool isPinnedToBottom() const noexcept { return pinned_; }
  [[nodiscard]] bool isAutoScrollPending() const;
  /// The summary line's counts; empty when there is none.
  [[nodiscard]] QString summaryText() const;
  [[nodiscard]] const std::vector<ActivityGroupView*>& groupViews() const noexcept { return groupViews_; }
  [[nodiscard]] QWidget* bottomAnchor() const noexcept { return anchor_; }
  [[nodiscard]] ScrollSnapshot lastSnapshot() const noexcept { return snapshot_; }

 protected:
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void refresh();
  void fitContent();
  void updateRowWindows();
  [[nodiscard]] int rowWidth() const;
  void geometryChanged();
  void handleRevisionChange();
  void keepInPlace(int grewAbove);
  void scheduleAutoScroll();
  void cancelAutoScroll();
  void scrollToBottom();

  QPointer<ReviewActivityModel> model_;
  std::vector<Reviewer> roster_;
  std::vector<ProviderDescriptor> catalog_;
  std::vector<AgentName> agentNames_;
  std::optional<ReviewerID> omitReviewer_;
  bool showRawThoughts_;

  QWidget* content_;
  RunLabel* summary_;
  SeparatorDot* summaryDot_;
  QVBoxLayout* groupsLayout_;
  QWidget* anchor_;
  std::vector<ActivityGroupView*> groupViews_;
  bool sectioned_ = false;
  // What of the model was shown: the run, the place in its change log, and per group (in model order)
  // the nodes counted so far with their tool and reasoning counts.
  std::int64_t shownResets_ = -1;
  std::size_t shownChanges_ = 0;
  struct Counts {
    std::size_t counted = 0;
    std::size_t tools = 0;
    std::size_t thoughts = 0;
  };
  std::vector<Counts> counts_;

  bool pinned_ = true;
  // A revision came after the view was first shown.
  bool following_ = false;
  ScrollSnapshot snapshot_;
  std::int64_t shownRevision_;
  QTimer* autoScroll_;
};

}  // namespace quorvex
