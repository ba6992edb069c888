/*
 * Defines when two sets of comment data count as the same, through paired equality and hash
 * functions. Hashes are built bottom up: a side or key feeds the anchor hash, and comments and
 * anchors feed the hashes of payloads and whole inputs. Each pair must change together, because a
 * field that is hashed but not compared would let equal values land in different buckets.
 */
#include "PlatformDiffText/DiffCommentInputs.h"

#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

std::string_view diffSideName(DiffSide side) noexcept {
  switch (side) {
    case DiffSide::old: return "old";
    case DiffSide::new_: return "new";
  }
  return "new";
}

std::size_t hashValue(DiffSide side) { return std::hash<std::string_view>{}(diffSideName(side)); }

// Paths are compared with `textEqual` and hashed with `addText`; the two must agree on which texts
// are the same.
bool operator==(const DiffCommentAttachmentPayload& a, const DiffCommentAttachmentPayload& b) {
  return a.runtimeKey == b.runtimeKey && textEqual(a.filePath, b.filePath) && a.line == b.line && a.side == b.side &&
         a.aiComments == b.aiComments && a.userComments == b.userComments;
}

bool operator==(const DiffCommentInputs& a, const DiffCommentInputs& b) {
  return a.runtimeKey == b.runtimeKey && textEqual(a.filePath, b.filePath) &&
         a.aiCommentsByNewLine == b.aiCommentsByNewLine && a.userCommentsByAnchor == b.userCommentsByAnchor &&
         a.markerAnchors == b.markerAnchors;
}

std::size_t DiffCommentInputs::AnchorKeyHash::operator()(const AnchorKey& key) const { return hashValue(key); }

std::size_t hashValue(const DiffCommentsRuntimeKey& key) { return std::hash<Uuid>{}(key.id); }

std::size_t hashValue(const DiffCommentAttachmentPayload& payload) {
  Hasher h;
  h.addRaw(hashValue(payload.runtimeKey)).addText(payload.filePath).add(payload.line).addRaw(hashValue(payload.side));
  // The list sizes mark where one list ends and the next begins, so the same run of element hashes
  // split 2 and 1 differs from one split 1 and 2.
  h.add(payload.aiComments.size());
  for (const auto& c : payload.aiComments) h.addRaw(hashValue(c));
  h.add(payload.userComments.size());
  for (const auto& c : payload.userComments) h.addRaw(hashValue(c));
  return h.finish();
}

std::size_t hashValue(const DiffCommentInputs::AnchorKey& key) {
  return Hasher().add(key.line).addRaw(hashValue(key.side)).finish();
}

std::size_t hashValue(const DiffCommentInputs& inputs) {
  // Each entry is hashed on its own and the results summed, so the containers' order plays no part.
  std::size_t ai = 0;
  for (const auto& [line, comments] : inputs.aiCommentsByNewLine) {
    Hasher h;
    h.add(line).add(comments.size());
    // Within one line the order of the comments does count, as it does in the vector comparison.
    for (const auto& c : comments) h.addRaw(hashValue(c));
    // Unsigned addition wraps on overflow, which is harmless here and still independent of order.
    ai += h.finish();
  }
  std::size_t user = 0;
  for (const auto& [key, comments] : inputs.userCommentsByAnchor) {
    Hasher h;
    h.addRaw(hashValue(key)).add(comments.size());
    for (const auto& c : comments) h.addRaw(hashValue(c));
    user += h.finish();
  }
  std::size_t markers = 0;
  for (const auto& key : inputs.markerAnchors) markers += hashValue(key);
  // The three sums enter one after the other rather than as one total, so each container keeps its
  // own place in the hash.
  return Hasher()
      .addRaw(hashValue(inputs.runtimeKey))
      .addText(inputs.filePath)
      .addRaw(ai)
      .addRaw(user)
      .addRaw(markers)
      .finish();
}

}  // namespace quorvex
