// The parts of WorkingTreeChanges shared by its units: the working side of a path, a change, the
// walk over every change (eachChange) and the helpers they use. Included only by those units.
//
//   WorkingTreeChanges.cpp  the cache, the reader's setup, the paths it compares and the rules it keys by
//   WorkingTreeListing.cpp  the untracked files, listed again only when what decides them changed
//   WorkingTreeSides.cpp    what is on disk at a path, and its content read, filtered and hashed
//   WorkingTreePatches.cpp  the patches of the changes, for the diff
//   WorkingTreeCounts.cpp   the lines and files the changes count, for the status
#pragma once

#include "GitKitLibgit2/Libgit2Handles.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "GitKitLibgit2/UnreadableRepository.h"
#include "GitKitLibgit2/WorkingTreeChanges.h"
#include "PlatformBookmarks/WorkingTreeFile.h"

#include <git2.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvex {

using libgit2::BlobPtr;
using libgit2::DiffPtr;
using libgit2::IndexPtr;
using libgit2::OdbPtr;
using WorkingPatchPtr = libgit2::Owned<git_patch, git_patch_free>;
using WorkingConfigPtr = libgit2::Owned<git_config, git_config_free>;
using WorkingSubmodulePtr = libgit2::Owned<git_submodule, git_submodule_free>;
using WorkingFilterListPtr = libgit2::Owned<git_filter_list, git_filter_list_free>;

namespace working_tree_parts {

// What libgit2 and git take as binary: a NUL in the first 8000 bytes, or a file above 512 MiB.
inline constexpr std::size_t kWorkingBinaryProbeBytes = 8000;
inline constexpr std::int64_t kWorkingBinaryFileBytes = std::int64_t{512} << 20;

inline bool isModeType(std::uint32_t mode, std::uint32_t type) { return (mode & 0170000U) == type; }
inline bool isGitlinkMode(std::uint32_t mode) { return isModeType(mode, 0160000U); }

inline bool configFlagOr(git_config* config, const char* name, bool fallback) {
  int value = 0;
  if (config == nullptr || git_config_get_bool(&value, config, name) != 0) {
    clearLibgit2Error();
    return fallback;
  }
  return value != 0;
}

/// A configured path as libgit2 reads it ("~/" expanded); "" when it is not set.
inline std::string configuredPath(git_config* config, const char* name) {
  git_buf value = GIT_BUF_INIT;
  std::string path;
  if (config != nullptr && git_config_get_path(&value, config, name) == 0 && value.ptr != nullptr) path = value.ptr;
  git_buf_dispose(&value);
  clearLibgit2Error();
  return path;
}

inline std::string submoduleText(const git_oid& id, bool dirty) {
  return "Subproject commit " + oidToHex(id) + (dirty ? "-dirty" : "") + "\n";
}

struct WorkingTreeSide {
  git_oid id;
  std::uint32_t mode = 0;
};

/// How the path's attributes decide binary: forced either way, or left to the content.
[[nodiscard]] std::optional<bool> binaryByDiffAttribute(git_repository* repo, const std::string& path);

}  // namespace working_tree_parts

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
  std::optional<working_tree_parts::WorkingTreeSide> old;
  const git_index_entry* index = nullptr;
  bool conflicted = false;
  bool untracked = false;
  /// The working side once looked at, kept for the next pass over the same paths.
  std::optional<Side> side;
};

struct WorkingTreeChanges::Change {
  const std::string* path = nullptr;
  std::optional<working_tree_parts::WorkingTreeSide> old;
  Side side;
  git_delta_t status = GIT_DELTA_MODIFIED;
  /// Half of a change of type whose two sides hold the same bytes: git counts no lines for it.
  bool countsNothing = false;
  /// A submodule's "Subproject commit" texts, which its patch points into for as long as it lives.
  std::string oldGitlinkText;
  std::string newGitlinkText;
};

namespace working_tree_parts {

/// The patch of one change, or nothing when either side is too large to load.
[[nodiscard]] WorkingPatchPtr changePatch(git_repository* repo, WorkingTreeChanges::Change& change,
                                          const git_diff_options& options, bool& large);

}  // namespace working_tree_parts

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

}  // namespace quorvex
