#include "GitKitLibgit2/WorkingTreeChanges.h"

#include "GitKit/GitError.h"
#include "GitKit/GitService.h"
#include "GitKitLibgit2/DiffBuildState.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "GitKitLibgit2/WorkingTreeStamps.h"
#include "PlatformBookmarks/WorkingTreeFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

namespace quorvex {

using libgit2::BlobPtr;
using libgit2::DiffPtr;
using libgit2::IndexPtr;
using libgit2::OdbPtr;
using WorkingPatchPtr = libgit2::Owned<git_patch, git_patch_free>;
using WorkingConfigPtr = libgit2::Owned<git_config, git_config_free>;
using WorkingSubmodulePtr = libgit2::Owned<git_submodule, git_submodule_free>;
using WorkingFilterListPtr = libgit2::Owned<git_filter_list, git_filter_list_free>;

namespace {

// What libgit2 and git take as binary: a NUL in the first 8000 bytes, or a file above 512 MiB.
constexpr std::size_t kWorkingBinaryProbeBytes = 8000;
constexpr std::int64_t kWorkingBinaryFileBytes = std::int64_t{512} << 20;

bool isModeType(std::uint32_t mode, std::uint32_t type) { return (mode & 0170000U) == type; }
bool isGitlinkMode(std::uint32_t mode) { return isModeType(mode, 0160000U); }

WorkingTreeCache::StatKey statKeyOf(const struct stat& info) {
  return WorkingTreeCache::StatKey{static_cast<std::uint64_t>(info.st_dev),
                                   static_cast<std::uint64_t>(info.st_ino),
                                   static_cast<std::uint32_t>(info.st_mode),
                                   static_cast<std::int64_t>(info.st_size),
                                   static_cast<std::int64_t>(info.st_mtim.tv_sec),
                                   static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                                   static_cast<std::int64_t>(info.st_ctim.tv_sec),
                                   static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

bool configFlagOr(git_config* config, const char* name, bool fallback) {
  int value = 0;
  if (config == nullptr || git_config_get_bool(&value, config, name) != 0) {
    clearLibgit2Error();
    return fallback;
  }
  return value != 0;
}

/// A configured path as libgit2 reads it ("~/" expanded); "" when it is not set.
std::string configuredPath(git_config* config, const char* name) {
  git_buf value = GIT_BUF_INIT;
  std::string path;
  if (config != nullptr && git_config_get_path(&value, config, name) == 0 && value.ptr != nullptr) path = value.ptr;
  git_buf_dispose(&value);
  clearLibgit2Error();
  return path;
}

/// libgit2's reason for a repository it cannot read, as a sentence that says what to do when git
/// reads it and libgit2 does not.
std::string readableReason(std::string reason) {
  if (reason.find("unsupported mandatory extension: 'link'") != std::string::npos) {
    return "the repository's index is split (core.splitIndex), which cannot be read here; run \u201Cgit "
           "update-index --no-split-index\u201D in the repository (and set core.splitIndex to false) and try again";
  }
  if (reason.find("unsupported mandatory extension: 'sdir'") != std::string::npos) {
    return "the repository's index is a sparse index, which cannot be read here; run \u201Cgit sparse-checkout init "
           "--no-sparse-index\u201D (or \u201Cgit sparse-checkout disable\u201D) in the repository and try again";
  }
  if (reason.find("directory nesting too deep") != std::string::npos) {
    return "a folder of the working tree is nested more than 100 folders deep, which cannot be read here; move it "
           "higher up (or, when it is untracked, list it in .git/info/exclude) and try again";
  }
  return reason;
}

std::string submoduleText(const git_oid& id, bool dirty) {
  return "Subproject commit " + oidToHex(id) + (dirty ? "-dirty" : "") + "\n";
}

struct WorkingTreeSide {
  git_oid id;
  std::uint32_t mode = 0;
};

int collectWorkingTreeEntry(const char* root, const git_tree_entry* entry, void* payload);

}  // namespace

/// The working side of one path.
struct WorkingTreeChanges::Side {
  enum class Kind { absent, content, gitlink, nestedRepository };
  Kind kind = Kind::absent;
  std::uint32_t mode = 0;
  /// The blob id of the content after the clean filters, once known.
  std::optional<git_oid> id;
  /// Too large to show: listed as binary, without lines; read only to hash it and count its lines.
  bool large = false;
  /// Reading was tried (whether or not it gave bytes).
  bool readTried = false;
  /// The content after the clean filters, once read (a link's target text).
  std::optional<std::string> bytes;
  /// Taken at its index blob: the stat data matches the index entry.
  bool fromIndex = false;
  WorkingTreeFile file;
  bool submoduleDirty = false;
  /// A regular file standing for a tracked link where links are not made (`core.symlinks=false`):
  /// its bytes are the link's target, taken without filters.
  bool linkAsFile = false;
  /// A submodule whose configuration (`ignore = all`) keeps it out of every diff.
  bool submoduleIgnored = false;
};

struct WorkingTreeChanges::PathState {
  std::optional<WorkingTreeSide> old;
  const git_index_entry* index = nullptr;
  bool conflicted = false;
  bool untracked = false;
  /// The working side once looked at, kept for the next pass over the same paths.
  std::optional<Side> side;
};

struct WorkingTreeChanges::Change {
  const std::string* path = nullptr;
  std::optional<WorkingTreeSide> old;
  Side side;
  git_delta_t status = GIT_DELTA_MODIFIED;
  /// Half of a change of type whose two sides hold the same bytes: git counts no lines for it.
  bool countsNothing = false;
  /// A submodule's "Subproject commit" texts, which its patch points into for as long as it lives.
  std::string oldGitlinkText;
  std::string newGitlinkText;
};

namespace {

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
  if (git_index_read(index_.get(), 0) != 0) {
    throw GitError::diffFailed(readableReason(libgit2ErrorOr("git_index_read failed")));
  }
  git_config* rawConfig = nullptr;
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
    const WorkingTreeCache::StatKey key = stampOf(file);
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
    const std::size_t slash = name.size() < 2 ? std::string_view::npos : name.rfind('/', name.size() - 2);
    const std::string_view holder = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
    if (name.ends_with(".gitattributes") && (name.size() == 14 || name[name.size() - 15] == '/') &&
        state.index != nullptr) {
      rules += path + " " + oidToHex(state.index->id) + "\n";
    }
    if (holder == lastHolder) continue;
    lastHolder = holder;
    for (std::size_t end = holder.find('/'); end != std::string_view::npos; end = holder.find('/', end + 1)) {
      const std::string_view folder = holder.substr(0, end + 1);
      if (!folders.contains(folder)) folders.emplace(folder);
    }
  }
  for (const std::string& folder : folders) stamp(root + folder + ".gitattributes");
  if (rules != cache_.rules) {
    cache_.files.clear();
    cache_.counts.clear();
    cache_.rules = std::move(rules);
  }
}

WorkingTreeChanges::Side WorkingTreeChanges::workingSide(const std::string& path, const PathState& state) {
  Side side;
  const git_index_entry* entry = state.index;
  if (entry != nullptr && isGitlinkMode(entry->mode)) {
    // As git reads a submodule: gone when its folder is, at the commit its index entry records when
    // the folder holds no repository (not initialised), else at the commit checked out in it.
    const WorkingTreeFile folder = WorkingTreeFile::look(*folders_, path);
    if (folder.kind == WorkingTreeFile::Kind::missing) return side;
    side.kind = Side::Kind::gitlink;
    side.mode = entry->mode;
    side.id = entry->id;
    rules_->checkSubmodules();
    clearLibgit2Error();
    git_submodule* rawSubmodule = nullptr;
    if (git_submodule_lookup(&rawSubmodule, repo_, path.c_str()) != 0) {
      clearLibgit2Error();
      return side;
    }
    const WorkingSubmodulePtr submodule(rawSubmodule);
    side.submoduleIgnored = git_submodule_ignore(submodule.get()) == GIT_SUBMODULE_IGNORE_ALL;
    if (const git_oid* head = git_submodule_wd_id(submodule.get())) side.id = *head;
    unsigned int status = 0;
    if (git_submodule_status(&status, repo_, path.c_str(), GIT_SUBMODULE_IGNORE_UNSPECIFIED) == 0) {
      // Untracked files inside do not make it dirty in a diff.
      side.submoduleDirty =
          (status & (GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED)) != 0;
    }
    clearLibgit2Error();
    return side;
  }
  if (entry != nullptr && ((entry->flags & GIT_INDEX_ENTRY_VALID) != 0 ||
                           (entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0)) {
    // Marked unchanged (or outside a sparse checkout): the index stands for the file.
    side.kind = Side::Kind::content;
    side.mode = entry->mode;
    side.id = entry->id;
    side.fromIndex = true;
    return side;
  }
  if (entry == nullptr && !state.conflicted && !state.untracked) return side;
  if (state.untracked && !path.empty() && path.back() == '/') {
    side.kind = Side::Kind::nestedRepository;
    side.mode = GIT_FILEMODE_TREE;
    return side;
  }
  // Only looked at: a file whose status tells it unchanged is never opened.
  side.file = WorkingTreeFile::look(*folders_, path);
  const struct stat& info = side.file.info;
  switch (side.file.kind) {
    case WorkingTreeFile::Kind::regular: {
      std::uint32_t mode = (info.st_mode & S_IXUSR) != 0 ? 0100755U : 0100644U;
      if (!trustMode_) {
        mode = entry != nullptr && isModeType(entry->mode, 0100000U) ? entry->mode
               : state.old && isModeType(state.old->mode, 0100000U) ? state.old->mode
                                                                   : 0100644U;
      }
      if (!trustSymlinks_ && entry != nullptr && isModeType(entry->mode, 0120000U)) {
        // Checked out where links are not made: the file holds the link's target.
        mode = 0120000U;
        side.linkAsFile = true;
      }
      side.mode = mode;
      break;
    }
    case WorkingTreeFile::Kind::link: side.mode = 0120000U; break;
    // A folder, a FIFO, a socket or a device is no file of the working tree.
    default: return side;
  }
  side.kind = Side::Kind::content;
  side.large = side.file.kind == WorkingTreeFile::Kind::regular && !side.linkAsFile &&
               static_cast<std::uint64_t>(info.st_size) > GitService::maxFileBytes;
  if (entry != nullptr && entry->mode == side.mode && !git_oid_is_zero(&entry->id) &&
      (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) == 0) {
    const bool racy = entry->mtime.seconds > indexSeconds_ ||
                      (entry->mtime.seconds == indexSeconds_ &&
                       static_cast<std::int64_t>(entry->mtime.nanoseconds) >= indexNanoseconds_);
    const bool statMatches =
        entry->file_size == static_cast<std::uint32_t>(info.st_size) &&
        entry->mtime.seconds == static_cast<std::int32_t>(info.st_mtim.tv_sec) &&
        entry->mtime.nanoseconds == static_cast<std::uint32_t>(info.st_mtim.tv_nsec) &&
        (!trustCtime_ || (entry->ctime.seconds == static_cast<std::int32_t>(info.st_ctim.tv_sec) &&
                          entry->ctime.nanoseconds == static_cast<std::uint32_t>(info.st_ctim.tv_nsec))) &&
        entry->ino == static_cast<std::uint32_t>(info.st_ino) && entry->uid == info.st_uid &&
        entry->gid == info.st_gid;
    if (statMatches && !racy) {
      side.id = entry->id;
      side.fromIndex = true;
      side.large = false;
      return side;
    }
  }
  return side;
}

void WorkingTreeChanges::readContent(const std::string& path, Side& side) {
  if (side.bytes || side.readTried || side.kind != Side::Kind::content) return;
  side.readTried = true;
  rules_->checkAttributesOf(path);
  std::optional<std::string> raw;
  if (side.file.kind == WorkingTreeFile::Kind::link) {
    raw = side.file.linkTarget;
  } else {
    // A file too large to show is still read, up to the size git takes as binary, to tell whether
    // it changed and count its lines as git does.
    if (side.file.openForReading(*folders_, path)) {
      raw = side.file.read(side.large ? static_cast<std::uint64_t>(kWorkingBinaryFileBytes) : GitService::maxFileBytes);
    }
  }
  if (!raw) {
    // Grown past the limit (or failed) while it was read: shown as too large to read.
    side.large = true;
    side.id.reset();
    return;
  }
  if (side.file.kind == WorkingTreeFile::Kind::regular && !side.linkAsFile) {
    git_filter_list* rawFilters = nullptr;
    clearLibgit2Error();
    if (git_filter_list_load(&rawFilters, repo_, nullptr, path.c_str(), GIT_FILTER_TO_ODB, GIT_FILTER_ALLOW_UNSAFE) == 0 &&
        rawFilters != nullptr) {
      const WorkingFilterListPtr filters(rawFilters);
      git_buf out = GIT_BUF_INIT;
      if (git_filter_list_apply_to_buffer(&out, filters.get(), raw->data(), raw->size()) == 0) {
        raw->assign(out.ptr != nullptr ? out.ptr : "", out.size);
      }
      git_buf_dispose(&out);
    }
    clearLibgit2Error();
  }
  side.bytes = std::move(raw);
  // What was read is what is shown: its id is the content's, whatever the cache said.
  git_oid id;
  if (git_odb_hash(&id, side.bytes->data(), side.bytes->size(), GIT_OBJECT_BLOB) != 0) {
    clearLibgit2Error();
    side.id.reset();
    return;
  }
  side.id = id;
  const WorkingTreeCache::StatKey key = statKeyOf(side.file.info);
  // A file changed within the second it was read could change again unseen by its stat data.
  if (side.file.kind == WorkingTreeFile::Kind::regular && key.mtimeSeconds + 1 < passStartSeconds_) {
    WorkingTreeCache::File& cached = cache_.files[path];
    if (!(cached.key == key)) cached.lines.reset();
    cached.key = key;
    cached.id = id;
    cached.pass = cache_.pass;
  }
}

void WorkingTreeChanges::identify(const std::string& path, Side& side) {
  if (side.id || side.kind != Side::Kind::content) return;
  if (side.file.kind == WorkingTreeFile::Kind::regular) {
    const auto cached = cache_.files.find(path);
    if (cached != cache_.files.end() && cached->second.key == statKeyOf(side.file.info) && cached->second.id) {
      cached->second.pass = cache_.pass;
      side.id = cached->second.id;
      return;
    }
  }
  readContent(path, side);
}

template <typename Visit>
void WorkingTreeChanges::eachChange(git_tree* tree, Visit&& visit) {
  collect(tree);
  for (auto& [path, state] : paths_) {
    // A change's patch and line count take its attributes.
    const auto visitChecked = [&](Change& seen) {
      rules_->checkAttributesOf(path);
      visit(seen);
    };
    Change change;
    change.path = &path;
    change.old = state.old;
    if (state.side) {
      change.side = std::move(*state.side);
      state.side.reset();
    } else {
      change.side = workingSide(path, state);
    }
    const bool hasOld = change.old.has_value();
    const bool hasNew = change.side.kind != Side::Kind::absent;
    if (!hasOld && !hasNew) continue;
    if (change.side.kind == Side::Kind::gitlink && change.side.submoduleIgnored) continue;
    if (hasOld && !hasNew) {
      change.status = GIT_DELTA_DELETED;
      visitChecked(change);
      continue;
    }
    if (!hasOld) {
      change.status = GIT_DELTA_ADDED;
      visitChecked(change);
      continue;
    }
    const std::uint32_t oldType = change.old->mode & 0170000U;
    const std::uint32_t newType = change.side.mode & 0170000U;
    if (oldType != newType) {
      // A file that became a link (or the other way round) is one removed and one added file.
      // Git counts no lines for it when both sides hold the same bytes (a link's target in a file).
      const bool sameBytes = oldType != 0160000U && newType != 0160000U && change.side.kind == Side::Kind::content &&
                             (identify(path, change.side), change.side.id) &&
                             git_oid_equal(&*change.side.id, &change.old->id);
      Change removed;
      removed.path = &path;
      removed.old = change.old;
      removed.status = GIT_DELTA_DELETED;
      removed.countsNothing = sameBytes;
      visitChecked(removed);
      change.old.reset();
      change.status = GIT_DELTA_ADDED;
      change.countsNothing = sameBytes;
      visitChecked(change);
      continue;
    }
    if (change.side.kind == Side::Kind::gitlink) {
      if (change.side.id && git_oid_equal(&*change.side.id, &change.old->id) && !change.side.submoduleDirty) continue;
    } else {
      identify(path, change.side);
      if (change.side.id && git_oid_equal(&*change.side.id, &change.old->id) && change.side.mode == change.old->mode) {
        continue;
      }
    }
    change.status = GIT_DELTA_MODIFIED;
    visitChecked(change);
  }
}

void WorkingTreeChanges::endPass() {
  std::erase_if(cache_.files, [&](const auto& entry) { return entry.second.pass != cache_.pass; });
}

namespace {

/// How the path's attributes decide binary: forced either way, or left to the content.
std::optional<bool> binaryByDiffAttribute(git_repository* repo, const std::string& path) {
  const char* value = nullptr;
  clearLibgit2Error();
  if (git_attr_get(&value, repo, 0, path.c_str(), "diff") != 0) {
    clearLibgit2Error();
    return std::nullopt;
  }
  if (GIT_ATTR_IS_FALSE(value)) return true;
  if (GIT_ATTR_IS_TRUE(value)) return false;
  if (GIT_ATTR_HAS_VALUE(value)) {
    // A diff driver that declares its files binary (`diff.<driver>.binary`).
    const std::string setting = std::string("diff.") + value + ".binary";
    git_config* rawConfig = nullptr;
    if (git_repository_config_snapshot(&rawConfig, repo) == 0) {
      const WorkingConfigPtr config(rawConfig);
      if (configFlagOr(config.get(), setting.c_str(), false)) return true;
    }
    clearLibgit2Error();
  }
  return std::nullopt;
}

/// Feeds one patch to the collector as the file `path` with `status`.
void collectWorkingPatch(DiffBuildState& state, git_patch* patch, const std::string& path, git_delta_t status) {
  git_diff_delta delta = *git_patch_get_delta(patch);
  delta.status = status;
  delta.old_file.path = path.c_str();
  delta.new_file.path = path.c_str();
  state.fileStarted(delta);
  const std::size_t hunks = git_patch_num_hunks(patch);
  for (std::size_t h = 0; h < hunks; ++h) {
    const git_diff_hunk* hunk = nullptr;
    std::size_t lines = 0;
    if (git_patch_get_hunk(&hunk, &lines, patch, h) != 0) {
      throw GitError::diffFailed(libgit2ErrorOr("git_patch_get_hunk failed"));
    }
    state.hunkStarted(*hunk);
    for (std::size_t l = 0; l < lines; ++l) {
      const git_diff_line* line = nullptr;
      if (git_patch_get_line_in_hunk(&line, patch, h, l) != 0) {
        throw GitError::diffFailed(libgit2ErrorOr("git_patch_get_line_in_hunk failed"));
      }
      state.lineReceived(*line);
    }
  }
}

/// The file `path` with no lines, binary when `binary`.
void collectBareFile(DiffBuildState& state, const std::string& path, git_delta_t status, bool binary) {
  git_diff_delta delta;
  std::memset(&delta, 0, sizeof delta);
  delta.status = status;
  delta.flags = binary ? GIT_DIFF_FLAG_BINARY : 0;
  delta.old_file.path = path.c_str();
  delta.new_file.path = path.c_str();
  state.fileStarted(delta);
}

/// The old side's blob, or nothing when it is too large to load (or cannot be read).
BlobPtr loadSideBlob(git_repository* repo, const git_oid& id, bool& large) {
  large = false;
  git_odb* rawOdb = nullptr;
  if (git_repository_odb(&rawOdb, repo) == 0) {
    const OdbPtr odb(rawOdb);
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb.get(), &id) == 0 && size > GitService::maxFileBytes) {
      large = true;
      return nullptr;
    }
  }
  clearLibgit2Error();
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo, &id) != 0) {
    throw GitError::diffFailed(libgit2ErrorOr("git_blob_lookup failed"));
  }
  return BlobPtr(raw);
}

}  // namespace

