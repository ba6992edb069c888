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
class BrandAvatar;

class ActivityGroupView : public QWidget {
 public:
  /// `sectioned`: with header and section padding; otherwise the rows alone.
  ActivityGroupView(bool sectioned, QWidget* parent = nullptr);

  void setGroup(const ReviewActivityGroup& group, ReviewActivityPhase phase, const std::vector<ReviewerSlot>& made,
                bool showRawThoughts);

  [[nodiscard]] const std::string& identity() const noexcept { return identity_; }
  [[nodiscard]] bool isActive() const noexcept { return phase_ == ReviewActivityPhase::running; }
  [[nodiscard]] ReviewActivityPhase phase() const noexcept { return phase_; }
  /// The header's names ("OpenAI | direct | gpt-5", the raw reviewer id, or empty) and state text.
  [[nodiscard]] QString identityText() const;
  [[nodiscard]] QString stateText() const;
  [[nodiscard]] bool showsWaitingRow() const;
  [[nodiscard]] const std::vector<ActivityNodeRow*>& rows() const noexcept { return rows_; }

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
  QVBoxLayout* rowsLayout_;
  std::vector<ActivityNodeRow*> rows_;
};

}  // namespace quorvex
