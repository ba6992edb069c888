// Colours of highlight captures: HighlightColor values, themes that map capture names to them, and
// the two built-in themes "Light" and "Dark".
//
// Colours are plain sRGB component values (0...1 for the built-ins; nothing clamps them); the
// drawing code of each consumer turns them into colours of its own toolkit. A capture name without
// an entry of its own takes the entry of its longest dotted prefix ("function.method.builtin" takes
// "function.method"), else the theme's default colour, the entry under the empty name.
//
//   const HighlightTheme& theme = dark ? HighlightTheme::dark() : HighlightTheme::light();
//   std::optional<HighlightColor> c = theme.color("keyword.function");   // the "keyword" colour
#pragma once

#include "PlatformFoundation/Json.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvex {

struct HighlightColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 0;

  friend bool operator==(const HighlightColor&, const HighlightColor&) = default;
};

/// JSON: {"red":…,"green":…,"blue":…,"opacity":…} in that order; decoding needs all four keys.
template <>
struct JsonCoding<HighlightColor> {
  static HighlightColor decode(const Json& value, std::string_view path);
  static Json encode(const HighlightColor& color);
};

struct HighlightTheme {
  std::string name;
  /// Capture name to colour; the entry under "" is the default colour.
  std::unordered_map<std::string, HighlightColor> foreground;

  /// The built-in themes, built once per process on first use (thread-safe) and never changed.
  [[nodiscard]] static const HighlightTheme& light();
  [[nodiscard]] static const HighlightTheme& dark();

  /// The colour of a capture name: its own entry, else that of its longest dotted prefix, else the
  /// default entry; nothing when the theme has none of these.
  [[nodiscard]] std::optional<HighlightColor> color(std::string_view captureName) const;

  /// Names compare by canonical equivalence; the entries independent of their order.
  friend bool operator==(const HighlightTheme& a, const HighlightTheme& b);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::HighlightColor> {
  std::size_t operator()(const quorvex::HighlightColor& color) const;
};

/// Agrees with ==: the name, then the entries independent of their order.
template <>
struct std::hash<quorvex::HighlightTheme> {
  std::size_t operator()(const quorvex::HighlightTheme& theme) const;
};
