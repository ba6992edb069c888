/*
 * Maps an identity text to one swatch of a fixed table: the text is normalized, hashed and reduced
 * to a table index, with no state beyond the table itself.
 */
#include "DesignSystemTokens/AvatarSwatch.h"

#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

namespace quorvex {

AvatarSwatch::AvatarSwatch(std::uint32_t hex)
    : background(DynamicColor::dynamic(hex, hex)),
      ink(DynamicColor::dynamic(0xFFFFFF, 0xFFFFFF)),
      backgroundHex(fmt::format("{:06X}", hex & 0xFFFFFFu)) {}

const std::vector<AvatarSwatch>& AvatarSwatch::all() {
  static const std::vector<AvatarSwatch> swatches = [] {
    std::vector<AvatarSwatch> table;
    // The order is part of the mapping: moving, adding or removing an entry gives existing
    // identities other colours.
    for (std::uint32_t hex : {0x2447B5u, 0xC8312Bu, 0x1F8A5Cu, 0xC98A1Fu, 0x6B3A82u, 0x1F8390u, 0xC9572Eu, 0xB83F6Au,
                              0x466B8Cu, 0x6F7F31u, 0x3A2E78u, 0xD86A52u}) {
      table.emplace_back(hex);
    }
    return table;
  }();
  return swatches;
}

std::uint32_t AvatarSwatch::identityHash(std::string_view text) noexcept {
  std::uint32_t hash = 0x811C9DC5u;
  // `unsigned char` keeps bytes from 0x80 up positive; sign extension would alter the upper bits
  // of the hash.
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x01000193u;
  }
  return hash;
}

std::size_t AvatarSwatch::indexForIdentity(std::string_view identity) {
  const std::string normalized = text::lowercased(text::trim(identity, text::TrimSet::whitespacesAndNewlines));
  // A hash of 25 gives 25 % 12 = 1, the swatch C8312B.
  return identityHash(normalized) % all().size();
}

const AvatarSwatch& AvatarSwatch::forIdentity(std::string_view identity) { return all()[indexForIdentity(identity)]; }

}  // namespace quorvex
