#include "GitKitLibgit2/WorkingTreeParts.h"

#include "GitKit/GitError.h"
#include "GitKitLibgit2/WorkingTreeStamps.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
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
  // The folders to list again ("sub/"), none inside another; "" first for every folder.
  std::vector<std::string> changed;
  std::optional<WorkingTreeCache::Listing> kept = std::move(cache_.listing);
  cache_.listing.reset();
  if (kept) {
    const bool outsideUnchanged = std::all_of(kept->decidedBy.begin(), kept->decidedBy.end(), [&](const auto& entry) {
      const std::string& path = entry.first;
      return fileStampAt(path.starts_with('/') ? path : root + path) == entry.second;
    });
    if (outsideUnchanged) {
      // In path order a folder's own folders follow it: those inside one listed again are skipped.
      for (const auto& [folder, listed] : kept->folders) {
        if (!changed.empty() && folder.starts_with(changed.back())) continue;
        if (!listed.settled || fileStampAt(root + folder) != listed.folder ||
            fileStampAt(root + folder + ".gitignore") != listed.ignoreFile) {
          changed.push_back(folder);
        }
      }
      if (changed.empty()) {
        untracked_ = kept->untracked;
        cache_.listing = std::move(kept);
        return;
      }
    }
    if (!outsideUnchanged || changed.front().empty()) {
      kept.reset();
      changed.clear();
    }
  }
  // A path in a folder listed again, or the folder itself as the index names a submodule ("sub").
  const auto inChanged = [&](std::string_view path) {
    return std::any_of(changed.begin(), changed.end(), [&](const std::string& folder) {
      return path.starts_with(folder) || (path.size() + 1 == folder.size() && folder.starts_with(path));
    });
  };
  const std::int64_t listingStart = std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
  rules_->checkIgnoreFolder("");
  // A copy of the index whose every entry libgit2 takes as unchanged ("assume valid"): it lists
  // what is untracked without reading or hashing any working file. Where only some folders are
  // listed again, only their entries matter.
  git_index* rawCopy = nullptr;
  if (git_index_new(&rawCopy) != 0) throw GitError::diffFailed(libgit2ErrorOr("git_index_new failed"));
  const IndexPtr copy(rawCopy);
  const std::size_t count = git_index_entrycount(index_.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index_.get(), i);
    if (entry == nullptr || entry->path == nullptr) continue;
    if (kept && !inChanged(entry->path)) continue;
    git_index_entry valid = *entry;
    valid.flags |= GIT_INDEX_ENTRY_VALID;
    // An entry the copy refuses is left out of it: the real index still tells it tracked.
    if (git_index_add(copy.get(), &valid) != 0) clearLibgit2Error();
  }
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
  // The folders listed again as exact paths: libgit2 reads no other folder's entries but those on
  // the way to them.
  std::vector<std::string> pathNames;
  std::vector<char*> pathList;
  if (kept) {
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    for (const std::string& folder : changed) pathNames.push_back(folder.substr(0, folder.size() - 1));
    for (std::string& name : pathNames) pathList.push_back(name.data());
    options.pathspec.strings = pathList.data();
    options.pathspec.count = pathList.size();
  }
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
    if (delta != nullptr && delta->status == GIT_DELTA_UNTRACKED && delta->new_file.path != nullptr &&
        (!kept || inChanged(delta->new_file.path))) {
      untracked.emplace_back(delta->new_file.path);
    }
  }
  WorkingTreeCache::Listing listing;
  if (kept) {
    // The files of the folders not listed again, with the new ones of those that were.
    untracked.reserve(untracked.size() + kept->untracked->size());
    for (const std::string& path : *kept->untracked) {
      if (!inChanged(path)) untracked.push_back(path);
    }
    listing.decidedBy = std::move(kept->decidedBy);
    listing.folders = std::move(kept->folders);
    std::erase_if(listing.folders, [&](const auto& entry) { return inChanged(entry.first); });
  } else {
    for (const std::string& path : listingRuleFiles()) listing.decidedBy.emplace_back(path, fileStampAt(path));
  }
  std::sort(untracked.begin(), untracked.end());
  untracked_ = std::make_shared<const std::vector<std::string>>(std::move(untracked));
  listing.untracked = untracked_;
  // A folder that changed within the second it was listed is listed again at the next poll: its
  // status might not tell a change made in the same second.
  const auto settled = [&](const WorkingTreeCache::StatKey& key) { return key.mtimeSeconds + 1 < listingStart; };
  const auto decideFolder = [&](const std::string& folder) {
    WorkingTreeCache::ListedFolder listed;
    listed.folder = fileStampAt(root + folder);
    listed.ignoreFile = fileStampAt(root + folder + ".gitignore");
    listed.settled = settled(listed.folder) && settled(listed.ignoreFile);
    listing.folders.insert_or_assign(folder, listed);
  };
  if (!kept) decideFolder("");
  for (const std::string& folder : watch.folders) {
    if (!kept || inChanged(folder)) decideFolder(folder);
  }
  // Kept unless a file outside the folders changed within the second it was listed.
  if (std::all_of(listing.decidedBy.begin(), listing.decidedBy.end(),
                  [&](const auto& entry) { return settled(entry.second); })) {
    cache_.listing = std::move(listing);
  }
}

}  // namespace quorvex
