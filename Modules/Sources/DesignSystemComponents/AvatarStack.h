// A row of overlapping avatars, each clipped to a circle and ringed in palette `canvas` (2 pixels, inside
// the circle), each starting 0.65 × `diameter` after the previous one so that it covers 35 % of it; later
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

  /// The left edge of the avatar at `index`: index × 0.65 × diameter.
  [[nodiscard]] double avatarOffset(std::size_t index) const noexcept;

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double diameter_;
  Palette palette_;
  std::vector<QWidget*> avatars_;
};

}  // namespace quorvex
