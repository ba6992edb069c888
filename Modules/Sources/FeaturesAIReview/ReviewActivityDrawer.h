// The collapsible strip under a finished review's report that keeps the run's activity at hand:
// collapsed, one header row "Activity"; expanded, the activity timeline (raw thoughts hidden) at most
// 280 high. The chevron's turn and the band move together over 0.15 s. It takes no space while the
// model has no content. Starts collapsed.
//
//   auto* drawer = new ReviewActivityDrawer(controller.activity(), roster, catalog);
#pragma once

#include "CoreDomain/Reviewer.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ReviewPresentation/ReviewerSlot.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QVariantAnimation;
class QVBoxLayout;

namespace quorvex {

class ReviewActivityModel;
class ReviewActivityTimeline;
class TurningSymbol;

class ReviewActivityDrawer : public QWidget {
 public:
  static constexpr int maximumTimelineHeight = 280;

  ReviewActivityDrawer(ReviewActivityModel& model, std::vector<Reviewer> reviewerRoster,
                       std::vector<ProviderDescriptor> catalog, std::vector<AgentName> agentNames = {},
                       QWidget* parent = nullptr);

  [[nodiscard]] bool isExpanded() const noexcept { return expanded_; }
  /// The header row: a click anywhere on it toggles the drawer.
  [[nodiscard]] QAbstractButton* header() const noexcept { return header_; }
  /// The timeline while expanded, else null.
  [[nodiscard]] ReviewActivityTimeline* timeline() const noexcept { return timeline_; }
  [[nodiscard]] double chevronRotation() const;
  void toggle();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  QPointer<ReviewActivityModel> model_;
  std::vector<Reviewer> roster_;
  std::vector<ProviderDescriptor> catalog_;
  std::vector<AgentName> agentNames_;
  QVBoxLayout* column_ = nullptr;
  QAbstractButton* header_ = nullptr;
  TurningSymbol* chevron_ = nullptr;
  QWidget* band_ = nullptr;
  ReviewActivityTimeline* timeline_ = nullptr;
  bool expanded_ = false;
  QPointer<QVariantAnimation> motion_;
};

}  // namespace quorvex
