// The add-reviewer picker: a search field ("Search models & agents", a clear button while it holds
// text) over a 260-pixel list of the candidates not yet selected, grouped by provider with the external
// agents last; each row shows the candidate's label and a plus badge and appends it on click. The
// picker stays open while reviewers are added. `AddReviewerPopover` shows it as a popup. Main thread only.
//
//   auto* picker = new AddReviewerView(pickerModel);
#pragma once

#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"

#include <QFrame>
#include <QWidget>

#include <vector>

class QLineEdit;
class QScrollArea;

namespace quorvex {

/// The painted candidate list.
class ReviewerResultsList : public QWidget {
  Q_OBJECT

 public:
  explicit ReviewerResultsList(AddReviewerModel& model, QWidget* parent = nullptr);

  struct Item {
    enum class Kind { header, candidate, empty } kind;
    QString text;
    Reviewer candidate;
    QRect rect;
  };
  /// What is drawn, top to bottom.
  [[nodiscard]] const std::vector<Item>& items() const noexcept { return items_; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();

  AddReviewerModel& model_;
  std::vector<Item> items_;
  int height_ = 0;
};

class AddReviewerView : public QWidget {
  Q_OBJECT

 public:
  explicit AddReviewerView(AddReviewerModel& model, QWidget* parent = nullptr);

  [[nodiscard]] QLineEdit* searchField() const noexcept { return search_; }
  [[nodiscard]] ReviewerResultsList* results() const noexcept { return results_; }
  /// The clear button's rectangle, empty while the query is.
  [[nodiscard]] QRect clearButtonRect() const;

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] QRectF fieldRect() const;

  AddReviewerModel& model_;
  QLineEdit* search_;
  QScrollArea* scroll_;
  ReviewerResultsList* results_;
};

/// The picker in a popup frame with its own model (a fresh, empty query each time it opens). Emits
/// `dismissed` when it closes.
class AddReviewerPopover : public QFrame {
  Q_OBJECT

 public:
  explicit AddReviewerPopover(ReviewersPanelModel& panel, QWidget* parent = nullptr);

  [[nodiscard]] AddReviewerModel& model() noexcept { return model_; }
  [[nodiscard]] AddReviewerView* view() const noexcept { return view_; }

 signals:
  void dismissed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  AddReviewerModel model_;
  AddReviewerView* view_;
};

}  // namespace quorvex
