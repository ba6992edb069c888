/*
 * Turns flat lists of annotations and comments, linked by respondsTo, into threads. One template,
 * buildThreads(), serves both directions: the first list supplies the roots and their replies, the
 * second only the items that answer a member of a thread. An item answering a present item of the
 * other category gets no thread of its own. groups() then gathers annotation threads by section,
 * and sectionSlug() derives an ASCII slug from a section.
 */
#include "CoreReviewEngine/CommentThreads.h"

#include "PlatformFoundation/Text.h"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quorvex {

namespace {

// The link of a finding to one of its own category, and to one of the other category.
std::optional<ReviewAnnotationID> sameParent(const ReviewAnnotation& a) {
  return a.respondsTo ? a.respondsTo->annotationId() : std::nullopt;
}
std::optional<CommentID> crossParent(const ReviewAnnotation& a) {
  return a.respondsTo ? a.respondsTo->commentId() : std::nullopt;
}
std::optional<CommentID> sameParent(const Comment& c) { return c.respondsTo ? c.respondsTo->commentId() : std::nullopt; }
std::optional<ReviewAnnotationID> crossParent(const Comment& c) {
  return c.respondsTo ? c.respondsTo->annotationId() : std::nullopt;
}

template <typename Same, typename Other>
struct Built {
  Same root;
  std::vector<Same> replies;
  std::vector<Other> cross;
};

// Threads come in two passes, each in input order: first the true roots, then what they did not
// reach. An id is placed at most once as root or reply, so of two items sharing an id only the
// first one reached appears. The sameParent() and crossParent() overloads are picked by the item's
// type.
template <typename Same, typename Other>
std::vector<Built<Same, Other>> buildThreads(const std::vector<Same>& items, const std::vector<Other>& others) {
  using SameID = decltype(Same::id);
  using OtherID = decltype(Other::id);
  std::vector<Built<Same, Other>> result;
  if (items.empty()) return result;
  // At most one thread per item: reserved, so the threads are never moved while they are built.
  result.reserve(items.size());

  std::unordered_set<SameID> sameIds;
  for (const auto& item : items) sameIds.insert(item.id);
  std::unordered_set<OtherID> otherIds;
  for (const auto& other : others) otherIds.insert(other.id);

  // Positions are added in input order, so siblings come out in that order. A reply whose parent
  // is not among the items gets no entry, which lets it become a root below.
  std::unordered_map<SameID, std::vector<std::size_t>> children;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto parent = sameParent(items[i]);
    if (parent && sameIds.contains(*parent)) children[*parent].push_back(i);
  }

  std::unordered_set<SameID> visited;
  auto isCrossReply = [&](const Same& item) {
    auto parent = crossParent(item);
    return parent && otherIds.contains(*parent);
  };

  // Pre-order depth-first walk with an explicit stack of (children list, next position).
  auto collectReplies = [&](const SameID& rootId) {
    // For A with replies B and C, and D answering B, the walk gives B, D, C.
    std::vector<Same> replies;
    std::vector<std::pair<const std::vector<std::size_t>*, std::size_t>> stack;
    if (auto it = children.find(rootId); it != children.end()) stack.emplace_back(&it->second, 0);
    while (!stack.empty()) {
      auto& [list, position] = stack.back();
      if (position == list->size()) {
        stack.pop_back();
        continue;
      }
      // position is advanced before the push below, because emplace_back() may reallocate the
      // stack and leave list and position dangling.
      const Same& child = items[(*list)[position++]];
      if (!visited.insert(child.id).second) continue;
      replies.push_back(child);
      if (auto it = children.find(child.id); it != children.end()) stack.emplace_back(&it->second, 0);
    }
    return replies;
  };

  auto makeRoot = [&](const Same& item) {
    // The root is marked before its replies are collected, so a cycle cannot bring it back as a
    // reply: if A and B answer each other and A comes first, A gets B as its reply and the link
    // from B back to A is skipped.
    visited.insert(item.id);
    result.push_back(Built<Same, Other>{item, collectReplies(item.id), {}});
  };

  for (const auto& item : items) {
    auto parent = sameParent(item);
    if (parent && sameIds.contains(*parent)) continue;
    if (isCrossReply(item)) continue;
    if (visited.contains(item.id)) continue;
    makeRoot(item);
  }
  // Whatever no root reached: members of cycles, self-answers, replies to cross-category replies.
  for (const auto& item : items) {
    if (visited.contains(item.id) || isCrossReply(item)) continue;
    makeRoot(item);
  }

