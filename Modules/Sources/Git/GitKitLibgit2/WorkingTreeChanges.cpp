/*
 * Joins the tree, the index and the untracked listing into one map from path to state, from which
 * working-tree changes can be worked out. The constructor reads the index and settings and starts
 * a new pass on the cache entry kept for the root. collect() then fills the map and ends by
 * comparing the attribute rules with those the cached results were made under, dropping the
 * results when they differ. endPass() comes last, since it discards cached files not marked with
 * the current pass.
 */
#include "GitKitLibgit2/WorkingTreeParts.h"

#include "GitKit/GitError.h"
#include "GitKitLibgit2/WorkingTreeStamps.h"

#include <chrono>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace quorvex {

using namespace working_tree_parts;

namespace {

// Runs for each entry in pre-order; 0 lets the walk go on into sub-trees, which add no path
// themselves. `root` is empty or ends in "/", so "src/" and "a.c" give "src/a.c". A submodule's
// commit counts as a side like a blob.
int collectWorkingTreeEntry(const char* root, const git_tree_entry* entry, void* payload) {
  auto* paths = static_cast<std::map<std::string, WorkingTreeSide>*>(payload);
  const git_object_t type = git_tree_entry_type(entry);
  if (type != GIT_OBJECT_BLOB && type != GIT_OBJECT_COMMIT) return 0;
  std::string path = root;
  path += git_tree_entry_name(entry);
  paths->insert_or_assign(std::move(path),
                          WorkingTreeSide{*git_tree_entry_id(entry), static_cast<std::uint32_t>(git_tree_entry_filemode(entry))});
  return 0;
}

}  // namespace

WorkingTreeCache::Repository& WorkingTreeCache::repository(const std::filesystem::path& root) {
  // The key is normalised as text only, so "/r/./a" and "/r/a" share an entry while a symlink to
  // the folder gets its own. A new root at full capacity empties the whole map, which ends
  // references handed out before.
  const std::string key = root.lexically_normal().string();
  if (repositories_.size() >= capacity && !repositories_.contains(key)) repositories_.clear();
  return repositories_[key];
}

WorkingTreeChanges::WorkingTreeChanges(git_repository* repo, const std::filesystem::path& root, WorkingTreeCache& cache)
    : repo_(repo), root_(root), cache_(cache.repository(root)) {
  if (const char* workdir = git_repository_workdir(repo)) root_ = workdir;
  folders_ = std::make_unique<WorkingTreeFolderChain>(root_);
  rules_.emplace(repo);
  clearLibgit2Error();
  git_index* rawIndex = nullptr;
  if (git_repository_index(&rawIndex, repo) != 0) {
    throw GitError::diffFailed(readableReason(libgit2ErrorOr("git_repository_index failed")));
  }
  index_.reset(rawIndex);
  // Without force, libgit2 reads the file again only when it changed on disk. This must precede
  // collect(), which keeps pointers to the index's entries.
  if (git_index_read(index_.get(), 0) != 0) {
    throw GitError::diffFailed(readableReason(libgit2ErrorOr("git_index_read failed")));
  }
  git_config* rawConfig = nullptr;
  // An unreadable configuration is no failure: the flags keep their initial values.
  if (git_repository_config_snapshot(&rawConfig, repo) == 0) {
    config_.reset(rawConfig);
    trustMode_ = configFlagOr(config_.get(), "core.filemode", true);
    trustCtime_ = configFlagOr(config_.get(), "core.trustctime", true);
    trustSymlinks_ = configFlagOr(config_.get(), "core.symlinks", true);
    excludesFile_ = configuredPath(config_.get(), "core.excludesfile");
  }
  clearLibgit2Error();
  if (const char* indexPath = git_index_path(index_.get())) {
    struct stat info {};
    if (::stat(indexPath, &info) == 0) {
      indexSeconds_ = info.st_mtim.tv_sec;
      indexNanoseconds_ = info.st_mtim.tv_nsec;
    }
  }
  passStartSeconds_ = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  ++cache_.pass;
}

WorkingTreeChanges::~WorkingTreeChanges() = default;


