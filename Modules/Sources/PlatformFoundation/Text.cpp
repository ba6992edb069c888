// Unicode text rules: hand-written UTF-8/UTF-16 coding, ICU for segmentation, normalisation,
// character properties and case mapping.
#include "PlatformFoundation/Text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace quorvex::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUTF8 = "\xEF\xBF\xBD";

void requireICU(UErrorCode status, const char* what) {
  if (U_SUCCESS(status)) return;
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  throw std::runtime_error(std::string("ICU ") + what + " failed: " + u_errorName(status));
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool isASCIIWord(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

std::size_t asciiPrefixLength(std::string_view s) {
  const unsigned char* p = bytesOf(s);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i + 8 <= n && isASCIIWord(p + i)) i += 8;
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

bool isASCII(std::string_view s) { return asciiPrefixLength(s) == s.size(); }

// Reads one scalar at s[i] (i < n) following the well-formed byte sequences of the Unicode standard
// (Table 3-7). An ill-formed sequence stops at its first byte that cannot continue it, so the
// consumed bytes are exactly one maximal subpart.
DecodedScalar decodeAt(const unsigned char* s, std::size_t n, std::size_t i) {
  const unsigned char lead = s[i];
  if (lead < 0x80) return {lead, 1, true};
  std::size_t continuations = 0;
  char32_t scalar = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < continuations; ++k) {
    if (i + length >= n) return {kReplacement, length, false};
    const unsigned char b = s[i + length];
    if (b < low || b > high) return {kReplacement, length, false};
    scalar = (scalar << 6) | (b & 0x3F);
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return {scalar, length, true};
}

std::size_t validPrefixLength(std::string_view s) {
  const unsigned char* p = bytesOf(s);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && isASCIIWord(p + i)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const DecodedScalar d = decodeAt(p, n, i);
    if (!d.wellFormed) return i;
    i += d.length;
  }
  return n;
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendScalar(std::string& out, char32_t c) {
  if (isSurrogate(c) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Ill-formed input decoded lossily, with the offset in the original bytes of every decoded byte
// offset that starts a scalar (and of the end), so boundaries found in the decoded text map back.
struct LossyText {
  std::string text;
  std::vector<std::size_t> origin;

  explicit LossyText(std::string_view bytes) {
    const unsigned char* p = bytesOf(bytes);
    const std::size_t n = bytes.size();
    text.reserve(n + n / 2);
    origin.reserve(n + n / 2 + 1);
    for (std::size_t i = 0; i < n;) {
      const DecodedScalar d = decodeAt(p, n, i);
      const std::size_t before = text.size();
      if (d.wellFormed) {
        text.append(bytes.substr(i, d.length));
      } else {
        text.append(kReplacementUTF8);
      }
      for (std::size_t k = before; k < text.size(); ++k) origin.push_back(i);
      i += d.length;
    }
    origin.push_back(n);
  }
};

// --- Grapheme boundaries ---------------------------------------------------------------------

struct BreakIteratorClose {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorClose>;

// Opening a break iterator loads its rules; keep a few per thread for reuse.
class BreakIteratorPool {
 public:
  BreakIteratorPtr acquire() {
    if (!free_.empty()) {
      BreakIteratorPtr it = std::move(free_.back());
      free_.pop_back();
      return it;
    }
    UErrorCode status = U_ZERO_ERROR;
    BreakIteratorPtr it(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    requireICU(status, "ubrk_open");
    return it;
  }
  void release(BreakIteratorPtr it) {
    if (free_.size() < 4) free_.push_back(std::move(it));
  }

 private:
  std::vector<BreakIteratorPtr> free_;
};

BreakIteratorPool& breakIteratorPool() {
  thread_local BreakIteratorPool pool;
  return pool;
}

// Walks the grapheme boundaries of valid UTF-8. Between two ASCII bytes there is always a boundary
// except inside CR LF, and no rule looks back across such a boundary (ASCII holds no Extend, ZWJ,
// regional indicator or pictographic scalar), so ASCII runs are stepped by hand and ICU is asked
// only near other text. ICU runs over a UText on the bytes themselves: no copy, byte offsets.
class BoundaryWalker {
 public:
  static constexpr std::size_t kDone = std::numeric_limits<std::size_t>::max();

  BoundaryWalker(std::string_view text, std::size_t start) : text_(text), bytes_(bytesOf(text)), pos_(start) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
      throw std::length_error("text too long for grapheme segmentation");
    }
  }
  BoundaryWalker(const BoundaryWalker&) = delete;
  BoundaryWalker& operator=(const BoundaryWalker&) = delete;
  ~BoundaryWalker() {
    if (iterator_) breakIteratorPool().release(std::move(iterator_));
    if (textOpen_) utext_close(&utext_);
  }

  std::size_t next() {
    const std::size_t n = text_.size();
    if (pos_ >= n) return kDone;
    if (!inICU_) {
      const unsigned char c = bytes_[pos_];
      if (c < 0x80) {
        if (pos_ + 1 == n) return pos_ = n;
        const unsigned char d = bytes_[pos_ + 1];
        if (d < 0x80) return pos_ += (c == '\r' && d == '\n') ? 2 : 1;
      }
      openICU();
      inICU_ = true;
      pos_ = static_cast<std::size_t>(ubrk_following(iterator_.get(), static_cast<int32_t>(pos_)));
    } else {
      pos_ = static_cast<std::size_t>(ubrk_next(iterator_.get()));
    }
    // Back to stepping by hand once a long enough ASCII run starts; ubrk_following picks up again.
    if (pos_ < n && asciiRunAhead(pos_)) inICU_ = false;
    return pos_;
  }

  std::size_t previous() {
    if (pos_ == 0) return kDone;
    if (bytes_[pos_ - 1] < 0x80) {
      if (pos_ == 1) return pos_ = 0;
      const unsigned char b = bytes_[pos_ - 2];
      if (b < 0x80) return pos_ -= (b == '\r' && bytes_[pos_ - 1] == '\n') ? 2 : 1;
    }
    openICU();
    pos_ = static_cast<std::size_t>(ubrk_preceding(iterator_.get(), static_cast<int32_t>(pos_)));
    return pos_;
  }

 private:
  bool asciiRunAhead(std::size_t at) const {
    const std::size_t end = std::min(text_.size(), at + 16);
    for (std::size_t i = at; i < end; ++i) {
      if (bytes_[i] >= 0x80) return false;
    }
    return true;
  }

  void openICU() {
    if (iterator_) return;
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&utext_, text_.data(), static_cast<int64_t>(text_.size()), &status);
    requireICU(status, "utext_openUTF8");
    textOpen_ = true;
    BreakIteratorPtr it = breakIteratorPool().acquire();
    ubrk_setUText(it.get(), &utext_, &status);
    if (U_FAILURE(status)) breakIteratorPool().release(std::move(it));
    requireICU(status, "ubrk_setUText");
    iterator_ = std::move(it);
  }

  std::string_view text_;
  const unsigned char* bytes_;
  std::size_t pos_;
  bool inICU_ = false;
  UText utext_ = UTEXT_INITIALIZER;
  bool textOpen_ = false;
  BreakIteratorPtr iterator_;
};

std::size_t countOfValid(std::string_view s);

std::vector<GraphemeRange> rangesOfValid(std::string_view s) {
  std::vector<GraphemeRange> ranges;
  // The result can be far larger than the text; for ASCII its size is known up front.
  if (isASCII(s)) ranges.reserve(countOfValid(s));
  BoundaryWalker walker(s, 0);
  std::size_t start = 0;
  for (std::size_t b = walker.next(); b != BoundaryWalker::kDone; b = walker.next()) {
    ranges.push_back({start, b - start});
    start = b;
  }
  return ranges;
}

// The clusters of ASCII text: every byte is one except that CR LF is one.
std::size_t countOfASCII(std::string_view s) {
  std::size_t pairs = 0;
  for (std::size_t i = s.find('\r'); i != std::string_view::npos; i = s.find('\r', i + 1)) {
    if (i + 1 < s.size() && s[i + 1] == '\n') ++pairs;
  }
  return s.size() - pairs;
}

std::size_t countOfValid(std::string_view s) {
  if (isASCII(s)) return countOfASCII(s);
  // A line feed always ends a cluster and no rule looks back across it, so each line counts on its
  // own: the ASCII lines of a mostly ASCII text without segmentation.
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t feed = s.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? s.size() : feed + 1;
    const std::string_view line = s.substr(start, end - start);
    if (isASCII(line)) {
      count += countOfASCII(line);
    } else {
      BoundaryWalker walker(line, 0);
      while (walker.next() != BoundaryWalker::kDone) ++count;
    }
    start = end;
  }
  return count;
}

// Offset of the end of the first `count` clusters.
std::size_t prefixEndOfValid(std::string_view s, std::size_t count) {
  if (count == 0) return 0;
  BoundaryWalker walker(s, 0);
  std::size_t end = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t b = walker.next();
    if (b == BoundaryWalker::kDone) break;
    end = b;
  }
  return end;
}

// Offset of the start of the last `count` clusters.
std::size_t suffixStartOfValid(std::string_view s, std::size_t count) {
  if (count == 0) return s.size();
  BoundaryWalker walker(s, s.size());
  std::size_t start = s.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t b = walker.previous();
    if (b == BoundaryWalker::kDone) break;
    start = b;
  }
  return start;
}