  // Each member's thread, so that every other item is placed in one pass (in input order).
  if (!others.empty()) {
    std::unordered_map<SameID, std::size_t> threadOf;
    threadOf.reserve(items.size());
    for (std::size_t t = 0; t < result.size(); ++t) {
      threadOf.emplace(result[t].root.id, t);
      for (const auto& reply : result[t].replies) threadOf.emplace(reply.id, t);
    }
    // Only a direct answer to a root or a reply is attached; an item whose parent is in no thread
    // is left out.
    for (const auto& other : others) {
      auto parent = crossParent(other);
      if (!parent) continue;
      if (auto it = threadOf.find(*parent); it != threadOf.end()) result[it->second].cross.push_back(other);
    }
  }
  return result;
}

}  // namespace

std::vector<AnnotationThread> AnnotationThread::threads(const std::vector<ReviewAnnotation>& annotations,
                                                        const std::vector<Comment>& comments) {
  std::vector<AnnotationThread> out;
  auto all = buildThreads(annotations, comments);
  out.reserve(all.size());
  for (auto& built : all)
    out.push_back(AnnotationThread{std::move(built.root), std::move(built.replies), std::move(built.cross)});
  return out;
}

std::vector<CommentThread> CommentThread::threads(const std::vector<Comment>& comments,
                                                  const std::vector<ReviewAnnotation>& annotations) {
  std::vector<CommentThread> out;
  auto all = buildThreads(comments, annotations);
  out.reserve(all.size());
  for (auto& built : all)
    out.push_back(CommentThread{std::move(built.root), std::move(built.replies), std::move(built.cross)});
  return out;
}

std::vector<AnnotationSectionGroup> AnnotationSectionGroup::groups(std::vector<AnnotationThread> threads) {
  std::vector<AnnotationThread> unsectioned;
  std::vector<AnnotationSectionGroup> sectioned;
  // Holds positions in sectioned rather than pointers, as that vector grows during the loop.
  // Sections equal under CanonicalEqual share one group, which carries the trimmed spelling met
  // first.
  std::unordered_map<std::string, std::size_t, text::CanonicalHash, text::CanonicalEqual> indexOfKey;
  for (auto& thread : threads) {
    std::string key;
    if (thread.root.section) key = std::string(text::trim(*thread.root.section, text::TrimSet::whitespacesAndNewlines));
    // A missing section and one of white space alone both give an empty key and join the group
    // without a section, which goes first in the result.
    if (key.empty()) {
      unsectioned.push_back(std::move(thread));
      continue;
    }
    auto [it, inserted] = indexOfKey.try_emplace(key, sectioned.size());
    if (inserted) sectioned.push_back(AnnotationSectionGroup{key, {}});
    sectioned[it->second].threads.push_back(std::move(thread));
  }
  std::vector<AnnotationSectionGroup> result;
  if (!unsectioned.empty()) result.push_back(AnnotationSectionGroup{std::nullopt, std::move(unsectioned)});
  for (auto& group : sectioned) result.push_back(std::move(group));
  return result;
}

// Each inner run of other scalars, non-ASCII letters included, becomes one hyphen: " API &
// Design!" gives "api-design". Different sections can share a slug ("A B" and "A-B" both give
// "a-b"), and a section without ASCII letters or digits gives an empty one.
std::string AnnotationSectionGroup::sectionSlug(const std::optional<std::string>& section) {
  if (!section) return {};
  std::string slug;
  bool afterSeparator = true;
  for (auto [offset, length, scalar] : text::ScalarView(*section)) {
    (void)offset;
    (void)length;
    const bool lower = scalar >= U'a' && scalar <= U'z';
    const bool upper = scalar >= U'A' && scalar <= U'Z';
    const bool digit = scalar >= U'0' && scalar <= U'9';
    if (lower || upper || digit) {
      slug.push_back(static_cast<char>(upper ? scalar - U'A' + U'a' : scalar));
      afterSeparator = false;
    } else {
      if (!afterSeparator) slug.push_back('-');
      afterSeparator = true;
    }
  }
  // afterSeparator prevents two hyphens in a row, so removing one is enough.
  if (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace quorvex
