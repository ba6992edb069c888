// The Git service contract: repositories, branches, commits, diffs, working-tree status, file
// contents at a revision and change notifications.
//
// Every feature reads Git through this contract and never through an implementation. Operations block
// the calling thread until their result is ready and throw GitError; call them off the main thread.
// An implementation may serialise its work: the live one (GitServiceLibgit2) runs one operation at a
// time for all repositories together, so a long operation (a large diff, a commit list with line
// statistics) delays every other. changes() is the exception: it returns at once, never fails and
// does not queue behind other operations.
//
// A revision is any expression libgit2's revision parser accepts: branch and tag names,
// remote-tracking names, "HEAD", full or abbreviated commit ids, ancestry suffixes. A number of
// context lines below 0 is taken as 0 and one of 2^32 or more as 4294967295.
//
//   GitService& git = ...;
//   RepoHandle repo = git.open("/home/me/src/project");
//   Diff diff = git.diff(repo, "main", "feature", 3);
#pragma once

#include "CoreDomain/GitValues.h"
#include "CoreDomain/DiffModel.h"
#include "GitKit/GitError.h"
#include "GitKit/RepoChangeStream.h"
#include "GitKit/RepoHandle.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvex {

/// The neighbours of one commit along a first-parent history.
struct AdjacentCommits {
  /// The commit just newer (visited before it); absent for the newest or when it is not on the path.
  std::optional<CommitInfo> newer;
  /// The commit just older (its first parent along the walk); absent for the oldest or when not found.
  std::optional<CommitInfo> older;

  friend bool operator==(const AdjacentCommits&, const AdjacentCommits&) = default;
};

/// One file of GitService::fileLinesBatch: its lines, or the error fileLines throws for it.
using FileLinesResult = std::variant<std::vector<std::string>, GitError>;

class GitService {
 public:
  /// The largest file fileLines and fileLinesBatch load: 64 MiB.
  static constexpr std::uint64_t maxFileBytes = std::uint64_t{64} << 20;

  virtual ~GitService() = default;

  /// A handle for the folder, which must itself be a repository's working folder (parent folders are
  /// not searched). Throws notARepository.
  [[nodiscard]] virtual RepoHandle open(const std::filesystem::path& url) = 0;

  /// The local branches in the repository's own order, the current branch and branches checked out
  /// in linked worktrees marked. A repository without commits has none. Throws notARepository,
  /// underlying.
  [[nodiscard]] virtual std::vector<BranchRef> branches(const RepoHandle& repo) = 0;

  /// The change from the merge base of `base` and `head` to `head` (from `base`'s own tree when the
  /// histories share no commit). No rename detection: a moved file is one removed and one added file.
  /// Throws notARepository, referenceNotFound, diffFailed.
  [[nodiscard]] virtual Diff diff(const RepoHandle& repo, const std::string& base, const std::string& head,
                                  std::int64_t contextLines) = 0;

  /// The change from the merge base of `base` and HEAD to the files on disk (staged and unstaged
  /// together), as `git diff <merge base>` shows it once untracked files are marked for adding:
  /// untracked files are added files whose content is their added lines, a file whose content and
  /// mode equal the old side's is not listed. A file read while it changes is shown as it was read;
  /// anything on disk that is not a file or a link (a FIFO, a socket, a device) is no file, never
  /// opened. A file larger than maxFileBytes on either side is listed as binary, without lines (and
  /// not listed when its content did not change). Throws notARepository, referenceNotFound ("HEAD" in a repository without commits),
  /// diffFailed.
  [[nodiscard]] virtual Diff workingTreeDiff(const RepoHandle& repo, const std::string& base,
                                             std::int64_t contextLines) = 0;

  /// The commits of `revision`'s first-parent history, newest first, with line statistics; commits
  /// reachable from `excluding` are left out (ignored when it equals `revision` or does not resolve).
  /// A limit below 1 means no limit. Throws notARepository, referenceNotFound, underlying.
  [[nodiscard]] virtual std::vector<CommitInfo> commits(const RepoHandle& repo, const std::string& revision,
                                                        const std::optional<std::string>& excluding,
                                                        std::int64_t limit) = 0;

  /// The commits just newer and just older than `commitID` (full or a prefix; "" matches the first
  /// commit walked) on `revision`'s first-parent history, without line statistics. An id that is not
  /// on the history gives two absent values. Throws notARepository, referenceNotFound, underlying.
  [[nodiscard]] virtual AdjacentCommits adjacentCommits(const RepoHandle& repo, const std::string& revision,
                                                        const std::string& commitID) = 0;

  /// The change of one commit against its first parent (a root commit against the empty tree).
  /// Throws notARepository, referenceNotFound, diffFailed.
  [[nodiscard]] virtual Diff commitDiff(const RepoHandle& repo, const std::string& commit,
                                        std::int64_t contextLines) = 0;

  /// The commit the revision names, with line statistics. Throws notARepository, referenceNotFound.
  [[nodiscard]] virtual CommitInfo commit(const RepoHandle& repo, const std::string& revision) = 0;

  /// Staged and unstaged file counts and the lines the working tree adds and removes against HEAD
  /// (an untracked file's lines counted in pieces, never held whole; a file counted once is counted
  /// again only when its stat data changes). Throws notARepository, referenceNotFound, diffFailed,
  /// underlying.
  [[nodiscard]] virtual WorkingTreeStatus workingTreeStatus(const RepoHandle& repo) = 0;

  /// The lines of a file at a revision (`path` relative to the repository root), decoded as UTF-8
  /// with invalid sequences replaced by U+FFFD, split at line feeds (a carriage return before one
  /// stays in its line; a final line feed adds no empty line). A file larger than maxFileBytes is
  /// not loaded. Throws notARepository, referenceNotFound (payload: revision + ":" + path),
  /// underlying (payload: revision + ":" + path + " is larger than 64 MiB").
  [[nodiscard]] virtual std::vector<std::string> fileLines(const RepoHandle& repo, const std::string& revision,
                                                           const std::string& path) = 0;

  /// What fileLines gives for each of `paths` at one revision, in the order of `paths`, read as one
  /// operation (a large batch by a few threads side by side): much cheaper than one fileLines call
  /// per file, and it delays other operations for as long as all the reads take. Throws notARepository (nothing is
  /// read then); any other failure is that file's result.
  [[nodiscard]] virtual std::vector<FileLinesResult> fileLinesBatch(const RepoHandle& repo,
                                                                    const std::string& revision,
                                                                    const std::vector<std::string>& paths) = 0;

  /// Signals batches of file-system changes anywhere under the repository folder (.git included),
  /// until the stream is cancelled or dropped. Returns at once and never fails: when the folder cannot
  /// be watched, the stream ends without a signal. Each call watches on its own.
  [[nodiscard]] virtual RepoChangeStream changes(const RepoHandle& repo) = 0;
};

}  // namespace quorvex
