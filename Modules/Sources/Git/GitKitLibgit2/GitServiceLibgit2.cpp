#include "GitKitLibgit2/GitServiceLibgit2.h"

#include "GitKitLibgit2/DiffBuildState.h"
#include "GitKitLibgit2/Libgit2Handles.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "GitKitLibgit2/RepoChangeWatcher.h"
#include "GitKitLibgit2/TreeDiffFiles.h"
#include "GitKitLibgit2/BranchListCache.h"
#include "GitKitLibgit2/WorkingTreeChanges.h"
#include "GitKitLibgit2/WorkingTreeRuleFiles.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ThreadChecks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <map>
#include <thread>
#include <utility>

namespace quorvex {
namespace {

using namespace libgit2;

const Logger& log() {
  static const Logger logger("app.quorvex", "Git");
  return logger;
}

std::string textOf(const char* cString) {
  if (cString == nullptr) return {};
  return text::decodeUTF8Lossy(cString);
}

std::uint32_t contextLineCount(std::int64_t requested) {
  if (requested < 0) return 0;
  if (requested > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(requested);
}

RepositoryPtr openRepository(const RepoHandle& handle) {
  RepositoryPtr repo = openRepositoryNoSearch(handle.url);
  if (!repo) {
    // The handle's url is all the error carries; the reason (a folder owned by another user reads
    // as "not owned by current user") only goes to the log.
    log().notice("open failed: path={} reason={}", handle.url.string(), libgit2ErrorOr("none"));
    throw GitError::notARepository(handle.url);
  }
  return repo;
}

// For the operations that read the working tree: one the repository's configuration puts outside the
// folder the user added is not read.
RepositoryPtr openWorkingTree(const RepoHandle& handle) {
  RepositoryPtr repo = openRepository(handle);
  if (auto outside = workingTreeOutside(repo.get(), handle.url)) {
    throw GitError::workingTreeOutside(handle.url, outside->string());
  }
  return repo;
}

ObjectPtr revparse(git_repository* repo, const std::string& revision) {
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repo, revision.c_str()) != 0) return nullptr;
  return ObjectPtr(raw);
}

ObjectPtr peeled(git_object* object, git_object_t type) {
  git_object* raw = nullptr;
  if (git_object_peel(&raw, object, type) != 0) return nullptr;
  return ObjectPtr(raw);
}

std::optional<git_oid> resolveCommitID(git_repository* repo, const std::string& revision) {
  ObjectPtr object = revparse(repo, revision);
  if (!object) return std::nullopt;
  ObjectPtr commit = peeled(object.get(), GIT_OBJECT_COMMIT);
  if (!commit) return std::nullopt;
  const git_oid* id = git_object_id(commit.get());
  if (id == nullptr) return std::nullopt;
  return *id;
}

git_oid commitID(git_repository* repo, const std::string& revision) {
  if (auto id = resolveCommitID(repo, revision)) return *id;
  throw GitError::referenceNotFound(revision);
}

TreePtr treeFor(git_repository* repo, const std::string& revision) {
  ObjectPtr object = revparse(repo, revision);
  if (!object) throw GitError::referenceNotFound(revision);
  ObjectPtr tree = peeled(object.get(), GIT_OBJECT_TREE);
  if (!tree) throw GitError::referenceNotFound(revision);
  return TreePtr(reinterpret_cast<git_tree*>(tree.release()));
}

CommitPtr peelToCommit(git_repository* repo, const std::string& revision) {
  ObjectPtr object = revparse(repo, revision);
  if (!object) throw GitError::referenceNotFound(revision);
  ObjectPtr commit = peeled(object.get(), GIT_OBJECT_COMMIT);
  if (!commit) throw GitError::referenceNotFound(revision);
  return CommitPtr(reinterpret_cast<git_commit*>(commit.release()));
}

// Nothing when the commit's change cannot be measured. `complete` tells whether the counts measured
// are against the commit's first parent (or the empty tree for a root commit) rather than against the
// empty tree for want of the parent's objects.
std::optional<CommitLineCounts::Counts> lineStats(git_repository* repo, git_commit* commit, bool& complete) {
  complete = false;
  git_tree* rawNew = nullptr;
  if (git_commit_tree(&rawNew, commit) != 0) return std::nullopt;
  TreePtr newTree(rawNew);
  TreePtr oldTree;
  if (git_commit_parentcount(commit) > 0) {
    git_commit* rawParent = nullptr;
    if (git_commit_parent(&rawParent, commit, 0) == 0) {
      CommitPtr parent(rawParent);
      git_tree* rawOld = nullptr;
      if (git_commit_tree(&rawOld, parent.get()) == 0) oldTree.reset(rawOld);
    }
  }
  const bool againstParent = oldTree != nullptr || git_commit_parentcount(commit) == 0;
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  git_diff* rawDiff = nullptr;
  if (git_diff_tree_to_tree(&rawDiff, repo, oldTree.get(), newTree.get(), &options) != 0) return std::nullopt;
  DiffPtr diff(rawDiff);
  try {
    // The stats make patches, which take diff drivers from the working tree's attribute files.
    WorkingTreeRuleFiles(repo).checkAttributesOf(diff.get());
  } catch (const GitError&) {
    return std::nullopt;
  }
  git_diff_stats* rawStats = nullptr;
  if (git_diff_get_stats(&rawStats, diff.get()) != 0) return std::nullopt;
  DiffStatsPtr stats(rawStats);
  complete = againstParent;
  return CommitLineCounts::Counts{static_cast<std::int64_t>(git_diff_stats_insertions(stats.get())),
                                  static_cast<std::int64_t>(git_diff_stats_deletions(stats.get()))};
}

// With `counts`, the commit's added and removed lines come from it, or are measured and kept there.
// Never fails: a commit whose change cannot be measured counts 0 and 0 (and is measured again later).
CommitInfo commitInfo(git_repository* repo, const git_oid& id, CommitLineCounts* counts) {
  const std::string sha = oidToHex(id);
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo, &id) != 0) throw GitError::referenceNotFound(sha);
  CommitPtr commit(raw);

  const git_signature* author = git_commit_author(commit.get());
  std::string authorName = author != nullptr ? textOf(author->name) : std::string();
  std::string authorEmail = author != nullptr ? textOf(author->email) : std::string();
  std::string subject = textOf(git_commit_summary(commit.get()));
  std::optional<std::string> body;
  if (const char* rawBody = git_commit_body(commit.get())) {
    std::string decoded = text::decodeUTF8Lossy(rawBody);
    std::string_view trimmed = text::trim(decoded, text::TrimSet::whitespacesAndNewlines);
    if (!trimmed.empty()) body = std::string(trimmed);
  }
  const Timestamp date = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(git_commit_time(commit.get())));
  std::vector<std::string> parents;
  const unsigned parentCount = git_commit_parentcount(commit.get());
  parents.reserve(parentCount);
  for (unsigned i = 0; i < parentCount; ++i) {
    if (const git_oid* parent = git_commit_parent_id(commit.get(), i)) parents.push_back(oidToHex(*parent));
  }
  std::int64_t added = 0;
  std::int64_t removed = 0;
  if (counts != nullptr) {
    std::optional<CommitLineCounts::Counts> measured = counts->find(sha);
    if (!measured) {
      bool complete = false;
      measured = lineStats(repo, commit.get(), complete);
      if (measured && complete) counts->keep(sha, *measured);
    }
    std::tie(added, removed) = measured.value_or(CommitLineCounts::Counts{0, 0});
  }
  return CommitInfo{sha,    sha.substr(0, 7),   std::move(authorName), std::move(authorEmail), std::move(subject),
                    std::move(body), date, std::move(parents),     added,                  removed};
}

