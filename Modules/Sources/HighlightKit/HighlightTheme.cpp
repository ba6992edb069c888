/*
 * Builds the two built-in themes from one table of colours and answers which colour a capture name
 * gets. A lookup goes from the full dotted name to ever shorter prefixes and ends at the theme's
 * default entry, so a theme needs entries only where a more specific capture should differ. The
 * JSON coding of colours and the equality and hashing of themes are here too; equality and hash
 * must change together.
 */
#include "HighlightKit/HighlightTheme.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

#include <array>

namespace quorvex {

namespace {

// Components are in the order red, green, blue. Opacity has no column because builtIn() gives each
// entry 1.0.
struct ThemeRow {
  std::string_view capture;
  double light[3];
  double dark[3];
};

// The 47 entries of both built-in themes, the default ("") last.
constexpr std::array<ThemeRow, 47> rows{{
    {"comment", {0.36, 0.42, 0.46}, {0.49, 0.55, 0.6}},
    {"comment.documentation", {0.3, 0.42, 0.34}, {0.58, 0.72, 0.62}},
    {"keyword", {0.66, 0.18, 0.51}, {0.96, 0.5, 0.78}},
    {"keyword.import", {0.5, 0.22, 0.62}, {0.82, 0.55, 0.92}},
    {"keyword.directive", {0.5, 0.22, 0.62}, {0.82, 0.55, 0.92}},
    {"keyword.return", {0.66, 0.18, 0.51}, {0.96, 0.5, 0.78}},
    {"keyword.operator", {0.66, 0.18, 0.51}, {0.96, 0.5, 0.78}},
    {"keyword.exception", {0.74, 0.16, 0.32}, {1.0, 0.46, 0.46}},
    {"keyword.coroutine", {0.66, 0.18, 0.51}, {0.96, 0.5, 0.78}},
    {"string", {0.16, 0.45, 0.16}, {0.65, 0.88, 0.62}},
    {"string.escape", {0.62, 0.45, 0.1}, {0.92, 0.78, 0.56}},
    {"string.regexp", {0.7, 0.36, 0.1}, {0.95, 0.62, 0.4}},
    {"character.special", {0.62, 0.45, 0.1}, {0.92, 0.78, 0.56}},
    {"number", {0.42, 0.27, 0.7}, {0.78, 0.66, 0.96}},
    {"boolean", {0.7, 0.36, 0.1}, {0.95, 0.62, 0.4}},
    {"constant", {0.7, 0.36, 0.1}, {0.95, 0.62, 0.4}},
    {"constant.builtin", {0.65, 0.3, 0.1}, {0.95, 0.55, 0.36}},
    {"function", {0.2, 0.36, 0.78}, {0.55, 0.78, 1.0}},
    {"function.builtin", {0.12, 0.28, 0.68}, {0.38, 0.66, 1.0}},
    {"function.method", {0.2, 0.36, 0.78}, {0.55, 0.78, 1.0}},
    {"function.macro", {0.4, 0.3, 0.74}, {0.68, 0.62, 1.0}},
    {"constructor", {0.32, 0.27, 0.74}, {0.7, 0.65, 1.0}},
    {"type", {0.3, 0.25, 0.7}, {0.74, 0.72, 1.0}},
    {"type.builtin", {0.22, 0.3, 0.62}, {0.62, 0.74, 0.96}},
    {"variable", {0.16, 0.16, 0.16}, {0.92, 0.92, 0.92}},
    {"variable.builtin", {0.62, 0.2, 0.45}, {1.0, 0.68, 0.84}},
    {"variable.parameter", {0.26, 0.3, 0.46}, {0.86, 0.88, 0.95}},
    {"variable.member", {0.2, 0.36, 0.62}, {0.7, 0.84, 1.0}},
    {"property", {0.2, 0.36, 0.62}, {0.7, 0.84, 1.0}},
    {"operator", {0.35, 0.35, 0.35}, {0.78, 0.78, 0.78}},
    {"punctuation", {0.42, 0.42, 0.42}, {0.72, 0.72, 0.72}},
    {"tag", {0.34, 0.28, 0.7}, {0.8, 0.74, 1.0}},
    {"tag.builtin", {0.62, 0.18, 0.18}, {1.0, 0.62, 0.62}},
    {"tag.attribute", {0.2, 0.36, 0.62}, {0.7, 0.84, 1.0}},
    {"tag.delimiter", {0.42, 0.42, 0.42}, {0.72, 0.72, 0.72}},
    {"attribute", {0.2, 0.36, 0.62}, {0.7, 0.84, 1.0}},
    {"module", {0.48, 0.3, 0.66}, {0.8, 0.66, 1.0}},
    {"label", {0.16, 0.46, 0.62}, {0.56, 0.86, 0.96}},
    {"markup.heading", {0.5, 0.22, 0.62}, {0.92, 0.66, 1.0}},
    {"markup.strong", {0.74, 0.16, 0.32}, {1.0, 0.62, 0.62}},
    {"markup.italic", {0.5, 0.3, 0.5}, {0.86, 0.74, 1.0}},
    {"markup.strikethrough", {0.55, 0.55, 0.55}, {0.6, 0.6, 0.6}},
    {"markup.raw", {0.16, 0.45, 0.16}, {0.65, 0.88, 0.62}},
    {"markup.link", {0.2, 0.36, 0.78}, {0.55, 0.78, 1.0}},
    {"markup.list", {0.42, 0.42, 0.42}, {0.72, 0.72, 0.72}},
    {"markup.quote", {0.36, 0.42, 0.46}, {0.66, 0.74, 0.78}},
    {"", {0.1, 0.1, 0.1}, {0.95, 0.95, 0.95}},
}};

// Picks one column of every row: the "comment" row becomes 0.36, 0.42, 0.46 in the light theme and
// 0.49, 0.55, 0.6 in the dark one.
HighlightTheme builtIn(std::string name, bool dark) {
  HighlightTheme theme{std::move(name), {}};
  theme.foreground.reserve(rows.size());
  for (const ThemeRow& row : rows) {
    const double* rgb = dark ? row.dark : row.light;
    // emplace() keeps an existing entry, so if a capture were listed twice in the table the first
    // row would win without notice.
    theme.foreground.emplace(std::string(row.capture), HighlightColor{rgb[0], rgb[1], rgb[2], 1.0});
  }
  return theme;
}

}  // namespace

HighlightColor JsonCoding<HighlightColor>::decode(const Json& value, std::string_view path) {
  JsonObjectReader reader(value, std::string(path));
  // Braces fix the evaluation order, so the members are read from left to right as written.
  return {reader.required<double>("red"), reader.required<double>("green"), reader.required<double>("blue"),
          reader.required<double>("opacity")};
}

Json JsonCoding<HighlightColor>::encode(const HighlightColor& color) {
  JsonObjectWriter writer;
  writer.set("red", color.red).set("green", color.green).set("blue", color.blue).set("opacity", color.opacity);
  return writer.take();
}

const HighlightTheme& HighlightTheme::light() {
  // Built on the first call and kept for the rest of the process; the language makes this
  // initialisation thread-safe, so the returned reference can be shared.
  static const HighlightTheme theme = builtIn("Light", false);
  return theme;
}

const HighlightTheme& HighlightTheme::dark() {
  static const HighlightTheme theme = builtIn("Dark", true);
  return theme;
}

std::optional<HighlightColor> HighlightTheme::color(std::string_view captureName) const {
  // Heterogeneous lookup needs C++20 transparent hashing; one string per candidate is cheap enough.
  std::string candidate(captureName);
  // "function.method.call" is not in the built-in table, so it is cut to "function.method", which
  // is. A name such as "keyword.a.b" goes through "keyword.a" to "keyword".
  while (!candidate.empty()) {
    if (auto it = foreground.find(candidate); it != foreground.end()) return it->second;
    auto dot = candidate.rfind('.');
    // The last segment had no entry either, so only the default is left.
    if (dot == std::string::npos) break;
    // Drops the last dot together with what follows it, so the name gets shorter on each pass and
    // the loop ends.
    candidate.resize(dot);
  }
  // The built-in themes have this default entry and so always give a colour; a theme without one
  // gives nothing for an unmatched capture.
  if (auto it = foreground.find(std::string()); it != foreground.end()) return it->second;
  return std::nullopt;
}

// Names are compared by canonical equivalence, not byte by byte, so differently composed forms of
// the same accented letter match. Colours must match exactly, whatever order the maps hold them
// in.
bool operator==(const HighlightTheme& a, const HighlightTheme& b) {
  return text::canonicallyEqual(a.name, b.name) && a.foreground == b.foreground;
}

}  // namespace quorvex

std::size_t std::hash<quorvex::HighlightColor>::operator()(const quorvex::HighlightColor& color) const {
  quorvex::Hasher hasher;
  for (double component : {color.red, color.green, color.blue, color.opacity}) hasher.add(component);
  return hasher.finish();
}

std::size_t std::hash<quorvex::HighlightTheme>::operator()(const quorvex::HighlightTheme& theme) const {
  // Summing the entry hashes keeps the result independent of the map's order.
  std::size_t entries = 0;
  // Capture and colour are hashed together before summing, so swapping the colours of two captures
  // changes what is summed. Overflow merely wraps, as the type is unsigned.
  for (const auto& [capture, color] : theme.foreground) entries += quorvex::Hasher().add(capture).add(color).finish();
  // Themes that compare equal must hash alike, so names that canonicallyEqual() accepts as the
  // same have to give the same value here.
  return quorvex::Hasher().addText(theme.name).addRaw(entries).finish();
}
