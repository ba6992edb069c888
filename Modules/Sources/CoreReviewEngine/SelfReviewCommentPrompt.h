// The user's own self-review notes as prompt text: a section that lists them per file with the
// instructions for answering each type, and compact source windows around them cut from the
// post-change lines. Both the provider prompt and the agent prompt use the section.
//
// Files are taken in ascending path order; a note whose body is blank is left out. Pure functions.
#pragma once

#include "CoreDomain/UserComment.h"
#include "CoreReviewPromptSupport/ReviewedDiffCommentAnchors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class SelfReviewCommentPrompt {
 public:
  SelfReviewCommentPrompt() = delete;

  /// The instructions, then per file "### <path>" and one "- line N [type]: body" (or "- lines A-B
  /// …") entry per note, by line and then creation time; nothing when no note has a non-blank body.
  /// `explain` notes are shown as "question".
  [[nodiscard]] static std::optional<std::string> section(const std::vector<UserComment>& comments);

  /// Per commented file with post-change lines, "### <path>" and the numbered lines within `radius`
  /// of its new-side notes (windows merged, "@@ ... @@" between them); files joined by a blank line.
  /// Nothing when no new-side note has a non-blank body; empty when none of their files has lines.
  [[nodiscard]] static std::optional<std::string> contextExcerpts(const std::vector<UserComment>& comments,
                                                                  const PostChangeLines& fileLines,
                                                                  std::int64_t radius);
};

}  // namespace quorvex
