// The application's palette: 34 named colour roles, each an appearance-aware colour.
//
// `Palette::standard()` is the one shared palette, built on first use (thread-safe) and never
// changed; its single roles are read as `Palette::standard().border` without copying the record.
// Screens hand a palette down to their widgets (by default a copy of the standard one) so that a
// subtree can draw from another. Roles that the table defines as another role's colour
// (`severityError` is `danger`, ...) hold equal values. `Palette` has no equality of its own.
//
//   SRGBColor ink = Palette::standard().textPrimary.resolve(appearance);
//   DynamicColor sev = Palette::standard().color(SeverityTone::warning);
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvex {

enum class SeverityTone;

struct Palette {
  /// The roles in declaration order; the four severity roles stand consecutively in the order of
  /// `SeverityTone`.
  enum class Role {
    canvas,
    surface,
    surfaceMuted,
    selected,
    border,
    cardBackground,
    textPrimary,
    textSecondary,
    textTertiary,
    textQuaternary,
    inlineSeparator,
    runningIndicator,
    success,
    danger,
    accent,
    accentSoft,
    accentInk,
    additionInk,
    removalInk,
    additionRowFill,
    removalRowFill,
    warningBannerFill,
    mutedFill,
    subtleFill,
    faintFill,
    hitTestScrim,
    tint,
    selectionInk,
    severityError,
    severityWarning,
    severitySuggestion,
    severityInfo,
    statusSuccess,
    statusWarning,
  };
  static constexpr std::size_t roleCount = 34;

  DynamicColor canvas;
  DynamicColor surface;
  DynamicColor surfaceMuted;
  DynamicColor selected;
  DynamicColor border;
  DynamicColor cardBackground;
  DynamicColor textPrimary;
  DynamicColor textSecondary;
  DynamicColor textTertiary;
  DynamicColor textQuaternary;
  DynamicColor inlineSeparator;
  DynamicColor runningIndicator;
  DynamicColor success;
  DynamicColor danger;
  DynamicColor accent;
  DynamicColor accentSoft;
  DynamicColor accentInk;
  DynamicColor additionInk;
  DynamicColor removalInk;
  DynamicColor additionRowFill;
  DynamicColor removalRowFill;
  DynamicColor warningBannerFill;
  DynamicColor mutedFill;
  DynamicColor subtleFill;
  DynamicColor faintFill;
  /// Opacity 0.0001, not 0: it still catches clicks while invisible.
  DynamicColor hitTestScrim;
  /// The desktop's accent colour (`followsAccent`), not a fixed value.
  DynamicColor tint;
  DynamicColor selectionInk;
  DynamicColor severityError;
  DynamicColor severityWarning;
  DynamicColor severitySuggestion;
  DynamicColor severityInfo;
  DynamicColor statusSuccess;
  DynamicColor statusWarning;

  /// The shared default palette.
  [[nodiscard]] static const Palette& standard();

  /// The colour of a role.
  [[nodiscard]] const DynamicColor& color(Role role) const noexcept;
  /// This palette's severity colour of a tone: the role `severityError` advanced by the tone's
  /// position.
  [[nodiscard]] const DynamicColor& color(SeverityTone tone) const noexcept;

  /// The role's name as the code spells it ("canvas", "hitTestScrim").
  [[nodiscard]] static std::string_view roleName(Role role) noexcept;
  /// Every role in declaration order.
  [[nodiscard]] static const std::array<Role, roleCount>& allRoles() noexcept;
};

}  // namespace quorvex
