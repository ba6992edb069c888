// How the Diff tab tells the files of a diff apart.
//
// Files are told apart by `DiffFile::id`, which is the path for every file the system builds. Git shows
// a type change (a file that becomes a symlink or a submodule) as two files with one path, the removed
// one first; a loaded diff gives the later files of a path ids of their own, so that the selection, the
// per-file caches and highlight keys keep both apart. Notes and findings carry a path and a side: of
// such a pair, the old side belongs to the removed file and the new side to the other one.
//
//   Diff shown = withDistinctFileIds(git.diff(repo, base, head, 3));
//   const DiffFile* target = fileForLocation(shown, note.filePath, note.side);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/UserComment.h"

#include <string_view>

namespace quorvex {

/// The diff with every file id unique: the first file of a path keeps the path as its id; a later file
/// of the same path gets "<path>#<n>" (n = 2, 3, …, skipping ids already taken). Ids are otherwise kept.
[[nodiscard]] Diff withDistinctFileIds(Diff diff);

/// The file with this id, or null.
[[nodiscard]] const DiffFile* fileWithId(const Diff& diff, std::string_view id);

/// The file a location (a note's or a jump's path and side) is on: the only file of that path; of
/// several files with the path, the removed one for the old side and the first other one for the new
/// side (the first of the path when there is no such file). Null when no file has the path.
[[nodiscard]] const DiffFile* fileForLocation(const Diff& diff, std::string_view path, DiffSide side);

/// True when a location with this path and side is on `file` (a file of `diff`): fileForLocation is it.
[[nodiscard]] bool locationIsOnFile(const Diff& diff, const DiffFile& file, std::string_view path, DiffSide side);

}  // namespace quorvex
