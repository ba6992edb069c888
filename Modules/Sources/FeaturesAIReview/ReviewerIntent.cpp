/*
 * Builds the intent text from a commit's subject and body, read from git inside the folder access
 * that the bookmark store grants.
 */
#include "FeaturesAIReview/ReviewerIntent.h"

#include <string_view>

namespace quorvex::ReviewerIntent {
namespace {

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // The last index is inclusive, hence the + 1 below: for "  ab " first is 2, last is 3 and the
  // length 2.
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<std::string> combine(const std::string& text, const std::optional<std::string>& further) {
  std::string head = trimmed(text);
  if (further) {
    std::string tail = trimmed(*further);
    if (!tail.empty()) return head.empty() ? tail : head + "\n\n" + tail;
  }
  if (head.empty()) return std::nullopt;
  return head;
}

std::optional<std::string> commitMessage(const Review& review, const BookmarkStore& bookmarks,
                                         const BookmarkData& bookmark, GitService& git) {
  const std::optional<std::string> sha = Review::commitSha(review.branchBase, review.branchHead);
  // Reviews that are not of a single commit leave here, before the bookmark or git is touched.
  if (!sha) return std::nullopt;
  return bookmarks.withAccessAsync(bookmark, [&](const std::filesystem::path& folder) -> std::optional<std::string> {
    // Stands outside the try, so an opening error reaches the caller, while a failed commit read
    // gives none.
    const RepoHandle handle = git.open(folder);
    try {
      const CommitInfo commit = git.commit(handle, *sha);
      return combine(commit.subject, commit.body);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
}

}  // namespace quorvex::ReviewerIntent