// --- Normalisation ---------------------------------------------------------------------------

const icu::Normalizer2& nfcNormalizer() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    requireICU(status, "Normalizer2::getNFCInstance");
    return n;
  }();
  return *normalizer;
}

const icu::Normalizer2& nfdNormalizer() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    requireICU(status, "Normalizer2::getNFDInstance");
    return n;
  }();
  return *normalizer;
}

icu::StringPiece piece(std::string_view s) {
  return icu::StringPiece(s.data(), static_cast<int32_t>(s.size()));
}

void requireICUSize(std::string_view s) {
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("text too long for ICU");
  }
}

// For valid UTF-8.
bool isNFC(std::string_view s) {
  if (isASCII(s)) return true;
  requireICUSize(s);
  UErrorCode status = U_ZERO_ERROR;
  const bool normalized = nfcNormalizer().isNormalizedUTF8(piece(s), status);
  requireICU(status, "isNormalizedUTF8");
  return normalized;
}

std::string normalizeValid(const icu::Normalizer2& normalizer, std::string_view s) {
  requireICUSize(s);
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  normalizer.normalizeUTF8(0, piece(s), sink, nullptr, status);
  requireICU(status, "normalizeUTF8");
  return out;
}

// The NFC form of valid UTF-8: a view of the text itself when it is already NFC, else of `storage`.
std::string_view nfcView(std::string_view s, std::string& storage) {
  if (isNFC(s)) return s;
  storage = normalizeValid(nfcNormalizer(), s);
  return storage;
}

