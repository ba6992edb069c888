/*
 * Orders the ends of a commented line range and defines equality and hashing for user comments.
 * Both walk the same fields, so a field added to one belongs in the other too.
 */
#include "CoreDomain/UserComment.h"

#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>

namespace quorvex {

LineRange UserComment::lineRange() const noexcept {
  const std::int64_t end = lineEnd.value_or(line);
  return LineRange{std::min(line, end), std::max(line, end)};
}

bool operator==(const UserComment& a, const UserComment& b) {
  return a.id == b.id && a.repoId == b.repoId && textEqual(a.baseRef, b.baseRef) && textEqual(a.headRef, b.headRef) &&
         textEqual(a.filePath, b.filePath) && a.side == b.side && a.line == b.line && a.lineEnd == b.lineEnd &&
         a.type == b.type && textEqual(a.body, b.body) && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt;
}

std::size_t hashValue(const UserComment& value) {
  Hasher h;
  h.add(value.id).add(value.repoId).addText(value.baseRef).addText(value.headRef).addText(value.filePath);
  h.add(value.side).add(value.line).add(value.lineEnd).add(value.type).addText(value.body);
  h.add(value.createdAt).add(value.updatedAt);
  return h.finish();
}

}  // namespace quorvex
