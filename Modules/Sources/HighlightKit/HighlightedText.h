// Coloured text: the highlighter's result for one line (or one text), as the text with runs of
// HighlightForegroundColorAttribute.
//
// An AttributedText is its UTF-8 text plus runs that cover it from start to end without gaps, each a
// byte range with an optional colour; neighbouring runs never carry the same value (they are merged).
// Runs without a colour keep the consumer's default text colour. Ranges are UTF-8 byte offsets and
// never split a character's encoding; the colour carries no link to the theme that produced it.
//
//   for (const auto& run : line.runs())
//     draw(line.text().substr(run.offset, run.length), run.highlightForegroundColor);
#pragma once

#include "HighlightKit/HighlightTheme.h"
#include "HighlightKit/HighlightToken.h"
#include "PlatformFoundation/Json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The attribute that carries a highlight colour, and its name.
struct HighlightForegroundColorAttribute {
  using Value = HighlightColor;
  static constexpr std::string_view name = "com.quorvex.highlight.foregroundColor";
};

class AttributedText;
template <>
struct JsonCoding<AttributedText>;
namespace detail {
class ColourPalette;
struct ColouredRange;
struct ColourScratch;
AttributedText colourText(std::string text, bool ascii, std::span<const ColouredRange> ranges,
                          const ColourPalette& palette, ColourScratch& scratch);
}  // namespace detail

class AttributedText {
 public:
  struct Run {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::optional<HighlightColor> highlightForegroundColor;
    friend bool operator==(const Run&, const Run&) = default;
  };

  AttributedText() = default;
  /// The text without attributes: one uncoloured run (none for the empty text).
  explicit AttributedText(std::string text);

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] const std::vector<Run>& runs() const noexcept { return runs_; }

  /// Sets the colour of the bytes [offset, offset + length), replacing what was there. The range must
  /// lie inside the text; the caller keeps it on character boundaries.
  void setHighlightForegroundColor(std::size_t offset, std::size_t length, std::optional<HighlightColor> color);

  /// Exact comparison of the text and the runs.
  friend bool operator==(const AttributedText&, const AttributedText&) = default;

 private:
  friend struct JsonCoding<AttributedText>;
  friend AttributedText detail::colourText(std::string, bool, std::span<const detail::ColouredRange>,
                                           const detail::ColourPalette&, detail::ColourScratch&);
  std::string text_;
  std::vector<Run> runs_;
};

/// JSON: an array that alternates each run's text and an object of its attributes, {} or
/// {"com.quorvex.highlight.foregroundColor": {"red":…}}. Decoding checks the shape and the colours;
/// other attribute names are ignored.
template <>
struct JsonCoding<AttributedText> {
  static AttributedText decode(const Json& value, std::string_view path);
  static Json encode(const AttributedText& text);
};

/// Colours one text with tokens in its UTF-16 coordinates.
struct HighlightedAttributedStringBuilder {
  /// Tokens apply in array order, so later ones win where they overlap. A token is skipped when it
  /// lies outside the text, is empty, cuts a character outside the Basic Multilingual Plane, has no
  /// colour in the theme, or names a capture that does not paint (isNonVisualCapture).
  [[nodiscard]] static AttributedText build(std::string_view text, const std::vector<HighlightToken>& tokens,
                                            const HighlightTheme& theme);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::AttributedText> {
  std::size_t operator()(const quorvex::AttributedText& text) const;
};