// --- Case mapping ----------------------------------------------------------------------------

std::string lowercasedValid(std::string_view s) {
  requireICUSize(s);
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  // The root locale's only context-dependent lower-case mapping is Final_Sigma. Per-scalar mapping
  // (what Swift does) never applies it, so each capital sigma is written as "σ" and the text between
  // them goes through ICU, where no context is left to matter.
  constexpr std::string_view kCapitalSigma = "\xCE\xA3";
  constexpr std::string_view kSmallSigma = "\xCF\x83";
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t sigma = s.find(kCapitalSigma, start);
    const std::string_view segment = s.substr(start, sigma == std::string_view::npos ? std::string_view::npos : sigma - start);
    if (!segment.empty()) {
      UErrorCode status = U_ZERO_ERROR;
      icu::CaseMap::utf8ToLower("", 0, piece(segment), sink, nullptr, status);
      requireICU(status, "CaseMap::utf8ToLower");
    }
    if (sigma == std::string_view::npos) break;
    sink.Append(kSmallSigma.data(), static_cast<int32_t>(kSmallSigma.size()));
    start = sigma + kCapitalSigma.size();
  }
  sink.Flush();
  return out;
}

std::string uppercasedValid(std::string_view s) {
  requireICUSize(s);
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, piece(s), sink, nullptr, status);
  requireICU(status, "CaseMap::utf8ToUpper");
  return out;
}

}  // namespace

