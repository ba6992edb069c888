// A scroll bar that draws the style's picture of itself from a kept image while nothing it draws
// changes: the same size, pixel ratio, palette, style, state, and the same places of the slider and
// the groove. So a scroll that moves the slider by less than a pixel, as one page of a long document
// does, copies the image instead of drawing the bar again.
//
// The image is used only when the style's drawing is opaque and the same over any background (drawn
// over black and over white, the two must be equal; checked once for each size, pixel ratio, style,
// palette and state of the bar, not again for each place of its slider), and never while the pointer is over the bar, its
// slider is down, a mouse button is held or the style's scroll bars are transient: those states draw
// from the style directly, as a plain QScrollBar does.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QPalette>
#include <QRect>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <optional>
#include <utility>

class QStyle;

namespace quorvex {

class PictureScrollBar : public QScrollBar {
 public:
  explicit PictureScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  /// Draws ahead the picture the bar would show at `value` (clamped to the range), for a scroll that
  /// is likely next; the paint that finds the bar in that state takes it. Nothing where no picture is
  /// used.
  void prepareAt(int value);
  /// Whether the last paint drew from a picture (a diagnostic for tests).
  [[nodiscard]] bool paintedFromPicture() const noexcept { return paintedFromPicture_; }
  /// Pictures of the bar drawn since creation (a diagnostic for tests).
  [[nodiscard]] int pictureCount() const noexcept { return pictureCount_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Everything of the style's option that its drawing of the bar follows.
  struct Key {
    QSize size;
    qreal ratio = 0;
    const QStyle* style = nullptr;
    qint64 palette = 0;
    int state = 0;
    int direction = 0;
    int orientation = 0;
    bool upsideDown = false;
    bool empty = false;
    bool atMinimum = false;
    bool atMaximum = false;
    QRect slider;
    QRect groove;
    QRect addLine;
    QRect subLine;
    friend bool operator==(const Key&, const Key&) = default;
  };

  // The option the bar paints with, at its value or at another.
  [[nodiscard]] QStyleOptionSlider option(std::optional<int> value) const;
  [[nodiscard]] std::optional<Key> keyAt(std::optional<int> value) const;
  // What of the key the bar's opacity follows.
  struct Ground {
    QSize size;
    qreal ratio = 0;
    const QStyle* style = nullptr;
    qint64 palette = 0;
    int state = 0;
    int direction = 0;
    int orientation = 0;
    friend bool operator==(const Ground&, const Ground&) = default;
  };

  // The picture for an option of that key: null where the background shows through it.
  [[nodiscard]] QImage pictureOf(const QStyleOptionSlider& option, const Key& key);
  [[nodiscard]] QImage drawnOver(const QStyleOptionSlider& option, const QColor& ground) const;

  std::optional<Key> key_;
  QImage picture_;
  std::optional<Key> nextKey_;
  QImage nextPicture_;
  // Whether the bar drawn on the last ground checked hides its background.
  std::optional<std::pair<Ground, bool>> opaque_;
  int pictureCount_ = 0;
  bool paintedFromPicture_ = false;
};

}  // namespace quorvex
