#include "GitKitLibgit2/WorkingTreeParts.h"

#include "GitKit/GitError.h"
#include "GitKit/GitService.h"

#include <utility>

namespace quorvex {

using namespace working_tree_parts;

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
  const WorkingTreeCache::StatKey key = fileStampOf(side.file.info);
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
    if (cached != cache_.files.end() && cached->second.key == fileStampOf(side.file.info) && cached->second.id) {
      cached->second.pass = cache_.pass;
      side.id = cached->second.id;
      return;
    }
  }
  readContent(path, side);
}

}  // namespace quorvex
