// How a repository's tile looks: its stored glyph and tint read into what the tile draws, with the
// automatic appearance (the name's first letter on the name's swatch) when a field is absent or
// unusable. The settings sheet applies the same reading to the values being edited.
//
//   resolvedTileGlyph(std::nullopt, "  quorvex")   // text "Q"
//   hexColor(" #2447b5\n")                          // 0x2447B5, opaque
#pragma once

#include "DesignSystemComponents/RepoTile.h"
#include "DesignSystemTokens/DynamicColor.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct Repo;

/// The prefix of a stored glyph that names a symbol.
inline constexpr std::string_view tileSymbolPrefix = "sf:";

/// The glyph of a stored `tileGlyph` and a repository name: "sf:" + a name is that symbol, other
/// non-blank text is that text (trimmed), and otherwise the name's first grapheme upper-cased ("?"
/// for a blank name).
[[nodiscard]] RepoTile::Glyph resolvedTileGlyph(const std::optional<std::string>& tileGlyph, std::string_view name);
[[nodiscard]] RepoTile::Glyph resolvedTileGlyph(const Repo& repo);

/// A stored tint: six hex digits, one optional leading "#", surrounding white space ignored; none
/// for anything else.
[[nodiscard]] std::optional<SRGBColor> hexColor(std::string_view text);

/// The tint of a stored `tileTint` and a repository name: the stored colour when it reads, else the
/// background of the name's avatar swatch.
[[nodiscard]] DynamicColor resolvedTileTint(const std::optional<std::string>& tileTint, std::string_view name);
[[nodiscard]] DynamicColor resolvedTileTint(const Repo& repo);

/// The stored form of a tint: "#" + six upper-case hex digits.
[[nodiscard]] std::string storedTileTint(SRGBColor color);

/// The ink of every repository tile: pure white.
[[nodiscard]] DynamicColor repoTileInk();

}  // namespace quorvex
