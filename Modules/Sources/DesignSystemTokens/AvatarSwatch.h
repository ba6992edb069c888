// Avatar swatches: the twelve fixed colours of author discs and repository tiles, and the stable pick
// of one for an identity text (an author's e-mail address, a repository's identity).
//
// The pick is a pure function of the text: trimmed of white space and line breaks at both ends,
// lower-cased by the Unicode default mapping, hashed with 32-bit FNV-1a over its UTF-8 bytes, modulo
// 12. So the same identity gets the same swatch in every process on every machine. `all()` is built
// once on first use (thread-safe) and shared.
//
//   const AvatarSwatch& s = AvatarSwatch::forIdentity("dev@example.com");
//   draw(s.background.resolve(appearance), s.ink.resolve(appearance));
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

struct AvatarSwatch {
  /// Fill of the disc or tile.
  DynamicColor background;
  /// The initials or glyph drawn on it.
  DynamicColor ink;
  /// The background's 24-bit value as six upper-case hex digits without "#" ("2447B5").
  std::optional<std::string> backgroundHex;

  AvatarSwatch(DynamicColor background, DynamicColor ink, std::optional<std::string> backgroundHex)
      : background(background), ink(ink), backgroundHex(std::move(backgroundHex)) {}
  /// The same value in both appearances, white ink, and the hex text of the value's low 24 bits.
  explicit AvatarSwatch(std::uint32_t hex);

  /// The twelve swatches in their fixed order.
  [[nodiscard]] static const std::vector<AvatarSwatch>& all();
  /// The swatch of an identity (see the file comment).
  [[nodiscard]] static const AvatarSwatch& forIdentity(std::string_view identity);
  /// 32-bit FNV-1a of the text's UTF-8 bytes.
  [[nodiscard]] static std::uint32_t identityHash(std::string_view text) noexcept;
  /// The position in `all()` that forIdentity picks.
  [[nodiscard]] static std::size_t indexForIdentity(std::string_view identity);

  friend bool operator==(const AvatarSwatch&, const AvatarSwatch&) = default;
};

}  // namespace quorvex
