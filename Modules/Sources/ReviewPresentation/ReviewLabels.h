// One vocabulary for the review enumerations on every screen: a fixed English label and a chip tone per
// annotation kind, finding kind, severity and user comment type, and a label and symbol per review mode.
// A labelled tone is a copy of one of the design system's eight tones with its caption set; the colours
// are never changed. Pure functions over constants, callable from any thread.
//
//   ToneChip chip(chipTone(CommentKind::nit));        // gray "Nit"
//   ToneChip other(chipTone(UserCommentType::nit));   // coral "Nit"
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/UserComment.h"
#include "DesignSystemTokens/Tones.h"
#include "PlatformFoundation/Time.h"

#include <string>
#include <string_view>

namespace quorvex {

[[nodiscard]] ChipTone chipTone(AnnotationKind kind);
[[nodiscard]] ChipTone chipTone(CommentKind kind);
[[nodiscard]] ChipTone chipTone(CommentSeverity severity);
[[nodiscard]] ChipTone chipTone(UserCommentType type);

/// The caption alone, the same text as in the labelled tone.
[[nodiscard]] std::string label(AnnotationKind kind);
[[nodiscard]] std::string label(CommentKind kind);
/// "Info", "Minor", "Major", "Critical".
[[nodiscard]] std::string label(CommentSeverity severity);
/// "Sequential" or "Parallel".
[[nodiscard]] std::string label(ReviewMode mode);

/// The most severe first: error 0, warning 1, suggestion 2, info 3.
[[nodiscard]] int sortOrder(CommentSeverity severity);

/// The symbol name of the mode's tag: "arrow.left.arrow.right" or "equal".
[[nodiscard]] std::string_view symbolName(ReviewMode mode);

/// The age of `date` at `now`, abbreviated with named days: "now" within a minute, "5 min. ago",
/// "3 hr. ago", "yesterday", "4 days ago", "3 wk. ago", "5 mo. ago", "2 yr. ago"; a time ahead of
/// `now` reads "in 5 min.", "tomorrow"….
[[nodiscard]] std::string relativeAgeText(Timestamp date, Timestamp now);

}  // namespace quorvex
