// A square rounded tile in a repository's tint showing either a system symbol (0.36 × size, semibold) or
// up to two upper-case letters of a name (0.4 × size, semibold), in the repository's ink.
//
//   auto* tile = new RepoTile(RepoTile::Glyph::text("quorvex"), tint, ink, 32, 8);
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QString>
#include <QWidget>

namespace quorvex {

/// The letters of a text glyph: the first two characters (grapheme clusters) of the trimmed name,
/// upper-cased; "?" when nothing is left. Words are not considered: "  my-repo " → "MY".
[[nodiscard]] QString repoTileInitials(const QString& name);

class RepoTile : public QWidget {
 public:
  /// What the tile shows: a symbol by name, or a name whose first letters are shown. Equal when the
  /// same kind with the same string (so different names are unequal even with the same letters).
  struct Glyph {
    enum class Kind { symbol, text };
    Kind kind = Kind::text;
    QString value;

    [[nodiscard]] static Glyph symbol(QString name) { return {Kind::symbol, std::move(name)}; }
    [[nodiscard]] static Glyph text(QString name) { return {Kind::text, std::move(name)}; }

    friend bool operator==(const Glyph&, const Glyph&) = default;
  };

  /// Font sizes of the letters and of the symbol for a tile side.
  [[nodiscard]] static constexpr double letterSize(double size) noexcept { return size * 0.4; }
  [[nodiscard]] static constexpr double symbolSize(double size) noexcept { return size * 0.36; }

  RepoTile(Glyph glyph, DynamicColor tint, DynamicColor ink, double size, double radius, QWidget* parent = nullptr);

  [[nodiscard]] const Glyph& glyph() const noexcept { return glyph_; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  DynamicColor tint_;
  DynamicColor ink_;
  double size_;
  double radius_;
};

}  // namespace quorvex
