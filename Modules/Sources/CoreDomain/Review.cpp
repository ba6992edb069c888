/*
 * Reads a merge verdict from loose text, derives what a review compares, and defines equality and
 * hashing for reviews, their files and their summaries. The kind is worked out from head and base
 * at each call, with the commit rule left to `RepoRoute` so that reviews and routes agree. Each
 * `hashValue` takes in the fields its `operator==` compares, and the two must change together.
 */
#include "CoreDomain/Review.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

std::optional<ReviewReadiness> reviewReadinessFromLenient(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto trimmed = text::trim(*text, text::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return std::nullopt;
  // Both sides are lowered because the case names hold capitals: " ReadyToMerge " becomes
  // "readytomerge" and matches, while "ready to merge" keeps its spaces and does not.
  const std::string key = text::lowercased(trimmed);
  for (const auto readiness : allReviewReadinesses) {
    if (key == text::lowercased(enumName(readiness))) return readiness;
  }
  return std::nullopt;
}

ReviewKind Review::kind() const {
  if (textEqual(branchHead, workingTreeHead)) return ReviewKind::workingTree;
  // Base goes first here but second in `RepoRoute::commitSha`. Both are string views, so swapped
  // arguments would compile: "a1b2c3^" would be tested as the head, fail on "^", and the commit
  // review would come out as a branch one.
  if (commitSha(branchBase, branchHead)) return ReviewKind::commit;
  return ReviewKind::branch;
}

std::optional<std::string> Review::commitSha(std::string_view base, std::string_view head) {
  return RepoRoute::commitSha(head, base);
}

bool operator==(const Review& a, const Review& b) {
  return a.id == b.id && a.repoId == b.repoId && textEqual(a.branchBase, b.branchBase) &&
         textEqual(a.branchHead, b.branchHead) && textEqual(a.baseSha, b.baseSha) && textEqual(a.headSha, b.headSha) &&
         a.status == b.status && a.createdAt == b.createdAt && a.finishedAt == b.finishedAt &&
         textEqual(a.title, b.title) && textEqual(a.prompt, b.prompt) &&
         textEqual(a.failureMessage, b.failureMessage) && a.mode == b.mode;
}

bool operator==(const ReviewFile& a, const ReviewFile& b) {
  return a.id == b.id && a.reviewId == b.reviewId && textEqual(a.path, b.path) && textEqual(a.language, b.language) &&
         a.changeType == b.changeType;
}

bool operator==(const ReviewSummary& a, const ReviewSummary& b) {
  return a.id == b.id && textEqual(a.body, b.body) && textEqual(a.model, b.model) &&
         a.promptTokens == b.promptTokens && a.completionTokens == b.completionTokens && a.readiness == b.readiness &&
         a.generatedAt == b.generatedAt;
}

std::size_t hashValue(const Review& value) {
  Hasher h;
  h.add(value.id).add(value.repoId).addText(value.branchBase).addText(value.branchHead);
  h.addText(value.baseSha).addText(value.headSha).add(value.status).add(value.createdAt).add(value.finishedAt);
  h.addText(value.title).addText(value.prompt).addText(value.failureMessage).add(value.mode);
  return h.finish();
}

std::size_t hashValue(const ReviewFile& value) {
  Hasher h;
  h.add(value.id).add(value.reviewId).addText(value.path).addText(value.language).add(value.changeType);
  return h.finish();
}

std::size_t hashValue(const ReviewSummary& value) {
  Hasher h;
  // Texts go in through `addText`, to match the `textEqual` comparisons in `operator==`.
  h.add(value.id).addText(value.body).addText(value.model).add(value.promptTokens).add(value.completionTokens);
  h.add(value.readiness).add(value.generatedAt);
  return h.finish();
}

}  // namespace quorvex