/// The patch of one change, or nothing when either side is too large to load.
static WorkingPatchPtr changePatch(git_repository* repo, WorkingTreeChanges::Change& change, const git_diff_options& options,
                            bool& large);

std::vector<DiffFile> WorkingTreeChanges::files(git_tree* tree, const git_diff_options& options) {
  DiffBuildState state;
  eachChange(tree, [&](Change& change) {
    const std::string& path = *change.path;
    if (!change.side.fromIndex && !change.side.large) readContent(path, change.side);
    if (change.side.kind == Side::Kind::nestedRepository) {
      collectBareFile(state, path, change.status, false);
      return;
    }
    bool large = false;
    const WorkingPatchPtr patch = changePatch(repo_, change, options, large);
    if (!patch) {
      collectBareFile(state, path, change.status, large);
      return;
    }
    collectWorkingPatch(state, patch.get(), path, change.status);
  });
  endPass();
  return state.finish();
}

static WorkingPatchPtr changePatch(git_repository* repo, WorkingTreeChanges::Change& change, const git_diff_options& options,
                            bool& large) {
  using Side = WorkingTreeChanges::Side;
  const std::string& path = *change.path;
  large = false;
  clearLibgit2Error();
  git_patch* raw = nullptr;
  const bool gitlinkOld = change.old && isGitlinkMode(change.old->mode);
  const bool gitlinkNew = change.side.kind == Side::Kind::gitlink;
  if (gitlinkOld || gitlinkNew) {
    // The patch keeps pointers into both texts: they live in the change, which outlives it.
    std::string& oldText = change.oldGitlinkText;
    std::string& newText = change.newGitlinkText;
    oldText = change.old ? submoduleText(change.old->id, false) : std::string();
    newText = gitlinkNew && change.side.id ? submoduleText(*change.side.id, change.side.submoduleDirty) : std::string();
    if (git_patch_from_buffers(&raw, change.old ? oldText.data() : nullptr, oldText.size(), path.c_str(),
                               gitlinkNew ? newText.data() : nullptr, newText.size(), path.c_str(), &options) != 0) {
      throw GitError::diffFailed(libgit2ErrorOr("git_patch_from_buffers failed"));
    }
    return WorkingPatchPtr(raw);
  }
  BlobPtr oldBlob;
  if (change.old) {
    oldBlob = loadSideBlob(repo, change.old->id, large);
    if (large) return nullptr;
  }
  if (change.side.kind == Side::Kind::absent) {
    if (git_patch_from_blobs(&raw, oldBlob.get(), path.c_str(), nullptr, path.c_str(), &options) != 0) {
      throw GitError::diffFailed(libgit2ErrorOr("git_patch_from_blobs failed"));
    }
    return WorkingPatchPtr(raw);
  }
  if (change.side.large) {
    large = true;
    return nullptr;
  }
  if (change.side.fromIndex && !change.side.bytes) {
    const BlobPtr newBlob = loadSideBlob(repo, *change.side.id, large);
    if (large) return nullptr;
    if (git_patch_from_blobs(&raw, oldBlob.get(), path.c_str(), newBlob.get(), path.c_str(), &options) != 0) {
      throw GitError::diffFailed(libgit2ErrorOr("git_patch_from_blobs failed"));
    }
    return WorkingPatchPtr(raw);
  }
  if (!change.side.bytes) {
    large = true;
    return nullptr;
  }
  const std::string& bytes = *change.side.bytes;
  // With no old blob libgit2 looks up no diff driver: the attribute is applied here.
  git_diff_options patchOptions = options;
  if (!oldBlob) {
    if (const std::optional<bool> binary = binaryByDiffAttribute(repo, path)) {
      patchOptions.flags |= *binary ? GIT_DIFF_FORCE_BINARY : GIT_DIFF_FORCE_TEXT;
    }
  }
  if (git_patch_from_blob_and_buffer(&raw, oldBlob.get(), path.c_str(), bytes.data(), bytes.size(), path.c_str(),
                                     &patchOptions) != 0) {
    throw GitError::diffFailed(libgit2ErrorOr("git_patch_from_blob_and_buffer failed"));
  }
  return WorkingPatchPtr(raw);
}

}  // namespace quorvex

