// A sidebar and a content widget side by side with a draggable divider; the sidebar's width is
// remembered in the settings store under the caller's key.
//
// The widths follow SidebarWidthCoordinator: the sidebar opens at the stored width (or the default),
// clamped; resizing the split keeps the sidebar and gives the content the rest (down to 0); a drag
// keeps the divider between the minimum and the position that leaves the content its minimum; the
// width is written only when the drag ends. The divider is a 1-point line in the standard palette's
// `border`, with an 8-point band centred on it that shows the left-right resize cursor and starts a
// drag anywhere in it. Main thread only; the store must outlive the split.
//
//   auto* split = new ResizableSplit(settings, "AIReviewOverview.outlineWidth", {320, 220, 420, 400},
//                                    outline, content);
#pragma once

#include "DesignSystemComponents/SplitWidthRules.h"

#include <QWidget>

#include <optional>

namespace quorvex {

class SettingsStore;

class ResizableSplit : public QWidget {
  Q_OBJECT

 public:
  static constexpr int dividerThickness = 1;
  static constexpr int dividerBandWidth = 8;

  /// Takes ownership of both panes.
  ResizableSplit(SettingsStore& store, const std::string& storageKey, SplitWidthLimits limits, QWidget* sidebar,
                 QWidget* content, QWidget* parent = nullptr);

  /// New limits from the caller; a changed default moves the divider only while nothing positive is
  /// stored. The key is never changed.
  void setLimits(const SplitWidthLimits& limits);

  [[nodiscard]] const SidebarWidthCoordinator& widths() const noexcept { return widths_; }
  [[nodiscard]] QWidget* sidebar() const noexcept { return sidebar_; }
  [[nodiscard]] QWidget* content() const noexcept { return content_; }
  /// The band over the divider that takes the pointer.
  [[nodiscard]] QWidget* dividerBand() const noexcept { return band_; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutPanes();

  SidebarWidthCoordinator widths_;
  QWidget* sidebar_;
  QWidget* content_;
  QWidget* band_;
  /// The sidebar width while a drag is under way; nothing is stored until it ends.
  std::optional<double> dragWidth_;
  double dragGrabOffset_ = 0;
};

}  // namespace quorvex
