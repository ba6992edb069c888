// What the Git service reads from a repository for the screens: one local branch (`BranchRef`), one
// commit with its line counts (`CommitInfo`) and the uncommitted state of the working tree
// (`WorkingTreeStatus`).
//
// Plain immutable values, built from all their fields and copied freely between threads. They live
// in memory only (no JSON form, no database row). Equality compares every field in order (texts by
// canonical equivalence; an optional equal when both are absent or both present and equal; lists
// element by element) and hashing agrees with it, so the screens can hash them to notice changes.
#pragma once

#include "PlatformFoundation/Time.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

/// One local branch.
struct BranchRef {
  /// Short name: the reference name without "refs/heads/".
  std::string name;
  /// 40 lower-case hex digits of the commit the branch points at; empty when the reference has no
  /// direct target.
  std::string oid;
  /// True when HEAD is this branch.
  bool isCurrent;
  /// Folder of the linked worktree that has this branch checked out; absent when none has.
  std::optional<std::filesystem::path> worktreePath;

  BranchRef(std::string name, std::string oid, bool isCurrent, std::optional<std::filesystem::path> worktreePath)
      : name(std::move(name)), oid(std::move(oid)), isCurrent(isCurrent), worktreePath(std::move(worktreePath)) {}

  friend bool operator==(const BranchRef& a, const BranchRef& b);
};

/// One commit. Identified in lists by `sha`.
struct CommitInfo {
  /// 40 lower-case hex digits.
  std::string sha;
  /// The first 7 characters of `sha`.
  std::string shortSha;
  /// Empty when the commit records none.
  std::string authorName;
  /// Empty when the commit records none.
  std::string authorEmail;
  /// The summary (first paragraph) of the message; empty when there is none.
  std::string subject;
  /// The rest of the message, trimmed; absent when there is no rest or it is blank.
  std::optional<std::string> body;
  /// The committer's time.
  Timestamp date;
  /// Parent ids in parent order; empty for a root commit.
  std::vector<std::string> parentShas;
  /// Lines added and removed by the commit's change; 0 when read without line statistics.
  std::int64_t addedLines;
  std::int64_t removedLines;

  CommitInfo(std::string sha, std::string shortSha, std::string authorName, std::string authorEmail,
             std::string subject, std::optional<std::string> body, Timestamp date, std::vector<std::string> parentShas,
             std::int64_t addedLines, std::int64_t removedLines)
      : sha(std::move(sha)),
        shortSha(std::move(shortSha)),
        authorName(std::move(authorName)),
        authorEmail(std::move(authorEmail)),
        subject(std::move(subject)),
        body(std::move(body)),
        date(date),
        parentShas(std::move(parentShas)),
        addedLines(addedLines),
        removedLines(removedLines) {}

  /// The identity in lists.
  [[nodiscard]] const std::string& id() const noexcept { return sha; }

  friend bool operator==(const CommitInfo& a, const CommitInfo& b);
};

/// The uncommitted state of a working tree.
struct WorkingTreeStatus {
  std::int64_t stagedFileCount;
  std::int64_t unstagedFileCount;
  std::int64_t addedLines;
  std::int64_t removedLines;
  /// The files the working tree's diff against HEAD lists: a file staged and edited again counts
  /// once, one removed from the index only and unchanged on disk not at all.
  std::int64_t changedFileCount;

  WorkingTreeStatus(std::int64_t stagedFileCount, std::int64_t unstagedFileCount, std::int64_t addedLines,
                    std::int64_t removedLines, std::int64_t changedFileCount)
      : stagedFileCount(stagedFileCount),
        unstagedFileCount(unstagedFileCount),
        addedLines(addedLines),
        removedLines(removedLines),
        changedFileCount(changedFileCount) {}
  /// With every staged and every unstaged file counted as one changed file.
  WorkingTreeStatus(std::int64_t stagedFileCount, std::int64_t unstagedFileCount, std::int64_t addedLines,
                    std::int64_t removedLines)
      : WorkingTreeStatus(stagedFileCount, unstagedFileCount, addedLines, removedLines,
                          stagedFileCount + unstagedFileCount) {}

  /// True when any file has staged or unstaged changes; the line counts do not enter it.
  [[nodiscard]] bool hasChanges() const noexcept { return stagedFileCount > 0 || unstagedFileCount > 0; }

  friend bool operator==(const WorkingTreeStatus&, const WorkingTreeStatus&) = default;
};

[[nodiscard]] std::size_t hashValue(const BranchRef& value);
[[nodiscard]] std::size_t hashValue(const CommitInfo& value);
[[nodiscard]] std::size_t hashValue(const WorkingTreeStatus& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::BranchRef> {
  std::size_t operator()(const quorvex::BranchRef& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::CommitInfo> {
  std::size_t operator()(const quorvex::CommitInfo& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::WorkingTreeStatus> {
  std::size_t operator()(const quorvex::WorkingTreeStatus& v) const { return quorvex::hashValue(v); }
};