namespace quorvex {

namespace {

/// Lines of a text as a diff of it against nothing counts them; nothing when it is binary.
struct WorkingLineCounter {
  std::optional<bool> forcedBinary;
  std::int64_t lines = 0;
  std::size_t seen = 0;
  char last = '\n';
  bool binary = false;

  bool add(std::string_view chunk) {
    if (chunk.empty()) return true;
    if (!forcedBinary && seen < kWorkingBinaryProbeBytes &&
        chunk.substr(0, kWorkingBinaryProbeBytes - seen).find('\0') != std::string_view::npos) {
      binary = true;
      return false;
    }
    seen += chunk.size();
    lines += static_cast<std::int64_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    last = chunk.back();
    return true;
  }
  [[nodiscard]] std::int64_t result() const {
    if (binary || forcedBinary.value_or(false)) return 0;
    return lines + (last != '\n' ? 1 : 0);
  }
};

git_diff_options countOptions() {
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.context_lines = 0;
  return options;
}

WorkingTreeCache::Counts patchLineCounts(git_patch* patch) {
  std::size_t context = 0;
  std::size_t additions = 0;
  std::size_t deletions = 0;
  if (git_patch_line_stats(&context, &additions, &deletions, patch) != 0) {
    clearLibgit2Error();
    return {};
  }
  return {static_cast<std::int64_t>(additions), static_cast<std::int64_t>(deletions)};
}

bool probesBinary(std::string_view bytes) {
  return bytes.substr(0, kWorkingBinaryProbeBytes).find('\0') != std::string_view::npos;
}

/// The blob's bytes into `blob`, or false when it is larger than git diffs as text or cannot be read.
bool loadTextSizedBlob(git_repository* repo, const git_oid& id, BlobPtr& blob, std::string_view& bytes) {
  git_blob* raw = nullptr;
  clearLibgit2Error();
  git_odb* rawOdb = nullptr;
  if (git_repository_odb(&rawOdb, repo) == 0) {
    const OdbPtr odb(rawOdb);
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb.get(), &id) == 0 &&
        size > static_cast<std::size_t>(kWorkingBinaryFileBytes)) {
      return false;
    }
  }
  if (git_blob_lookup(&raw, repo, &id) != 0) {
    clearLibgit2Error();
    return false;
  }
  blob.reset(raw);
  bytes = std::string_view(static_cast<const char*>(git_blob_rawcontent(raw)), static_cast<std::size_t>(git_blob_rawsize(raw)));
  return true;
}

}  // namespace

