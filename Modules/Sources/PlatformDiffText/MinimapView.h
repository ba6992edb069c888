// The strip at the right edge of the diff document that shows, at scale, where lines were added
// (green bars), removed (red bars), changed (half red, half green) and commented (a dot coloured by
// the highest AI severity).
//
// A child of the row layout view laid over its viewport's right edge, 12 pt wide and as high as the
// viewport; it takes no mouse input, so clicks reach the text below it. A mark's place in the strip
// is its document position scaled to the strip's height, whatever the scroll offset. The strip is
// rendered into an image only when its marks, document height, colours or size change; every other
// repaint (the document scrolling beneath it) draws that image.
//
// Main thread only.
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "PlatformDiffText/ChangeMarks.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <vector>

namespace quorvex {

class MinimapView : public QWidget {
 public:
  struct Colors {
    QColor added;
    QColor removed;
    QColor commentInfo;
    QColor commentSuggestion;
    QColor commentWarning;
    QColor commentError;
    QColor commentDefault;

    /// The system colours green, red, blue, indigo, orange, red and the accent.
    [[nodiscard]] static Colors standard(Appearance appearance);
    [[nodiscard]] const QColor& color(MinimapColor which) const noexcept;
    friend bool operator==(const Colors&, const Colors&) = default;
  };

  explicit MinimapView(QWidget* parent = nullptr);

  /// Each setter repaints only when the value changes.
  void setMarks(std::vector<ChangeMark> marks);
  void setDocumentHeight(double height);
  void setColors(const Colors& colors);

  [[nodiscard]] const std::vector<ChangeMark>& marks() const noexcept { return marks_; }
  [[nodiscard]] double documentHeight() const noexcept { return documentHeight_; }
  [[nodiscard]] const Colors& colors() const noexcept { return colors_; }
  /// Renders of the strip since creation (a diagnostic for tests).
  [[nodiscard]] int renderCount() const noexcept { return renderCount_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void invalidate();
  void render();

  std::vector<ChangeMark> marks_;
  double documentHeight_ = 0;
  Colors colors_;
  QImage image_;
  bool imageValid_ = false;
  int renderCount_ = 0;
};

}  // namespace quorvex