// --- Coding ----------------------------------------------------------------------------------

std::string decodeUTF8Lossy(std::string_view bytes) {
  std::size_t valid = validPrefixLength(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  const unsigned char* p = bytesOf(bytes);
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    out.append(bytes.substr(i, valid));
    i += valid;
    if (i >= n) break;
    // decodeAt stops an ill-formed sequence at its maximal subpart.
    const DecodedScalar bad = decodeAt(p, n, i);
    out.append(kReplacementUTF8);
    i += bad.length;
    valid = validPrefixLength(bytes.substr(i));
  }
  return out;
}

bool isValidUTF8(std::string_view bytes) { return validPrefixLength(bytes) == bytes.size(); }

DecodedScalar decodeScalar(std::string_view utf8, std::size_t offset) {
  return decodeAt(bytesOf(utf8), utf8.size(), offset);
}

std::u16string toUTF16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const unsigned char* p = bytesOf(utf8);
  const std::size_t n = utf8.size();
  for (std::size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      out.push_back(p[i]);
      ++i;
      continue;
    }
    const DecodedScalar d = decodeAt(p, n, i);
    i += d.length;
    if (d.scalar < 0x10000) {
      out.push_back(static_cast<char16_t>(d.scalar));
    } else {
      const char32_t v = d.scalar - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string fromUTF16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  const std::size_t n = utf16.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = utf16[i];
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      appendScalar(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    // A lone surrogate becomes U+FFFD in appendScalar.
    appendScalar(out, u);
  }
  return out;
}

std::u32string toScalars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (const ScalarView::Element e : ScalarView(utf8)) out.push_back(e.scalar);
  return out;
}

std::string fromScalars(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (const char32_t c : scalars) appendScalar(out, c);
  return out;
}

std::string encodeScalar(char32_t scalar) {
  std::string out;
  appendScalar(out, scalar);
  return out;
}

std::size_t scalarCount(std::string_view utf8) {
  const unsigned char* p = bytesOf(utf8);
  const std::size_t n = utf8.size();
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && isASCIIWord(p + i)) {
      i += 8;
      count += 8;
      continue;
    }
    i += p[i] < 0x80 ? 1 : decodeAt(p, n, i).length;
    ++count;
  }
  return count;
}

GeneralCategoryGroup generalCategoryGroup(char32_t scalar) {
  const std::uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
  if (mask & U_GC_L_MASK) return GeneralCategoryGroup::letter;
  if (mask & U_GC_M_MASK) return GeneralCategoryGroup::mark;
  if (mask & U_GC_N_MASK) return GeneralCategoryGroup::number;
  if (mask & U_GC_P_MASK) return GeneralCategoryGroup::punctuation;
  if (mask & U_GC_S_MASK) return GeneralCategoryGroup::symbol;
  if (mask & U_GC_Z_MASK) return GeneralCategoryGroup::separator;
  return GeneralCategoryGroup::other;
}

bool isAlphanumericScalar(char32_t scalar) {
  switch (generalCategoryGroup(scalar)) {
    case GeneralCategoryGroup::letter:
    case GeneralCategoryGroup::mark:
    case GeneralCategoryGroup::number: return true;
    case GeneralCategoryGroup::punctuation:
    case GeneralCategoryGroup::symbol:
    case GeneralCategoryGroup::separator:
    case GeneralCategoryGroup::other: return false;
  }
  return false;
}

