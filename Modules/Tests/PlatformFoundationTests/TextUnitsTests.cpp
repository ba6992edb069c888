#include "PlatformFoundation/TextUnits.h"

#include "PlatformFoundation/Text.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvex {
namespace text_units_tests {

TEST(TextUnits, CountsEachUnitByName) {
  const std::string text = "a\r\ne\u0301\U0001F469\u200D\U0001F4BB";  // a, CR LF, é decomposed, a ZWJ sequence
  EXPECT_EQ(textunits::characterCount(text), 4);
  EXPECT_EQ(textunits::scalarCount(text), 8);
  EXPECT_EQ(textunits::byteCount(text), static_cast<std::int64_t>(text.size()));
}

TEST(TextUnits, StandaloneMarksAgreeWithGraphemeSegmentation) {
  // Random texts of ASCII marks mixed with scalars that glue to a neighbour (combining marks,
  // spacing marks, ZWJ, Prepend) and plain non-ASCII letters.
  const std::vector<std::string> pieces{"{", "}", "\"", "\\", "[", "]", "`", "a", " ", "\r", "\n",
                                        "\u0301", "\u0903", "\u200D", "\u0600", "\u00E9", "\U0001F600", "\u3000"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
    std::vector<bool> standalone(text.size(), false);
    for (const text::GraphemeRange r : text::graphemes(text)) {
      if (r.length == 1) standalone[r.offset] = true;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) >= 0x80) continue;
      EXPECT_EQ(textunits::isStandaloneCharacter(text, i), standalone[i]) << "offset " << i << " of " << text;
    }
  }
}

}  // namespace
}  // namespace quorvex
