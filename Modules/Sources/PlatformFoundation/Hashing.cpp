// SHA-256 through OpenSSL's EVP interface; hexadecimal and Base64 written by hand.
#include "PlatformFoundation/Hashing.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quorvex {
namespace {

// Hashes byte strings with SHA-256 and turns bytes into hexadecimal or Base64 text and back,
// keeping no state between calls. The hex digest is sha256 passed through hexEncode. Base64
// encoding cuts each three bytes into four 6-bit indexes into the alphabet table, and decoding
// reverses that through base64Value, whose ranges must match the table's order. Malformed Base64
// comes back as nullopt, while a failed digest throws.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character, or -1.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  // EVP_Digest returns 1 on success. The length check also ensures that all 32 bytes were written,
  // so a zero-filled tail is never returned as a digest.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("OpenSSL SHA-256 failed");
  }
  return digest;
}

std::string sha256Hex(std::string_view bytes) {
  const std::array<std::uint8_t, 32> digest = sha256(bytes);
  return hexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string hexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside the table. As
    // unsigned, 0xE2 gives 14 and 2, so "e2".
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits, first byte highest. "Man" is 0x4D616E, which splits into 19,
    // 22, 5, 46 and so "TWFu".
    const std::uint32_t v = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kBase64Alphabet[(v >> 18) & 0x3F]);
    out.push_back(kBase64Alphabet[(v >> 12) & 0x3F]);
    out.push_back(kBase64Alphabet[(v >> 6) & 0x3F]);
    out.push_back(kBase64Alphabet[v & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes are left, and the missing ones count as zero bits. "M" becomes "TQ==" and
  // "Ma" becomes "TWE=".
  std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out.push_back(kBase64Alphabet[(v >> 18) & 0x3F]);
  out.push_back(kBase64Alphabet[(v >> 12) & 0x3F]);
  out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=');
  out.push_back('=');
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // Empty text passes this check, skips the loop and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Non-empty text has at least four characters here, so reading the second to last is in bounds.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last quantum may carry padding; "=" anywhere else, or a third "=", is malformed.
    const std::size_t digits = last ? 4 - padding : 4;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int value = 0;
      if (k < digits) {
        value = base64Value(static_cast<unsigned char>(text[i + k]));
        if (value < 0) return std::nullopt;
      }
      // Padding positions shift in zeros, so the bytes sit at the same bit offsets however many
      // digits there are.
      v = (v << 6) | static_cast<std::uint32_t>(value);
    }
    // Bits below the last full byte of a padded quantum are ignored, as common decoders do.
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    // Two digits carry one byte, three carry two, and four carry three.
    if (digits >= 3) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (digits == 4) out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

}  // namespace quorvex
