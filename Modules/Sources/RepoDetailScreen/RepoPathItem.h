// The crumbs of a repository path bar: where a crumb leads (`RepoPathSelection`: the repository, or a
// branch against a base) and the crumb itself (`RepoPathItem`: title, symbol, optional selection; no
// selection makes the crumb a plain label). Plain values; texts compare by canonical equivalence, as
// every text of the domain does, and hash in agreement with that.
//
//   RepoPathItem{"quorvex", "shippingbox", RepoPathSelection::repo()};
//   RepoPathItem{"feature", "arrow.triangle.branch", RepoPathSelection::branch("feature", "main")};
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quorvex {

struct RepoPathSelection {
  enum class Case { repo, branch };

  /// The repository itself.
  struct Repo {};
  /// A branch compared against a base branch.
  struct Branch {
    std::string branch;
    std::string base;
  };

  std::variant<Repo, Branch> value;

  [[nodiscard]] static RepoPathSelection repo() { return {Repo{}}; }
  [[nodiscard]] static RepoPathSelection branch(std::string branch, std::string base) {
    return {Branch{std::move(branch), std::move(base)}};
  }

  [[nodiscard]] Case which() const noexcept { return static_cast<Case>(value.index()); }
  [[nodiscard]] const Branch* branchPayload() const noexcept { return std::get_if<Branch>(&value); }

  friend bool operator==(const RepoPathSelection& a, const RepoPathSelection& b);
};

struct RepoPathItem {
  /// Shown unchanged; also the crumb's tooltip and accessible name.
  std::string title;
  /// The system symbol drawn before the title.
  std::string systemImage;
  /// Where a click leads; none makes the crumb non-interactive.
  std::optional<RepoPathSelection> selection;

  friend bool operator==(const RepoPathItem& a, const RepoPathItem& b);
};

/// The case number (0 repo, 1 branch), then for a branch its branch and base.
[[nodiscard]] std::size_t hashValue(const RepoPathSelection& value);
/// The title, the symbol, then 0 without a selection or 1 and the selection's hash.
[[nodiscard]] std::size_t hashValue(const RepoPathItem& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::RepoPathSelection> {
  std::size_t operator()(const quorvex::RepoPathSelection& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::RepoPathItem> {
  std::size_t operator()(const quorvex::RepoPathItem& v) const { return quorvex::hashValue(v); }
};