std::map<std::string, std::filesystem::path> worktreePathsByBranch(git_repository* repo) {
  std::map<std::string, std::filesystem::path> paths;
  StrArray names;
  if (git_worktree_list(names.out(), repo) != 0) return paths;
  for (std::size_t i = 0; i < names.get().count; ++i) {
    const char* name = names.get().strings[i];
    if (name == nullptr) continue;
    git_worktree* rawWorktree = nullptr;
    if (git_worktree_lookup(&rawWorktree, repo, name) != 0) continue;
    WorktreePtr worktree(rawWorktree);
    if (git_worktree_validate(worktree.get()) != 0) continue;
    const char* folder = git_worktree_path(worktree.get());
    if (folder == nullptr) continue;
    git_repository* rawRepo = nullptr;
    if (git_repository_open_from_worktree(&rawRepo, worktree.get()) != 0) continue;
    RepositoryPtr worktreeRepo(rawRepo);
    if (git_repository_head_detached(worktreeRepo.get()) == 1) continue;
    git_reference* rawHead = nullptr;
    if (git_repository_head(&rawHead, worktreeRepo.get()) != 0) continue;
    ReferencePtr head(rawHead);
    const char* shorthand = git_reference_shorthand(head.get());
    if (shorthand == nullptr) continue;
    // Kept without a trailing separator, so it compares equal to the folder as users and git name it.
    std::filesystem::path path(folder);
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    paths[textOf(shorthand)] = std::move(path);
  }
  return paths;
}

