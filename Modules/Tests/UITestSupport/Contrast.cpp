/*
 * Turns sRGB channels into linear light, weighs them into one luminance per colour and compares
 * text with background, after blending the text over that background. The functions share no
 * state.
 */
#include "UITestSupport/Contrast.h"

#include <algorithm>
#include <cmath>

namespace quorvex::testing {
namespace {

double linear(double component) {
  return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

}  // namespace

QColor composited(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  // Black with alpha 0.25 over white gives 0.25 * 0 + 0.75 * 1 = 0.75 in each channel.
  const auto mix = [a](double over, double under) { return static_cast<float>(a * over + (1 - a) * under); };
  return QColor::fromRgbF(mix(top.redF(), below.redF()), mix(top.greenF(), below.greenF()),
                          mix(top.blueF(), below.blueF()));
}

double contrastRatio(const QColor& text, const QColor& background) {
  const double a = luminance(composited(text, background));
  const double b = luminance(background);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace quorvex::testing
