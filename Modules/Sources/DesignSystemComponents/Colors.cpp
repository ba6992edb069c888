/*
 * Converts token colours to Qt colours and finds text colours with enough contrast. The search in
 * `readableInk` rests on the other helpers: `composited` flattens a translucent ink, `mixed` steps
 * towards the end colour and `contrastRatio` judges each step. The functions keep no state.
 */
#include "DesignSystemComponents/Colors.h"

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

// Luminance is a weighted sum of linear light, so the sRGB curve is undone first.
double linear(double component) {
  return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double t) {
  const auto mix = [t](double a, double b) { return static_cast<float>(a + (b - a) * t); };
  return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()));
}

}  // namespace

QColor toQColor(SRGBColor color) {
  QColor result(color.red(), color.green(), color.blue());
  // Clamped because `setAlphaF` takes only 0 to 1.
  result.setAlphaF(static_cast<float>(std::clamp(color.opacity, 0.0, 1.0)));
  return result;
}

QColor toQColor(const DynamicColor& color, Appearance appearance) { return toQColor(color.resolve(appearance)); }

// The alpha of `top` becomes the mixing share, so the result is opaque.
QColor composited(const QColor& top, const QColor& below) {
  const QColor opaqueTop = QColor::fromRgbF(top.redF(), top.greenF(), top.blueF());
  return mixed(below, opaqueTop, top.alphaF());
}

double contrastRatio(const QColor& text, const QColor& background) {
  const double a = luminance(composited(text, background));
  const double b = luminance(background);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableInk(const QColor& ink, const QColor& background, double minimum) {
  if (contrastRatio(ink, background) >= minimum) return ink;
  const QColor start = composited(ink, background);
  const QColor white = QColor::fromRgbF(1, 1, 1);
  const QColor black = QColor::fromRgbF(0, 0, 0);
  const QColor& end = contrastRatio(white, background) >= contrastRatio(black, background) ? white : black;
  // Contrast grows along the way to the end colour; the nearest point that reaches it, by halving.
  double low = 0;
  // `high` moves only to points that reach `minimum`; if none does, it stays 1 and the end colour
  // itself is returned.
  double high = 1;
  for (int step = 0; step < 24; ++step) {
    const double middle = (low + high) / 2;
    (contrastRatio(mixed(start, end, middle), background) >= minimum ? high : low) = middle;
  }
  return mixed(start, end, high);
}

}  // namespace quorvex
