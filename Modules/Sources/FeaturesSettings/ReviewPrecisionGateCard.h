// The card that switches the review precision gate and names its model, over PrecisionGateCardModel.
#pragma once

#include "FeaturesSettings/PrecisionGateCardModel.h"

#include <QWidget>

#include <vector>

// Forward declarations are enough because the card only holds pointers; a caller that uses these
// widgets includes their Qt headers itself.
class QAbstractButton;
class QGraphicsOpacityEffect;
class QLineEdit;

namespace quorvex {

class ReviewPrecisionGateCard : public QWidget {
  Q_OBJECT
 public:
  // The model is kept by reference, not copied, so it must outlive the card.
  explicit ReviewPrecisionGateCard(PrecisionGateCardModel& model, QWidget* parent = nullptr);

  [[nodiscard]] QAbstractButton* toggle() const noexcept { return toggle_; }
  [[nodiscard]] QLineEdit* modelField() const noexcept { return field_; }
  // Returns the card's own vector by reference, so it must not be used after the card is gone.
  [[nodiscard]] const std::vector<QAbstractButton*>& suggestionButtons() const noexcept { return suggestions_; }

 private:
  void refresh();

  PrecisionGateCardModel& model_;
  QAbstractButton* toggle_;
  QLineEdit* field_;
  QWidget* suggestionStack_;
  QGraphicsOpacityEffect* suggestionsDim_;
  std::vector<QAbstractButton*> suggestions_;
};

}  // namespace quorvex
