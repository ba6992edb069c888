// A row of overlapping avatars, each clipped to a circle and ringed in palette `canvas` (2 pixels, inside
// the circle), each starting 0.35 × `diameter` before the previous one's right edge (0.65 × `diameter` after
// its left edge when the avatars have the stack's diameter); later
// avatars are drawn over earlier ones. The stack does not size its avatars: they bring their own size
// (normally a BrandAvatar of the same diameter), and are drawn by the stack, not shown as widgets.
//
//   auto* stack = new AvatarStack(24);
//   for (const auto& reviewer : reviewers) stack->addAvatar(new BrandAvatar(reviewer.tint, reviewer.glyph, BrandAvatar::Size::m()));
#pragma once

#include "DesignSystemTokens/Palette.h"

#include <QWidget>

#include <vector>

namespace quorvex {

class AvatarStack : public QWidget {
 public:
  explicit AvatarStack(double diameter, const Palette& palette = Palette::standard(), QWidget* parent = nullptr);

  /// Appends an avatar; the stack takes ownership.
  void addAvatar(QWidget* avatar);

  /// The left edge of the avatar at `index`: the widths of the avatars before it, less 0.35 × diameter
  /// for each (index × 0.65 × diameter when they all have the stack's diameter).
  [[nodiscard]] double avatarOffset(std::size_t index) const;

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double diameter_;
  Palette palette_;
  std::vector<QWidget*> avatars_;
};

}  // namespace quorvex
