#include "GitKitLibgit2/WorkingTreeParts.h"

#include "GitKit/GitError.h"
#include "GitKit/GitService.h"

#include <algorithm>
#include <string_view>

namespace quorvex {

using namespace working_tree_parts;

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
    if (cached != cache_.files.end() && cached->second.key == fileStampOf(side.file.info) && cached->second.lines) {
      cached->second.pass = cache_.pass;
      return {*cached->second.lines, 0};
    }
    if (!side.file.openForReading(*folders_, path)) return {};
    const WorkingTreeCache::StatKey key = fileStampOf(side.file.info);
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
