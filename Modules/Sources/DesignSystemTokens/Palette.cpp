/*
 * Builds the shared palette and gives access to its fields by role. A role's number is its index
 * in two parallel tables, one of field pointers and one of names, and both must follow the order
 * of the `Role` enum. A severity is turned into a role first and then takes the same lookup. The
 * lookup works on whichever palette it is called on, because the tables hold member pointers and
 * no colours.
 */
#include "DesignSystemTokens/Palette.h"

#include "DesignSystemTokens/Tones.h"

#include <utility>

namespace quorvex {
namespace {

// Pointers to the fields in declaration order, so that a role is an index.
using Field = DynamicColor Palette::*;
// Adding a role means extending the enum, the fields, `roleCount` and both tables at the same
// position. A table left one entry short still compiles, and its last slot here is then a null
// member pointer.
constexpr std::array<Field, Palette::roleCount> kFields{
    &Palette::canvas,           &Palette::surface,           &Palette::surfaceMuted,
    &Palette::selected,         &Palette::border,            &Palette::cardBackground,
    &Palette::textPrimary,      &Palette::textSecondary,     &Palette::textTertiary,
    &Palette::textQuaternary,   &Palette::inlineSeparator,   &Palette::runningIndicator,
    &Palette::success,          &Palette::danger,            &Palette::accent,
    &Palette::accentSoft,       &Palette::accentInk,         &Palette::additionInk,
    &Palette::removalInk,       &Palette::additionRowFill,   &Palette::removalRowFill,
    &Palette::warningBannerFill, &Palette::mutedFill,        &Palette::subtleFill,
    &Palette::faintFill,        &Palette::hitTestScrim,      &Palette::tint,
    &Palette::selectionInk,     &Palette::severityError,     &Palette::severityWarning,
    &Palette::severitySuggestion, &Palette::severityInfo,    &Palette::statusSuccess,
    &Palette::statusWarning,
};

// Same order as `kFields`: index 28 is `severityError` in both.
constexpr std::array<std::string_view, Palette::roleCount> kNames{
    "canvas",          "surface",          "surfaceMuted",       "selected",          "border",
    "cardBackground",  "textPrimary",      "textSecondary",      "textTertiary",      "textQuaternary",
    "inlineSeparator", "runningIndicator", "success",            "danger",            "accent",
    "accentSoft",      "accentInk",        "additionInk",        "removalInk",        "additionRowFill",
    "removalRowFill",  "warningBannerFill", "mutedFill",         "subtleFill",        "faintFill",
    "hitTestScrim",    "tint",             "selectionInk",       "severityError",     "severityWarning",
    "severitySuggestion", "severityInfo",  "statusSuccess",      "statusWarning",
};

Palette makeStandard() {
  const auto& system = SystemColors::standard();
  const auto hex = DynamicColor::dynamic;
  // Named once because several roles share the value: `success` also fills `severitySuggestion`
  // and `statusSuccess`, and `danger` below also fills `severityError`.
  const DynamicColor success = hex(0x248A3D, 0x30D158);
  const DynamicColor danger = hex(0xD70015, 0xFF6961);
  // Equal in both values to the system accent but with `followsAccent` false, so `accent` and
  // `severityInfo` stay fixed while `tint` may follow the desktop.
  const DynamicColor accent = hex(0x007AFF, 0x0A84FF);
  // Has no role of its own; it fills `severityWarning` and `statusWarning`.
  const DynamicColor warning = hex(0xD98300, 0xFF9F0A);
  return Palette{
      .canvas = hex(0xFFFFFF, 0x1E1E1E),
      .surface = hex(0xF5F5F7, 0x252528),
      .surfaceMuted = hex(0xECECEF, 0x323236),
      .selected = hex(0xE4E4E9, 0x3A3A3E),
      .border = hex(0xE2E2E7, 0x3A3A3D),
      .cardBackground = hex(0xFFFFFF, 0x2C2C2E),
      .textPrimary = hex(0x1D1D1F, 0xF2F2F5),
      .textSecondary = hex(0x48484A, 0xB0B0B5),
      .textTertiary = hex(0x86868B, 0x8E8E93),
      .textQuaternary = hex(0xAEAEB2, 0x6C6C70),
      .inlineSeparator = hex(0xC7C7CC, 0x48484A),
      .runningIndicator = hex(0x5A9CF0, 0x6FB0FF),
      .success = success,
      .danger = danger,
      .accent = accent,
      .accentSoft = hex(0xD9E8FF, 0x0A3A66),
      .accentInk = hex(0x0040A0, 0x9CC5FF),
      .additionInk = system.green.withOpacity(0.85),
      .removalInk = system.red.withOpacity(0.85),
      .additionRowFill = system.green.withOpacity(0.18),
      .removalRowFill = system.red.withOpacity(0.18),
      .warningBannerFill = system.orange.withOpacity(0.14),
      .mutedFill = system.gray.withOpacity(0.08),
      .subtleFill = system.gray.withOpacity(0.06),
      .faintFill = system.gray.withOpacity(0.05),
      .hitTestScrim = system.white.withOpacity(0.0001),
      .tint = system.accent,
      .selectionInk = hex(0xFFFFFF, 0xFFFFFF),
      .severityError = danger,
      .severityWarning = warning,
      .severitySuggestion = success,
      .severityInfo = accent,
      .statusSuccess = success,
      .statusWarning = warning,
  };
}

}  // namespace

const Palette& Palette::standard() {
  static const Palette palette = makeStandard();
  return palette;
}

// The reference points into this palette, so it must not outlive it.
const DynamicColor& Palette::color(Role role) const noexcept { return this->*kFields[static_cast<std::size_t>(role)]; }

const DynamicColor& Palette::color(SeverityTone tone) const noexcept {
  // Relies on the four severity roles standing in `SeverityTone` order: `warning` is 1, so 28 + 1
  // = 29, which is `severityWarning`.
  return color(static_cast<Role>(static_cast<std::size_t>(Role::severityError) + static_cast<std::size_t>(tone)));
}

std::string_view Palette::roleName(Role role) noexcept { return kNames[static_cast<std::size_t>(role)]; }

const std::array<Palette::Role, Palette::roleCount>& Palette::allRoles() noexcept {
  // Filled at compile time by casting each index to a role, which works because the enumerators
  // count up from 0 without gaps.
  static constexpr auto roles = [] {
    std::array<Role, roleCount> all{};
    for (std::size_t i = 0; i < roleCount; ++i) all[i] = static_cast<Role>(i);
    return all;
  }();
  return roles;
}

}  // namespace quorvex