bool isIdentifierScalar(char32_t scalar) { return scalar == U'_' || isAlphanumericScalar(scalar); }

// --- Graphemes -------------------------------------------------------------------------------

std::vector<GraphemeRange> graphemes(std::string_view utf8) {
  if (isValidUTF8(utf8)) return rangesOfValid(utf8);
  const LossyText lossy(utf8);
  std::vector<GraphemeRange> ranges = rangesOfValid(lossy.text);
  for (GraphemeRange& r : ranges) {
    const std::size_t start = lossy.origin[r.offset];
    r = {start, lossy.origin[r.offset + r.length] - start};
  }
  return ranges;
}

std::vector<std::string> graphemeStrings(std::string_view utf8) {
  // Ill-formed input gives clusters of the decoded text, so every piece is valid UTF-8.
  std::string decoded;
  std::string_view text = utf8;
  if (!isValidUTF8(utf8)) {
    decoded = decodeUTF8Lossy(utf8);
    text = decoded;
  }
  std::vector<std::string> pieces;
  BoundaryWalker walker(text, 0);
  std::size_t start = 0;
  for (std::size_t b = walker.next(); b != BoundaryWalker::kDone; b = walker.next()) {
    pieces.emplace_back(text.substr(start, b - start));
    start = b;
  }
  return pieces;
}

std::size_t graphemeCount(std::string_view utf8) {
  // ASCII is valid UTF-8: one pass over it, not two.
  if (isASCII(utf8)) return countOfASCII(utf8);
  if (isValidUTF8(utf8)) return countOfValid(utf8);
  return countOfValid(LossyText(utf8).text);
}

std::string_view prefixGraphemes(std::string_view utf8, std::size_t count) {
  if (isValidUTF8(utf8)) return utf8.substr(0, prefixEndOfValid(utf8, count));
  const LossyText lossy(utf8);
  return utf8.substr(0, lossy.origin[prefixEndOfValid(lossy.text, count)]);
}

std::string_view suffixGraphemes(std::string_view utf8, std::size_t count) {
  if (isValidUTF8(utf8)) return utf8.substr(suffixStartOfValid(utf8, count));
  const LossyText lossy(utf8);
  return utf8.substr(lossy.origin[suffixStartOfValid(lossy.text, count)]);
}

// --- Canonical equivalence -------------------------------------------------------------------

std::string nfc(std::string_view utf8) {
  if (!isValidUTF8(utf8)) return nfc(decodeUTF8Lossy(utf8));
  if (isASCII(utf8)) return std::string(utf8);
  return normalizeValid(nfcNormalizer(), utf8);
}

std::string nfd(std::string_view utf8) {
  if (!isValidUTF8(utf8)) return nfd(decodeUTF8Lossy(utf8));
  if (isASCII(utf8)) return std::string(utf8);
  return normalizeValid(nfdNormalizer(), utf8);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!isValidUTF8(a) || !isValidUTF8(b)) return canonicallyEqual(decodeUTF8Lossy(a), decodeUTF8Lossy(b));
  // Distinct NFC texts are never equivalent; ASCII is NFC.
  const bool aNFC = isNFC(a);
  const bool bNFC = isNFC(b);
  if (aNFC && bNFC) return false;
  std::string aStorage;
  std::string bStorage;
  const std::string_view aForm = aNFC ? a : (aStorage = normalizeValid(nfcNormalizer(), a), std::string_view(aStorage));
  const std::string_view bForm = bNFC ? b : (bStorage = normalizeValid(nfcNormalizer(), b), std::string_view(bStorage));
  return aForm == bForm;
}

std::size_t canonicalHash(std::string_view utf8) {
  if (!isValidUTF8(utf8)) return canonicalHash(decodeUTF8Lossy(utf8));
  std::string storage;
  return std::hash<std::string_view>{}(nfcView(utf8, storage));
}