git_diff_options diffOptions(std::int64_t contextLines, std::uint32_t flags = 0) {
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.context_lines = contextLineCount(contextLines);
  options.flags |= flags;
  return options;
}

TreePtr mergeBaseTree(git_repository* repo, const std::string& base, const std::string& head) {
  const git_oid baseID = commitID(repo, base);
  const git_oid headID = commitID(repo, head);
  git_oid mergeBase;
  // No common history (or any other failure): the diff runs from the base's own tree.
  if (git_merge_base(&mergeBase, repo, &baseID, &headID) != 0) return treeFor(repo, base);
  clearLibgit2Error();
  git_commit* rawCommit = nullptr;
  if (git_commit_lookup(&rawCommit, repo, &mergeBase) != 0) {
    throw GitError::diffFailed(libgit2ErrorOr("git_commit_lookup at merge base failed"));
  }
  CommitPtr commit(rawCommit);
  clearLibgit2Error();
  git_tree* rawTree = nullptr;
  if (git_commit_tree(&rawTree, commit.get()) != 0) {
    throw GitError::diffFailed(libgit2ErrorOr("git_commit_tree at merge base failed"));
  }
  return TreePtr(rawTree);
}

TreePtr parentTree(git_repository* repo, const std::string& revision) {
  CommitPtr commit = peelToCommit(repo, revision);
  if (git_commit_parentcount(commit.get()) == 0) return nullptr;
  clearLibgit2Error();
  git_commit* rawParent = nullptr;
  if (git_commit_parent(&rawParent, commit.get(), 0) != 0) {
    throw GitError::diffFailed(libgit2ErrorOr("git_commit_parent failed"));
  }
  CommitPtr parent(rawParent);
  clearLibgit2Error();
  git_tree* rawTree = nullptr;
  if (git_commit_tree(&rawTree, parent.get()) != 0) throw GitError::diffFailed(libgit2ErrorOr("git_commit_tree failed"));
  return TreePtr(rawTree);
}

Diff treeToTree(git_repository* repo, const RepoHandle& handle, git_tree* oldTree, git_tree* newTree,
                std::int64_t contextLines) {
  return Diff(treeDiffFiles(repo, handle.url, oldTree, newTree, diffOptions(contextLines)));
}

RevwalkPtr firstParentWalk(git_repository* repo, const std::string& revision) {
  const git_oid id = commitID(repo, revision);
  clearLibgit2Error();
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo) != 0) throw GitError::underlying(libgit2ErrorOr("git_revwalk_new failed"));
  RevwalkPtr walk(raw);
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
  git_revwalk_simplify_first_parent(walk.get());
  if (git_revwalk_push(walk.get(), &id) != 0) throw GitError::referenceNotFound(revision);
  return walk;
}

/// HEAD's tree; none in a repository without commits, whose working tree is compared with the empty tree.
TreePtr headTreeOrNone(git_repository* repo) {
  git_reference* rawHead = nullptr;
  if (git_repository_head(&rawHead, repo) != 0) {
    clearLibgit2Error();
    return nullptr;
  }
  ReferencePtr head(rawHead);
  return treeFor(repo, "HEAD");
}

