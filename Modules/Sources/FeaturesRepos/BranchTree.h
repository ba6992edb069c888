// Branch names as a nested menu: "feature/ui/login" becomes the leaf "login" inside the group "ui"
// inside the group "feature". Every branch picker builds its menu from this tree.
//
// A level lists its groups first, then its leaves, each sorted by the user's locale ignoring case
// (stable: leaves that compare equal keep their order). A node's id is "g:" + its prefix path for a
// group and "l:" + the full branch name for a leaf, so a group and a branch of one path stay apart.
// Nodes share their payload, so copying one is cheap. build() keeps no state and may run on any
// thread.
//
//   auto nodes = BranchTree::build({"main", "feature/b", "feature/a"});
//   // group "feature" (leaves "a", "b"), then leaf "main"
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {

class BranchNode {
 public:
  enum class Case { leaf, group };

  /// One branch; `label` is the last part of `fullName` shown in the menu.
  [[nodiscard]] static BranchNode leaf(std::string fullName, std::string label);
  /// One path prefix; `label` is its last part.
  [[nodiscard]] static BranchNode group(std::string path, std::string label, std::vector<BranchNode> children);

  [[nodiscard]] Case kind() const noexcept { return payload_->kind; }
  [[nodiscard]] const std::string& id() const noexcept { return payload_->id; }
  [[nodiscard]] const std::string& label() const noexcept { return payload_->label; }
  /// The branch name as Git knows it; empty for a group.
  [[nodiscard]] const std::string& fullName() const noexcept { return payload_->fullName; }
  /// The nodes below a group; empty for a leaf.
  [[nodiscard]] const std::vector<BranchNode>& children() const noexcept { return payload_->children; }

  friend bool operator==(const BranchNode& a, const BranchNode& b);

 private:
  struct Payload {
    Case kind;
    std::string id;
    std::string label;
    std::string fullName;
    std::vector<BranchNode> children;
  };
  explicit BranchNode(std::shared_ptr<const Payload> payload) : payload_(std::move(payload)) {}

  std::shared_ptr<const Payload> payload_;
};

[[nodiscard]] std::size_t hashValue(const BranchNode& node);

namespace BranchTree {
/// The top-level nodes for a list of branch names, in the given order.
[[nodiscard]] std::vector<BranchNode> build(const std::vector<std::string>& names);
}  // namespace BranchTree

}  // namespace quorvex

template <>
struct std::hash<quorvex::BranchNode> {
  std::size_t operator()(const quorvex::BranchNode& v) const { return quorvex::hashValue(v); }
};
