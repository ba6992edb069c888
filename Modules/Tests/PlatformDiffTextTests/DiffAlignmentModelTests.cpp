// The split alignment model: filler context around and between hunks, the aligner's rows as sides,
// line numbers by side, and intra-line ranges passed through for changed lines only.
#include "PlatformDiffText/DiffAlignmentModel.h"

#include "DiffTextFixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quorvex {
namespace diff_alignment_model_tests {

using fixtures::fileOf;
using fixtures::hunkAt;
using fixtures::kindLetter;
using fixtures::number;

// Builds DiffAlignmentModel from hunks and the head lines and compares its rows as text. The
// describe overload for a side writes the kind letter, hunk and line index, old/new line numbers,
// quoted text and any intra-line ranges as {from-to}; the overload for a model joins the two sides
// of a row. Rows outside the hunks carry a negative hunk index, -1 before the first and after the
// last hunk and -2 between hunks, with line indexes that count from 0 in every such stretch.
std::string describe(const DiffAlignmentModel::Side& side) {
  std::ostringstream out;
  out << kindLetter(side.kind) << ' ' << side.hunkIdx << ',' << side.lineIdx << ' ' << number(side.oldLine) << '/'
      << number(side.newLine) << " \"" << side.text << '"';
  for (const auto& r : side.intraRanges) out << '{' << r.lowerBound << '-' << r.upperBound << '}';
  return out.str();
}

/// A row as "L R" with "-" for an absent side, or "= side" when both sides are equal (context).
std::vector<std::string> describe(const DiffAlignmentModel& model) {
  std::vector<std::string> rows;
  for (const auto& row : model.rows) {
    // The short form needs full equality, line numbers and indexes included, so a context row
    // whose sides disagree shows up as two sides and fails the comparison.
    if (row.left && row.right && *row.left == *row.right) {
      rows.push_back("= " + describe(*row.left));
    } else {
      rows.push_back((row.left ? describe(*row.left) : "-") + " | " + (row.right ? describe(*row.right) : "-"));
    }
  }
  return rows;
}

struct ModelCase {
  const char* name;
  std::vector<Hunk> hunks;
  // The new version of the file, which supplies the text of rows outside the hunks.
  std::vector<std::string> head;
  std::vector<std::string> rows;
};

class DiffAlignmentModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(DiffAlignmentModelTest, Rows) {
  const auto& c = GetParam();
  // Empty but not null, so these cases go through a lookup that finds nothing; the null pointer is
  // passed in the tests further down.
  IntraLineLookup lookup;
  EXPECT_EQ(describe(DiffAlignmentModel(fileOf(c.hunks), c.head, &lookup)), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiffAlignmentModelTest,
    ::testing::Values(
        ModelCase{"NoHunksShowTheWholeHead", {}, {"a", "b", "c"},
                  {"= c -1,0 1/1 \"a\"", "= c -1,1 2/2 \"b\"", "= c -1,2 3/3 \"c\""}},
        ModelCase{"HunkAtLineOneHasNoLeadingFiller", {hunkAt(1, 1, {" a", "-b", "+c"})}, {"a", "c"},
                  {"= c 0,0 1/1 \"a\"", "r 0,1 2/- \"b\" | a 0,2 -/2 \"c\""}},
        ModelCase{"EmptyHeadShowsHunksOnly", {hunkAt(5, 5, {" x", "+y"})}, {},
                  {"= c 0,0 5/5 \"x\"", "- | a 0,1 -/6 \"y\""}},
        ModelCase{"GapPastTheHeadHasEmptyText", {hunkAt(4, 4, {" d"})}, {"a"},
                  {"= c -1,0 1/1 \"a\"", "= c -1,1 2/2 \"\"", "= c -1,2 3/3 \"\"", "= c 0,0 4/4 \"d\""}},
        ModelCase{"OneRemovedOneAddedAlwaysPair",
                  {hunkAt(1, 1, {" a", " b", " c", "-old line", "+entirely unrelated"})}, {},
                  {"= c 0,0 1/1 \"a\"", "= c 0,1 2/2 \"b\"", "= c 0,2 3/3 \"c\"",
                   "r 0,3 4/- \"old line\" | a 0,4 -/4 \"entirely unrelated\""}},
        ModelCase{"UnpairedLinesHaveOneSide", {hunkAt(1, 1, {"-qqqqqqqq", "-zzzzzzzz", "+abc"})}, {},
                  {"r 0,0 1/- \"qqqqqqqq\" | -", "r 0,1 2/- \"zzzzzzzz\" | -", "- | a 0,2 -/1 \"abc\""}},
        ModelCase{"DeletedFileHasNoFiller", {hunkAt(1, 0, {"-a", "-b"})}, {"stale"},
                  {"r 0,0 1/- \"a\" | -", "r 0,1 2/- \"b\" | -"}},
        ModelCase{"TrailingFillerUsesMinusOneAndTheRunningOldOffset", {hunkAt(1, 1, {"-gone", " keep"})},
                  {"keep", "tail1", "tail2"},
                  {"r 0,0 1/- \"gone\" | -", "= c 0,1 2/1 \"keep\"", "= c -1,0 3/2 \"tail1\"",
                   "= c -1,1 4/3 \"tail2\""}}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

TEST(DiffAlignmentModelTest, FillerBetweenHunksCountsBothSides) {
  // Hunk 0 covers new lines 1-10 and old lines 1-8, so N = 11 and O = 9 after it.
  std::vector<std::string> first{" l1", " l2", " l3", " l4", " l5", " l6", " l7", " l8", "+n9", "+n10"};
  const auto file = fileOf({hunkAt(1, 1, first), hunkAt(12, 14, {" l14"})});
  const DiffAlignmentModel model(file, fixtures::numberedLines(14), nullptr);
  // Ten rows of the first hunk, three of filler and one of the second hunk. It must stop the test
  // on failure, because the loop indexes rows 10 to 12.
  ASSERT_EQ(model.rows.size(), 14u);
  for (int k = 0; k < 3; ++k) {
    const auto& side = *model.rows[10 + k].right;
    EXPECT_EQ(side.hunkIdx, -2);
    EXPECT_EQ(side.lineIdx, k);
    EXPECT_EQ(side.newLine, 11 + k);
    EXPECT_EQ(side.oldLine, 9 + k);
    // Filler text is picked by new line number, so the row numbered 9/11 shows "l11".
    EXPECT_EQ(side.text, "l" + std::to_string(11 + k));
  }
}

TEST(DiffAlignmentModelTest, IntraRangesReachChangedSidesOnly) {
  // Keyed by hunk index, then by the line's index within the hunk, not by line number.
  IntraLineLookup lookup;
  lookup.perHunk[0][0] = {{0, 1}};   // a context line: ignored
  lookup.perHunk[0][1] = {{2, 5}};
  lookup.perHunk[0][2] = {{1, 3}, {7, 9}};
  const auto file = fileOf({hunkAt(1, 1, {" a", "-let x = 1", "+let x = 2"})});
  EXPECT_EQ(describe(DiffAlignmentModel(file, {}, &lookup)),
            (std::vector<std::string>{"= c 0,0 1/1 \"a\"",
                                      "r 0,1 2/- \"let x = 1\"{2-5} | a 0,2 -/2 \"let x = 2\"{1-3}{7-9}"}));
  // Without a lookup the pair stays the same and just loses its ranges.
  EXPECT_EQ(describe(DiffAlignmentModel(file, {}, nullptr))[1], "r 0,1 2/- \"let x = 1\" | a 0,2 -/2 \"let x = 2\"");
}

}  // namespace
}  // namespace quorvex