/// Where the "<revision>:<path>" form starts inside `revision` itself: its first ":" outside the
/// braces of "^{...}" and "@{...}" ("main@{10:00}" has none), as libgit2's revision parser reads it;
/// npos when there is none.
std::size_t pathColon(std::string_view revision) {
  for (std::size_t i = 0; i < revision.size(); ++i) {
    const char c = revision[i];
    if (c == ':') return i;
    if ((c == '^' || c == '@') && i + 1 < revision.size() && revision[i + 1] == '{') {
      const std::size_t close = revision.find('}', i + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close;
    }
  }
  return std::string_view::npos;
}

/// A blob's bytes decoded and split as GitService::fileLines promises.
std::vector<std::string> splitLines(std::string_view bytes) {
  std::string decoded;
  // Most files are valid UTF-8: their lines are cut from the blob itself, without a decoded copy.
  if (!text::isValidUTF8(bytes)) {
    decoded = text::decodeUTF8Lossy(bytes);
    bytes = decoded;
  }
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = bytes.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, feed - start));
    start = feed + 1;
  }
  // Only the empty piece after a final line feed goes.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

/// Reads files at one revision, each found as git_revparse_single(revision + ":" + path) finds it, but
/// with the blob's size looked up before the blob is loaded: the parser would load it whole first.
/// The revision is resolved once for all files.
class RevisionFileReader {
 public:
  RevisionFileReader(git_repository* repo, const std::string& revision) : repo_(repo), revision_(revision) {
    const std::size_t colon = pathColon(revision);
    const std::string base = colon == std::string::npos ? revision : revision.substr(0, colon);
    if (colon != std::string::npos) pathPrefix_ = revision.substr(colon + 1) + ":";
    // ":<path>" and ":/<text>" never name a blob of a tree: libgit2 reads the index form as an error
    // and the message search as a commit.
    if (!base.empty()) {
      if (ObjectPtr object = revparse(repo, base)) {
        if (ObjectPtr tree = peeled(object.get(), GIT_OBJECT_TREE)) tree_.reset(reinterpret_cast<git_tree*>(tree.release()));
      }
    }
    openOdb();
  }

  /// Reads the tree `other` resolved through another handle `repo` of the same repository, so that
  /// the revision is resolved once however many handles read it.
  RevisionFileReader(git_repository* repo, const RevisionFileReader& other)
      : repo_(repo), revision_(other.revision_), pathPrefix_(other.pathPrefix_) {
    if (other.tree_) {
      git_tree* rawTree = nullptr;
      clearLibgit2Error();
      if (git_tree_lookup(&rawTree, repo, git_tree_id(other.tree_.get())) == 0) {
        tree_.reset(rawTree);
      } else {
        treeError_ = libgit2ErrorOr("git_tree_lookup failed");
      }
    }
    openOdb();
  }

  /// Throws referenceNotFound (revision + ":" + path), underlying.
  [[nodiscard]] std::vector<std::string> lines(const std::string& path) const {
    const std::string expression = revision_ + ":" + path;
    if (!treeError_.empty()) throw GitError::underlying(treeError_);
    if (!tree_) throw GitError::referenceNotFound(expression);
    // The path names the file by its text; the tree holds its bytes.
    const std::string treePath = pathPrefix_ + pathBytes(path);
    // The empty path names the tree itself, which is no blob.
    if (treePath.empty()) throw GitError::referenceNotFound(expression);
    git_tree_entry* rawEntry = nullptr;
    if (git_tree_entry_bypath(&rawEntry, tree_.get(), treePath.c_str()) != 0) {
      throw GitError::referenceNotFound(expression);
    }
    const TreeEntryPtr entry(rawEntry);
    if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) throw GitError::referenceNotFound(expression);
    const git_oid* id = git_tree_entry_id(entry.get());
    if (!odb_) throw GitError::underlying(odbError_);
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb_.get(), id) != 0 || type != GIT_OBJECT_BLOB) {
      throw GitError::referenceNotFound(expression);
    }
    if (size > GitService::maxFileBytes) throw GitError::underlying(expression + " is larger than 64 MiB");
    git_blob* rawBlob = nullptr;
    if (git_blob_lookup(&rawBlob, repo_, id) != 0) throw GitError::referenceNotFound(expression);
    const BlobPtr blob(rawBlob);
    const auto blobSize = git_blob_rawsize(blob.get());
    const void* content = git_blob_rawcontent(blob.get());
    if (blobSize <= 0 || content == nullptr) return {};
    return splitLines(std::string_view(static_cast<const char*>(content), static_cast<std::size_t>(blobSize)));
  }

 private:
  void openOdb() {
    git_odb* rawOdb = nullptr;
    clearLibgit2Error();
    if (git_repository_odb(&rawOdb, repo_) == 0) {
      odb_.reset(rawOdb);
    } else {
      odbError_ = libgit2ErrorOr("git_repository_odb failed");
    }
  }

  git_repository* repo_;
  const std::string& revision_;
  std::string pathPrefix_;
  TreePtr tree_;
  std::string treeError_;
  OdbPtr odb_;
  std::string odbError_;
};

