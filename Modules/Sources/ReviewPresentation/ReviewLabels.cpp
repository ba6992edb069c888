/*
 * Maps review enumerations to captions, chip tones, sort positions and symbol names, and phrases
 * ages relative to a given time. The tone and caption functions read the same constant tables
 * through at(), so a chip and its bare caption cannot disagree. The tables are indexed by
 * enumerator value, so a reordered or extended enumeration needs the same change in its table.
 */
#include "ReviewPresentation/ReviewLabels.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quorvex {
namespace {

// Holds the tone's factory function rather than a tone, which lets the tables be constexpr; the
// tone is fetched when a chip is asked for.
struct Entry {
  const char* label;
  const ChipTone& (*tone)();
};

// Each table is in the declaration order of its enumeration.
constexpr std::array annotationKinds{
    Entry{"Note", &ChipTone::gray},          Entry{"Diagnostic", &ChipTone::blue},
    Entry{"Tradeoff", &ChipTone::orange},    Entry{"Counterpoint", &ChipTone::coral},
    Entry{"Refinement", &ChipTone::indigo},  Entry{"Agreement", &ChipTone::green},
};
constexpr std::array commentKinds{
    Entry{"Bug", &ChipTone::red},              Entry{"Nit", &ChipTone::gray},
    Entry{"Question", &ChipTone::indigo},      Entry{"Explanation", &ChipTone::blue},
    Entry{"Proposal", &ChipTone::amber},       Entry{"Counterpoint", &ChipTone::coral},
    Entry{"Refinement", &ChipTone::indigo},    Entry{"Agreement", &ChipTone::green},
};
constexpr std::array severities{
    Entry{"Info", &ChipTone::gray},
    Entry{"Minor", &ChipTone::amber},
    Entry{"Major", &ChipTone::orange},
    Entry{"Critical", &ChipTone::red},
};
constexpr std::array userCommentTypes{
    Entry{"Note", &ChipTone::gray},  Entry{"Suggestion", &ChipTone::amber}, Entry{"Issue", &ChipTone::red},
    Entry{"Nit", &ChipTone::coral},  Entry{"Question", &ChipTone::blue},
};

// The enumerator's value is the index. A value past the end of the table makes std::array::at
// throw std::out_of_range.
template <typename Enum, std::size_t N>
const Entry& at(const std::array<Entry, N>& table, Enum value) {
  return table.at(static_cast<std::size_t>(value));
}

ChipTone labelled(const Entry& e) { return e.tone().withLabel(e.label); }

}  // namespace

ChipTone chipTone(AnnotationKind kind) { return labelled(at(annotationKinds, kind)); }
ChipTone chipTone(CommentKind kind) { return labelled(at(commentKinds, kind)); }
ChipTone chipTone(CommentSeverity severity) { return labelled(at(severities, severity)); }
ChipTone chipTone(UserCommentType type) { return labelled(at(userCommentTypes, type)); }

std::string label(AnnotationKind kind) { return at(annotationKinds, kind).label; }
std::string label(CommentKind kind) { return at(commentKinds, kind).label; }
std::string label(CommentSeverity severity) { return at(severities, severity).label; }

std::string label(ReviewMode mode) { return mode == ReviewMode::sequential ? "Sequential" : "Parallel"; }

// Reverses the table order: with four severities, the first gives 4 - 1 - 0 = 3 and the last 4 - 1
// - 3 = 0.
int sortOrder(CommentSeverity severity) {
  return static_cast<int>(severities.size()) - 1 - static_cast<int>(severity);
}

std::string_view symbolName(ReviewMode mode) {
  return mode == ReviewMode::sequential ? "arrow.left.arrow.right" : "equal";
}

// Works on elapsed seconds, not calendar dates, and each division rounds down: 5400 seconds reads
// "1 hr. ago".
std::string relativeAgeText(Timestamp date, Timestamp now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
  const bool future = seconds < 0;
  const std::int64_t s = future ? -seconds : seconds;
  auto phrase = [future](std::int64_t n, const char* unit) {
    const std::string amount = std::to_string(n) + " " + unit;
    return future ? "in " + amount : amount + " ago";
  };
  if (s < 60) return "now";
  if (s < 3600) return phrase(s / 60, "min.");
  if (s < 86400) return phrase(s / 3600, "hr.");
  const std::int64_t days = s / 86400;
  // Covers 24 up to 48 hours, so the plural "days" below starts at 2.
  if (days == 1) return future ? "tomorrow" : "yesterday";
  if (days < 7) return phrase(days, "days");
  if (days < 30) return phrase(days / 7, "wk.");
  if (days < 365) return phrase(days / 30, "mo.");
  // Months count as 30 days and years as 365, so 364 days reads "12 mo. ago" and 365 reads "1 yr.
  // ago".
  return phrase(days / 365, "yr.");
}

}  // namespace quorvex
