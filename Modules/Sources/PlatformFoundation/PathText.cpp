#include "PlatformFoundation/PathText.h"

#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

constexpr char32_t kFirstEscapedByte = pathEscapedByteBase + 0x80;
constexpr char32_t kLastEscapedByte = pathEscapedByteBase + 0xFF;

bool isEscapedByte(char32_t scalar) noexcept { return scalar >= kFirstEscapedByte && scalar <= kLastEscapedByte; }

bool isASCIIPath(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool hasHiddenASCII(std::string_view text) noexcept {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

std::string pathFromBytes(std::string_view bytes) {
  if (isASCIIPath(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      out += bytes[i++];
      continue;
    }
    const text::DecodedScalar decoded = text::decodeScalar(bytes, i);
    if (decoded.wellFormed && !isEscapedByte(decoded.scalar)) {
      out.append(bytes.substr(i, decoded.length));
      i += decoded.length;
      continue;
    }
    // Each byte of an ill-formed subpart (or of a character that looks like an escape) on its own.
    for (std::size_t end = i + decoded.length; i < end; ++i) {
      out += text::encodeScalar(pathEscapedByteBase + static_cast<unsigned char>(bytes[i]));
    }
  }
  return out;
}

std::string pathBytes(std::string_view path) {
  if (!hasEscapedPathBytes(path)) return std::string(path);
  std::string out;
  out.reserve(path.size());
  for (const auto [offset, length, scalar] : text::ScalarView(path)) {
    if (isEscapedByte(scalar)) {
      out += static_cast<char>(scalar - pathEscapedByteBase);
    } else {
      out.append(path.substr(offset, length));
    }
  }
  return out;
}

bool hasEscapedPathBytes(std::string_view path) {
  if (isASCIIPath(path)) return false;
  for (const auto element : text::ScalarView(path)) {
    if (isEscapedByte(element.scalar)) return true;
  }
  return false;
}

bool isHiddenPathScalar(char32_t s) noexcept {
  return s < 0x20 || (s >= 0x7F && s <= 0x9F) || s == 0x00A0 || s == 0x00AD || s == 0x034F || s == 0x061C ||
         s == 0x1680 || s == 0x180E || (s >= 0x2000 && s <= 0x200F) || (s >= 0x2028 && s <= 0x202F) ||
         (s >= 0x205F && s <= 0x2064) || (s >= 0x2066 && s <= 0x2069) || s == 0x3000 || s == 0xFEFF ||
         (s >= 0xE0000 && s <= 0xE007F) || isEscapedByte(s);
}

std::string visibleEscape(char32_t scalar) {
  switch (scalar) {
    case U'\n': return "\\n";
    case U'\r': return "\\r";
    case U'\t': return "\\t";
    default: break;
  }
  if (scalar < 0x20 || scalar == 0x7F) return fmt::format("\\x{:02x}", static_cast<unsigned>(scalar));
  if (isEscapedByte(scalar)) return fmt::format("\\x{:02x}", static_cast<unsigned>(scalar - pathEscapedByteBase));
  if (scalar > 0xFFFF) return fmt::format("\\U{:08x}", static_cast<unsigned>(scalar));
  return fmt::format("\\u{:04x}", static_cast<unsigned>(scalar));
}

namespace {

/// A name ending in spaces: the spaces cannot be seen ("name.txt " reads as "name.txt").
bool endsInSpace(std::string_view path) noexcept {
  for (std::size_t at = path.find(' '); at != std::string_view::npos; at = path.find(' ', at + 1)) {
    if (at + 1 == path.size() || path[at + 1] == '/') return true;
  }
  return false;
}

struct PathScalar {
  std::size_t offset;
  std::size_t length;
  char32_t scalar;
};

/// Scripts a name may mix and still read as one (UTS #39's highly restrictive level): Latin with Han
/// and the Japanese kana, with Han and Bopomofo, or with Han and Hangul.
bool readsAsOneScript(const std::vector<UScriptCode>& scripts) {
  if (scripts.size() <= 1) return true;
  const auto within = [&](std::initializer_list<UScriptCode> allowed) {
    return std::all_of(scripts.begin(), scripts.end(), [&](UScriptCode script) {
      return std::find(allowed.begin(), allowed.end(), script) != allowed.end();
    });
  };
  return within({USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA}) ||
         within({USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_BOPOMOFO}) || within({USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_HANGUL});
}

UScriptCode scriptOf(char32_t scalar) {
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(scalar), &error);
  return U_FAILURE(error) ? USCRIPT_COMMON : script;
}

bool hasOwnScript(UScriptCode script) {
  return script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN;
}

/// True when the text is in Unicode's composed form (NFC), as nearly every name is.
bool isComposed(std::string_view text) {
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  if (U_FAILURE(error)) return true;
  const std::u16string utf16 = text::toUTF16(text);
  const UBool composed = unorm2_isNormalized(nfc, reinterpret_cast<const UChar*>(utf16.data()),
                                             static_cast<int32_t>(utf16.size()), &error);
  return U_FAILURE(error) || composed;
}

/// Marks in `escape` the letters of one word (the scalars [begin, end), letters of a script and the
/// marks on them) that would let it pass for another: those of a second script mixed into it where the
/// scripts do not read as one (a Cyrillic "а" among Latin letters). The script with the most letters
/// stays as it is (the first of those with as many).
void markMixedScripts(const std::vector<PathScalar>& scalars, std::size_t begin, std::size_t end,
                      std::vector<bool>& escape) {
  std::vector<std::pair<UScriptCode, std::size_t>> counts;
  for (std::size_t i = begin; i < end; ++i) {
    const UScriptCode script = scriptOf(scalars[i].scalar);
    if (!hasOwnScript(script)) continue;
    const auto known = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == script; });
    if (known == counts.end()) {
      counts.emplace_back(script, 1);
    } else {
      ++known->second;
    }
  }
  std::vector<UScriptCode> scripts;
  for (const auto& [script, count] : counts) scripts.push_back(script);
  if (readsAsOneScript(scripts)) return;
  UScriptCode kept = counts.front().first;
  std::size_t most = counts.front().second;
  for (const auto& [script, count] : counts) {
    if (count > most) {
      kept = script;
      most = count;
    }
  }
  for (std::size_t i = begin; i < end; ++i) {
    const UScriptCode script = scriptOf(scalars[i].scalar);
    if (hasOwnScript(script) && script != kept) escape[i] = true;
  }
}

