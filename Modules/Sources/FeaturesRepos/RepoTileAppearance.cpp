/*
 * Turns the stored text of a repository's glyph and tint into values a tile can draw. Both
 * readings try the stored field first and fall back to the name when the field is absent or cannot
 * be used, so bad stored data still yields a tile. storedTileTint() is the reverse of hexColor()
 * for the colour's 24 bits.
 */
#include "FeaturesRepos/RepoTileAppearance.h"

#include "CoreDomain/Repo.h"
#include "DesignSystemTokens/AvatarSwatch.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cstdio>

namespace quorvex {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

RepoTile::Glyph resolvedTileGlyph(const std::optional<std::string>& tileGlyph, std::string_view name) {
  if (tileGlyph) {
    const QString trimmed = QString::fromStdString(*tileGlyph).trimmed();
    if (!trimmed.isEmpty()) {
      const QString prefix = QString::fromUtf8(tileSymbolPrefix.data(), static_cast<qsizetype>(tileSymbolPrefix.size()));
      // A symbol needs a name after the prefix: "sf:star" gives the symbol "star", while a bare
      // "sf:" falls through and is drawn as text.
      if (trimmed.startsWith(prefix) && trimmed.size() > prefix.size()) {
        return RepoTile::Glyph::symbol(trimmed.mid(prefix.size()));
      }
      return RepoTile::Glyph::text(trimmed);
    }
  }
  const QString trimmedName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
  if (trimmedName.isEmpty()) return RepoTile::Glyph::text(QStringLiteral("?"));
  // Cutting at a grapheme boundary keeps an accented letter or a joined emoji whole, where taking
  // one QChar could split it.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmedName);
  const qsizetype end = graphemes.toNextBoundary();
  return RepoTile::Glyph::text(trimmedName.left(end > 0 ? end : 1).toUpper());
}

RepoTile::Glyph resolvedTileGlyph(const Repo& repo) { return resolvedTileGlyph(repo.tileGlyph, repo.name); }

std::optional<SRGBColor> hexColor(std::string_view text) {
  // QString's trimming also covers Unicode white space around the value.
  const QByteArray trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toUtf8();
  // The view points into `trimmed`, which must stay alive while the digits are read.
  std::string_view digits(trimmed.constData(), static_cast<std::size_t>(trimmed.size()));
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // With the length fixed at six, the value fits in 24 bits and the loop cannot overflow. One "#"
  // is dropped, so "##2447b5" still has seven characters and is rejected.
  if (digits.size() != 6) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return SRGBColor(value, 1.0);
}

DynamicColor resolvedTileTint(const std::optional<std::string>& tileTint, std::string_view name) {
  if (tileTint) {
    // The one stored colour fills both slots of the dynamic colour.
    if (const auto color = hexColor(*tileTint)) return DynamicColor(*color, *color);
  }
  return AvatarSwatch::forIdentity(name).background;
}

DynamicColor resolvedTileTint(const Repo& repo) { return resolvedTileTint(repo.tileTint, repo.name); }

std::string storedTileTint(SRGBColor color) {
  // Eight bytes hold "#", six digits and the terminator; the mask keeps the number from needing
  // more digits. 0x2447B5 becomes "#2447B5".
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(color.rgb & 0xFFFFFFu));
  return text;
}

DynamicColor repoTileInk() { return DynamicColor::dynamic(0xFFFFFF, 0xFFFFFF); }

}  // namespace quorvex
