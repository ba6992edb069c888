// WorkingTreeChanges: the files on disk compared with a tree, with the working side read by the
// service itself and never by libgit2.
//
// libgit2 opens working files with a blocking open(2): a file swapped for a FIFO between its listing
// and its read would hold the service for ever. Here libgit2 only lists untracked files (against a
// copy of the index whose entries it takes as unchanged, so it reads none) and diffs blobs against
// buffers; every working file is opened through WorkingTreeFile, which never blocks, and only once
// its status says it may have changed. The untracked files are listed again only when a folder the
// last listing went into, an ignore or exclude file, the configuration or the index changed (the
// cache's Listing), and then only in the folders that changed where nothing else did. A file whose
// stat data matches its index entry is taken at its index blob, unread; any other is read, passed
// through Git's clean filters and hashed, so a file whose content and mode equal the tree's is not
// listed. A file larger than GitService::maxFileBytes on either
// side is listed as binary, without lines; it is read (up to the size git takes as binary) only to
// tell whether it changed and to count its lines as git counts them. What is kept of files and line
// counts between polls is kept under the rules that shaped it (the `core.*`, `diff.*` and `filter.*`
// settings and every attribute file that applies): when they change, both are read again.
//
// The path set is the one `git diff <tree>` compares once untracked files are marked with
// `git add --intent-to-add`: the tree's files, the index's and the untracked ones.
//
//   WorkingTreeCache cache;
//   WorkingTreeChanges changes(repo, root, cache);
//   std::vector<DiffFile> files = changes.files(tree, options);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "GitKit/FileStamp.h"
#include "GitKitLibgit2/Libgit2Handles.h"
#include "GitKitLibgit2/WorkingTreeRuleFiles.h"

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvex {

class WorkingTreeFolderChain;

/// What the service remembers of working files between operations, per repository, so that a poll
/// does not read again a file whose stat data did not change. Used on the service's executor only.
class WorkingTreeCache {
 public:
  /// The stat data that tells a file changed.
  using StatKey = FileStamp;

  /// One working file as last read.
  struct File {
    StatKey key;
    /// Its blob id after the clean filters; absent when it was too large to hash.
    std::optional<git_oid> id;
    /// Its lines when counted as a file with no old side; absent when not counted yet.
    std::optional<std::int64_t> lines;
    std::uint64_t pass = 0;
  };
  struct Counts {
    std::int64_t added = 0;
    std::int64_t removed = 0;
  };
  /// One folder a listing went into: its own status and its ignore file's. A folder that changed
  /// within the second it was listed is not settled: its status might not tell the next change.
  struct ListedFolder {
    StatKey folder;
    StatKey ignoreFile;
    bool settled = false;
  };
  /// The untracked files as last listed, and the status of what decides the list: every folder the
  /// listing went into and its ignore file, and outside the folders the index and the repository's
  /// and the user's ignore and configuration files ("" for a path that is missing). While none of
  /// them changed, a new listing would give the same files; when only folders changed, only those
  /// (with the folders in them) are listed again.
  struct Listing {
    std::shared_ptr<const std::vector<std::string>> untracked;
    /// The files outside the folders; a change of one lists every folder again.
    std::vector<std::pair<std::string, StatKey>> decidedBy;
    /// Keyed "" for the root, else "sub/".
    std::map<std::string, ListedFolder> folders;
  };
  struct Repository {
    std::unordered_map<std::string, File> files;
    std::optional<Listing> listing;
    /// Counts of a path between two blob ids ("" for none), keyed "<path>\0<old>\0<new>".
    std::unordered_map<std::string, std::pair<Counts, std::uint64_t>> counts;
    /// The rules the files and counts were read under: the settings and attribute files that shape
    /// a file's clean form or its diff. When they change, both are read again.
    std::string rules;
    std::uint64_t pass = 0;
  };

  /// At most this many repositories are kept; one more starts the table again empty.
  static constexpr std::size_t capacity = 32;

  [[nodiscard]] Repository& repository(const std::filesystem::path& root);
  [[nodiscard]] std::size_t size() const noexcept { return repositories_.size(); }

 private:
  std::unordered_map<std::string, Repository> repositories_;
};

class WorkingTreeChanges {
 public:
  /// Reads the repository's index; throws GitError::diffFailed when it cannot.
  WorkingTreeChanges(git_repository* repo, const std::filesystem::path& root, WorkingTreeCache& cache);
  ~WorkingTreeChanges();
  WorkingTreeChanges(const WorkingTreeChanges&) = delete;
  WorkingTreeChanges& operator=(const WorkingTreeChanges&) = delete;

  /// The change from `tree` (none: the empty tree) to the files on disk, in path order.
  [[nodiscard]] std::vector<DiffFile> files(git_tree* tree, const git_diff_options& options);
  /// The lines that change adds and removes, counted from the cache where the files did not change;
  /// `files` is set to the number of files files() lists for it.
  [[nodiscard]] WorkingTreeCache::Counts lineCounts(git_tree* tree, std::int64_t& files);
  /// Files whose index entry differs from `head` (none: the empty tree), and files whose working
  /// side differs from the index or that are untracked. Submodules and conflicts count in neither.
  [[nodiscard]] std::pair<std::int64_t, std::int64_t> fileCounts(git_tree* head);

  struct Side;
  struct Change;

 private:
  struct PathState;
  void collect(git_tree* tree);
  void listUntracked();
  /// Empties the cached files and counts when the rules they were read under changed.
  void checkShapingRules();
  /// The files outside the working folder whose change may change what is untracked.
  [[nodiscard]] std::vector<std::string> listingRuleFiles() const;
  [[nodiscard]] Side workingSide(const std::string& path, const PathState& state);
  /// Reads the working content (through the clean filters) and hashes it, unless read already.
  void readContent(const std::string& path, Side& side);
  /// Gives the working content its id: from the cache when its stat data did not change, else read.
  void identify(const std::string& path, Side& side);
  template <typename Visit>
  void eachChange(git_tree* tree, Visit&& visit);
  [[nodiscard]] WorkingTreeCache::Counts countsOf(Change& change);
  void endPass();

  git_repository* repo_;
  std::filesystem::path root_;
  WorkingTreeCache::Repository& cache_;
  libgit2::IndexPtr index_;
  libgit2::Owned<git_config, git_config_free> config_;
  bool trustMode_ = true;
  bool trustCtime_ = true;
  bool trustSymlinks_ = true;
  bool rulesChecked_ = false;
  std::string excludesFile_;
  std::int64_t indexSeconds_ = 0;
  std::int64_t indexNanoseconds_ = 0;
  std::int64_t passStartSeconds_ = 0;
  std::map<std::string, PathState> paths_;
  bool collected_ = false;
  git_tree* collectedTree_ = nullptr;
  std::shared_ptr<const std::vector<std::string>> untracked_ = std::make_shared<const std::vector<std::string>>();
  bool untrackedListed_ = false;
  std::optional<WorkingTreeRuleFiles> rules_;
  /// The folders of the last working file looked at, kept open for the next one.
  std::unique_ptr<WorkingTreeFolderChain> folders_;
};

}  // namespace quorvex
