// The reviewers panel: a "Reviewers" header with the Sequential/Parallel switch, then a rounded box
// holding the chosen reviewers (drag handle in sequential mode, vendor avatar, maker name, model id,
// remove button) or "No reviewers selected", a divider and the "Add reviewer" row, which opens the
// add-reviewer picker in a popup above it.
//
// Rows are dragged to reorder them: the dragged row stays in place at 0.4 opacity and moves one place
// for every row the pointer enters. Only drags started in this panel reorder it (their data carries
// the panel's own token); the drag state is cleared when the drag ends, whatever its result. Draws
// the model and forwards input to it. Main thread only.
//
//   auto* panel = new ReviewersPanelView(model);
#pragma once

#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QMimeData;

namespace quorvex {

class BrandAvatar;
class AddReviewerPopover;

/// The two-option run-mode switch, 152 pixels wide.
class ReviewModeSwitch : public QWidget {
  Q_OBJECT

 public:
  explicit ReviewModeSwitch(QWidget* parent = nullptr);

  [[nodiscard]] ReviewMode mode() const noexcept { return mode_; }
  void setMode(ReviewMode mode);
  /// The rectangle of one option, for clicks.
  [[nodiscard]] QRect optionRect(ReviewMode mode) const;
  [[nodiscard]] QSize sizeHint() const override;

 signals:
  void modeChosen(quorvex::ReviewMode mode);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ReviewMode mode_ = ReviewMode::sequential;
};

/// The box under the header: reviewer rows, the empty line and the add row.
class ReviewersBox : public QWidget {
  Q_OBJECT

 public:
  explicit ReviewersBox(ReviewersPanelModel& model, QWidget* parent = nullptr);

  /// Where things are drawn now, for clicks and drags.
  [[nodiscard]] int rowCount() const noexcept { return static_cast<int>(rows_.size()); }
  [[nodiscard]] QRect rowRect(int row) const;
  [[nodiscard]] QRect removeButtonRect(int row) const;
  [[nodiscard]] QRect addRowRect() const;
  /// The texts shown in a row: maker name and model.
  [[nodiscard]] QString makerNameText(int row) const;
  [[nodiscard]] QString modelText(int row) const;
  [[nodiscard]] bool rowShowsHandle() const;

  /// The data a drag of `reviewer` from this panel carries: its id as text and the panel's token.
  [[nodiscard]] std::unique_ptr<QMimeData> dragData(const Reviewer& reviewer) const;
  /// Drags the row's reviewer until the drag ends; the drag state is cleared when it returns.
  void runDrag(int row);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return false; }

 signals:
  void addClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void sync();
  void placeAvatars();
  [[nodiscard]] int rowHeight() const;
  [[nodiscard]] int listHeight() const;
  [[nodiscard]] int rowAt(QPoint position) const;
  [[nodiscard]] bool isOwnDrag(const QMimeData* data) const;

  QPointer<ReviewersPanelModel> model_;
  std::vector<ReviewerPanelRow> rows_;
  std::vector<BrandAvatar*> avatars_;
  std::vector<VendorAvatar> avatarsShown_;
  QByteArray token_;
  int pressedRow_ = -1;
  QPoint pressPosition_;
  int enteredRow_ = -1;
};

class ReviewersPanelView : public QWidget {
  Q_OBJECT

 public:
  explicit ReviewersPanelView(ReviewersPanelModel& model, QWidget* parent = nullptr);
  ~ReviewersPanelView() override;

  [[nodiscard]] ReviewModeSwitch* modeSwitch() const noexcept { return modeSwitch_; }
  [[nodiscard]] ReviewersBox* box() const noexcept { return box_; }
  /// The open picker, or null.
  [[nodiscard]] AddReviewerPopover* popover() const noexcept { return popover_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();
  void openPopover();

  ReviewersPanelModel& model_;
  ReviewModeSwitch* modeSwitch_;
  ReviewersBox* box_;
  QPointer<AddReviewerPopover> popover_;
};

}  // namespace quorvex