/// The lines a change with a side too large to show adds and removes, as git counts them: none when
/// either side is binary (by its attribute, a NUL near its start, or more than git diffs as text).
/// The lines both sides share at their start and end are set aside before the rest is diffed, as
/// git's diff does first, so that only the changed middle is held twice.
static WorkingTreeCache::Counts largeChangeCounts(git_repository* repo, WorkingTreeChanges::Change& change) {
  using Side = WorkingTreeChanges::Side;
  const std::string& path = *change.path;
  BlobPtr oldBlob;
  std::string_view oldBytes;
  if (change.old && !loadTextSizedBlob(repo, change.old->id, oldBlob, oldBytes)) return {};
  BlobPtr newBlob;
  std::string_view newBytes;
  if (change.side.kind == Side::Kind::content) {
    if (change.side.bytes) {
      newBytes = *change.side.bytes;
    } else if (!change.side.fromIndex || !change.side.id ||
               !loadTextSizedBlob(repo, *change.side.id, newBlob, newBytes)) {
      return {};
    }
  } else if (change.side.kind != Side::Kind::absent) {
    return {};
  }
  const std::optional<bool> binary = binaryByDiffAttribute(repo, path);
  if (binary.value_or(probesBinary(oldBytes) || probesBinary(newBytes))) return {};
  // The shared start, cut after its last line feed.
  std::size_t start = 0;
  const std::size_t shorter = std::min(oldBytes.size(), newBytes.size());
  while (start < shorter && oldBytes[start] == newBytes[start]) ++start;
  const std::size_t startLine = start == 0 ? 0 : oldBytes.rfind('\n', start - 1);
  start = startLine == std::string_view::npos || start == 0 ? 0 : startLine + 1;
  if (start == shorter && oldBytes.size() == newBytes.size()) return {};
  // The shared end, from the start of a line on both sides.
  const std::size_t oldSize = oldBytes.size();
  const std::size_t newSize = newBytes.size();
  std::size_t end = 0;
  const std::size_t rest = shorter - start;
  while (end < rest && oldBytes[oldSize - 1 - end] == newBytes[newSize - 1 - end]) ++end;
  const auto startsLines = [&](std::size_t length) {
    const std::size_t oldAt = oldSize - length;
    const std::size_t newAt = newSize - length;
    return (oldAt == start || oldBytes[oldAt - 1] == '\n') && (newAt == start || newBytes[newAt - 1] == '\n');
  };
  while (end > 0 && !startsLines(end)) --end;
  const std::string_view oldMiddle = oldBytes.substr(start, oldSize - start - end);
  const std::string_view newMiddle = newBytes.substr(start, newSize - start - end);
  git_diff_options options = countOptions();
  options.flags |= GIT_DIFF_FORCE_TEXT;
  git_patch* raw = nullptr;
  clearLibgit2Error();
  if (git_patch_from_buffers(&raw, oldMiddle.data(), oldMiddle.size(), path.c_str(), newMiddle.data(),
                             newMiddle.size(), path.c_str(), &options) != 0) {
    clearLibgit2Error();
    return {};
  }
  const WorkingPatchPtr patch(raw);
  return patchLineCounts(patch.get());
}

