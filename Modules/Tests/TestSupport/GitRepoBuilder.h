// GitRepoBuilder: real Git repositories for tests, made with the git executable in a temporary folder.
//
// Every git command runs with a fixed environment: author and committer "Quorvex Tests"
// <tests@quorvex.invalid>, commit dates that start at 2023-11-14 22:13:20 UTC and move on one minute
// per commit (so histories sort the same way every run), GIT_CONFIG_NOSYSTEM=1 and HOME pointing to an
// empty folder of the fixture (no user or system configuration), the C locale, autocrlf off and paths
// printed unquoted. The folder and everything in it are removed when the builder goes away.
//
//   GitRepoBuilder repo;                              // git init -b main
//   repo.write("a.txt", "one\n");
//   std::string first = repo.commit("first");        // git add -A; git commit; gives the id
//   repo.checkoutNewBranch("feature");
//   repo.write("a.txt", "two\n").commit("second");
//   std::filesystem::path wt = repo.addWorktree("wt", "main");
//
// Failures of git throw std::runtime_error with git's standard error.
#pragma once

#include "PlatformFoundation/Process.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

class GitRepoBuilder {
 public:
  /// `git init` with the given initial branch, in a new temporary folder.
  explicit GitRepoBuilder(const std::string& initialBranch = "main");
  GitRepoBuilder(const GitRepoBuilder&) = delete;
  GitRepoBuilder& operator=(const GitRepoBuilder&) = delete;

  /// The repository's working folder.
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  /// The fixture's temporary folder (holds the working folder, the empty HOME and worktrees).
  [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }

  /// Runs git in the working folder; gives its standard output; throws when it fails.
  std::string git(const std::vector<std::string>& arguments, std::optional<std::string> input = std::nullopt) const;
  /// The same in another folder (a linked worktree, for instance).
  std::string gitIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                    std::optional<std::string> input = std::nullopt) const;
  /// Runs git and gives the whole result, failures included.
  [[nodiscard]] ProcessResult runGit(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                                     std::optional<std::string> input = std::nullopt) const;
  /// The environment every git command of the fixture runs with.
  [[nodiscard]] std::map<std::string, std::string> environment() const;

  /// Writes bytes to a file of the working folder (folders are created); the bytes are kept exactly.
  GitRepoBuilder& write(const std::string& relativePath, std::string_view bytes);
  /// Removes a file or folder of the working folder.
  GitRepoBuilder& remove(const std::string& relativePath);
  /// `git add` of the paths (`git add -A` when none).
  GitRepoBuilder& stage(const std::vector<std::string>& paths = {});
  /// Stages everything and commits; gives the new commit's id.
  std::string commit(const std::string& message);
  /// Writes the files, then commit(message).
  std::string commitFiles(const std::vector<std::pair<std::string, std::string>>& files, const std::string& message);
  /// A commit without changes.
  std::string commitEmpty(const std::string& message);

  void branch(const std::string& name, const std::string& startPoint = "HEAD");
  void checkout(const std::string& revision);
  void checkoutNewBranch(const std::string& name, const std::string& startPoint = "HEAD");
  /// A new branch with no history, checked out with an empty index and working folder: what it
  /// commits shares nothing with the other branches.
  void checkoutOrphan(const std::string& name);
  /// Detaches HEAD at the revision.
  void detach(const std::string& revision = "HEAD");
  /// `git worktree add` of an existing branch in a folder of the fixture; gives that folder.
  std::filesystem::path addWorktree(const std::string& folderName, const std::string& branch);
  /// `git worktree add -b newBranch` from a start point.
  std::filesystem::path addWorktreeWithNewBranch(const std::string& folderName, const std::string& newBranch,
                                                 const std::string& startPoint = "HEAD");

  /// The full id of the commit a revision names.
  [[nodiscard]] std::string revParse(const std::string& revision) const;
  /// Feeds a `git fast-import` stream to the repository.
  void fastImport(std::string_view stream);

  /// The date of the next commit, as git reads it ("@<seconds> +0000").
  [[nodiscard]] std::string nextCommitDate() const;
  /// Seconds since 1970 of the n-th commit the fixture makes (0-based).
  [[nodiscard]] static std::int64_t commitTime(std::int64_t n);

 private:
  TemporaryDirectory folder_;
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path path_;
  std::int64_t commits_ = 0;
};

}  // namespace quorvex
