// Internal to HighlightKit: the colouring step shared by the single-text builder and the line-wise
// highlighter. Tokens arrive with their colour already resolved to an index into a palette.
#pragma once

#include "HighlightKit/HighlightTheme.h"
#include "HighlightKit/HighlightedText.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex::detail {

/// The colours of one theme, resolved once per capture name; equal colours share one index, so runs
/// with equal indices have equal colours.
class ColourPalette {
 public:
  explicit ColourPalette(const HighlightTheme& theme) : theme_(theme) {}
  /// The index of the capture's colour; -1 when it has none or does not paint.
  [[nodiscard]] std::int32_t indexFor(const std::string& captureName);
  [[nodiscard]] const HighlightColor& colour(std::int32_t index) const {
    return colours_[static_cast<std::size_t>(index)];
  }

 private:
  const HighlightTheme& theme_;
  std::unordered_map<std::string, std::int32_t> byCapture_;
  std::vector<HighlightColor> colours_;
};

struct ColouredRange {
  std::int64_t location = 0;  // UTF-16 units of the text coloured
  std::int64_t length = 0;
  std::int32_t colour = -1;  // palette index, at least 0
};

/// The working buffers of colourText, kept between calls so that colouring a line allocates only its
/// result.
struct ColourScratch {
  struct Segment {
    std::uint32_t begin = 0;  // UTF-16 units
    std::uint32_t end = 0;
    std::int32_t colour = -1;  // palette index, -1 uncoloured
  };
  std::vector<Segment> segments;
  std::vector<std::uint32_t> byteAt;
  std::vector<std::int32_t> colourAt;
};

/// UTF-16 length of a UTF-8 text (ill-formed bytes read as decodeUTF8Lossy reads them).
[[nodiscard]] std::int64_t utf16Length(std::string_view utf8);

/// Applies the ranges to the text in order, later ones winning; ranges outside the text, empty ones
/// and ones that cut a surrogate pair are skipped. `ascii` says whether the text is ASCII only;
/// `scratch` is reused between calls.
[[nodiscard]] AttributedText colourText(std::string text, bool ascii, std::span<const ColouredRange> ranges,
                                        const ColourPalette& palette, ColourScratch& scratch);

}  // namespace quorvex::detail
