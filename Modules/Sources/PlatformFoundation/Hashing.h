// Digests and byte encodings: SHA-256 over OpenSSL libcrypto, and Base64.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

[[nodiscard]] std::array<std::uint8_t, 32> sha256(std::string_view bytes);
/// Lower-case hexadecimal SHA-256 of the bytes.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);
[[nodiscard]] std::string hexEncode(std::string_view bytes);

/// Standard Base64 with padding (RFC 4648 section 4).
[[nodiscard]] std::string base64Encode(std::string_view bytes);
/// Reads padded standard Base64; nullopt for anything malformed.
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

}  // namespace quorvex
