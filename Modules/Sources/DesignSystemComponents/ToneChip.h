// A capsule with a 6-pixel dot in the tone's `dot` colour and the tone's label upper-cased in a
// monospaced 10-pixel semibold face, in the tone's `text` on its `background`, outlined inside in its
// `border`.
//
//   auto* chip = new ToneChip(ChipTone::blue().withLabel("Bug"));
#pragma once

#include "DesignSystemTokens/Tones.h"

#include <QWidget>

namespace quorvex {

class ToneChip : public QWidget {
 public:
  explicit ToneChip(ChipTone tone, QWidget* parent = nullptr);

  /// The caption as shown: the tone's label upper-cased.
  [[nodiscard]] QString shownLabel() const;

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChipTone tone_;
};

}  // namespace quorvex
