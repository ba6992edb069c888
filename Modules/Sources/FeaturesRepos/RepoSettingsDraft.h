// The repository settings being edited: the name, the tile's glyph and tint, read from the stored
// repository and written back as the stored forms the tile reads; the preview of the tile follows the
// values being edited. Saving hands a changed copy of the repository to the caller; nothing is stored
// here. A blank name cannot be saved.
#pragma once

#include "CoreDomain/Repo.h"
#include "DesignSystemComponents/RepoTile.h"
#include "DesignSystemTokens/DynamicColor.h"

#include <QObject>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

/// The glyph being edited: a short text, a symbol, or the automatic first letter of the name.
struct GlyphChoice {
  enum class Kind { text, symbol, automatic };
  Kind kind = Kind::automatic;
  std::string value;

  [[nodiscard]] static GlyphChoice text(std::string value) { return {Kind::text, std::move(value)}; }
  [[nodiscard]] static GlyphChoice symbol(std::string name) { return {Kind::symbol, std::move(name)}; }
  [[nodiscard]] static GlyphChoice automatic() { return {Kind::automatic, {}}; }

  /// Reads a stored glyph as the tile does; absent or blank is automatic.
  [[nodiscard]] static GlyphChoice fromStored(const std::optional<std::string>& stored);
  /// The stored form: "sf:" + a symbol, the trimmed text (absent when blank), absent for automatic.
  [[nodiscard]] std::optional<std::string> stored() const;

  friend bool operator==(const GlyphChoice&, const GlyphChoice&) = default;
};

/// A stored tint for editing: trimmed, one leading "#" removed, upper-cased; nothing else checked.
[[nodiscard]] std::string normalizedTintHex(std::string_view stored);

/// The first two user-perceived characters of a glyph field's text, untrimmed.
[[nodiscard]] std::string firstTwoCharacters(const QString& text);

/// The symbols the sheet offers, in order.
inline constexpr std::array<std::string_view, 24> tileSymbolChoices{
    "folder.fill",      "book.closed.fill", "doc.text.fill",  "hammer.fill",   "wrench.and.screwdriver.fill",
    "gearshape.fill",   "cube.fill",        "shippingbox.fill", "tray.full.fill", "tag.fill",
    "globe",            "cloud.fill",       "leaf.fill",      "flame.fill",    "bolt.fill",
    "sparkles",         "star.fill",        "heart.fill",     "flag.fill",     "bookmark.fill",
    "pin.fill",         "ant.fill",         "circle.hexagongrid.fill", "swift"};

class RepoSettingsDraft : public QObject {
  Q_OBJECT

 public:
  explicit RepoSettingsDraft(Repo initialRepo, QObject* parent = nullptr);

  [[nodiscard]] const Repo& initialRepo() const noexcept { return initial_; }
  [[nodiscard]] const QString& draftName() const noexcept { return draftName_; }
  [[nodiscard]] const GlyphChoice& glyph() const noexcept { return glyph_; }
  /// Six upper-case hex digits without "#" (as loaded, possibly not a colour); absent for automatic.
  [[nodiscard]] const std::optional<std::string>& tintHex() const noexcept { return tintHex_; }

  void setDraftName(const QString& name);
  void setGlyph(GlyphChoice glyph);
  /// What the glyph text field does with an edit: keeps two characters; empty selects automatic.
  void editGlyphText(const QString& text);
  void setTintHex(std::optional<std::string> hex);

  /// The trimmed name, or the stored name when that is blank.
  [[nodiscard]] std::string effectiveName() const;
  [[nodiscard]] RepoTile::Glyph previewGlyph() const;
  [[nodiscard]] DynamicColor previewTint() const;
  /// The automatic tint of the name being edited.
  [[nodiscard]] DynamicColor automaticTint() const;
  [[nodiscard]] bool canSave() const;
  /// The changed copy (trimmed name, stored glyph and tint); nothing while the name is blank.
  [[nodiscard]] std::optional<Repo> saved() const;

 signals:
  void changed();

 private:
  Repo initial_;
  QString draftName_;
  GlyphChoice glyph_;
  std::optional<std::string> tintHex_;
};

}  // namespace quorvex