// Below this many files per worker, fewer workers (or the calling thread alone) are quicker.
constexpr std::size_t kFilesPerReadWorker = 64;
// Every handle of a process reads a pack through the same libgit2 pack object and its locks; past
// four workers they wait on each other more than they gain.
constexpr std::size_t kMaxReadWorkers = 4;
// Workers take runs of this many files from a shared counter, so that they finish close together.
constexpr std::size_t kFilesPerReadRun = 16;

/// The result of each of `paths` through `reader`, the runs taken from `next`, until none is left.
void readRuns(const RevisionFileReader& reader, const std::vector<std::string>& paths,
              std::vector<FileLinesResult>& results, std::atomic<std::size_t>& next) {
  for (;;) {
    const std::size_t first = next.fetch_add(kFilesPerReadRun);
    if (first >= paths.size()) return;
    const std::size_t end = std::min(first + kFilesPerReadRun, paths.size());
    for (std::size_t i = first; i < end; ++i) {
      try {
        results[i] = reader.lines(paths[i]);
      } catch (const GitError& error) {
        results[i] = error;
      }
    }
  }
}

// A commit list asks for its limit up front, but a huge limit must not reserve a huge array.
constexpr std::size_t kMaxReservedCommits = 4096;

}  // namespace

GitServiceLibgit2::GitServiceLibgit2()
    : workingTree_(std::make_unique<WorkingTreeCache>()),
      branchLists_(std::make_unique<BranchListCache>()),
      executor_("quorvex.git.service") {
  ensureLibgit2Initialized();
}

GitServiceLibgit2::~GitServiceLibgit2() = default;

std::optional<CommitLineCounts::Counts> CommitLineCounts::find(const std::string& sha) const {
  auto kept = counts_.find(sha);
  if (kept == counts_.end()) return std::nullopt;
  return kept->second;
}

void CommitLineCounts::keep(const std::string& sha, Counts counts) {
  if (counts_.size() >= capacity && !counts_.contains(sha)) counts_.clear();
  counts_.insert_or_assign(sha, counts);
}

RepoHandle GitServiceLibgit2::open(const std::filesystem::path& url) {
  assertNotOnMainThread("GitService.open");
  return executor_.run([&] {
    // A folder whose branches were read and kept, with nothing that decides them changed since,
    // still holds the repository it held.
    if (branchLists_->find(url)) return RepoHandle{url};
    RepositoryPtr repo = openRepository(RepoHandle{url});
    return RepoHandle{url};
  });
}

