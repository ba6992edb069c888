// Qt's standard widgets (scroll bars, line and text edits, buttons, menus) in the resolved appearance:
// a QPalette built from the design tokens, applied to the whole application under the Fusion style,
// which honours every role of it.
//
// `applyApplicationAppearance()` is called once where the application object is set up (the app's
// entry, the widget tests' application): it sets the Fusion style and from then on keeps
// QApplication's palette equal to `applicationPalette(appearance)` of the shared appearance source.
//
//   QApplication app(argc, argv);
//   quorvex::applyApplicationAppearance();
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QPalette>

namespace quorvex {

/// The palette of standard widgets for one appearance: every group from the tokens, with a dimmed
/// disabled group.
[[nodiscard]] QPalette applicationPalette(Appearance appearance);

/// Sets the Fusion style and makes the application palette follow `AppearanceSource::shared()`.
/// Needs a live QApplication; calling it again changes nothing.
void applyApplicationAppearance();

}  // namespace quorvex