/// markMixedScripts over each word of one name (the scalars [begin, end)): a word is a run of letters
/// and the marks on them; digits, punctuation and spaces lie between words ("отчёт.txt" is two words).
void markMixedWords(const std::vector<PathScalar>& scalars, std::size_t begin, std::size_t end,
                    std::vector<bool>& escape) {
  for (std::size_t i = begin; i < end;) {
    if (!hasOwnScript(scriptOf(scalars[i].scalar))) {
      ++i;
      continue;
    }
    std::size_t wordEnd = i + 1;
    while (wordEnd < end) {
      const UScriptCode script = scriptOf(scalars[wordEnd].scalar);
      if (!hasOwnScript(script) && script != USCRIPT_INHERITED) break;
      ++wordEnd;
    }
    markMixedScripts(scalars, i, wordEnd, escape);
    i = wordEnd;
  }
}

}  // namespace

std::string visiblePath(std::string_view path) {
  const bool ascii = isASCIIPath(path);
  if (ascii && !hasHiddenASCII(path) && !endsInSpace(path)) return std::string(path);
  std::vector<PathScalar> scalars;
  for (const auto [offset, length, scalar] : text::ScalarView(path)) scalars.push_back({offset, length, scalar});
  std::vector<bool> escape(scalars.size(), false);
  // A name not in composed form shows the characters that composing would change ("cafe" and the
  // escape of U+0301), so that it never reads as its composed twin.
  const bool composed = ascii || isComposed(path);
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const char32_t scalar = scalars[i].scalar;
    if (isHiddenPathScalar(scalar)) escape[i] = true;
    if (!composed && u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NFC_QUICK_CHECK) != UNORM_YES) {
      escape[i] = true;
    }
  }
  // Each name of the path on its own: its trailing spaces, and letters of a second script.
  for (std::size_t begin = 0; begin < scalars.size();) {
    std::size_t end = begin;
    while (end < scalars.size() && scalars[end].scalar != U'/') ++end;
    for (std::size_t i = end; i > begin && scalars[i - 1].scalar == U' '; --i) escape[i - 1] = true;
    if (!ascii) markMixedWords(scalars, begin, end, escape);
    begin = end + 1;
  }
  std::string out;
  out.reserve(path.size() + 8);
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    if (escape[i]) {
      out += visibleEscape(scalars[i].scalar);
    } else {
      out.append(path.substr(scalars[i].offset, scalars[i].length));
    }
  }
  return out;
}

}  // namespace quorvex
