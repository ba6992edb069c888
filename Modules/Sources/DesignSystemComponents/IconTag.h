// A capsule tag with an 11-pixel symbol (at its own weight) and an upper-case monospaced word (10-pixel
// semibold), coloured by a chip tone's text, background and border, or without a tone by palette
// `textSecondary` on `surfaceMuted` with a `border` outline. The outline is drawn inside the capsule.
//
//   auto* tag = new IconTag("arrow.left.arrow.right", QStringLiteral("parallel"), ChipTone::indigo());
#pragma once

#include "DesignSystemTokens/Palette.h"
#include "DesignSystemTokens/Tones.h"

#include <QWidget>

#include <optional>
#include <string>

namespace quorvex {

struct IconTagColors {
  DynamicColor ink;
  DynamicColor fill;
  DynamicColor outline;

  friend bool operator==(const IconTagColors&, const IconTagColors&) = default;
};

/// The tone's text, background and border, or the palette's neutral trio.
[[nodiscard]] IconTagColors iconTagColors(const std::optional<ChipTone>& tone, const Palette& palette);

class IconTag : public QWidget {
 public:
  IconTag(std::string icon, QString label, std::optional<ChipTone> tone, const Palette& palette = Palette::standard(),
          QWidget* parent = nullptr);

  /// The word as shown: upper-cased.
  [[nodiscard]] QString shownLabel() const;

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string icon_;
  QString label_;
  IconTagColors colors_;
};

}  // namespace quorvex