WorkingTreeCache::Counts WorkingTreeChanges::countsOf(Change& change) {
  const std::string& path = *change.path;
  Side& side = change.side;
  if (side.kind == Side::Kind::nestedRepository || change.countsNothing) return {};
  const bool gitlink = side.kind == Side::Kind::gitlink || (change.old && isGitlinkMode(change.old->mode));
  if (!change.old && side.kind == Side::Kind::content && !gitlink) {
    // A file with no old side counts its lines, streamed, and is counted again only once its stat
    // data changes.
    if (side.file.kind == WorkingTreeFile::Kind::link) {
      WorkingLineCounter counter;
      counter.add(side.file.linkTarget);
      return {counter.result(), 0};
    }
    if (side.file.kind != WorkingTreeFile::Kind::regular) {
      // Taken at its index blob unread (marked unchanged, or outside a sparse checkout).
      bool large = false;
      const WorkingPatchPtr patch = changePatch(repo_, change, countOptions(), large);
      return patch ? patchLineCounts(patch.get()) : WorkingTreeCache::Counts{};
    }
    const auto cached = cache_.files.find(path);
    if (cached != cache_.files.end() && cached->second.key == statKeyOf(side.file.info) && cached->second.lines) {
      cached->second.pass = cache_.pass;
      return {*cached->second.lines, 0};
    }
    if (!side.file.openForReading(*folders_, path)) return {};
    const WorkingTreeCache::StatKey key = statKeyOf(side.file.info);
    WorkingLineCounter counter;
    counter.forcedBinary = binaryByDiffAttribute(repo_, path);
    if (key.size > kWorkingBinaryFileBytes) {
      counter.binary = true;
    } else if (side.bytes && !counter.forcedBinary.value_or(false)) {
      // Read already by an earlier pass over the same change.
      counter.add(*side.bytes);
    } else if (!counter.forcedBinary.value_or(false)) {
      if (!side.file.stream([&](std::string_view chunk) { return counter.add(chunk); })) return {};
    }
    const std::int64_t lines = counter.result();
    if (key.mtimeSeconds + 1 < passStartSeconds_) {
      WorkingTreeCache::File& entry = cache_.files[path];
      if (!(entry.key == key)) entry.id.reset();
      entry.key = key;
      entry.lines = lines;
      entry.pass = cache_.pass;
    }
    return {lines, 0};
  }
  if (gitlink) {
    // As git counts a submodule: one line for each side whose commit changed, none for a dirty one.
    const bool hasNew = side.kind == Side::Kind::gitlink && side.id.has_value();
    const bool same = hasNew && change.old && git_oid_equal(&*side.id, &change.old->id);
    return {hasNew && !same ? 1 : 0, change.old && !same ? 1 : 0};
  }
  std::string key = path;
  key += '\0';
  if (change.old) key += oidToHex(change.old->id);
  key += '\0';
  if (side.id) key += oidToHex(*side.id) + (side.submoduleDirty ? "-dirty" : "");
  const bool keyed = side.kind == Side::Kind::absent || side.id.has_value();
  if (keyed) {
    const auto cached = cache_.counts.find(key);
    if (cached != cache_.counts.end()) {
      cached->second.second = cache_.pass;
      return cached->second.first;
    }
  }
  if (side.kind == Side::Kind::content && !side.fromIndex) readContent(path, side);
  bool large = false;
  const WorkingPatchPtr patch = changePatch(repo_, change, countOptions(), large);
  const WorkingTreeCache::Counts counts = patch ? patchLineCounts(patch.get())
                                         : large ? largeChangeCounts(repo_, change)
                                                 : WorkingTreeCache::Counts{};
  if (keyed) cache_.counts.insert_or_assign(std::move(key), std::pair{counts, cache_.pass});
  return counts;
}