void WorkingTreeChanges::collect(git_tree* tree) {
  // The status passes over the same tree twice: the second takes the paths and their working sides
  // from the first.
  if (collected_ && collectedTree_ == tree) return;
  collected_ = true;
  collectedTree_ = tree;
  paths_.clear();
  if (tree != nullptr) {
    std::map<std::string, WorkingTreeSide> entries;
    clearLibgit2Error();
    if (git_tree_walk(tree, GIT_TREEWALK_PRE, collectWorkingTreeEntry, &entries) != 0) {
      throw GitError::diffFailed(readableReason(libgit2ErrorOr("git_tree_walk failed")));
    }
    for (auto& [path, side] : entries) paths_[path].old = side;
  }
  const std::size_t count = git_index_entrycount(index_.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index_.get(), i);
    if (entry == nullptr || entry->path == nullptr) continue;
    PathState& state = paths_[entry->path];
    // Stage 0 is the ordinary entry. A conflict has up to three entries, stages 1 to 3, under one
    // path, and they all fold into this one state.
    if (GIT_INDEX_ENTRY_STAGE(entry) == 0) {
      state.index = entry;
    } else {
      state.conflicted = true;
    }
  }
  listUntracked();
  // The listing comes in path order: each path goes in just after the one before.
  auto hint = paths_.begin();
  for (const std::string& path : *untracked_) {
    hint = paths_.try_emplace(hint, path);
    PathState& state = hint->second;
    // A path in the tree but gone from the index, as after `git rm --cached`, is untracked and
    // still has its old side.
    if (state.index == nullptr && !state.conflicted) state.untracked = true;
    ++hint;
  }
  checkShapingRules();
}

void WorkingTreeChanges::checkShapingRules() {
  if (rulesChecked_) return;
  rulesChecked_ = true;
  std::string rules = shapingSettings(config_.get());
  const auto stamp = [&](const std::string& file) {
    const WorkingTreeCache::StatKey key = fileStampAt(file);
    rules += file;
    for (const std::int64_t value : {static_cast<std::int64_t>(key.device), static_cast<std::int64_t>(key.inode),
                                     static_cast<std::int64_t>(key.mode), key.size, key.mtimeSeconds,
                                     key.mtimeNanoseconds, key.ctimeSeconds, key.ctimeNanoseconds}) {
      rules += ' ';
      rules += std::to_string(value);
    }
    rules += '\n';
  };
  for (const std::string& file : outsideAttributeFiles(repo_, config_.get())) stamp(file);
  // The attribute file of every folder that holds a path, and the index's blob of each.
  const std::string root = root_.string() + (root_.string().ends_with('/') ? "" : "/");
  std::set<std::string, std::less<>> folders{""};
  std::string_view lastHolder;
  for (const auto& [path, state] : paths_) {
    const std::string_view name(path);
    // Starting before the last character passes over a trailing "/": "a/b/" is held by "a/", as
    // "a/b" is. The size test keeps the subtraction from wrapping.
    const std::size_t slash = name.size() < 2 ? std::string_view::npos : name.rfind('/', name.size() - 2);
    const std::string_view holder = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
    if (name.ends_with(".gitattributes") && (name.size() == 14 || name[name.size() - 15] == '/') &&
        state.index != nullptr) {
      rules += path + " " + oidToHex(state.index->id) + "\n";
    }
    if (holder == lastHolder) continue;
    lastHolder = holder;
    // A holder "a/b/" adds "a/" and "a/b/"; the root is in the set from the start.
    for (std::size_t end = holder.find('/'); end != std::string_view::npos; end = holder.find('/', end + 1)) {
      const std::string_view folder = holder.substr(0, end + 1);
      if (!folders.contains(folder)) folders.emplace(folder);
    }
  }
  for (const std::string& folder : folders) stamp(root + folder + ".gitattributes");
  // The text is compared whole: one changed time, size or blob id is enough to drop every cached
  // file and count.
  if (rules != cache_.rules) {
    cache_.files.clear();
    cache_.counts.clear();
    cache_.rules = std::move(rules);
  }
}

void WorkingTreeChanges::endPass() {
  std::erase_if(cache_.files, [&](const auto& entry) { return entry.second.pass != cache_.pass; });
}

}  // namespace quorvex
