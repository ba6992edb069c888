// The process-wide libgit2 runtime: one-time initialisation, the last-error message, and opening a
// repository folder without searching its parents. Shared by every libgit2-backed service.
//
// libgit2 is initialised at most once per process (behind one once-flag) and never shut down. At
// that time the "worktreeconfig" extension is enabled, since libgit2 1.5 otherwise refuses every
// repository whose config sets extensions.worktreeConfig (as `git sparse-checkout` and
// `git worktree` commands do).
//
// libgit2 keeps its last error per thread and does not clear it on success, so an old, unrelated
// message can linger: call clearLibgit2Error() before a call whose failure is reported, and read
// libgit2LastErrorMessage() right after it fails.
#pragma once

#include "GitKitLibgit2/Libgit2Handles.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvex {

/// Runs git_libgit2_init once per process; cheap after the first call. Thread-safe.
void ensureLibgit2Initialized();

/// Forgets this thread's last libgit2 error.
void clearLibgit2Error() noexcept;

/// This thread's last libgit2 error message, when there is one and it is not empty.
[[nodiscard]] std::optional<std::string> libgit2LastErrorMessage();

/// The last error message, or `fallback` when libgit2 reported none.
[[nodiscard]] std::string libgit2ErrorOr(std::string_view fallback);

/// The repository whose git folder (git_repository_path) is `gitFolder`, opened as bare
/// (GIT_REPOSITORY_OPEN_BARE): no working tree, so libgit2 looks nothing up there, attribute files
/// included. Null when it does not open.
[[nodiscard]] libgit2::RepositoryPtr openRepositoryWithoutWorkingTree(const std::filesystem::path& gitFolder);

/// Opens exactly this folder as a repository (GIT_REPOSITORY_OPEN_NO_SEARCH: parent folders are never
/// searched); null when it does not open. Initialises libgit2 first. The reason of a failure stays in
/// libgit2's last error.
[[nodiscard]] libgit2::RepositoryPtr openRepositoryNoSearch(const std::filesystem::path& folder);

/// The working tree libgit2 took for `repo` when it lies outside `folder`, the folder the repository
/// was opened from (a core.worktree naming another folder); nothing when it is that folder or inside
/// it, or when the repository has no working tree. Links are resolved on both sides first.
[[nodiscard]] std::optional<std::filesystem::path> workingTreeOutside(git_repository* repo,
                                                                      const std::filesystem::path& folder);

/// An object id as 40 lower-case hexadecimal digits.
[[nodiscard]] std::string oidToHex(const git_oid& oid);

}  // namespace quorvex
