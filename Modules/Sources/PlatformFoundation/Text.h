// Unicode text rules over ICU: lossy UTF-8 decoding, grapheme clusters, canonical equivalence,
// the trim sets the system uses, full case mapping and UTF-8/UTF-16 conversion.
//
// Every function takes and returns UTF-8. Functions that count or cut text count user-perceived
// characters (extended grapheme clusters) unless their name says scalars or bytes. Input that is not
// valid UTF-8 is read as if it had first gone through decodeUTF8Lossy; byte offsets and views still
// refer to the bytes given. A failure inside ICU (missing data, no memory) throws std::runtime_error
// or std::bad_alloc; with ICU installed it does not happen. The functions that go through ICU
// (graphemes, normalisation, case) take texts under 2 GiB, ICU's 32-bit lengths, and throw
// std::length_error for longer ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::text {

/// Decodes bytes as UTF-8, replacing every maximal ill-formed subsequence with U+FFFD (the
/// "substitution of maximal subparts" practice of the Unicode standard, as Swift and ICU do).
[[nodiscard]] std::string decodeUTF8Lossy(std::string_view bytes);
[[nodiscard]] bool isValidUTF8(std::string_view bytes);

/// UTF-8 <-> UTF-16 conversion; ill-formed input is replaced as decodeUTF8Lossy does.
[[nodiscard]] std::u16string toUTF16(std::string_view utf8);
[[nodiscard]] std::string fromUTF16(std::u16string_view utf16);

/// Unicode scalar values <-> UTF-8.
[[nodiscard]] std::u32string toScalars(std::string_view utf8);
[[nodiscard]] std::string fromScalars(std::u32string_view scalars);
[[nodiscard]] std::string encodeScalar(char32_t scalar);
[[nodiscard]] std::size_t scalarCount(std::string_view utf8);

/// One scalar read from UTF-8: its value (U+FFFD for a maximal ill-formed subpart, which then has
/// `wellFormed` false) and the bytes it took (at least 1).
struct DecodedScalar {
  char32_t scalar = 0;
  std::size_t length = 0;
  bool wellFormed = true;
};
/// Reads the scalar that starts at byte `offset` (which must be less than the text's size).
[[nodiscard]] DecodedScalar decodeScalar(std::string_view utf8, std::size_t offset);

/// The scalars of a text with their byte offsets, decoded lossily, without copying:
///   for (auto [offset, length, scalar] : ScalarView(text)) ...
class ScalarView {
 public:
  struct Element {
    std::size_t offset = 0;
    std::size_t length = 0;
    char32_t scalar = 0;
  };
  class Iterator {
   public:
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(std::string_view text, std::size_t offset) : text_(text), offset_(offset) { read(); }
    Element operator*() const { return {offset_, current_.length, current_.scalar}; }
    Iterator& operator++() {
      offset_ += current_.length;
      read();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.offset_ == b.offset_; }
    friend bool operator==(const Iterator& a, std::default_sentinel_t) { return a.offset_ >= a.text_.size(); }

   private:
    void read() {
      if (offset_ < text_.size()) current_ = decodeScalar(text_, offset_);
    }
    std::string_view text_;
    std::size_t offset_ = 0;
    DecodedScalar current_;
  };

  explicit ScalarView(std::string_view utf8) : text_(utf8) {}
  [[nodiscard]] Iterator begin() const { return Iterator(text_, 0); }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view text_;
};

