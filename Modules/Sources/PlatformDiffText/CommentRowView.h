// The widget that shows one comment row of the diff document: it hosts the widget the screen builds
// for the row's comments, sizes it to the row, measures the height it needs at a width, and reports
// when the hosted widget needs more height than the row gives it.
//
// The row layout view keeps its comment row views in a pool, as children of its viewport. A view is
// configured with a row and a host factory (which builds a new hosted widget on every call),
// measured, placed, and returned with `prepareForReuse`, which deletes the hosted widget. Growth is
// checked after every resize and whenever the hosted widget asks for a new layout (its size hint
// changed: `updateGeometry()`); each distinct larger height is reported once, a shorter one never.
//
// Main thread only.
#pragma once

#include "PlatformDiffText/DiffRenderedItems.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace quorvex {

/// A hosted widget that knows its own height at a width; others are measured by their height for
/// width, else their size hint.
class CommentRowMeasuringView {
 public:
  virtual ~CommentRowMeasuringView() = default;
  [[nodiscard]] virtual double measureHeight(double width) const = 0;
};

class CommentRowView : public QWidget {
 public:
  /// Builds the hosted widget of a row's comments; the comment row view takes ownership.
  using Host = std::function<QWidget*(const DiffCommentAttachmentPayload&)>;

  explicit CommentRowView(QWidget* parent = nullptr);
  ~CommentRowView() override;

  /// Stores the row, deletes the previous hosted widget and hosts a new one from `host`; the
  /// reported height starts again from 0.
  void configure(std::int64_t rowIndex, const PlatformDiffText::CommentRow& row, const Host& host);
  /// The height (whole points) the hosted widget needs at a width (negative counts as 0); 0 without one.
  [[nodiscard]] double measureHeight(double width) const;
  /// Deletes the hosted widget; row −1, no row, no callback, reported height 0.
  void prepareForReuse();

  [[nodiscard]] std::int64_t rowIndex() const noexcept { return rowIndex_; }
  [[nodiscard]] const std::optional<PlatformDiffText::CommentRow>& commentRow() const noexcept { return commentRow_; }
  [[nodiscard]] QWidget* host() const noexcept { return host_; }
  [[nodiscard]] double lastReportedOverflowHeight() const noexcept { return lastReportedOverflowHeight_; }

  /// Called with the height the hosted widget needs when it exceeds the row's by more than 0.5 pt.
  std::function<void(double)> onHeightInvalidated;

  /// The growth check, also run after resizes and layout requests.
  void checkOverflow();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void dropHost();

  std::int64_t rowIndex_ = -1;
  std::optional<PlatformDiffText::CommentRow> commentRow_;
  QPointer<QWidget> host_;
  double lastReportedOverflowHeight_ = 0;
};

}  // namespace quorvex
