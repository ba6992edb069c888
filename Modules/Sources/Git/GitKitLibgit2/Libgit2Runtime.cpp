#include "GitKitLibgit2/Libgit2Runtime.h"

#include <mutex>

namespace quorvex {

void ensureLibgit2Initialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    // libgit2 1.5 refuses a repository whose config declares an extension it was not told about;
    // `git worktree` and `git sparse-checkout` set extensions.worktreeConfig.
    const char* extensions[] = {"worktreeconfig"};
    git_libgit2_opts(GIT_OPT_SET_EXTENSIONS, extensions, static_cast<size_t>(1));
    // Objects are read as git reads them, without hashing each one again: a review reads every
    // changed file, and the hash cost as much as all the rest of a read. A damaged object still
    // fails its zlib checksum.
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
  });
}

void clearLibgit2Error() noexcept { git_error_clear(); }

std::optional<std::string> libgit2LastErrorMessage() {
  const git_error* error = git_error_last();
  if (error == nullptr || error->message == nullptr || error->message[0] == '\0') return std::nullopt;
  return std::string(error->message);
}

std::string libgit2ErrorOr(std::string_view fallback) {
  if (auto message = libgit2LastErrorMessage()) return *std::move(message);
  return std::string(fallback);
}

libgit2::RepositoryPtr openRepositoryWithoutWorkingTree(const std::filesystem::path& gitFolder) {
  ensureLibgit2Initialized();
  clearLibgit2Error();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, gitFolder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH | GIT_REPOSITORY_OPEN_BARE,
                              nullptr) != 0) {
    git_repository_free(raw);
    return nullptr;
  }
  return libgit2::RepositoryPtr(raw);
}

libgit2::RepositoryPtr openRepositoryNoSearch(const std::filesystem::path& folder) {
  ensureLibgit2Initialized();
  clearLibgit2Error();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    git_repository_free(raw);
    return nullptr;
  }
  return libgit2::RepositoryPtr(raw);
}

std::optional<std::filesystem::path> workingTreeOutside(git_repository* repo, const std::filesystem::path& folder) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return std::nullopt;
  std::error_code error;
  const std::filesystem::path tree = std::filesystem::weakly_canonical(workdir, error);
  if (error) return std::filesystem::path(workdir);
  const std::filesystem::path root = std::filesystem::weakly_canonical(folder, error);
  if (error) return tree;
  // Component by component: "/a/bc" is not inside "/a/b".
  auto treePart = tree.begin();
  for (auto rootPart = root.begin(); rootPart != root.end(); ++rootPart, ++treePart) {
    if (rootPart->empty()) continue;  // the empty last part of a path ending in a separator
    if (treePart == tree.end() || *treePart != *rootPart) return tree;
  }
  return std::nullopt;
}

std::string oidToHex(const git_oid& oid) {
  char buffer[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(buffer, sizeof buffer, &oid);
  return std::string(buffer);
}

}  // namespace quorvex