/// The major class of a scalar's Unicode general category (L*, M*, N*, P*, S*, Z*, C*).
enum class GeneralCategoryGroup { letter, mark, number, punctuation, symbol, separator, other };
[[nodiscard]] GeneralCategoryGroup generalCategoryGroup(char32_t scalar);
/// Letters, marks and numbers (general categories L*, M*, N*), as Foundation's alphanumerics set.
[[nodiscard]] bool isAlphanumericScalar(char32_t scalar);
/// A scalar that may stand in an identifier: "_" or an alphanumeric scalar.
[[nodiscard]] bool isIdentifierScalar(char32_t scalar);
/// The identifier test for one ASCII byte: "_", A-Z, a-z or 0-9.
[[nodiscard]] constexpr bool isASCIIIdentifierByte(char c) noexcept {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// One extended grapheme cluster, as a byte range of the UTF-8 text it was found in.
struct GraphemeRange {
  std::size_t offset = 0;
  std::size_t length = 0;
  friend bool operator==(const GraphemeRange&, const GraphemeRange&) = default;
};

/// The extended grapheme clusters of a text, in order (CRLF is one cluster, flags and ZWJ sequences too).
[[nodiscard]] std::vector<GraphemeRange> graphemes(std::string_view utf8);
/// The clusters as separate strings.
[[nodiscard]] std::vector<std::string> graphemeStrings(std::string_view utf8);
[[nodiscard]] std::size_t graphemeCount(std::string_view utf8);
/// The first `count` clusters of a text (all of it when it has fewer).
[[nodiscard]] std::string_view prefixGraphemes(std::string_view utf8, std::size_t count);
/// The last `count` clusters of a text.
[[nodiscard]] std::string_view suffixGraphemes(std::string_view utf8, std::size_t count);

/// Canonical equivalence (Swift String ==): equal after NFC normalisation.
[[nodiscard]] std::string nfc(std::string_view utf8);
[[nodiscard]] std::string nfd(std::string_view utf8);
[[nodiscard]] bool canonicallyEqual(std::string_view a, std::string_view b);
/// A hash that agrees with canonicallyEqual.
[[nodiscard]] std::size_t canonicalHash(std::string_view utf8);
/// Ordering that agrees with canonicallyEqual: the NFC forms compared by scalar value. <0, 0 or >0.
[[nodiscard]] int canonicalCompare(std::string_view a, std::string_view b);

/// Canonical-equivalence key for hashed containers: `std::unordered_map<std::string, V, CanonicalHash, CanonicalEqual>`.
struct CanonicalHash {
  std::size_t operator()(std::string_view s) const { return canonicalHash(s); }
};
struct CanonicalEqual {
  bool operator()(std::string_view a, std::string_view b) const { return canonicallyEqual(a, b); }
};

/// The sets of characters that trims remove.
enum class TrimSet {
  /// Unicode general category Zs plus U+0009 (Swift's "spaces and tab" trims of the domain).
  spacesAndTab,
  /// Foundation's whitespacesAndNewlines: general category Z*, U+0009–U+000D and U+0085.
  whitespacesAndNewlines,
  /// The Unicode White_Space property (Swift Character.isWhitespace).
  whiteSpaceProperty,
};

[[nodiscard]] bool isInTrimSet(char32_t scalar, TrimSet set);
/// Removes leading and trailing scalars of the set; inner text untouched.
[[nodiscard]] std::string_view trim(std::string_view utf8, TrimSet set);
[[nodiscard]] std::string_view trimLeading(std::string_view utf8, TrimSet set);
[[nodiscard]] std::string_view trimTrailing(std::string_view utf8, TrimSet set);

/// Lower-cases with each scalar's full Lowercase_Mapping, as Swift String.lowercased() does: "İ"
/// becomes "i" + U+0307, and a capital sigma always becomes "σ" (no final-sigma context).
[[nodiscard]] std::string lowercased(std::string_view utf8);
/// Upper-cases with each scalar's full Uppercase_Mapping ("ß" becomes "SS"), as String.uppercased().
[[nodiscard]] std::string uppercased(std::string_view utf8);

/// Swift Character.isHexDigit: 0-9, a-f, A-F and their full-width forms (U+FF10–U+FF19, U+FF21–U+FF26, U+FF41–U+FF46).
[[nodiscard]] bool isHexDigit(char32_t scalar);
/// True when every grapheme cluster of the text is a single hex-digit scalar (and the text is not empty).
[[nodiscard]] bool isAllHexDigits(std::string_view utf8);

/// Splits on "\n", "\r\n" and "\r" line endings, as text viewers do; a final line ending adds no empty line.
[[nodiscard]] std::vector<std::string_view> splitLines(std::string_view utf8);

}  // namespace quorvex::text
