// The agent file broker of one review run: serves files of the reviewed repository, read-only, at the
// review's revision, and never anything outside the repository folder.
//
// Every read opens the folder through its bookmark, resolves the requested path against it (blank
// paths, ".." components of relative paths, the folder itself and anything whose real location lies
// outside it are refused), then reads the file's lines from Git at `ref`. A working-tree review
// (`ref` is the head marker "working tree", which names no revision) reads the file from the working
// folder instead, under the same rules, through the descriptors the path resolved to (no length
// limit, nothing but a regular file of at most kMaxToolFileBytes read); neither the repository's
// own ".git" folder (any letter case) nor what Git ignores (".env", keys) is served, judged by the
// path as sent and by where its links lead.
//
// Refused paths and failed reads are logged (category "AgentFileBroker"); file contents never are.
//
//   AgentFileBrokerLive broker(repo, review.branchHead, bookmarks, git);
//   std::string text = broker.readFile("src/main.cpp", 10, 40);
#pragma once

#include "PlatformAgentFileBroker/AgentFileBroker.h"

#include "CoreDomain/Repo.h"
#include "GitKit/RepoHandle.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformBookmarks/FileContentReader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class GitService;
class RepoSearch;

class AgentFileBrokerLive final : public AgentFileBroker {
 public:
  /// `bookmarks`, `git` and `search` must outlive the broker; `search` says which working-tree files
  /// Git ignores. `files` reads working-tree files; a FileContentReaderLive when none is given.
  AgentFileBrokerLive(Repo repo, std::string ref, const BookmarkStore& bookmarks, GitService& git,
                      const RepoSearch& search, std::shared_ptr<const FileContentReader> files = nullptr);

  [[nodiscard]] std::string readFile(const std::string& path, std::optional<std::int64_t> line,
                                     std::optional<std::int64_t> limit) const override;

  [[nodiscard]] const Repo& repo() const noexcept { return repo_; }
  [[nodiscard]] const std::string& ref() const noexcept { return ref_; }

  /// The path relative to `root` that a requested path names, symbolic links resolved. Throws
  /// AgentFileBrokerError::pathEscapesRoot (with the path as sent).
  [[nodiscard]] static std::string resolveRequestedPath(const std::string& requested, const std::filesystem::path& root);

  /// The lines from 1-based `line` on, at most `limit` of them, joined by line feeds.
  [[nodiscard]] static std::string selectLines(const std::vector<std::string>& lines, std::optional<std::int64_t> line,
                                               std::optional<std::int64_t> limit);

 private:
  struct Resolution;
  [[nodiscard]] static Resolution resolve(const std::string& requested, const std::filesystem::path& root);
  /// Why a working-tree file must not be served (it lies in ".git" or Git ignores it), or nullopt.
  [[nodiscard]] std::optional<std::string> workingTreeRefusal(const Resolution& resolution,
                                                              const RepoHandle& handle) const;
  [[nodiscard]] std::vector<std::string> readLines(const std::string& requested, const std::filesystem::path& root) const;

  Repo repo_;
  std::string ref_;
  const BookmarkStore& bookmarks_;
  GitService& git_;
  const RepoSearch& search_;
  std::shared_ptr<const FileContentReader> files_;
};

}  // namespace quorvex
