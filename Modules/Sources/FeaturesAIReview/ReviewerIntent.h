// The reviewer-intent text a run hands to the engine: a commit review's commit message, or nothing.
//
//   std::optional<std::string> intent = ReviewerIntent::commitMessage(review, *bookmarks, repo.bookmark, *git);
//   controller.start(diff, intent);
#pragma once

#include "CoreDomain/Review.h"
#include "GitKit/GitService.h"
#include "PlatformBookmarks/BookmarkStore.h"

#include <optional>
#include <string>

namespace quorvex::ReviewerIntent {

/// Both texts trimmed and joined by a blank line; the one that is not blank alone; none when both are.
[[nodiscard]] std::optional<std::string> combine(const std::string& text, const std::optional<std::string>& further);

/// The commit message (subject and body) of a commit review; none for other reviews and when the
/// commit cannot be read. Blocks on git; throws the bookmark's or the repository opening's error.
[[nodiscard]] std::optional<std::string> commitMessage(const Review& review, const BookmarkStore& bookmarks,
                                                       const BookmarkData& bookmark, GitService& git);

}  // namespace quorvex::ReviewerIntent
