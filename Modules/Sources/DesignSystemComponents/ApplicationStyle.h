// The application's widget style: Fusion, drawing every standard widget from the application
// palette, with check boxes of its own. Fusion outlines a check box in a shade of the window colour,
// which almost vanishes on a dark window; here the box is outlined in a blend of the text and base
// colours and, when checked, filled with the highlight colour under a mark in the highlighted-text
// colour, so it reads in light and dark alike. Everything else is Fusion's.
#pragma once

#include <QProxyStyle>

namespace quorvex {

class ApplicationStyle : public QProxyStyle {
 public:
  ApplicationStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace quorvex
