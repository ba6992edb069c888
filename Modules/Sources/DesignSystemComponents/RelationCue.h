// The "arrow.turn.down.right" symbol (11 pixels, in a 12-pixel square) followed by a monospaced 11-pixel
// caption, both in palette `textTertiary`; the caption is shown as given, its end elided when the cue is
// given less than its size hint (never less than the symbol and "M…").
//
//   auto* cue = new RelationCue(QStringLiteral("reply to #3"));
#pragma once

#include "DesignSystemTokens/Palette.h"

#include <QWidget>

namespace quorvex {

class RelationCue : public QWidget {
 public:
  explicit RelationCue(QString label, const Palette& palette = Palette::standard(), QWidget* parent = nullptr);

  [[nodiscard]] const QString& label() const noexcept { return label_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  /// The caption as drawn at the current width.
  [[nodiscard]] QString shownLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  Palette palette_;
};

}  // namespace quorvex
