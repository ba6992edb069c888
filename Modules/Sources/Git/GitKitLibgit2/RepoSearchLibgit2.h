// The live repository search: one directory level from the tree at a revision (libgit2) or from the
// working folder on disk, and text search by running `git grep`.
//
// A plain immutable value: it holds no repository, opens what each call needs and frees it before
// returning, so any number of calls may run at once, alongside the Git service.
//
// git runs with its output pinned against the user's configuration (core.quotePath=false,
// grep.column=false, grep.fallbackToNoIndex=false) so the output parser sees one format; paths that
// git still C-quotes are unquoted. A caller's revision is never passed to git as given: it is
// resolved with libgit2 first and git gets the object id, so it cannot be read as an option; a
// caller's path comes after "--" and is read literally (--literal-pathspecs), so it cannot be read
// as a pattern or as pathspec magic either.
//
// A repository's own configuration must not make a search run a program: git runs with every setting
// that would start one for `git grep` switched off on its command line (core.fsmonitor, hooks,
// credential helpers, no pager, no textconv), without any GIT_* variable of ours (which could point
// it at another repository, configuration or program), and with no protocol allowed, so a partial
// clone's missing object fails the search instead of starting a fetch. A git ended by a signal, or
// whose exit status cannot be known, is a failed search, never an empty one.
//
//   RepoSearchLibgit2 search("/usr/bin/git");
//   auto hits = search.grep(repo, "main", "TODO", "src", false, token);
#pragma once

#include "GitKit/RepoSearch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class RepoSearchLibgit2 final : public RepoSearch {
 public:
  /// Keeps the path of the git executable and makes sure libgit2 is initialised.
  explicit RepoSearchLibgit2(std::string gitBinaryPath);

  [[nodiscard]] const std::string& gitBinaryPath() const noexcept { return gitBinaryPath_; }

  [[nodiscard]] std::vector<RepoTreeEntry> listDirectory(const RepoHandle& repo,
                                                         const std::optional<std::string>& revision,
                                                         const std::string& path) const override;

  [[nodiscard]] std::vector<GrepMatch> grep(const RepoHandle& repo, const std::optional<std::string>& revision,
                                            const std::string& query, const std::optional<std::string>& path,
                                            bool isRegex, const CancelToken& token) const override;

  void grepEach(const RepoHandle& repo, const std::optional<std::string>& revision, const std::string& query,
                const std::optional<std::string>& path, bool isRegex, const GrepLimits& limits,
                const std::function<void(GrepMatch&&)>& onMatch, const CancelToken& token) const override;

  [[nodiscard]] std::vector<bool> ignoredPaths(const RepoHandle& repo,
                                               const std::vector<std::string>& paths) const override;

  // The steps of the two operations, public so they can be tested one by one.

  /// Trims spaces and tabs, reads "." as the root, and strips leading and trailing "/".
  [[nodiscard]] static std::string normalizedDirectoryPath(std::string_view path);

  /// The entries of the tree that `ref` (joined with ":" and `path` when `path` is not empty) names,
  /// in the tree's order. Throws RepoSearchError (underlying, referenceNotFound, pathNotFound).
  [[nodiscard]] static std::vector<RepoTreeEntry> treeEntries(const RepoHandle& repo, const std::string& ref,
                                                              const std::string& path);

  /// The entries of the folder on disk in the order the file system gives them, hidden ones
  /// included, ".git" left out. Throws RepoSearchError (pathNotFound, underlying).
  [[nodiscard]] static std::vector<RepoTreeEntry> diskEntries(const RepoHandle& repo, const std::string& path);

  /// The object id that git grep gets for `revision`: the commit it names, or the tree when it names
  /// no commit. Throws RepoSearchError (underlying when the folder does not open, referenceNotFound).
  [[nodiscard]] static std::string resolvedRevision(const RepoHandle& repo, const std::string& revision);

  /// The arguments of git for one search; `resolvedRevision` is an object id, never caller text.
  [[nodiscard]] static std::vector<std::string> grepArguments(const RepoHandle& repo,
                                                              const std::optional<std::string>& resolvedRevision,
                                                              const std::string& query,
                                                              const std::optional<std::string>& path, bool isRegex);

  struct GitOutput {
    /// The exit status, or the signal number when a signal ended git.
    int status = 0;
    /// Both outputs in full, decoded as UTF-8 with invalid sequences replaced by U+FFFD.
    std::string standardOutput;
    std::string standardError;
  };

  /// Runs git with the arguments and the environment of a search, both outputs drained together. Throws RepoSearchError (underlying)
  /// when git cannot be launched, CancellationError when `token` is cancelled.
  [[nodiscard]] GitOutput runGit(const std::vector<std::string>& arguments, const CancelToken& token) const;

  /// The matches of git grep's output, in git's order; with `hasRef` each line's leading
  /// "<revision>:" is removed first.
  [[nodiscard]] static std::vector<GrepMatch> parseGrepOutput(std::string_view output, bool hasRef);

  /// One line of git grep's output (already decoded); with `hasRef` its leading "<revision>:" is
  /// removed first. Absent when the line has no match's form.
  [[nodiscard]] static std::optional<GrepMatch> parseGrepOutputLine(std::string_view line, bool hasRef);

  /// One "path:line:text" line; absent when it has no ":<digits>:" or the number does not fit in 64
  /// bits. A path that git C-quoted ("a\"b.c":3:x) comes back unquoted.
  [[nodiscard]] static std::optional<GrepMatch> parseGrepLine(std::string_view line);

 private:
  std::string gitBinaryPath_;
};

}  // namespace quorvex
