// A Git repository of the user's library (`Repo`), and what one repository screen compares
// (`RepoRoute`): a branch against a base, one commit, or the working tree.
//
// The commit encoding is fixed here: a single-commit comparison is the pair (head = the commit id,
// full or abbreviated to 6 to 40 hex digits; base = that same text followed by "^"), and only such a
// pair is read back as a commit. Reviews apply the same rule to their head and base.
//
// Both are plain values (texts compared by canonical equivalence, the bookmark byte by byte) with
// no JSON form; routes live only in navigation state.
//
//   RepoRoute::fromHeadAndBase("a1b2c3", "a1b2c3^")   // commit: sha "a1b2c3", empty subject, no branch
//   RepoRoute::fromHeadAndBase("feature", "main")     // branchAgainstBase
#pragma once

#include "CoreDomain/Identifiers.h"
#include "PlatformFoundation/Time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvex {

/// The head text of every comparison of uncommitted changes (reviews and routes alike).
inline constexpr std::string_view workingTreeHead = "working tree";

/// One repository that the user added. Identified in lists by `id`.
struct Repo {
  RepoID id;
  /// Display name: the last component of the folder path when the repository was added.
  std::string name;
  /// Bookmark of the repository folder; opaque bytes.
  std::vector<std::uint8_t> bookmark;
  /// The default branch chosen when the repository was added.
  std::string defaultBranch;
  Timestamp addedAt;
  /// Tile colour as six hex digits (red, green, blue), with or without "#"; absent when unset.
  std::optional<std::string> tileTint;
  /// Tile glyph: "sf:" + a symbol name, or a short text shown as is; absent when unset.
  std::optional<std::string> tileGlyph;

  Repo(RepoID id, std::string name, std::vector<std::uint8_t> bookmark, std::string defaultBranch, Timestamp addedAt,
       std::optional<std::string> tileTint, std::optional<std::string> tileGlyph)
      : id(id),
        name(std::move(name)),
        bookmark(std::move(bookmark)),
        defaultBranch(std::move(defaultBranch)),
        addedAt(addedAt),
        tileTint(std::move(tileTint)),
        tileGlyph(std::move(tileGlyph)) {}

  friend bool operator==(const Repo& a, const Repo& b);
};

/// What one repository screen compares.
struct RepoRoute {
  enum class Case { workingTree, branchAgainstBase, commit };

  /// The uncommitted changes of the working tree.
  struct WorkingTree {
    friend bool operator==(const WorkingTree&, const WorkingTree&) = default;
  };
  /// The changes of `branch` against `base`.
  struct BranchAgainstBase {
    std::string branch;
    std::string base;
    friend bool operator==(const BranchAgainstBase& a, const BranchAgainstBase& b);
  };
  /// The changes of one commit: its id (full or abbreviated), its subject for the screen's header
  /// (may be empty) and the branch it was reached from, when known.
  struct Commit {
    std::string sha;
    std::string subject;
    std::optional<std::string> branch;
    friend bool operator==(const Commit& a, const Commit& b);
  };

  std::variant<WorkingTree, BranchAgainstBase, Commit> value;

  explicit RepoRoute(WorkingTree route) : value(route) {}
  explicit RepoRoute(BranchAgainstBase route) : value(std::move(route)) {}
  explicit RepoRoute(Commit route) : value(std::move(route)) {}

  [[nodiscard]] static RepoRoute workingTree() { return RepoRoute(WorkingTree{}); }
  [[nodiscard]] static RepoRoute branchAgainstBase(std::string branch, std::string base) {
    return RepoRoute(BranchAgainstBase{std::move(branch), std::move(base)});
  }
  [[nodiscard]] static RepoRoute commit(std::string sha, std::string subject, std::optional<std::string> branch) {
    return RepoRoute(Commit{std::move(sha), std::move(subject), std::move(branch)});
  }

  /// The route of a stored review's head and base: workingTree for head "working tree" (exactly),
  /// commit (empty subject, no branch) when the pair encodes one commit, otherwise
  /// branchAgainstBase with both texts unchanged. Never fails.
  [[nodiscard]] static RepoRoute fromHeadAndBase(std::string_view head, std::string_view base);

  /// The commit encoding: `head` unchanged when it has 6 to 40 characters (graphemes), every one a
  /// hex digit (0-9, a-f, A-F or their full-width forms), and `base` is exactly `head` + "^";
  /// otherwise nothing.
  [[nodiscard]] static std::optional<std::string> commitSha(std::string_view head, std::string_view base);

  [[nodiscard]] Case which() const noexcept { return static_cast<Case>(value.index()); }
  [[nodiscard]] const BranchAgainstBase* branchAgainstBasePayload() const noexcept {
    return std::get_if<BranchAgainstBase>(&value);
  }
  [[nodiscard]] const Commit* commitPayload() const noexcept { return std::get_if<Commit>(&value); }

  friend bool operator==(const RepoRoute&, const RepoRoute&) = default;
};

[[nodiscard]] std::size_t hashValue(const Repo& value);
[[nodiscard]] std::size_t hashValue(const RepoRoute& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::Repo> {
  std::size_t operator()(const quorvex::Repo& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::RepoRoute> {
  std::size_t operator()(const quorvex::RepoRoute& v) const { return quorvex::hashValue(v); }
};