WorkingTreeCache::Counts WorkingTreeChanges::lineCounts(git_tree* tree, std::int64_t& files) {
  WorkingTreeCache::Counts total;
  files = 0;
  eachChange(tree, [&](Change& change) {
    ++files;
    const WorkingTreeCache::Counts counts = countsOf(change);
    total.added += counts.added;
    total.removed += counts.removed;
  });
  std::erase_if(cache_.counts, [&](const auto& entry) { return entry.second.second != cache_.pass; });
  endPass();
  return total;
}

std::pair<std::int64_t, std::int64_t> WorkingTreeChanges::fileCounts(git_tree* head) {
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  clearLibgit2Error();
  git_diff* rawDiff = nullptr;
  if (git_diff_tree_to_index(&rawDiff, repo_, head, index_.get(), &options) != 0) {
    git_diff_free(rawDiff);
    throw GitError::underlying(libgit2ErrorOr("git_diff_tree_to_index failed"));
  }
  const DiffPtr diff(rawDiff);
  std::int64_t staged = 0;
  const std::size_t deltas = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if (delta == nullptr || delta->status == GIT_DELTA_CONFLICTED) continue;
    if (isGitlinkMode(delta->old_file.mode) || isGitlinkMode(delta->new_file.mode)) continue;
    ++staged;
  }
  std::int64_t unstaged = 0;
  collect(head);
  for (auto& [path, state] : paths_) {
    if (state.untracked) {
      ++unstaged;
      continue;
    }
    const git_index_entry* entry = state.index;
    if (entry == nullptr || isGitlinkMode(entry->mode)) continue;
    if (!state.side) state.side = workingSide(path, state);
    Side& side = *state.side;
    if (side.kind == Side::Kind::absent || side.mode != entry->mode) {
      ++unstaged;
      continue;
    }
    // As git's status: a file whose size is not the one its index entry records is changed,
    // whatever its clean form.
    const bool resized = !side.fromIndex && entry->file_size != 0 &&
                         (side.file.kind == WorkingTreeFile::Kind::regular || side.file.kind == WorkingTreeFile::Kind::link) &&
                         entry->file_size != static_cast<std::uint32_t>(side.file.info.st_size);
    if (resized) {
      ++unstaged;
      continue;
    }
    identify(path, side);
    if (!side.id || !git_oid_equal(&*side.id, &entry->id)) ++unstaged;
  }
  return {staged, unstaged};
}

}  // namespace quorvex
