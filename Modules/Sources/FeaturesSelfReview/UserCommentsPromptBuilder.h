// The user's inline notes as one Markdown prompt that asks a coding agent to act on each: an opening
// paragraph that names what was compared, then one "### <path>" section per file (paths in ascending
// order), each note a line "- line N [type]: body" or "- lines N–M [type]: body", ordered by line,
// then creation time. A note on removed lines says so ("- old (removed) line N …") and quotes those
// lines from the diff, since they are no longer in the file.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/UserComment.h"

#include <string>
#include <vector>

namespace quorvex::UserCommentsPromptBuilder {

/// The opening paragraph for notes of the comparison of `baseRef` and `headRef`: the uncommitted
/// changes of the working tree, one commit, or a branch against its base.
[[nodiscard]] std::string openingParagraph(const std::string& baseRef, const std::string& headRef);

/// The prompt for `comments` in any order (all of one comparison; the first note's refs word the
/// opening); the empty string for none. Old-side notes quote their lines from `diff` when it holds
/// them. Pure.
[[nodiscard]] std::string build(const std::vector<UserComment>& comments, const Diff* diff = nullptr);

}  // namespace quorvex::UserCommentsPromptBuilder
