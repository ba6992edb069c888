// Private helpers of the hunk aligner and the refiner: an ASCII test for their fast paths, interning of
// characters or tokens to small integers so that the hot loops compare integers instead of normalising
// text, and grapheme segmentation. Text equality and hashing come from PlatformFoundation/ValueHashing.h.
// Not part of the module's interface.
#pragma once

#include "PlatformFoundation/Text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex::difftext {

[[nodiscard]] inline bool isAscii(std::string_view s) noexcept {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

struct TransparentStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

/// Maps texts to dense integers so that canonically equivalent texts get the same number. A text of
/// one ASCII byte is its own number (0–127); everything else is numbered from 128 up in order of first
/// appearance. Each distinct spelling is normalised once.
class CanonicalInterner {
 public:
  static constexpr std::uint32_t firstAssigned = 128;

  [[nodiscard]] std::uint32_t intern(std::string_view piece) {
    if (piece.size() == 1 && static_cast<unsigned char>(piece[0]) < 0x80) return static_cast<unsigned char>(piece[0]);
    if (auto it = bySpelling_.find(piece); it != bySpelling_.end()) return it->second;
    std::uint32_t id = 0;
    if (isAscii(piece)) {
      id = byNormalForm(std::string(piece));
    } else {
      std::string normal = text::nfc(piece);
      if (normal.size() == 1 && static_cast<unsigned char>(normal[0]) < 0x80) {
        id = static_cast<unsigned char>(normal[0]);
      } else {
        id = byNormalForm(std::move(normal));
      }
    }
    bySpelling_.emplace(std::string(piece), id);
    return id;
  }

  /// One more than the largest number handed out so far.
  [[nodiscard]] std::uint32_t bound() const noexcept { return next_; }

 private:
  std::uint32_t byNormalForm(std::string normal) {
    auto [it, inserted] = byNormal_.try_emplace(std::move(normal), next_);
    if (inserted) ++next_;
    return it->second;
  }

  std::unordered_map<std::string, std::uint32_t, TransparentStringHash, std::equal_to<>> bySpelling_;
  std::unordered_map<std::string, std::uint32_t, TransparentStringHash, std::equal_to<>> byNormal_;
  std::uint32_t next_ = firstAssigned;
};

/// Byte ranges of the extended grapheme clusters of a text. ASCII text is segmented without ICU: each
/// byte is a cluster except CR LF, which is one.
inline void graphemeRanges(std::string_view s, std::vector<text::GraphemeRange>& out) {
  out.clear();
  if (!isAscii(s)) {
    out = text::graphemes(s);
    return;
  }
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out.push_back({i, 2});
      ++i;
    } else {
      out.push_back({i, 1});
    }
  }
}

}  // namespace quorvex::difftext
