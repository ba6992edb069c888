// TreeDiffFiles: the files of a diff between two trees, with the patches of separate files built on
// several workers at once.
//
// The deltas are listed once on the calling thread and split into runs of neighbouring files. The
// calling thread and background workers take runs in turn; each worker has a repository handle of its
// own (libgit2 objects never cross threads) and collects a run through DiffBuildState from a diff
// limited to the run's paths. The runs are joined in delta order: the result is exactly what
// DiffBuildState::files gives for the whole diff. Only trees are diffed this way: their objects cannot
// change between the workers' reads, as files on disk could. A small diff stays on the calling thread.
// When the working tree holds nothing that changes a patch (no folder's `.gitattributes`, no path of
// the diff that is a folder there, none in the index), the runs are read through handles opened
// without the working tree, which spare libgit2 resolving each file's folder on disk for its
// attributes; the attributes it reads otherwise (the repository's, the configured and the system's
// files) apply alike.
#pragma once

#include "CoreDomain/DiffModel.h"

#include <git2.h>

#include <filesystem>
#include <vector>

namespace quorvex {

/// The diff from `oldTree` (null: the empty tree) to `newTree` of the repository `repo` opened at
/// `folder`, in libgit2's delta order. Throws GitError::diffFailed and never returns a partial result.
[[nodiscard]] std::vector<DiffFile> treeDiffFiles(git_repository* repo, const std::filesystem::path& folder,
                                                  git_tree* oldTree, git_tree* newTree,
                                                  const git_diff_options& options);

}  // namespace quorvex
