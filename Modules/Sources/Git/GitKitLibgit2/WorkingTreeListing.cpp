#include "GitKitLibgit2/WorkingTreeParts.h"

#include "GitKit/GitError.h"
#include "GitKitLibgit2/WorkingTreeStamps.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quorvex {

using namespace working_tree_parts;

namespace {

/// The folders a listing goes into ("sub/", in the order met), while the rule files are checked.
struct ListingWatch {
  WorkingTreeRuleFiles* rules;
  std::vector<std::string> folders;

  static int beforeEntry(const git_diff* diff, const char* oldPath, const char* newPath, void* payload) {
    auto* self = static_cast<ListingWatch*>(payload);
    const int result = WorkingTreeRuleFiles::beforeEntry(diff, oldPath, newPath, self->rules);
    if (result == 0 && newPath != nullptr) {
      const std::string_view path(newPath);
      if (!path.empty() && path.back() == '/') self->folders.emplace_back(path);
    }
    return result;
  }
};

}  // namespace

std::vector<std::string> WorkingTreeChanges::listingRuleFiles() const {
  std::vector<std::string> paths;
  if (const char* indexPath = git_index_path(index_.get())) paths.emplace_back(indexPath);
  if (const char* gitFolder = git_repository_commondir(repo_)) paths.push_back(std::string(gitFolder) + "info/exclude");
  // The configuration files (and the files they include) where they would be, so that one created
  // later is seen too.
  for (std::string& file : configurationFiles(repo_, config_.get())) paths.push_back(std::move(file));
  if (!excludesFile_.empty()) {
    paths.push_back(excludesFile_);
  } else {
    for (const std::string& folder : searchFolders(GIT_CONFIG_LEVEL_XDG)) paths.push_back(folder + "/ignore");
  }
  return paths;
}

void WorkingTreeChanges::listUntracked() {
  if (untrackedListed_) return;
  untrackedListed_ = true;
  const std::string root = root_.string() + (root_.string().ends_with('/') ? "" : "/");
  if (cache_.listing) {
    const bool unchanged = std::all_of(cache_.listing->decidedBy.begin(), cache_.listing->decidedBy.end(),
                                       [&](const auto& entry) {
                                         const std::string& path = entry.first;
                                         return stampOf(path.starts_with('/') ? path : root + path) == entry.second;
                                       });
    if (unchanged) {
      untracked_ = cache_.listing->untracked;
      return;
    }
    cache_.listing.reset();
  }
  const std::int64_t listingStart = std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
  rules_->checkIgnoreFolder("");
  // A copy of the index whose every entry libgit2 takes as unchanged ("assume valid"): it lists
  // what is untracked without reading or hashing any working file.
  git_index* rawCopy = nullptr;
  if (git_index_new(&rawCopy) != 0) throw GitError::diffFailed(libgit2ErrorOr("git_index_new failed"));
  const IndexPtr copy(rawCopy);
  const std::size_t count = git_index_entrycount(index_.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index_.get(), i);
    if (entry == nullptr) continue;
    git_index_entry valid = *entry;
    valid.flags |= GIT_INDEX_ENTRY_VALID;
    // An entry the copy refuses is left out of it: the real index still tells it tracked.
    if (git_index_add(copy.get(), &valid) != 0) clearLibgit2Error();
  }
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
  ListingWatch watch{&*rules_, {}};
  options.progress_cb = &ListingWatch::beforeEntry;
  options.payload = &watch;
  clearLibgit2Error();
  git_diff* rawDiff = nullptr;
  if (git_diff_index_to_workdir(&rawDiff, repo_, copy.get(), &options) != 0) {
    git_diff_free(rawDiff);
    rules_->rethrowRefusal();
    throw GitError::diffFailed(readableReason(libgit2ErrorOr("git_diff_index_to_workdir failed")));
  }
  const DiffPtr diff(rawDiff);
  const std::size_t deltas = git_diff_num_deltas(diff.get());
  std::vector<std::string> untracked;
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if (delta != nullptr && delta->status == GIT_DELTA_UNTRACKED && delta->new_file.path != nullptr) {
      untracked.emplace_back(delta->new_file.path);
    }
  }
  untracked_ = std::make_shared<const std::vector<std::string>>(std::move(untracked));
  // Kept for the next listing unless something that decides it changed within the second it was
  // listed, which its status might not tell.
  WorkingTreeCache::Listing listing;
  listing.untracked = untracked_;
  const auto decide = [&](const std::string& path, const std::string& full) {
    listing.decidedBy.emplace_back(path, stampOf(full));
  };
  decide("", root);
  decide(".gitignore", root + ".gitignore");
  for (const std::string& folder : watch.folders) {
    decide(folder, root + folder);
    decide(folder + ".gitignore", root + folder + ".gitignore");
  }
  for (const std::string& path : listingRuleFiles()) decide(path, path);
  const bool settled = std::all_of(listing.decidedBy.begin(), listing.decidedBy.end(), [&](const auto& entry) {
    return entry.second.mtimeSeconds + 1 < listingStart;
  });
  if (settled) cache_.listing = std::move(listing);
}

}  // namespace quorvex
