/*
 * Builds the diff's file list from the changes that eachChange visits. For each change, files()
 * has the content read, asks changePatch for a libgit2 patch and replays that patch's hunks and
 * lines into one DiffBuildState, whose finish() gives the result. A change without a patch still
 * gets an entry with no lines, so it stays in the list. Reading comes first because changePatch
 * works from what the side already holds and reads no file itself.
 */
#include "GitKitLibgit2/WorkingTreeParts.h"

#include "GitKit/GitError.h"
#include "GitKit/GitService.h"
#include "GitKitLibgit2/DiffBuildState.h"

#include <cstring>

namespace quorvex {

using namespace working_tree_parts;

// The attribute's sense is the reverse of the result: `-diff` gives true (binary) and plain `diff`
// gives false (text). With `diff=foo`, only a true `diff.foo.binary` forces an answer; unset or
// false, it leaves the content to decide, as an unspecified attribute does.
std::optional<bool> working_tree_parts::binaryByDiffAttribute(git_repository* repo, const std::string& path) {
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

namespace {

/// Feeds one patch to the collector as the file `path` with `status`.
void collectWorkingPatch(DiffBuildState& state, git_patch* patch, const std::string& path, git_delta_t status) {
  // The delta is copied because the patch's own is const. The status comes from the walk: a change
  // of mode alone compares two equal contents, yet must be listed as modified.
  git_diff_delta delta = *git_patch_get_delta(patch);
  delta.status = status;
  delta.old_file.path = path.c_str();
  delta.new_file.path = path.c_str();
  state.fileStarted(delta);
  // A patch without hunks, such as a binary file's, ends here with just the file started.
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
  // The zeroed delta carries no ids, modes or sizes, so the flag is all that sets a binary entry
  // apart from an empty one.
  delta.flags = binary ? GIT_DIFF_FLAG_BINARY : 0;
  delta.old_file.path = path.c_str();
  delta.new_file.path = path.c_str();
  state.fileStarted(delta);
}

/// The old side's blob, or nothing when it is too large to load (or cannot be read).
BlobPtr loadSideBlob(git_repository* repo, const git_oid& id, bool& large) {
  // Null comes back only with `large` set; a blob that cannot be looked up throws.
  large = false;
  git_odb* rawOdb = nullptr;
  if (git_repository_odb(&rawOdb, repo) == 0) {
    const OdbPtr odb(rawOdb);
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    // The header gives the size without loading the content. If it cannot be read, the lookup
    // below decides; a blob of exactly maxFileBytes is still loaded.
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

std::vector<DiffFile> WorkingTreeChanges::files(git_tree* tree, const git_diff_options& options) {
  DiffBuildState state;
  eachChange(tree, [&](Change& change) {
    const std::string& path = *change.path;
    // Must run before changePatch: a failed read marks the side large, and a successful one sets
    // the bytes the patch is made from. It does nothing if identify already read the side, or for
    // a deletion.
    if (!change.side.fromIndex && !change.side.large) readContent(path, change.side);
    // changePatch has no case for a nested repository: without bytes it would come out as too
    // large, and so as binary.
    if (change.side.kind == Side::Kind::nestedRepository) {
      collectBareFile(state, path, change.status, false);
      return;
    }
    bool large = false;
    const WorkingPatchPtr patch = changePatch(repo_, change, options, large);
    // changePatch sets `large` whenever it returns no patch, so the bare entry is binary.
    if (!patch) {
      collectBareFile(state, path, change.status, large);
      return;
    }
    collectWorkingPatch(state, patch.get(), path, change.status);
  });
  // Reached only after a full walk; an exception from any change skips it.
  endPass();
  return state.finish();
}

// The order of the cases matters. Submodules come first because their ids name commits, which
// loadSideBlob could not load as blobs. Then come deletions, large sides, sides taken at their
// index blob, and last the bytes that were read.
WorkingPatchPtr working_tree_parts::changePatch(git_repository* repo, WorkingTreeChanges::Change& change,
                                                const git_diff_options& options, bool& large) {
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
    // For a submodule still at commit A but modified inside, the texts are "Subproject commit A"
    // and "Subproject commit A-dirty", so the patch shows one line removed and one added.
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
  // Must come before the bytes are used: identify may have read a large file just to compare it,
  // so `bytes` can be filled here.
  if (change.side.large) {
    large = true;
    return nullptr;
  }
  // workingSide sets fromIndex together with the entry's id, so the id can be dereferenced, and
  // the blob stands in for a file that was never opened.
  if (change.side.fromIndex && !change.side.bytes) {
    const BlobPtr newBlob = loadSideBlob(repo, *change.side.id, large);
    if (large) return nullptr;
    if (git_patch_from_blobs(&raw, oldBlob.get(), path.c_str(), newBlob.get(), path.c_str(), &options) != 0) {
      throw GitError::diffFailed(libgit2ErrorOr("git_patch_from_blobs failed"));
    }
    return WorkingPatchPtr(raw);
  }
  // Content that could not be had is reported as large, not diffed as if the file were empty.
  if (!change.side.bytes) {
    large = true;
    return nullptr;
  }
  const std::string& bytes = *change.side.bytes;
  // With no old blob libgit2 looks up no diff driver: the attribute is applied here.
  git_diff_options patchOptions = options;
  if (!oldBlob) {
    // The flag goes into the copy, so one path's attribute does not reach the next path's patch.
    // No answer leaves the caller's flags as they are.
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
