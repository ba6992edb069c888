/*
 * Holds the fixed colours of chip tones and surface tints, and routes severity tones to the
 * standard palette. The chip tones are function-local statics with an empty label, so a caption
 * goes onto a copy and the shared value stays unchanged. Tints are returned by value from a
 * switch, while a severity colour is a reference into the shared palette.
 */
#include "DesignSystemTokens/Tones.h"

#include "DesignSystemTokens/Palette.h"
#include "PlatformFoundation/ValueHashing.h"

#include <utility>

namespace quorvex {
namespace {

// The eight values are four light/dark pairs in the order dot, text, background, border. They all
// have the same type, so the compiler does not catch a swap.
ChipTone tone(std::uint32_t dotLight, std::uint32_t dotDark, std::uint32_t textLight, std::uint32_t textDark,
              std::uint32_t backgroundLight, std::uint32_t backgroundDark, std::uint32_t borderLight,
              std::uint32_t borderDark) {
  return ChipTone{DynamicColor::dynamic(dotLight, dotDark), DynamicColor::dynamic(textLight, textDark),
                  DynamicColor::dynamic(backgroundLight, backgroundDark), DynamicColor::dynamic(borderLight, borderDark),
                  std::string()};
}

}  // namespace

// clang-format off
const ChipTone& ChipTone::orange() { static const ChipTone t = tone(0xFF9500, 0xFF9F0A, 0x8A5A00, 0xF5B860, 0xFFF2E0, 0x3A2E18, 0xF2DDB8, 0x4D3D1F); return t; }
const ChipTone& ChipTone::coral()  { static const ChipTone t = tone(0xE0492B, 0xFF7A5C, 0x9A2E1A, 0xF5A28A, 0xFCEAE5, 0x3A241C, 0xF3D2C8, 0x4D2F24); return t; }
const ChipTone& ChipTone::indigo() { static const ChipTone t = tone(0x5856D6, 0x7D7AFF, 0x3A3A8C, 0xB6B4FF, 0xEAEAFB, 0x26264A, 0xD6D6F2, 0x35356B); return t; }
// The text and background pairs equal the ink and background of the `sky` tint, but each place
// writes them out separately.
const ChipTone& ChipTone::blue()   { static const ChipTone t = tone(0x0A84FF, 0x64D2FF, 0x0040A0, 0x9CC5FF, 0xE9F1FF, 0x1C2A40, 0xC9DCFF, 0x294466); return t; }
// The text pair equals the `mint` ink; the light background differs, 0xE7F6EC here and 0xE9F6EE
// there.
const ChipTone& ChipTone::green()  { static const ChipTone t = tone(0x248A3D, 0x30D158, 0x1B6B2E, 0x86E0A0, 0xE7F6EC, 0x16331F, 0xCDE9D5, 0x244D30); return t; }
const ChipTone& ChipTone::gray()   { static const ChipTone t = tone(0x8E8E93, 0x9E9EA3, 0x48484A, 0xC4C4C9, 0xF0F0F3, 0x303033, 0xE2E2E7, 0x404044); return t; }
const ChipTone& ChipTone::red()    { static const ChipTone t = tone(0xFF6B3D, 0xFF8A66, 0x9A3A1F, 0xF5A98E, 0xFFEBE3, 0x3A2620, 0xF7D5C6, 0x4D332A); return t; }
const ChipTone& ChipTone::amber()  { static const ChipTone t = tone(0xE0A000, 0xFFC940, 0x8A6A00, 0xF5CE70, 0xFCF1D6, 0x3A3118, 0xF0E2B5, 0x4D421F); return t; }
// clang-format on

ChipTone ChipTone::withLabel(std::string caption) const {
  ChipTone copy = *this;
  copy.label = std::move(caption);
  return copy;
}

std::size_t hashValue(const ChipTone& tone) {
  // The label counts, so blue with a caption and plain blue feed the hasher differently.
  return Hasher().add(tone.dot).add(tone.text).add(tone.background).add(tone.border).add(tone.label).finish();
}

const DynamicColor& color(SeverityTone tone) { return Palette::standard().color(tone); }

// Reading a tint makes sure the shared palette exists, as every other token read does, although the
// tint colours do not depend on it.
DynamicColor background(SurfaceTint tint) {
  (void)Palette::standard();
  switch (tint) {
    case SurfaceTint::peach: return DynamicColor::dynamic(0xFCEAE7, 0x3A2420);
    case SurfaceTint::parchment: return DynamicColor::dynamic(0xF2F2F5, 0x2C2C2E);
    case SurfaceTint::sky: return DynamicColor::dynamic(0xE9F1FF, 0x1C2A40);
    case SurfaceTint::mint: return DynamicColor::dynamic(0xE9F6EE, 0x16331F);
  }
  // A value outside the enumerators gets the default colour, opaque black in both appearances.
  return {};
}

// The switch has the same cases as `background`; a new tint needs an entry in both.
DynamicColor ink(SurfaceTint tint) {
  (void)Palette::standard();
  switch (tint) {
    case SurfaceTint::peach: return DynamicColor::dynamic(0xB23A2A, 0xF5A28A);
    case SurfaceTint::parchment: return DynamicColor::dynamic(0x48484A, 0xC4C4C9);
    case SurfaceTint::sky: return DynamicColor::dynamic(0x0040A0, 0x9CC5FF);
    case SurfaceTint::mint: return DynamicColor::dynamic(0x1B6B2E, 0x86E0A0);
  }
  return {};
}

}  // namespace quorvex
