// A scroll area as tall as its content at its width, while the layout it stands in has the room: its
// height follows its width (the content's height for that width), so a layout gives it the whole
// content; where the layout has less (a short window), it is squeezed and scrolls its content rather
// than cutting it. Vertical only: the content takes the area's width.
//
//   auto* area = new FittingScrollArea;
//   area->setWidget(banner);            // before a stretching list in a column
#pragma once

#include <QScrollArea>

namespace quorvex {

class FittingScrollArea : public QScrollArea {
 public:
  explicit FittingScrollArea(QWidget* parent = nullptr);

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quorvex
