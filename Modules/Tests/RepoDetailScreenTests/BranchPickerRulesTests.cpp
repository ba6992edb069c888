// The branch picker bar's rules: the menu labels with their worktree folders and widths, and the
// working-tree line totals beside "Head: working tree".
#include "RepoDetailScreen/BranchPickerRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace branch_picker_rules_tests {

using Mode = RepoDetailController::DiffMode;

// All branches share one made-up commit id of forty characters, so they differ only in name and
// worktree.
BranchRef branch(std::string name, std::optional<std::filesystem::path> worktree = std::nullopt) {
  return BranchRef(std::move(name), std::string(40, 'a'), false, std::move(worktree));
}

// One branch for each kind of label: no worktree, one under the home folder, one outside it, and a
// name with an ampersand. The branch name test expects this same order, so a change here must be
// repeated there.
const std::vector<BranchRef> branches = {branch("main"), branch("feature/login", "/home/me/src/login"),
                                         branch("elsewhere", "/srv/checkouts/elsewhere"), branch("fix&polish")};

// The selection is the name looked up in the branch list. The worktree is the text to show, not
// the path, and in these rows it decides the width: 420 with a worktree, 240 without.
struct LabelCase {
  const char* name;
  const char* label;
  std::optional<std::string> selection;
  const char* text;
  std::optional<QString> worktree;
  int maximumWidth;
};

class MenuLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(MenuLabels, NameTheSelectionAndItsWorktree) {
  const LabelCase& c = GetParam();
  // The home folder is passed in, so the result does not depend on the machine:
  // "/home/me/src/login" becomes "~/src/login", while a path outside it stays whole.
  const auto label = BranchPicker::menuLabel(QString::fromUtf8(c.label), c.selection, branches, QStringLiteral("/home/me"));
  EXPECT_EQ(label.text.toStdString(), c.text);
  EXPECT_EQ(label.worktree, c.worktree);
  EXPECT_EQ(label.maximumWidth, c.maximumWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuLabels,
    ::testing::Values(LabelCase{"NothingSelected", "Head", std::nullopt, "Head: Select", std::nullopt, 240},
                      LabelCase{"PlainBranch", "Base", "main", "Base: main", std::nullopt, 240},
                      LabelCase{"WorktreeUnderHome", "Head", "feature/login", "Head: feature/login",
                                QStringLiteral("~/src/login"), 420},
                      LabelCase{"WorktreeOutsideHome", "Base", "elsewhere", "Base: elsewhere",
                                QStringLiteral("/srv/checkouts/elsewhere"), 420},
                      LabelCase{"AmpersandVerbatim", "Head", "fix&polish", "Head: fix&polish", std::nullopt, 240},
                      // A selection the branch list no longer has keeps its name and has no worktree.
                      LabelCase{"UnknownBranch", "Base", "gone", "Base: gone", std::nullopt, 240},
                      // The worktree belongs to the full name, not to its last part.
                      LabelCase{"LabelIsNotTheName", "Head", "login", "Head: login", std::nullopt, 240}),
    [](const auto& info) { return std::string(info.param.name); });

DiffFile textFile(const std::string& path, int added, int removed) {
  std::vector<DiffLine> body;
  for (int i = 0; i < removed; ++i) body.emplace_back(DiffLine::Kind::removed, "old", 1 + i, std::nullopt);
  for (int i = 0; i < added; ++i) body.emplace_back(DiffLine::Kind::added, "new", std::nullopt, 1 + i);
  body.emplace_back(DiffLine::Kind::context, "kept", 1 + removed, 1 + added);
  return DiffFile(path, std::nullopt, {Hunk(1, 1, std::move(body))}, DiffFile::Status::modified, false);
}

struct TotalsCase {
  const char* name;
  Mode mode;
  std::optional<Diff> diff;
  DiffFile::LineCounts totals;
  std::optional<BranchPicker::HeadCounts> counts;
};

class WorkingTreeTotals : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(WorkingTreeTotals, AddUpTextFilesInWorkingTreeMode) {
  const TotalsCase& c = GetParam();
  // An empty optional becomes a null pointer, which is how the rules are told that there is no
  // diff, as opposed to a diff without files.
  const Diff* diff = c.diff ? &*c.diff : nullptr;
  EXPECT_EQ(BranchPicker::workingTreeLineTotals(c.mode, diff), c.totals);
  EXPECT_EQ(BranchPicker::workingTreeHeadCounts(c.mode, diff), c.counts);
}

BranchPicker::HeadCounts counts(const char* added, const char* removed) {
  return {QString::fromUtf8(added), QString::fromUtf8(removed)};
}

DiffFile binary(const std::string& path) { return DiffFile(path, std::nullopt, {}, DiffFile::Status::added, true); }

// Totals add up over files: 3 + 1200 added and 1 + 4 removed give 1203 and 5, written without a
// thousands separator. A missing diff and an empty one both total zero, but only the empty one has
// texts to show. In branch mode even a diff with changes gives zeros and no texts.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingTreeTotals,
    ::testing::Values(TotalsCase{"NoDiff", Mode::workingTree, std::nullopt, {0, 0}, std::nullopt},
                      TotalsCase{"NoTextChangesShowZeros", Mode::workingTree, Diff(), {0, 0}, counts("+0", "\u22120")},
                      TotalsCase{"TextFiles", Mode::workingTree, Diff({textFile("a", 3, 1), textFile("b", 1200, 4)}),
                                 {1203, 5}, counts("+1203", "\u22125")},
                      TotalsCase{"BinaryFilesCountForNeither", Mode::workingTree,
                                 Diff({binary("logo.png"), textFile("a", 2, 0)}), {2, 0}, counts("+2", "\u22120")},
                      TotalsCase{"BranchModeHasNone", Mode::branchToBranch, Diff({textFile("a", 3, 1)}), {0, 0},
                                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Sorting by name would put "elsewhere" first, so "main" in front shows that the list's order is
// kept.
TEST(BranchPickerBranchNames, KeepTheControllersOrder) {
  EXPECT_EQ(BranchPicker::branchNames(branches),
            (std::vector<std::string>{"main", "feature/login", "elsewhere", "fix&polish"}));
}

}  // namespace
}  // namespace quorvex