int canonicalCompare(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (!isValidUTF8(a) || !isValidUTF8(b)) return canonicalCompare(decodeUTF8Lossy(a), decodeUTF8Lossy(b));
  std::string aStorage;
  std::string bStorage;
  // UTF-8 byte order is scalar order, and string_view compares bytes as unsigned.
  const int order = nfcView(a, aStorage).compare(nfcView(b, bStorage));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// --- Trimming --------------------------------------------------------------------------------

bool isInTrimSet(char32_t scalar, TrimSet set) {
  switch (set) {
    case TrimSet::spacesAndTab:
      if (scalar < 0x80) return scalar == ' ' || scalar == '\t';
      return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
    case TrimSet::whitespacesAndNewlines: {
      if (scalar < 0x80) return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
      if (scalar == 0x85) return true;
      return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_Z_MASK) != 0;
    }
    case TrimSet::whiteSpaceProperty:
      if (scalar < 0x80) return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
      return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE) != 0;
  }
  return false;
}

std::string_view trimLeading(std::string_view utf8, TrimSet set) {
  const unsigned char* p = bytesOf(utf8);
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    const DecodedScalar d = decodeAt(p, n, i);
    // An ill-formed sequence reads as U+FFFD, which no set holds.
    if (!d.wellFormed || !isInTrimSet(d.scalar, set)) break;
    i += d.length;
  }
  return utf8.substr(i);
}

std::string_view trimTrailing(std::string_view utf8, TrimSet set) {
  const unsigned char* p = bytesOf(utf8);
  std::size_t end = utf8.size();
  while (end > 0) {
    // The last scalar starts at the nearest non-continuation byte within four bytes; anything else
    // is an ill-formed tail, which reads as U+FFFD and stops the trim.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (p[start] & 0xC0) == 0x80) --start;
    const DecodedScalar d = decodeAt(p, end, start);
    if (!d.wellFormed || start + d.length != end || !isInTrimSet(d.scalar, set)) break;
    end = start;
  }
  return utf8.substr(0, end);
}

std::string_view trim(std::string_view utf8, TrimSet set) { return trimTrailing(trimLeading(utf8, set), set); }

// --- Case ------------------------------------------------------------------------------------

std::string lowercased(std::string_view utf8) {
  if (isASCII(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  if (!isValidUTF8(utf8)) return lowercasedValid(decodeUTF8Lossy(utf8));
  return lowercasedValid(utf8);
}

std::string uppercased(std::string_view utf8) {
  if (isASCII(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  if (!isValidUTF8(utf8)) return uppercasedValid(decodeUTF8Lossy(utf8));
  return uppercasedValid(utf8);
}

// --- Hex digits and lines --------------------------------------------------------------------

bool isHexDigit(char32_t scalar) {
  return (scalar >= '0' && scalar <= '9') || (scalar >= 'a' && scalar <= 'f') || (scalar >= 'A' && scalar <= 'F') ||
         (scalar >= 0xFF10 && scalar <= 0xFF19) || (scalar >= 0xFF21 && scalar <= 0xFF26) ||
         (scalar >= 0xFF41 && scalar <= 0xFF46);
}

bool isAllHexDigits(std::string_view utf8) {
  // Hex digits never join a cluster with one another, and every scalar that could join one (marks,
  // joiners) is not a hex digit, so "all scalars are hex digits" is "all clusters are".
  if (utf8.empty()) return false;
  for (const ScalarView::Element e : ScalarView(utf8)) {
    if (!isHexDigit(e.scalar)) return false;  // U+FFFD of ill-formed input is not one either
  }
  return true;
}

std::vector<std::string_view> splitLines(std::string_view utf8) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  const std::size_t n = utf8.size();
  while (start < n) {
    const std::size_t end = utf8.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(utf8.substr(start));
      break;
    }
    lines.push_back(utf8.substr(start, end - start));
    start = end + ((utf8[end] == '\r' && end + 1 < n && utf8[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

}  // namespace quorvex::text
