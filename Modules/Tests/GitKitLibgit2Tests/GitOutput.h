// Readers of the git command line's own output, the reference the libgit2 service is checked against:
// unified diffs (`git diff --no-renames`), `--numstat`, `git status --porcelain=v2` and
// `git worktree list --porcelain`.
#pragma once

#include "CoreDomain/DiffModel.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {
class GitRepoBuilder;
}

namespace quorvex::gitoutput {

/// The files of a unified diff as the Diff model holds them (texts decoded as the service decodes
/// them, end-of-file markers as context lines with the service's text).
[[nodiscard]] std::vector<DiffFile> parseUnifiedDiff(std::string_view output);

struct NumstatRow {
  std::string path;
  bool isBinary = false;
  std::int64_t added = 0;
  std::int64_t removed = 0;
};
[[nodiscard]] std::vector<NumstatRow> parseNumstat(std::string_view output);

struct PorcelainStatus {
  std::int64_t staged = 0;
  std::int64_t unstaged = 0;  ///< untracked files included
  std::vector<std::string> untracked;
};
[[nodiscard]] PorcelainStatus parseStatusV2(std::string_view output);

/// Branch short name to worktree folder, for every worktree with a branch checked out (the main
/// folder included; callers drop it).
[[nodiscard]] std::map<std::string, std::filesystem::path> parseWorktreeList(std::string_view output);

/// Runs git in the repository with `index` as its index file; gives its standard output.
std::string gitWithIndex(const GitRepoBuilder& repo, const std::filesystem::path& index,
                         const std::vector<std::string>& arguments);
/// A copy of the repository's index in which every file git lists as untracked is marked with
/// `git add --intent-to-add` (a FIFO is none), for `git diff <tree>` to show what the service shows.
std::filesystem::path intentToAddIndex(const GitRepoBuilder& repo);

/// Output split at line feeds; a final line feed adds no empty line.
[[nodiscard]] std::vector<std::string> lines(std::string_view output);

}  // namespace quorvex::gitoutput
