// The colours and fonts the diff text surface draws with, resolved for one appearance.
//
// Colours come from DesignSystemTokens' system colours at the opacities the row views use; fonts are
// the code family (JetBrains Mono, else the system's fixed-pitch font) for row text and line numbers
// and the UI family (Inter, else the system font) for the add-comment "+". Sizes are pixel sizes:
// 1 pt = 1 device-independent pixel.
//
//   DiffTextStyle style = DiffTextStyle::make(Appearance::dark);
//   painter.setPen(style.colors.bodyText);
#pragma once

#include "DesignSystemComponents/Colors.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "HighlightKit/HighlightTheme.h"
#include "PlatformDiffText/MeasurementCache.h"

#include <QColor>
#include <QFont>

namespace quorvex {

/// A highlight colour's components (0 to 1) as an sRGB QColor.
[[nodiscard]] QColor toQColor(const HighlightColor& color);

struct DiffTextColors {
  /// Behind every row; context rows leave it visible.
  QColor canvas;
  QColor addedRow;
  QColor removedRow;
  /// Over the row background of a selected row.
  QColor selectedRowTint;
  QColor gutterMarker;
  QColor addComment;
  QColor lineNumber;
  /// Text without a syntax colour.
  QColor bodyText;
  QColor addedIntraLine;
  QColor removedIntraLine;
  QColor textSelection;
  /// The 1 pt line between the columns of split mode.
  QColor splitDivider;

  [[nodiscard]] static DiffTextColors resolve(Appearance appearance);
  friend bool operator==(const DiffTextColors&, const DiffTextColors&) = default;
};

struct DiffTextFonts {
  QFont body;
  QFont lineNumber;
  QFont addComment;

  /// Needs a QGuiApplication.
  [[nodiscard]] static DiffTextFonts standard();
};

struct DiffTextStyle {
  Appearance appearance = Appearance::light;
  DiffTextColors colors;
  DiffTextFonts fonts;

  [[nodiscard]] static DiffTextStyle make(Appearance appearance);
};

/// The code family at a pixel size, falling back to the system's fixed-pitch font.
[[nodiscard]] QFont codeFont(double pixelSize);
/// The UI family at a pixel size and weight, falling back to the system font.
[[nodiscard]] QFont uiFont(double pixelSize, QFont::Weight weight = QFont::Normal);
/// A font's vertical metrics for the measurement cache (descender negative).
[[nodiscard]] LineMetrics lineMetrics(const QFont& font);

}  // namespace quorvex
