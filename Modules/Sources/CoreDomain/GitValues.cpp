/*
 * Implements equality for branches and commits, and feeds the same fields into a hasher; the
 * status hash must likewise match its defaulted equality, so a new field belongs in both.
 */
#include "CoreDomain/GitValues.h"

#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

bool operator==(const BranchRef& a, const BranchRef& b) {
  return textEqual(a.name, b.name) && textEqual(a.oid, b.oid) && a.isCurrent == b.isCurrent &&
         a.worktreePath == b.worktreePath;
}

bool operator==(const CommitInfo& a, const CommitInfo& b) {
  // A matching sha is not enough: one commit read with 12 added lines and again without statistics
  // (0) compares unequal.
  return textEqual(a.sha, b.sha) && textEqual(a.shortSha, b.shortSha) && textEqual(a.authorName, b.authorName) &&
         textEqual(a.authorEmail, b.authorEmail) && textEqual(a.subject, b.subject) && textEqual(a.body, b.body) &&
         a.date == b.date && textEqual(a.parentShas, b.parentShas) && a.addedLines == b.addedLines &&
         a.removedLines == b.removedLines;
}

std::size_t hashValue(const BranchRef& value) {
  // Texts compared with textEqual need addText: é as one code point or as e plus an accent is
  // equal, so a plain byte hash would break lookups.
  Hasher h;
  h.addText(value.name).addText(value.oid).add(value.isCurrent);
  // std::hash of a path agrees with its operator== (both go by path elements).
  h.add(value.worktreePath.has_value());
  if (value.worktreePath) h.add(std::filesystem::hash_value(*value.worktreePath));
  return h.finish();
}

std::size_t hashValue(const CommitInfo& value) {
  Hasher h;
  h.addText(value.sha).addText(value.shortSha).addText(value.authorName).addText(value.authorEmail);
  h.addText(value.subject).addText(value.body).add(value.date).addText(value.parentShas);
  h.add(value.addedLines).add(value.removedLines);
  return h.finish();
}

std::size_t hashValue(const WorkingTreeStatus& value) {
  Hasher h;
  h.add(value.stagedFileCount).add(value.unstagedFileCount).add(value.addedLines).add(value.removedLines);
  // Not derivable from the counts above: one staged and one unstaged file may be 1 changed file or
  // 2.
  h.add(value.changedFileCount);
  return h.finish();
}

}  // namespace quorvex
