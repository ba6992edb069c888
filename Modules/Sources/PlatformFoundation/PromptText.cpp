/*
 * Escapes outside text for use between a prompt's element tags, and reads the one-line form back.
 * Lines and paragraphs share one routine that decodes scalars and writes markup characters as
 * entities and hidden characters as visible escapes; the two differ in whether line breaks and
 * tabs survive. Code takes a lighter path that changes just those "<" bytes which begin one of the
 * listed tags. The reverse direction scans bytes and accepts an escape only in the spelling and
 * range checked here, leaving other sequences untouched. No state is shared, so calls may come in
 * any order.
 */
#include "PlatformFoundation/PromptText.h"

#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace quorvex {

namespace {

/// The elements the review prompts are made of.
constexpr std::array<std::string_view, 6> kPromptElements = {"reviewer_intent", "self_review_comments",
                                                             "self_review_context", "file_content",
                                                             "untrusted_diff", "prior_reviews"};

// Folds ASCII letters alone, whatever the locale; bytes of multi-byte UTF-8 characters pass
// through unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Tells where a tag name ends: "<file_contents" names another element because "s" continues the
// name, while a space, "/" or ">" ends it.
bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

/// True when the "<" at `at` starts a tag of one of the prompt's elements.
bool opensPromptTag(std::string_view code, std::size_t at) {
  std::size_t name = at + 1;
  if (name < code.size() && code[name] == '/') ++name;
  for (const std::string_view element : kPromptElements) {
    // `name` is at most code.size(), so the subtraction cannot wrap; the check keeps the
    // comparison below inside the text.
    if (code.size() - name < element.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < element.size(); ++i) same = asciiLower(code[name + i]) == element[i];
    if (!same) continue;
    const std::size_t after = name + element.size();
    // A name cut off by the end of the text counts too, since whatever is appended to the prompt
    // next could complete the tag.
    if (after == code.size() || !isNameByte(code[after])) return true;
  }
  return false;
}

// Each input scalar is handled once and the output is never rescanned, so a literal "&lt;" comes
// out as "&amp;lt;" and can be told from an escaped "<".
std::string promptText(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const auto [offset, length, scalar] : text::ScalarView(text)) {
    switch (scalar) {
      case U'&': out += "&amp;"; continue;
      case U'<': out += "&lt;"; continue;
      case U'>': out += "&gt;"; continue;
      case U'"': out += "&quot;"; continue;
      case U'\n':
      case U'\r':
      case U'\t':
        // `continue` moves on to the next scalar, past the hidden-character test; without
        // keepLineBreaks the break leads into that test instead.
        if (keepLineBreaks) {
          out += static_cast<char>(scalar);
          continue;
        }
        break;
      default: break;
    }
    if (isHiddenPathScalar(scalar)) {
      out += visibleEscape(scalar);
    } else {
      out.append(text.substr(offset, length));
    }
  }
  return out;
}

// Uppercase digits are refused, so "\x1B" stays as written while "\x1b" is read as ESC.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// The scalar of the `digits` lowercase hexadecimal digits at `at`, or nullopt.
std::optional<char32_t> hexScalar(std::string_view text, std::size_t at, std::size_t digits) {
  // Needs `at` <= text.size(), which visibleEscapeAt ensures by first checking that a character
  // follows the backslash. Eight digits, the most asked for, just fit in 32 bits.
  if (text.size() - at < digits) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = hexDigit(text[at + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

/// The character whose visible escape starts at the backslash at `at`, and the escape's length.
std::optional<std::pair<char32_t, std::size_t>> visibleEscapeAt(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return std::nullopt;
  switch (text[at + 1]) {
    case 'n': return std::pair{U'\n', std::size_t{2}};
    case 'r': return std::pair{U'\r', std::size_t{2}};
    case 't': return std::pair{U'\t', std::size_t{2}};
    case 'x': {
      const std::optional<char32_t> byte = hexScalar(text, at + 2, 2);
      if (!byte) return std::nullopt;
      // "\x1b" gives ESC and consumes 4 bytes, but "\x41" is refused below because "A" is no
      // control character.
      if (*byte < 0x20 || *byte == 0x7F) return std::pair{*byte, std::size_t{4}};
      if (*byte >= 0x80) return std::pair{pathEscapedByteBase + *byte, std::size_t{4}};
      return std::nullopt;
    }
    case 'u': {
      const std::optional<char32_t> scalar = hexScalar(text, at + 2, 4);
      if (!scalar || *scalar < 0x80 || *scalar == 0x7F || !isHiddenPathScalar(*scalar)) return std::nullopt;
      if (*scalar >= pathEscapedByteBase + 0x80 && *scalar <= pathEscapedByteBase + 0xFF) return std::nullopt;
      return std::pair{*scalar, std::size_t{6}};
    }
    case 'U': {
      const std::optional<char32_t> scalar = hexScalar(text, at + 2, 8);
      // Values up to 0xFFFF belong to the four-digit form, so a zero-padded "\U" spelling of one
      // is not decoded.
      if (!scalar || *scalar <= 0xFFFF || *scalar > 0x10FFFF || !isHiddenPathScalar(*scalar)) return std::nullopt;
      return std::pair{*scalar, std::size_t{10}};
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::string promptLine(std::string_view text) { return promptText(text, false); }

std::string promptParagraphs(std::string_view text) { return promptText(text, true); }

// `start` marks the first byte not yet copied. For "a</file_content>" the loop appends "a" and
// "&lt;", and the tail "/file_content>" follows after it. `code` must not view the storage of
// `out`, which may move as it grows.
void appendPromptCode(std::string& out, std::string_view code) {
  std::size_t start = 0;
  for (std::size_t at = code.find('<'); at != std::string_view::npos; at = code.find('<', at + 1)) {
    if (!opensPromptTag(code, at)) continue;
    out.append(code.substr(start, at - start));
    out += "&lt;";
    start = at + 1;
  }
  out.append(code.substr(start));
}

// Compares in the written form rather than decoding `shown`, because a backslash sequence that
// belongs to the name itself would decode to a different character.
bool isPromptLineOf(std::string_view shown, std::string_view text) { return shown == promptLine(text); }

std::string promptLineText(std::string_view shown) {
  static constexpr std::array<std::pair<std::string_view, char>, 4> entities = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}};
  std::string out;
  out.reserve(shown.size());
  // Decoded output is not scanned again, so "&amp;lt;" yields "&lt;" and not "<".
  for (std::size_t at = 0; at < shown.size();) {
    const char c = shown[at];
    if (c == '&') {
      const auto entity = std::find_if(entities.begin(), entities.end(),
                                       [&](const auto& e) { return shown.substr(at).starts_with(e.first); });
      if (entity != entities.end()) {
        out += entity->second;
        at += entity->first.size();
        continue;
      }
    } else if (c == '\\') {
      if (const auto escape = visibleEscapeAt(shown, at)) {
        out += text::encodeScalar(escape->first);
        at += escape->second;
        continue;
      }
    }
    // An unmatched "&" or backslash is copied like any other byte, and scanning resumes right
    // after it.
    out += c;
    ++at;
  }
  return out;
}

}  // namespace quorvex
