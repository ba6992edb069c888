// The branch tree: groups before leaves, case-insensitive order, nesting and identifiers.

#include "FeaturesRepos/BranchTree.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace quorvex {
namespace branch_tree_tests {

// "feature[ui[x] a b] main": a group is its label with its children in brackets.
std::string shape(const std::vector<BranchNode>& nodes) {
  // Children are joined by single spaces. The separator depends on text already written, so an
  // empty label that comes later still leaves its space: "a//b" and "" give "a[[b]] " with a
  // trailing blank.
  std::string text;
  for (const auto& node : nodes) {
    if (!text.empty()) text += ' ';
    text += node.label();
    if (node.kind() == BranchNode::Case::group) text += "[" + shape(node.children()) + "]";
  }
  return text;
}

// The name becomes the suffix of the generated test name, so it must be unique and use only
// letters, digits and underscores.
struct Case {
  const char* name;
  std::vector<std::string> branches;
  const char* shape;
};

class BranchTreeShape : public ::testing::TestWithParam<Case> {};

TEST_P(BranchTreeShape, NestsByPathWithGroupsFirst) {
  EXPECT_EQ(shape(BranchTree::build(GetParam().branches)), GetParam().shape);
}

// In Example the groups feature and release come before the leaves Dev and main, and inside
// feature the group ui comes before a and b. "A" and "a" tie when case is ignored, so they keep
// their input order ahead of "b".
INSTANTIATE_TEST_SUITE_P(
    Cases, BranchTreeShape,
    ::testing::Values(
        Case{"Empty", {}, ""},
        Case{"LeavesIgnoreCase", {"develop", "Main", "alpha"}, "alpha develop Main"},
        Case{"GroupsBeforeLeaves", {"zeta/x", "alpha"}, "zeta[x] alpha"},
        Case{"SingleBranchGroup", {"feature/x"}, "feature[x]"},
        Case{"Example",
             {"main", "feature/b", "feature/a", "Dev", "release/1.0/hotfix", "feature/ui/x"},
             "feature[ui[x] a b] release[1.0[hotfix]] Dev main"},
        Case{"EqualLeavesKeepTheirOrder", {"b", "A", "a"}, "A a b"},
        Case{"EmptyParts", {"a//b", ""}, "a[[b]] "},
        Case{"GroupAndLeafOfOnePath", {"x/y", "x"}, "x[y] x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BranchTree, IdentifiersCarryTheWholePath) {
  auto nodes = BranchTree::build({"a/b/c/d", "feature/ui/x"});
  ASSERT_EQ(nodes.size(), 2U);
  // Each level holds a single child, so index 0 walks a, then b, then c.
  const BranchNode& c = nodes[0].children()[0].children()[0];
  EXPECT_EQ(c.id(), "g:a/b/c");
  EXPECT_EQ(c.children()[0].id(), "l:a/b/c/d");
  EXPECT_EQ(c.children()[0].fullName(), "a/b/c/d");
  EXPECT_EQ(c.children()[0].label(), "d");
  const BranchNode& x = nodes[1].children()[0].children()[0];
  EXPECT_EQ(x.fullName(), "feature/ui/x");
  EXPECT_EQ(nodes[1].id(), "g:feature");
}

TEST(BranchTree, EqualTreesHashAlikeAndAGroupDiffersFromALeafOfOnePath) {
  auto first = BranchTree::build({"main", "feature/a"});
  // The same branches in reverse order must give the same tree, because building sorts them.
  auto second = BranchTree::build({"feature/a", "main"});
  EXPECT_EQ(first, second);
  EXPECT_EQ(hashValue(first[0]), hashValue(second[0]));
  auto both = BranchTree::build({"x/y", "x"});
  EXPECT_NE(both[0], both[1]);
  // The group and the leaf share the path "x", so they stay two entries only if equality looks at
  // the kind of node as well.
  std::unordered_set<BranchNode> set(both.begin(), both.end());
  EXPECT_EQ(set.size(), 2U);
}

}  // namespace
}  // namespace quorvex