std::vector<BranchRef> GitServiceLibgit2::branches(const RepoHandle& handle) {
  assertNotOnMainThread("GitService.branches");
  return executor_.run([&] {
    if (auto kept = branchLists_->find(handle.url)) return *std::move(kept);
    const std::int64_t readStart = std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    RepositoryPtr repo = openRepository(handle);
    clearLibgit2Error();
    git_branch_iterator* rawIterator = nullptr;
    if (git_branch_iterator_new(&rawIterator, repo.get(), GIT_BRANCH_LOCAL) != 0 || rawIterator == nullptr) {
      git_branch_iterator_free(rawIterator);
      throw GitError::underlying(libgit2ErrorOr("branch iterator failed"));
    }
    BranchIteratorPtr iterator(rawIterator);

    std::optional<std::string> current;
    git_reference* rawHead = nullptr;
    if (git_repository_head(&rawHead, repo.get()) == 0) {
      ReferencePtr head(rawHead);
      // A detached HEAD is the reference "HEAD" itself, which names no branch.
      if (const char* shorthand = git_reference_shorthand(head.get())) current = textOf(shorthand);
    }
    const auto worktrees = worktreePathsByBranch(repo.get());

    std::vector<BranchRef> branches;
    for (;;) {
      clearLibgit2Error();
      git_reference* rawRef = nullptr;
      git_branch_t type;
      const int code = git_branch_next(&rawRef, &type, iterator.get());
      if (code == GIT_ITEROVER) break;
      if (code != 0 || rawRef == nullptr) {
        git_reference_free(rawRef);
        throw GitError::underlying(libgit2ErrorOr("branch iteration failed"));
      }
      ReferencePtr ref(rawRef);
      const char* shorthand = git_reference_shorthand(ref.get());
      if (shorthand == nullptr) continue;
      std::string name = textOf(shorthand);
      const git_oid* target = git_reference_target(ref.get());
      std::string oid = target != nullptr ? oidToHex(*target) : std::string();
      const bool isCurrent = current && *current == name;
      std::optional<std::filesystem::path> worktreePath;
      if (auto found = worktrees.find(name); found != worktrees.end()) worktreePath = found->second;
      branches.push_back(BranchRef{std::move(name), std::move(oid), isCurrent, std::move(worktreePath)});
    }
    branchLists_->keep(handle.url, repo.get(), branches, readStart);
    return branches;
  });
}

Diff GitServiceLibgit2::diff(const RepoHandle& handle, const std::string& base, const std::string& head,
                             std::int64_t contextLines) {
  assertNotOnMainThread("GitService.diff");
  return executor_.run([&] {
    RepositoryPtr repo = openRepository(handle);
    TreePtr oldTree = mergeBaseTree(repo.get(), base, head);
    TreePtr newTree = treeFor(repo.get(), head);
    return treeToTree(repo.get(), handle, oldTree.get(), newTree.get(), contextLines);
  });
}

Diff GitServiceLibgit2::workingTreeDiff(const RepoHandle& handle, const std::string& base, std::int64_t contextLines) {
  assertNotOnMainThread("GitService.workingTreeDiff");
  return executor_.run([&] {
    RepositoryPtr repo = openWorkingTree(handle);
    TreePtr oldTree = mergeBaseTree(repo.get(), base, "HEAD");
    // Staged and unstaged edits come out as one change to the files on disk.
    WorkingTreeChanges changes(repo.get(), handle.url, *workingTree_);
    return Diff(changes.files(oldTree.get(), diffOptions(contextLines)));
  });
}

std::vector<CommitInfo> GitServiceLibgit2::commits(const RepoHandle& handle, const std::string& revision,
                                                   const std::optional<std::string>& excluding, std::int64_t limit) {
  assertNotOnMainThread("GitService.commits");
  return executor_.run([&] {
    RepositoryPtr repo = openRepository(handle);
    RevwalkPtr walk = firstParentWalk(repo.get(), revision);
    if (excluding && *excluding != revision) {
      // An exclusion that does not resolve hides nothing.
      if (auto hidden = resolveCommitID(repo.get(), *excluding)) git_revwalk_hide(walk.get(), &*hidden);
    }
    std::vector<CommitInfo> commits;
    if (limit >= 1) commits.reserve(std::min(static_cast<std::size_t>(limit), kMaxReservedCommits));
    git_oid id;
    // The end of the walk and a walk error alike end the list.
    while (git_revwalk_next(&id, walk.get()) == 0) {
      try {
        commits.push_back(commitInfo(repo.get(), id, &lineCounts_));
      } catch (const GitError&) {
        continue;  // a commit that cannot be looked up is skipped
      }
      if (limit >= 1 && static_cast<std::int64_t>(commits.size()) >= limit) break;
    }
    return commits;
  });
}

