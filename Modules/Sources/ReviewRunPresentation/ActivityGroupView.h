// One reviewer's part of the activity timeline: with a header (avatar, maker name, gateway tag, model
// slug and the group's state) when the timeline shows sections, or the node rows alone. A section at
// work is tinted, carries a leading bar and rings its avatar; a section without nodes shows the
// waiting row.
#pragma once

#include "CoreStreaming/ReviewActivity.h"
#include "ReviewPresentation/ReviewerSlot.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace quorvex {

class ActivityNodeRow;
class ActivityRowsView;
class BrandAvatar;

class ActivityGroupView : public QWidget {
 public:
  /// `sectioned`: with header and section padding; otherwise the rows alone. `viewport`: the scroll
  /// viewport the group is shown in (only the rows near its visible part are built).
  explicit ActivityGroupView(bool sectioned, QWidget* viewport = nullptr, QWidget* parent = nullptr);

  /// `summary`: the group's tool and thought counts (groupSummary); `changed`: the positions of the
  /// nodes that changed since the last call (see ActivityRowsView::setNodes).
  void setGroup(const ReviewActivityGroup& group, ReviewActivityPhase phase, const std::vector<ReviewerSlot>& made,
                bool showRawThoughts, const std::string& summary, const std::vector<std::size_t>& changed);

  [[nodiscard]] const std::string& identity() const noexcept { return identity_; }
  [[nodiscard]] bool isActive() const noexcept { return phase_ == ReviewActivityPhase::running; }
  [[nodiscard]] ReviewActivityPhase phase() const noexcept { return phase_; }
  /// The header's names ("OpenAI | direct | gpt-5", the raw reviewer id, or empty) and state text.
  [[nodiscard]] QString identityText() const;
  [[nodiscard]] QString stateText() const;
  [[nodiscard]] bool showsWaitingRow() const;
  /// The rows that exist (those near the visible area), in order; see rowsView() for all of them.
  [[nodiscard]] const std::vector<ActivityNodeRow*>& rows() const noexcept;
  [[nodiscard]] ActivityRowsView* rowsView() const noexcept { return rowsView_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildHeader(const ReviewActivityGroup& group, const std::vector<ReviewerSlot>& made);
  void setState(ReviewActivityPhase phase, const std::string& summary);

  bool sectioned_;
  std::string identity_;
  bool headerBuilt_ = false;
  ReviewActivityPhase phase_ = ReviewActivityPhase::queued;
  std::optional<std::pair<ReviewActivityPhase, std::string>> shownState_;
  QVBoxLayout* layout_;
  QHBoxLayout* header_ = nullptr;
  QWidget* identityPart_ = nullptr;
  QWidget* statePart_ = nullptr;
  QString stateText_;
  BrandAvatar* avatar_ = nullptr;
  QWidget* waiting_ = nullptr;
  ActivityRowsView* rowsView_;
};

}  // namespace quorvex
