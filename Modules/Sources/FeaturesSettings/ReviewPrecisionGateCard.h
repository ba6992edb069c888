// The card that switches the review precision gate and names its model, over PrecisionGateCardModel.
#pragma once

#include "FeaturesSettings/PrecisionGateCardModel.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quorvex {

class ReviewPrecisionGateCard : public QWidget {
  Q_OBJECT
 public:
  explicit ReviewPrecisionGateCard(PrecisionGateCardModel& model, QWidget* parent = nullptr);

  [[nodiscard]] QCheckBox* toggle() const noexcept { return toggle_; }
  [[nodiscard]] QLineEdit* modelField() const noexcept { return field_; }
  [[nodiscard]] const std::vector<QPushButton*>& suggestionButtons() const noexcept { return suggestions_; }

 private:
  void refresh();

  PrecisionGateCardModel& model_;
  QCheckBox* toggle_;
  QLineEdit* field_;
  QWidget* suggestionStack_;
  std::vector<QPushButton*> suggestions_;
};

}  // namespace quorvex
