// Private text helpers of the vendor tables. Model ids compare as Swift compares text, by whole
// characters (grapheme clusters): "openai/" followed by a combining mark does not begin with
// "openai/", because its last character is the slash with the mark. ASCII ids, nearly all of them,
// take a fast path. Not part of the module's interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex::providerkit {

[[nodiscard]] bool isASCII(std::string_view text) noexcept;
/// Full Unicode lower-casing (ASCII in place of ICU when the text is ASCII).
[[nodiscard]] std::string lowercased(std::string_view text);
/// Byte offset of the first character that is exactly "/"; npos when there is none.
[[nodiscard]] std::size_t firstSlash(std::string_view text);
/// Whether `text` begins with the characters of `prefix`, which must be ASCII without a carriage return.
[[nodiscard]] bool hasCharacterPrefix(std::string_view text, std::string_view prefix);
/// The text after the first "/" character, or the whole text when it has none.
[[nodiscard]] std::string_view afterFirstSlash(std::string_view text);

}  // namespace quorvex::providerkit
