/*
 * Keeps two containers in step: entries_ holds the snapshots, order_ the same ids once each, from
 * least to most recently used. A hit or a replacement moves the id to the back of order_, and an
 * insertion evicts from its front. Changes to one container must be matched in the other, or
 * eviction would miss entries.
 */
#include "FeaturesRepos/RepoOverviewCache.h"

#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace quorvex {

// Covers the four fields that operator== compares, so equal snapshots hash alike.
std::size_t hashValue(const RepoOverviewSnapshot& value) {
  Hasher h;
  h.add(value.branches).add(value.workingTreeStatus).addText(value.commitsBranch).add(value.commits);
  return h.finish();
}

RepoOverviewCache::RepoOverviewCache(std::size_t capacity) : capacity_(capacity) {
  assert(capacity >= 1 && "an overview cache keeps at least one repository");
}

std::optional<RepoOverviewSnapshot> RepoOverviewCache::snapshot(const RepoID& id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  touch(id);
  return it->second;
}

void RepoOverviewCache::store(std::optional<RepoOverviewSnapshot> snapshot, const RepoID& id) {
  if (snapshot) {
    insert(std::move(*snapshot), id);
    return;
  }
  entries_.erase(id);
  if (auto it = std::find(order_.begin(), order_.end(), id); it != order_.end()) order_.erase(it);
}

void RepoOverviewCache::insert(RepoOverviewSnapshot snapshot, const RepoID& id) {
  if (auto it = entries_.find(id); it != entries_.end()) {
    it->second = std::move(snapshot);
    touch(id);
    return;
  }
  while (entries_.size() >= capacity_ && !order_.empty()) {
    // The map entry goes first, because order_.front() is a reference that the next line's erase
    // invalidates.
    entries_.erase(order_.front());
    order_.erase(order_.begin());
  }
  entries_.emplace(id, std::move(snapshot));
  order_.push_back(id);
}

void RepoOverviewCache::touch(const RepoID& id) {
  auto it = std::find(order_.begin(), order_.end(), id);
  if (it == order_.end()) return;
  order_.erase(it);
  order_.push_back(id);
}

void RepoOverviewCache::removeAll() {
  entries_.clear();
  order_.clear();
}

}  // namespace quorvex
