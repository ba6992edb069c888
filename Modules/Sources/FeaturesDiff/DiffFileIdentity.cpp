/*
 * Rewrites duplicate file ids in a copy of a diff, and finds the file that an id, or a path with a
 * side, refers to. Lookups are linear scans whose pointers lead into the diff passed in, so they
 * last only as long as its file list stays put. The location test compares addresses: a copy of a
 * file never matches.
 */
#include "FeaturesDiff/DiffFileIdentity.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quorvex {

Diff withDistinctFileIds(Diff diff) {
  std::unordered_set<std::string> taken;
  taken.reserve(diff.files.size());
  // Collected up front so that a generated id cannot meet one further down: paths "a", "a", "a#2"
  // with matching ids give the second file "a#3".
  for (const auto& file : diff.files) taken.insert(file.id);
  std::unordered_map<std::string, int> seenPaths;
  seenPaths.reserve(diff.files.size());
  std::unordered_set<std::string> kept;
  kept.reserve(diff.files.size());
  for (auto& file : diff.files) {
    int& count = seenPaths[file.path];
    ++count;
    if (count == 1 && kept.insert(file.id).second) continue;
    int n = count < 2 ? 2 : count;
    std::string id;
    do {
      id = file.path + "#" + std::to_string(n++);
    } while (taken.contains(id));
    taken.insert(id);
    kept.insert(id);
    file.id = std::move(id);
  }
  return diff;
}

const DiffFile* fileWithId(const Diff& diff, std::string_view id) {
  for (const auto& file : diff.files) {
    if (file.id == id) return &file;
  }
  return nullptr;
}

const DiffFile* fileForLocation(const Diff& diff, std::string_view path, DiffSide side) {
  const DiffFile* first = nullptr;
  const DiffFile* removed = nullptr;
  const DiffFile* other = nullptr;
  for (const auto& file : diff.files) {
    if (file.path != path) continue;
    if (first == nullptr) first = &file;
    if (file.status == DiffFile::Status::removed) {
      if (removed == nullptr) removed = &file;
    } else if (other == nullptr) {
      other = &file;
    }
  }
  // The side matters only when both kinds were found.
  if (first == nullptr || removed == nullptr || other == nullptr) return first;
  return side == DiffSide::old ? removed : other;
}

bool locationIsOnFile(const Diff& diff, const DiffFile& file, std::string_view path, DiffSide side) {
  return file.path == path && fileForLocation(diff, path, side) == &file;
}

}  // namespace quorvex
