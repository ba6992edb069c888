#include "PlatformFoundation/PathText.h"

#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <algorithm>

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
  return s < 0x20 || (s >= 0x7F && s <= 0x9F) || s == 0x061C || s == 0x200E || s == 0x200F || s == 0x2028 ||
         s == 0x2029 || (s >= 0x202A && s <= 0x202E) || (s >= 0x2066 && s <= 0x2069) || isEscapedByte(s);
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
  return fmt::format("\\u{:04x}", static_cast<unsigned>(scalar));
}

std::string visiblePath(std::string_view path) {
  if (isASCIIPath(path) && !hasHiddenASCII(path)) return std::string(path);
  std::string out;
  out.reserve(path.size() + 8);
  for (const auto [offset, length, scalar] : text::ScalarView(path)) {
    if (isHiddenPathScalar(scalar)) {
      out += visibleEscape(scalar);
    } else {
      out.append(path.substr(offset, length));
    }
  }
  return out;
}

}  // namespace quorvex
