// A real diff, read from a Git repository through the Git service, rendered in both modes: the new
// column reproduces the head file line by line, the old column the base file, every line number
// finds its row, and the one changed line carries its intra-line marks.
#include "PlatformDiffText/DiffItemRenderer.h"

#include "CoreDomain/HunkRefiner.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace git_diff_render_tests {

std::string numberedFile(int count, int changed, const std::string& changedText, int addedAfter) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += i == changed ? changedText : "let value" + std::to_string(i) + " = " + std::to_string(i * 7) + ";";
    text += '\n';
    if (i == addedAfter) text += "print(\"added\")\n";
  }
  return text;
}

struct Column {
  std::vector<std::string> texts;
  std::vector<std::int64_t> numbers;
};

/// The texts (prefix dropped) and numbers of one column, top to bottom: the new column reads right
/// sides, the old column left sides (and, in unified mode, context rows, which sit on the right).
Column column(const DiffRenderedItems& rendered, DiffSide side, DiffRenderMode mode) {
  Column out;
  for (const auto& item : rendered.items) {
    const auto* row = alignmentRow(item);
    if (row == nullptr) continue;
    const AlignmentRow::Side* value = nullptr;
    if (side == DiffSide::new_) {
      value = row->right ? &*row->right : nullptr;
    } else {
      value = row->left ? &*row->left : nullptr;
      if (mode == DiffRenderMode::unified && row->right && row->right->kind == AlignmentRow::Side::Kind::context) {
        value = &*row->right;
      }
    }
    const auto number = value != nullptr ? (side == DiffSide::new_ ? value->newLine : value->oldLine) : std::nullopt;
    if (!number) continue;
    out.texts.push_back(value->body.text().substr(2));
    out.numbers.push_back(*number);
  }
  return out;
}

class GitDiffRenderTest : public ::testing::TestWithParam<DiffRenderMode> {};

TEST_P(GitDiffRenderTest, ColumnsReproduceBothFiles) {
  const DiffRenderMode mode = GetParam();
  GitRepoBuilder repo;
  repo.write("src/values.swift", numberedFile(60, 0, "", 0));
  repo.commit("base");
  repo.checkoutNewBranch("feature");
  repo.write("src/values.swift", numberedFile(60, 12, "let value12 = 85;", 40));
  repo.commit("change");

  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());
  const Diff diff = git.diff(handle, "main", "feature", 3);
  ASSERT_EQ(diff.files.size(), 1u);
  const DiffFile& file = diff.files[0];
  ASSERT_EQ(file.hunks.size(), 2u);
  const auto head = git.fileLines(handle, "feature", "src/values.swift");
  const auto base = git.fileLines(handle, "main", "src/values.swift");
  HunkRefiner refiner(16);
  const IntraLineLookup lookup = refiner.lookup(file);

  const auto rendered = DiffItemRenderer::render(file, head, &lookup, {}, nullptr, mode);
  const Column newColumn = column(rendered, DiffSide::new_, mode);
  EXPECT_EQ(newColumn.texts, head);
  for (std::size_t i = 0; i < newColumn.numbers.size(); ++i) ASSERT_EQ(newColumn.numbers[i], static_cast<std::int64_t>(i) + 1);
  const Column oldColumn = column(rendered, DiffSide::old, mode);
  EXPECT_EQ(oldColumn.texts, base);

  for (std::int64_t line = 1; line <= static_cast<std::int64_t>(head.size()); ++line) {
    const auto index = rendered.itemIndex(line, DiffSide::new_);
    ASSERT_TRUE(index) << line;
    const auto& row = *alignmentRow(rendered.items[static_cast<std::size_t>(*index)]);
    ASSERT_TRUE(row.right);
    EXPECT_EQ(row.right->newLine, line);
  }

  // "let value12 = 84;" became "let value12 = 85;": the last digit changed on both sides.
  const auto changed = *alignmentRow(rendered.items[static_cast<std::size_t>(*rendered.itemIndex(12, DiffSide::new_))]);
  EXPECT_EQ(changed.right->intraLineRanges, (std::vector<CharacterRange>{{16, 18}}));
  const auto removed = *alignmentRow(rendered.items[static_cast<std::size_t>(*rendered.itemIndex(12, DiffSide::old))]);
  EXPECT_EQ(removed.left->body.text(), "- let value12 = 84;");
  EXPECT_EQ(removed.left->intraLineRanges, (std::vector<CharacterRange>{{16, 18}}));
}

INSTANTIATE_TEST_SUITE_P(Modes, GitDiffRenderTest, ::testing::Values(DiffRenderMode::unified, DiffRenderMode::split),
                         [](const ::testing::TestParamInfo<DiffRenderMode>& info) {
                           return std::string(info.param == DiffRenderMode::unified ? "Unified" : "Split");
                         });

}  // namespace
}  // namespace quorvex
