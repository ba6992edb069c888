// What a compact review row says: the short form of a ref, the scope of a review, how long ago it was
// created, its title and subtitle lines, and the phase of the pulse around an active review's dot.
//
//   shortRef("0123456789abcdef…")        // "01234567"
//   reviewLabel(review)                  // "main → feature"
//   relativeTimeLabel(created, now)      // "just now", "5 min. ago", "in 2 hr."
#pragma once

#include "CoreDomain/Review.h"
#include "PlatformFoundation/Time.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

/// The most characters of a title or a ref a row lays out: three lines of a title, one of a scope. A
/// longer text (a stored title may be of any length) is cut to this and ends with "…", so measuring
/// and painting a row costs the same whatever is stored.
inline constexpr std::size_t kMaxRowTextCharacters = 300;

/// "working tree" and "HEAD" as they are; a hex id of 9 or more digits cut to 8; the same followed by
/// "^" cut to 8 digits and "^"; anything else unchanged up to kMaxRowTextCharacters.
[[nodiscard]] std::string shortRef(std::string_view ref);

/// The short commit id for a single-commit review, else "base → head" of the short refs.
[[nodiscard]] std::string reviewLabel(const Review& review);

/// "just now" within a minute either way, else the abbreviated relative time ("3 min. ago", "in 1 hr.").
[[nodiscard]] std::string relativeTimeLabel(Timestamp date, Timestamp now);

/// The trimmed title (up to kMaxRowTextCharacters) when there is one, else the short head.
[[nodiscard]] std::string inlineReviewTitle(const Review& review);
/// "scope · time" for a titled review, the time alone for an untitled commit review, else
/// "short base · time".
[[nodiscard]] std::string inlineReviewSubtitle(const Review& review, Timestamp now);

/// The halo of an active review's dot at a moment: its scale (0.85 to 1.25) and its opacity (0.70 down
/// to 0.35), on a period of 1.2 s counted from 2001-01-01 00:00:00 UTC.
struct PulsePhase {
  double scale;
  double opacity;
};
[[nodiscard]] PulsePhase pulsePhase(Timestamp now);

}  // namespace quorvex
