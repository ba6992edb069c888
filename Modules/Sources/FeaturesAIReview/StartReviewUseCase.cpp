/*
 * Builds the stored record of a review in a fixed order: the diff is loaded if the caller has
 * none, commit ids are looked up for a branch review, and the review is created together with its
 * files. Only then come the snapshot of a working-tree review and the list of reviewers, both of
 * which are saved under the review's id. Git is opened inside the bookmark store's access
 * callback, which supplies the folder. The object holds only its shared collaborators, with no
 * state for the review being started.
 */
#include "FeaturesAIReview/StartReviewUseCase.h"

#include "CoreReviewEngine/PostChangeFileContent.h"
#include "FeaturesAIReview/LanguageGuesser.h"
#include "PlatformFoundation/ErrorDescription.h"
#include "PlatformFoundation/Time.h"

#include <exception>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace quorvex {

namespace {

constexpr std::int64_t kContextLines = 3;

std::string errorText(const std::exception_ptr& error) {
  return userErrorMessage(error, "The review could not be started. Try again.");
}

}  // namespace

StartReviewUseCase::StartReviewUseCase(std::shared_ptr<const BookmarkStore> bookmarks, std::shared_ptr<GitService> git,
                                       std::shared_ptr<const FileContentReader> fileReader,
                                       std::shared_ptr<ReviewsRepository> reviewsRepo,
                                       std::shared_ptr<ReviewersRepository> reviewersRepo)
    : bookmarks_(std::move(bookmarks)),
      git_(std::move(git)),
      fileReader_(std::move(fileReader)),
      reviewsRepo_(std::move(reviewsRepo)),
      reviewersRepo_(std::move(reviewersRepo)) {}

ReviewID StartReviewUseCase::startLoadingDiff(const Repo& repo, const std::string& base, const std::string& head,
                                              ReviewMode mode, const std::vector<Reviewer>& reviewers,
                                              const std::optional<std::string>& prompt) const {
  // The diff is loaded while the arguments are evaluated, before start() runs, so an error there
  // comes before any write.
  return start(repo, base, head, loadDiff(*bookmarks_, *git_, repo.bookmark, base, head), mode, reviewers, prompt);
}

Diff StartReviewUseCase::loadDiff(const BookmarkStore& bookmarks, GitService& git, const BookmarkData& bookmark,
                                  const std::string& base, const std::string& head) {
  return bookmarks.withAccessAsync(bookmark, [&](const std::filesystem::path& folder) {
    const RepoHandle handle = git.open(folder);
    // Git does not allow a space in a branch name, so this marker cannot clash with a real branch.
    if (head == workingTreeHead) return git.workingTreeDiff(handle, base, kContextLines);
    return git.diff(handle, base, head, kContextLines);
  });
}

ReviewID StartReviewUseCase::start(const Repo& repo, const std::string& base, const std::string& head, const Diff& diff,
                                   ReviewMode mode, const std::vector<Reviewer>& reviewers,
                                   const std::optional<std::string>& prompt) const {
  Review review(ReviewID::random(), repo.id, base, head, std::nullopt, std::nullopt, ReviewStatus::draft, now(),
                std::nullopt, std::nullopt, prompt, std::nullopt, mode);
  // Must come before create(), which stores the review with whatever ids it holds at that point.
  if (review.kind() == ReviewKind::branch) std::tie(review.baseSha, review.headSha) = resolveShas(repo, base, head);

  std::vector<ReviewFile> files;
  files.reserve(diff.files.size());
  for (const auto& file : diff.files) {
    // The review's id was chosen above, so each file can refer to it before anything is stored.
    files.emplace_back(ReviewFileID::random(), review.id, file.path, LanguageGuesser::guess(file.path), file.status);
  }
  reviewsRepo_->create(review, files);

  // The review exists from here on: a later failure must not leave it looking like a draft that
  // only waits for its run.
  try {
    // Uncommitted changes have no commit from which to read them again and may change at any time,
    // so their diff is saved now.
    if (review.kind() == ReviewKind::workingTree) freezeDiff(repo, diff, review, files);
    if (!reviewers.empty() && reviewersRepo_) reviewersRepo_->replaceReviewers(reviewers, review.id);
  } catch (...) {
    // Held so that its text can be stored and the same error thrown on, even if the status update
    // throws as well.
    const auto error = std::current_exception();
    try {
      reviewsRepo_->updateStatus(ReviewStatus::failed, now(), errorText(error), review.id);
    } catch (...) {
      // The store refuses writes altogether; the caller gets the first error.
    }
    std::rethrow_exception(error);
  }
  return review.id;
}

std::pair<std::optional<std::string>, std::optional<std::string>> StartReviewUseCase::resolveShas(
    const Repo& repo, const std::string& base, const std::string& head) const {
  try {
    return bookmarks_->withAccessAsync(repo.bookmark, [&](const std::filesystem::path& folder) {
      // Only branch names are looked up, so a base given as a tag or a raw commit id yields no id.
      const auto branches = git_->branches(git_->open(folder));
      std::unordered_map<std::string, std::string> oids;
      for (const auto& branch : branches) oids.emplace(branch.name, branch.oid);
      auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        const auto found = oids.find(name);
        if (found == oids.end()) return std::nullopt;
        return found->second;
      };
      return std::pair{lookup(base), lookup(head)};
    });
  } catch (const std::exception&) {
    // The ids are optional extras: a repository that cannot be read leaves both empty and does not
    // stop the review from being stored.
    return {};
  }
}

DiffSnapshot::LinesByPath StartReviewUseCase::cappedPostChangeLines(const std::vector<DiffFile>& files,
                                                                    const DiffSnapshot::LinesByPath& lines) {
  DiffSnapshot::LinesByPath kept;
  std::int64_t total = 0;
  for (const auto& file : files) {
    const auto found = lines.find(file.path);
    if (found == lines.end()) continue;
    std::int64_t size = 0;
    // Counts bytes, not characters, and the extra 1 makes empty lines count too: 1000 empty lines
    // add 1000.
    for (const auto& line : found->second) size += static_cast<std::int64_t>(line.size()) + 1;
    // A file that exactly meets a limit is still kept. With 10,000,000 bytes already taken, a file
    // of 600,000 would pass the total limit and is skipped, while a later one of 400,000 fits and
    // brings the total to 10,400,000.
    if (size > maxSnapshotFileBytes || total + size > maxSnapshotTotalBytes) continue;
    kept.insert_or_assign(file.path, found->second);
    total += size;
  }
  return kept;
}

void StartReviewUseCase::freezeDiff(const Repo& repo, const Diff& diff, const Review& review,
                                    const std::vector<ReviewFile>& files) const {
  DiffSnapshot::LanguagesByPath languages;
  for (const auto& file : files) {
    // Files whose language could not be guessed get no entry, rather than an empty one.
    if (file.language) languages.insert_or_assign(file.path, *file.language);
  }
  const PostChangeLines loaded =
      PostChangeFileContent::load(diff, review, *bookmarks_, repo.bookmark, *git_, *fileReader_);
  const DiffSnapshot::LinesByPath lines(loaded.begin(), loaded.end());
  // The caps apply to the post-change lines alone; the diff of every file goes into the snapshot,
  // including files whose lines were dropped.
  reviewsRepo_->saveDiffSnapshot(DiffSnapshot(diff.files, languages, cappedPostChangeLines(diff.files, lines)),
                                 review.id);
}

}  // namespace quorvex
