/*
 * Decides what a head and base text compare, and supplies equality and hashing for repositories
 * and routes. `fromHeadAndBase` tries the working-tree text first, then the commit encoding
 * through `commitSha`, and takes the rest as a branch comparison. Equality and hashes go through
 * the same fields, so a field added to one must be added to the other, or equal values could hash
 * differently.
 */
#include "CoreDomain/Repo.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

namespace {

constexpr std::size_t minimumShaLength = 6;
constexpr std::size_t maximumShaLength = 40;

}  // namespace

std::optional<std::string> RepoRoute::commitSha(std::string_view head, std::string_view base) {
  // A hex-digit character is one scalar of at most 3 bytes, so anything longer than 120 bytes is
  // out before grapheme segmentation has to look at it.
  if (head.size() < minimumShaLength || head.size() > maximumShaLength * 3) return std::nullopt;
  // Bytes are not characters: two full-width digits take 6 bytes and pass the check above, but
  // count as 2 here and are refused.
  const std::size_t count = text::graphemeCount(head);
  if (count < minimumShaLength || count > maximumShaLength) return std::nullopt;
  if (!text::isAllHexDigits(head)) return std::nullopt;
  std::string expectedBase(head);
  expectedBase.push_back('^');
  if (!textEqual(base, expectedBase)) return std::nullopt;
  return std::string(head);
}

RepoRoute RepoRoute::fromHeadAndBase(std::string_view head, std::string_view base) {
  // The base is ignored and dropped here, whatever it holds.
  if (textEqual(head, workingTreeHead)) return workingTree();
  if (auto sha = commitSha(head, base)) return commit(std::move(*sha), std::string(), std::nullopt);
  return branchAgainstBase(std::string(head), std::string(base));
}

bool operator==(const RepoRoute::BranchAgainstBase& a, const RepoRoute::BranchAgainstBase& b) {
  return textEqual(a.branch, b.branch) && textEqual(a.base, b.base);
}

bool operator==(const RepoRoute::Commit& a, const RepoRoute::Commit& b) {
  return textEqual(a.sha, b.sha) && textEqual(a.subject, b.subject) && textEqual(a.branch, b.branch);
}

bool operator==(const Repo& a, const Repo& b) {
  return a.id == b.id && textEqual(a.name, b.name) && a.bookmark == b.bookmark &&
         textEqual(a.defaultBranch, b.defaultBranch) && a.addedAt == b.addedAt && textEqual(a.tileTint, b.tileTint) &&
         textEqual(a.tileGlyph, b.tileGlyph);
}

std::size_t hashValue(const Repo& value) {
  Hasher h;
  h.add(value.id).addText(value.name);
  // Bookmarks compare byte by byte, so their bytes are hashed as they are.
  h.add(std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(value.bookmark.data()), value.bookmark.size())));
  h.addText(value.defaultBranch).add(value.addedAt).addText(value.tileTint).addText(value.tileGlyph);
  return h.finish();
}

std::size_t hashValue(const RepoRoute& value) {
  Hasher h;
  // The alternative's index goes in first, and is all that a working-tree route adds.
  h.add(value.value.index());
  // `which()` casts the variant's index to `Case`, so the enumerators must keep the order of the
  // variant's alternatives; otherwise `std::get` below would throw.
  switch (value.which()) {
    case RepoRoute::Case::workingTree:
      break;
    case RepoRoute::Case::branchAgainstBase: {
      const auto& route = std::get<RepoRoute::BranchAgainstBase>(value.value);
      h.addText(route.branch).addText(route.base);
      break;
    }
    case RepoRoute::Case::commit: {
      const auto& route = std::get<RepoRoute::Commit>(value.value);
      h.addText(route.sha).addText(route.subject).addText(route.branch);
      break;
    }
  }
  return h.finish();
}

}  // namespace quorvex
