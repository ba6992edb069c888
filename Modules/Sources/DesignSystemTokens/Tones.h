// Three small colour vocabularies beside the palette: chip tones (dot, caption ink, fill, outline and
// a caption), severity tones (the palette role that colours each severity) and surface tints (a soft
// background with the ink drawn on it).
//
// The eight tone sets are shared values, each built once on first read (thread-safe), with an empty
// label; callers copy one and set a caption with `withLabel`. The tint colours are made anew on
// every call and depend on nothing else.
//
//   ChipTone tone = ChipTone::blue().withLabel("Bug");
//   DynamicColor fill = background(SurfaceTint::sky);
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace quorvex {

struct ChipTone {
  DynamicColor dot;
  DynamicColor text;
  DynamicColor background;
  DynamicColor border;
  /// The caption; empty in the eight tone sets.
  std::string label;

  [[nodiscard]] static const ChipTone& orange();
  [[nodiscard]] static const ChipTone& coral();
  [[nodiscard]] static const ChipTone& indigo();
  [[nodiscard]] static const ChipTone& blue();
  [[nodiscard]] static const ChipTone& green();
  [[nodiscard]] static const ChipTone& gray();
  [[nodiscard]] static const ChipTone& red();
  [[nodiscard]] static const ChipTone& amber();

  /// A copy with the same four colours and the given caption.
  [[nodiscard]] ChipTone withLabel(std::string caption) const;

  /// All five fields; the label by exact text.
  friend bool operator==(const ChipTone&, const ChipTone&) = default;
};

[[nodiscard]] std::size_t hashValue(const ChipTone& tone);

/// The four severities of a finding, in the order of their palette roles.
enum class SeverityTone { error, warning, suggestion, info };

inline constexpr std::array allSeverityTones{SeverityTone::error, SeverityTone::warning, SeverityTone::suggestion,
                                             SeverityTone::info};

/// The tone's colour in the standard palette (Palette::color(SeverityTone) on another palette).
[[nodiscard]] const DynamicColor& color(SeverityTone tone);

enum class SurfaceTint { peach, parchment, sky, mint };

inline constexpr std::array allSurfaceTints{SurfaceTint::peach, SurfaceTint::parchment, SurfaceTint::sky,
                                            SurfaceTint::mint};

/// The tint's background, a new colour on every call.
[[nodiscard]] DynamicColor background(SurfaceTint tint);
/// The ink drawn on the tint, a new colour on every call.
[[nodiscard]] DynamicColor ink(SurfaceTint tint);

}  // namespace quorvex

template <>
struct std::hash<quorvex::ChipTone> {
  std::size_t operator()(const quorvex::ChipTone& v) const { return quorvex::hashValue(v); }
};
