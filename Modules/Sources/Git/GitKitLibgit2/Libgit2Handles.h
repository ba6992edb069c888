// RAII owners for libgit2 handles: a std::unique_ptr per handle type with libgit2's own free as its
// deleter, so every object is freed on every path, failures and exceptions included.
//
//   libgit2::RepositoryPtr repo = openRepositoryNoSearch(path);
//   git_object* raw = nullptr;
//   if (git_revparse_single(&raw, repo.get(), "HEAD") != 0) ...;
//   libgit2::ObjectPtr object(raw);
//
// Only code of the libgit2 modules includes this header; no handle crosses a public contract.
#pragma once

#include <git2.h>

#include <memory>

namespace quorvex::libgit2 {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* handle) const noexcept { Free(handle); }
};

template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using RepositoryPtr = Owned<git_repository, git_repository_free>;
using ReferencePtr = Owned<git_reference, git_reference_free>;
using BranchIteratorPtr = Owned<git_branch_iterator, git_branch_iterator_free>;
using ObjectPtr = Owned<git_object, git_object_free>;
using CommitPtr = Owned<git_commit, git_commit_free>;
using TreePtr = Owned<git_tree, git_tree_free>;
using TreeEntryPtr = Owned<git_tree_entry, git_tree_entry_free>;
using BlobPtr = Owned<git_blob, git_blob_free>;
using DiffPtr = Owned<git_diff, git_diff_free>;
using DiffStatsPtr = Owned<git_diff_stats, git_diff_stats_free>;
using RevwalkPtr = Owned<git_revwalk, git_revwalk_free>;
using StatusListPtr = Owned<git_status_list, git_status_list_free>;
using WorktreePtr = Owned<git_worktree, git_worktree_free>;
using IndexPtr = Owned<git_index, git_index_free>;
using OdbPtr = Owned<git_odb, git_odb_free>;

/// Disposes a git_strarray that libgit2 filled (the array itself lives on the caller's stack).
class StrArray {
 public:
  StrArray() = default;
  ~StrArray() { git_strarray_dispose(&array_); }
  StrArray(const StrArray&) = delete;
  StrArray& operator=(const StrArray&) = delete;

  git_strarray* out() noexcept { return &array_; }
  [[nodiscard]] const git_strarray& get() const noexcept { return array_; }

 private:
  git_strarray array_{nullptr, 0};
};

/// Disposes a git_buf that libgit2 filled.
class Buf {
 public:
  Buf() = default;
  ~Buf() { git_buf_dispose(&buf_); }
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;

  git_buf* out() noexcept { return &buf_; }
  [[nodiscard]] const git_buf& get() const noexcept { return buf_; }

 private:
  git_buf buf_ = GIT_BUF_INIT;
};

}  // namespace quorvex::libgit2
