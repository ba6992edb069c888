// The user's inline notes as one Markdown prompt that asks a coding agent to act on each: an opening
// paragraph, then one "### <path>" section per file (paths in ascending order), each note a line
// "- line N [type]: body" or "- lines N–M [type]: body", ordered by line, then creation time.
#pragma once

#include "CoreDomain/UserComment.h"

#include <string>
#include <vector>

namespace quorvex::UserCommentsPromptBuilder {

/// The opening paragraph, the same whatever refs the notes belong to.
inline constexpr const char* openingParagraph =
    "I'm reviewing a local branch and have collected notes anchored to specific lines in the working tree. "
    "Please look up each referenced line and address the note.";

/// The prompt for `comments` in any order; the empty string for none. Pure.
[[nodiscard]] std::string build(const std::vector<UserComment>& comments);

}  // namespace quorvex::UserCommentsPromptBuilder
