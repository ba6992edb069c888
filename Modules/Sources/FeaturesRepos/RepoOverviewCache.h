// The last repository overviews kept in memory, so that a page shown before reappears filled in at
// once while it is read again: `RepoOverviewSnapshot` is one repository's overview, and
// `RepoOverviewCache` a small least-recently-used map from repository to snapshot.
//
// The application keeps one cache (capacity 16) for all overview pages. A lookup that finds a
// snapshot marks the repository most recently used; inserting a repository that is not kept first
// evicts the least recently used ones down to capacity - 1; replacing a kept one evicts nothing.
// Main thread only; nothing is written to disk.
//
//   RepoOverviewCache cache(16);
//   cache.insert(snapshot, repo.id);
//   std::optional<RepoOverviewSnapshot> kept = cache.snapshot(repo.id);   // marks it most recent
#pragma once

#include "CoreDomain/GitValues.h"
#include "CoreDomain/Identifiers.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvex {

struct RepoOverviewSnapshot {
  /// The local branches in the Git service's order.
  std::vector<BranchRef> branches;
  /// Always present in a snapshot made by a load.
  std::optional<WorkingTreeStatus> workingTreeStatus;
  /// The listed branch, or "HEAD" for a detached checkout.
  std::optional<std::string> commitsBranch;
  /// The listed commits of commitsBranch, in the Git service's order.
  std::vector<CommitInfo> commits;

  friend bool operator==(const RepoOverviewSnapshot&, const RepoOverviewSnapshot&) = default;
};

[[nodiscard]] std::size_t hashValue(const RepoOverviewSnapshot& value);

class RepoOverviewCache {
 public:
  /// `capacity` must be at least 1.
  explicit RepoOverviewCache(std::size_t capacity);

  /// The kept snapshot, marking the repository most recently used; none (and no change) on a miss.
  [[nodiscard]] std::optional<RepoOverviewSnapshot> snapshot(const RepoID& id);
  /// insert() with a snapshot; with none, forgets the repository (nothing happens when not kept).
  void store(std::optional<RepoOverviewSnapshot> snapshot, const RepoID& id);
  /// Replaces a kept snapshot (marking it most recent, evicting nothing) or adds a new one after
  /// evicting the least recently used down to capacity - 1.
  void insert(RepoOverviewSnapshot snapshot, const RepoID& id);
  /// Marks a kept repository most recently used; an absent one is not added.
  void touch(const RepoID& id);
  void removeAll();

  [[nodiscard]] std::size_t count() const noexcept { return entries_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  /// Least recently used first.
  [[nodiscard]] const std::vector<RepoID>& order() const noexcept { return order_; }

 private:
  std::unordered_map<RepoID, RepoOverviewSnapshot> entries_;
  std::vector<RepoID> order_;
  std::size_t capacity_;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::RepoOverviewSnapshot> {
  std::size_t operator()(const quorvex::RepoOverviewSnapshot& v) const { return quorvex::hashValue(v); }
};
