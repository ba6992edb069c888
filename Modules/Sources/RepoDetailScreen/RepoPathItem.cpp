/*
 * Implements equality and hashing for path selections and crumbs. Both go by the selection's case
 * first and then by its texts, so a hash feeds in only what equality compares.
 */
#include "RepoDetailScreen/RepoPathItem.h"

#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

bool operator==(const RepoPathSelection& a, const RepoPathSelection& b) {
  if (a.which() != b.which()) return false;
  const auto* left = a.branchPayload();
  const auto* right = b.branchPayload();
  // The cases already match, so a null left payload means both are the repository, and a non-null
  // left guarantees a non-null right below.
  if (!left) return true;
  return textEqual(left->branch, right->branch) && textEqual(left->base, right->base);
}

bool operator==(const RepoPathItem& a, const RepoPathItem& b) {
  return textEqual(a.title, b.title) && textEqual(a.systemImage, b.systemImage) && a.selection == b.selection;
}

std::size_t hashValue(const RepoPathSelection& value) {
  Hasher h;
  h.add(value.value.index());
  if (const auto* branch = value.branchPayload()) h.addText(branch->branch).addText(branch->base);
  return h.finish();
}

std::size_t hashValue(const RepoPathItem& value) {
  Hasher h;
  h.addText(value.title).addText(value.systemImage);
  if (value.selection) {
    h.add(std::size_t{1}).addRaw(hashValue(*value.selection));
  } else {
    h.add(std::size_t{0});
  }
  return h.finish();
}

}  // namespace quorvex
