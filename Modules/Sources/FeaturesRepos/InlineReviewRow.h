// A compact clickable row for one review: a status dot (with a pulsing halo while the review is
// active), the title on up to three lines and a line with the review's scope and age. The row keeps no
// clock: its texts and pulse change when it is given a new `now`.
#pragma once

#include "CoreDomain/Review.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "PlatformFoundation/Time.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace quorvex {

/// The dot's colour: selection ink when selected, else by status.
[[nodiscard]] DynamicColor inlineReviewStatusColor(ReviewStatus status, bool isSelected);

/// The row's tooltip: why a failed review failed (its stored reason, such as an answer that could not
/// be read), that a cancelled one was cancelled; empty for the other statuses.
[[nodiscard]] std::string inlineReviewStatusTip(const Review& review);

/// How often rows of reviews need drawing again: the halo's pulse while one of them is active, else
/// only their relative times ("1 min. ago"), which change no faster than this.
inline constexpr int inlineReviewPulseTickMs = 400;
inline constexpr int inlineReviewClockTickMs = 30'000;

class InlineReviewRow : public QWidget {
 public:
  /// `onSelect` is given the id of the review the row shows when it is clicked.
  InlineReviewRow(Review review, bool isActive, bool isSelected, Timestamp now,
                  std::function<void(const ReviewID&)> onSelect, QWidget* parent = nullptr);

  /// Another review (or the same one changed): the row shows it and a click opens it.
  void setReview(const Review& review);
  void setActive(bool active);
  void setSelected(bool selected);
  void setNow(Timestamp now);

  [[nodiscard]] const Review& review() const noexcept { return review_; }
  [[nodiscard]] bool isActive() const noexcept { return active_; }
  [[nodiscard]] bool isSelected() const noexcept { return selected_; }
  [[nodiscard]] bool isHovered() const noexcept { return hovered_; }
  [[nodiscard]] QString titleText() const;
  [[nodiscard]] QString subtitleText() const;
  /// The subtitle as drawn at the row's width: cut in its scope, so the time stays whole.
  [[nodiscard]] QString drawnSubtitleText() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Review review_;
  bool active_;
  bool selected_;
  Timestamp now_;
  std::function<void(const ReviewID&)> onSelect_;
  bool hovered_ = false;
};

/// Sets an active ticker of `rows` to the pulse's pace while one of them is active, else the clock's.
void retimeInlineReviewTicker(QTimer& ticker, const std::vector<InlineReviewRow*>& rows);

}  // namespace quorvex
