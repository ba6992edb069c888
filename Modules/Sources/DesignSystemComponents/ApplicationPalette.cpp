/*
 * Maps design tokens onto Qt's palette roles through one table that gives each listed role a
 * normal and a disabled colour. applicationPalette() resolves the table for the requested
 * appearance and returns a new palette without installing it. AppearanceSource both installs that
 * palette and compares the current one against it to recognise its own, so the same appearance has
 * to keep giving an equal result.
 */
#include "DesignSystemComponents/ApplicationPalette.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemTokens/Palette.h"

namespace quorvex {

namespace {

/// A pair of the light side of one token and the dark side of another, for the bevel roles whose
/// order (light above button above dark) no single token keeps in both appearances.
DynamicColor sides(const DynamicColor& light, const DynamicColor& dark) {
  // For the Light role, sides(canvas, selected) gives canvas's light colour in the light
  // appearance and selected's dark colour in the dark one; the other two colours are not used.
  return DynamicColor(light.resolve(Appearance::light), dark.resolve(Appearance::dark));
}

}  // namespace

QPalette applicationPalette(Appearance appearance) {
  const Palette& p = Palette::standard();
  // Both sides take canvas's light colour, so text on the highlight does not flip with the
  // appearance as canvas itself would.
  const DynamicColor white = DynamicColor(p.canvas.resolve(Appearance::light), p.canvas.resolve(Appearance::light));
  struct Entry {
    QPalette::ColorRole role;
    DynamicColor color;
    DynamicColor disabled;
  };
  // A new role needs one row here. A role without a row keeps whatever a default-constructed
  // QPalette holds, and so does not follow the appearance.
  const Entry entries[] = {
      {QPalette::Window, p.canvas, p.canvas},
      {QPalette::WindowText, p.textPrimary, p.textQuaternary},
      {QPalette::Base, p.cardBackground, p.surface},
      {QPalette::AlternateBase, p.surface, p.surface},
      {QPalette::Text, p.textPrimary, p.textQuaternary},
      {QPalette::PlaceholderText, p.textTertiary, p.textQuaternary},
      {QPalette::Button, p.surfaceMuted, p.surface},
      {QPalette::ButtonText, p.textPrimary, p.textQuaternary},
      {QPalette::BrightText, p.danger, p.danger},
      {QPalette::Highlight, p.accent, p.selected},
      {QPalette::HighlightedText, white, p.textTertiary},
      {QPalette::ToolTipBase, p.cardBackground, p.cardBackground},
      {QPalette::ToolTipText, p.textPrimary, p.textPrimary},
      {QPalette::Link, p.accent, p.textTertiary},
      {QPalette::LinkVisited, p.accentInk, p.textTertiary},
      {QPalette::Light, sides(p.canvas, p.selected), sides(p.canvas, p.selected)},
      {QPalette::Midlight, sides(p.surface, p.border), sides(p.surface, p.border)},
      {QPalette::Mid, p.border, p.border},
      {QPalette::Dark, sides(p.textQuaternary, p.canvas), sides(p.textQuaternary, p.canvas)},
      {QPalette::Shadow, sides(p.textSecondary, p.canvas), sides(p.textSecondary, p.canvas)},
  };
  QPalette palette;
  for (const Entry& entry : entries) {
    const QColor color = toQColor(entry.color, appearance);
    // Active and Inactive get the same colour, so a selection looks the same when its window loses
    // focus; only Disabled differs.
    palette.setColor(QPalette::Active, entry.role, color);
    palette.setColor(QPalette::Inactive, entry.role, color);
    palette.setColor(QPalette::Disabled, entry.role, toQColor(entry.disabled, appearance));
  }
  return palette;
}

void applyApplicationAppearance() { AppearanceSource::shared().driveApplicationPalette(); }

}  // namespace quorvex