AdjacentCommits GitServiceLibgit2::adjacentCommits(const RepoHandle& handle, const std::string& revision,
                                                   const std::string& commitID) {
  assertNotOnMainThread("GitService.adjacentCommits");
  return executor_.run([&] {
    RepositoryPtr repo = openRepository(handle);
    RevwalkPtr walk = firstParentWalk(repo.get(), revision);
    // Only the commit just before the match is ever needed, so the others are not loaded.
    std::optional<git_oid> newer;
    git_oid id;
    while (git_revwalk_next(&id, walk.get()) == 0) {
      if (!oidToHex(id).starts_with(commitID)) {
        newer = id;
        continue;
      }
      AdjacentCommits result;
      if (newer) result.newer = commitInfo(repo.get(), *newer, nullptr);
      git_oid older;
      if (git_revwalk_next(&older, walk.get()) == 0) result.older = commitInfo(repo.get(), older, nullptr);
      return result;
    }
    return AdjacentCommits{};
  });
}

Diff GitServiceLibgit2::commitDiff(const RepoHandle& handle, const std::string& commit, std::int64_t contextLines) {
  assertNotOnMainThread("GitService.commitDiff");
  return executor_.run([&] {
    RepositoryPtr repo = openRepository(handle);
    TreePtr newTree = treeFor(repo.get(), commit);
    TreePtr oldTree = parentTree(repo.get(), commit);
    return treeToTree(repo.get(), handle, oldTree.get(), newTree.get(), contextLines);
  });
}

CommitInfo GitServiceLibgit2::commit(const RepoHandle& handle, const std::string& revision) {
  assertNotOnMainThread("GitService.commit");
  return executor_.run([&] {
    RepositoryPtr repo = openRepository(handle);
    CommitPtr commit = peelToCommit(repo.get(), revision);
    return commitInfo(repo.get(), *git_commit_id(commit.get()), &lineCounts_);
  });
}

WorkingTreeStatus GitServiceLibgit2::workingTreeStatus(const RepoHandle& handle) {
  assertNotOnMainThread("GitService.workingTreeStatus");
  return executor_.run([&] {
    RepositoryPtr repo = openWorkingTree(handle);
    TreePtr head = headTreeOrNone(repo.get());
    WorkingTreeChanges changes(repo.get(), handle.url, *workingTree_);
    const auto [staged, unstaged] = changes.fileCounts(head.get());
    std::int64_t files = 0;
    const WorkingTreeCache::Counts lines = changes.lineCounts(head.get(), files);
    return WorkingTreeStatus{staged, unstaged, lines.added, lines.removed, files};
  });
}

std::vector<std::string> GitServiceLibgit2::fileLines(const RepoHandle& handle, const std::string& revision,
                                                      const std::string& path) {
  assertNotOnMainThread("GitService.fileLines");
  return executor_.run([&] {
    RepositoryPtr repo = openRepository(handle);
    return RevisionFileReader(repo.get(), revision).lines(path);
  });
}

std::vector<FileLinesResult> GitServiceLibgit2::fileLinesBatch(const RepoHandle& handle, const std::string& revision,
                                                               const std::vector<std::string>& paths) {
  return executor_.run([&] {
    RepositoryPtr repo = openRepository(handle);
    const RevisionFileReader reader(repo.get(), revision);
    std::vector<FileLinesResult> results(paths.size());
    std::atomic<std::size_t> next{0};
    const std::size_t workers = std::min({paths.size() / kFilesPerReadWorker, kMaxReadWorkers,
                                          usableCoreCount()});
    // Objects of a revision never change: workers with handles of their own read the same files.
    TaskGroup group;
    for (std::size_t w = 1; w < workers; ++w) {
      group.spawn([&](const CancelToken&) {
        RepositoryPtr own = openRepositoryNoSearch(handle.url);
        // A handle that cannot be opened leaves its share to the others.
        if (!own) return;
        try {
          readRuns(RevisionFileReader(own.get(), reader), paths, results, next);
        } catch (...) {
          next.store(paths.size());  // the others stop after their run
          throw;
        }
      });
    }
    // The calling thread reads too, through the handle it already has.
    std::exception_ptr error;
    try {
      readRuns(reader, paths, results, next);
    } catch (...) {
      next.store(paths.size());
      error = std::current_exception();
    }
    group.wait();
    if (error) std::rethrow_exception(error);
    return results;
  });
}

RepoChangeStream GitServiceLibgit2::changes(const RepoHandle& handle) { return RepoChangeWatcher::watch(handle.url); }

}  // namespace quorvex
