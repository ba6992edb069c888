/*
 * Holds the edited name, glyph and tint of a repository beside an untouched copy of the original.
 * Stored values are normalised on the way in, setters emit changed() only for a real difference,
 * and the preview getters work out what to show from the current edits. saved() turns the edits
 * back into stored forms on a copy of the original.
 */
#include "FeaturesRepos/RepoSettingsDraft.h"

#include "DesignSystemTokens/AvatarSwatch.h"
#include "FeaturesRepos/RepoTileAppearance.h"

#include <QTextBoundaryFinder>

namespace quorvex {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

GlyphChoice GlyphChoice::fromStored(const std::optional<std::string>& stored) {
  if (!stored) return automatic();
  const QString trimmed = QString::fromStdString(*stored).trimmed();
  if (trimmed.isEmpty()) return automatic();
  const QString prefix = qs(tileSymbolPrefix);
  // The prefix with nothing after it names no symbol, so it falls through and is kept as text.
  if (trimmed.startsWith(prefix) && trimmed.size() > prefix.size()) {
    return symbol(trimmed.mid(prefix.size()).toStdString());
  }
  return text(trimmed.toStdString());
}

std::optional<std::string> GlyphChoice::stored() const {
  switch (kind) {
    case Kind::symbol:
      return std::string(tileSymbolPrefix) + value;
    case Kind::text: {
      std::string trimmed = QString::fromStdString(value).trimmed().toStdString();
      if (trimmed.empty()) return std::nullopt;
      return trimmed;
    }
    case Kind::automatic:
      return std::nullopt;
  }
  return std::nullopt;
}

// For example, " #ff8800 " becomes "FF8800", while "##abc" keeps its second sign and becomes
// "#ABC".
std::string normalizedTintHex(std::string_view stored) {
  QString text = qs(stored).trimmed();
  if (text.startsWith('#')) text.remove(0, 1);
  return text.toUpper().toStdString();
}

// Counts grapheme clusters, so an accented letter or a joined emoji is not split. For "A" the
// first boundary is 1 and the second call returns -1, which leaves end at 1; an empty text gives
// an empty result.
std::string firstTwoCharacters(const QString& text) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (int i = 0; i < 2; ++i) {
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) break;
    end = next;
  }
  return text.left(end).toStdString();
}

RepoSettingsDraft::RepoSettingsDraft(Repo initialRepo, QObject* parent)
    : QObject(parent),
      initial_(std::move(initialRepo)),
      draftName_(QString::fromStdString(initial_.name)),
      glyph_(GlyphChoice::fromStored(initial_.tileGlyph)) {
  if (initial_.tileTint) tintHex_ = normalizedTintHex(*initial_.tileTint);
}

void RepoSettingsDraft::setDraftName(const QString& name) {
  if (name == draftName_) return;
  draftName_ = name;
  emit changed();
}

void RepoSettingsDraft::setGlyph(GlyphChoice glyph) {
  if (glyph == glyph_) return;
  glyph_ = std::move(glyph);
  emit changed();
}

void RepoSettingsDraft::editGlyphText(const QString& text) {
  // Typing "ABC" over "AB" keeps "AB", so setGlyph() sees no difference and emits nothing.
  std::string kept = firstTwoCharacters(text);
  setGlyph(kept.empty() ? GlyphChoice::automatic() : GlyphChoice::text(std::move(kept)));
}

void RepoSettingsDraft::setTintHex(std::optional<std::string> hex) {
  if (hex == tintHex_) return;
  tintHex_ = std::move(hex);
  emit changed();
}

std::string RepoSettingsDraft::effectiveName() const {
  const QString trimmed = draftName_.trimmed();
  return trimmed.isEmpty() ? initial_.name : trimmed.toStdString();
}

RepoTile::Glyph RepoSettingsDraft::previewGlyph() const {
  switch (glyph_.kind) {
    case GlyphChoice::Kind::text:
      return RepoTile::Glyph::text(QString::fromStdString(glyph_.value));
    case GlyphChoice::Kind::symbol:
      return RepoTile::Glyph::symbol(QString::fromStdString(glyph_.value));
    case GlyphChoice::Kind::automatic:
      break;
  }
  // The automatic glyph comes from effectiveName(), so clearing the name field previews the stored
  // name's glyph.
  return resolvedTileGlyph(std::nullopt, effectiveName());
}

DynamicColor RepoSettingsDraft::automaticTint() const { return AvatarSwatch::forIdentity(effectiveName()).background; }

DynamicColor RepoSettingsDraft::previewTint() const {
  if (tintHex_) {
    // A loaded tint that does not parse previews as the automatic one, but tintHex_ is left alone
    // and saved() still writes it.
    if (const auto color = hexColor(*tintHex_)) return DynamicColor(*color, *color);
  }
  return automaticTint();
}

bool RepoSettingsDraft::canSave() const { return !draftName_.trimmed().isEmpty(); }

std::optional<Repo> RepoSettingsDraft::saved() const {
  if (!canSave()) return std::nullopt;
  // Starting from the original carries over every field that is not edited here.
  Repo copy = initial_;
  copy.name = draftName_.trimmed().toStdString();
  copy.tileTint = tintHex_ ? std::optional<std::string>("#" + *tintHex_) : std::nullopt;
  copy.tileGlyph = glyph_.stored();
  return copy;
}

}  // namespace quorvex
