/*
 * Turns a diff file into display rows, as one column and as two, and checks the rows through
 * compact text. Small builders make lines, hunks and head lines; the flattening takes the file
 * with the lines of its new version and fills the stretches outside the hunks from them. The
 * lookup tests pass the same file and head lines to the index functions and the row functions,
 * because an index is only valid for rows built from the same input.
 */
#include "CoreReviewEngine/DiffFlattening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace diff_flattening_tests {

DiffLine ctx(std::string t, std::int64_t o, std::int64_t n) { return DiffLine(DiffLine::Kind::context, std::move(t), o, n); }
DiffLine add(std::string t, std::int64_t n) { return DiffLine(DiffLine::Kind::added, std::move(t), std::nullopt, n); }
DiffLine del(std::string t, std::int64_t o) { return DiffLine(DiffLine::Kind::removed, std::move(t), o, std::nullopt); }

// The status is modified for each file built here, so the deleted case below differs only in its
// hunk, not in its status.
DiffFile fileOf(std::vector<Hunk> hunks) { return DiffFile("f.txt", std::nullopt, std::move(hunks), DiffFile::Status::modified, false); }

std::vector<std::string> headOf(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("h" + std::to_string(i));
  return lines;
}

// "id:kind:old/new" per unified row.
std::string render(const std::vector<DiffItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += " ";
    // The first letter of the kind's name stands for it: c, r or a. A side without a line number
    // prints as a dash, so an added line with new number 6 reads a:-/6.
    out += item.id() + ":" + enumName(item.line.kind).substr(0, 1).data()[0] +
           (":" + (item.line.oldLine ? std::to_string(*item.line.oldLine) : "-") + "/" +
            (item.line.newLine ? std::to_string(*item.line.newLine) : "-"));
  }
  return out;
}

std::string renderCell(const SideCell& cell) {
  if (cell.isEmpty()) return "_";
  // The index is the line's place in its hunk, or -1 for a line taken from the head lines.
  return cell.content->line.text + "@" + std::to_string(cell.content->lineIndex);
}

std::string render(const std::vector<SideDiffItem>& rows) {
  std::string out;
  for (const auto& row : rows) {
    if (!out.empty()) out += " ";
    // The kind's numeric value picks the letter, so this depends on the order of the enumerators:
    // x is a context row, c a change, r a row with a removed line only. Reordering the enum would
    // alter the expected texts.
    out += row.id() + ":" + std::string(1, "xcra"[static_cast<int>(row.kind)]) + ":" + renderCell(row.left) + "|" +
           renderCell(row.right);
  }
  return out;
}

// Lines 5-7 of a 10-line file: context x (5), removed a (old 6), removed b (old 7), added c (new 6).
Hunk middleHunk() { return Hunk(5, 5, {ctx("x", 5, 5), del("a", 6), del("bbbb", 7), add("bbbc", 6)}); }

TEST(DiffFlatteningTest, WithoutHeadLinesOnlyHunkRowsAppear) {
  auto file = fileOf({middleHunk()});
  EXPECT_EQ(render(DiffFlattening::unifiedItems(file, {})), "l-0-0:c:5/5 l-0-1:r:6/- l-0-2:r:7/- l-0-3:a:-/6");
  // The added line is paired with the second removed line, bbbb, and not with the first, so
  // pairing does not simply go by position.
  EXPECT_EQ(render(DiffFlattening::sideBySideItems(file, {})),
            "sr-0-0:x:x@0|x@0 sr-0-1:r:a@1|_ sr-0-2:c:bbbb@2|bbbc@3");
}

TEST(DiffFlatteningTest, StretchesBeforeBetweenAndAfterHunksCarryBothLineNumbers) {
  // A second hunk at new line 9 (old 10): removes one line, adds one.
  auto file = fileOf({middleHunk(), Hunk(10, 9, {del("y", 10), add("z", 9)})});
  // The first hunk covers old 5-7 and new 5-6, so old numbers run one ahead after it: new 7 is old
  // 8. The second hunk swaps one line for one and keeps that distance, which makes new 11 old 12.
  auto head = headOf(11);
  EXPECT_EQ(render(DiffFlattening::unifiedItems(file, head)),
            "l--1-0:c:1/1 l--1-1:c:2/2 l--1-2:c:3/3 l--1-3:c:4/4 "
            "l-0-0:c:5/5 l-0-1:r:6/- l-0-2:r:7/- l-0-3:a:-/6 "
            "l--2-0:c:8/7 l--2-1:c:9/8 "
            "l-1-0:r:10/- l-1-1:a:-/9 "
            "l--3-0:c:11/10 l--3-1:c:12/11");
  auto rows = DiffFlattening::sideBySideItems(file, head);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].seq, static_cast<std::int64_t>(i));
  // Here rows outside the hunks share the group number -1 whichever stretch they are in, unlike
  // the unified ids with -1, -2 and -3. The running row number keeps them distinct.
  EXPECT_EQ(rows.front().id(), "sr--1-0");
  EXPECT_EQ(rows.back().id(), "sr--1-" + std::to_string(rows.size() - 1));
  EXPECT_EQ(rows.back().kind, SideRowKind::context);
  EXPECT_EQ(rows.back().left, rows.back().right);
  EXPECT_EQ(rows.back().left.content->lineIndex, -1);
}

TEST(DiffFlatteningTest, ShortHeadLinesGiveEmptyContextText) {
  auto file = fileOf({Hunk(5, 5, {add("n", 5)})});
  auto items = DiffFlattening::unifiedItems(file, headOf(2));
  ASSERT_EQ(items.size(), 5U);
  EXPECT_EQ(items[1].line.text, "h2");
  EXPECT_EQ(items[2].line.text, "");
  EXPECT_EQ(items[3].line.newLine, 4);
}

TEST(DiffFlatteningTest, DeletedFileAndFileWithoutHunks) {
  // A hunk with new start 0 leaves no new lines around it, and the three head lines passed in add
  // no rows.
  auto deleted = fileOf({Hunk(1, 0, {del("a", 1), del("b", 2)})});
  EXPECT_EQ(render(DiffFlattening::unifiedItems(deleted, headOf(3))), "l-0-0:r:1/- l-0-1:r:2/-");
  auto untouched = fileOf({});
  EXPECT_EQ(render(DiffFlattening::unifiedItems(untouched, headOf(3))), "l--1-0:c:1/1 l--1-1:c:2/2 l--1-2:c:3/3");
  EXPECT_EQ(render(DiffFlattening::sideBySideItems(untouched, headOf(1))), "sr--1-0:x:h1@-1|h1@-1");
}

TEST(DiffFlatteningTest, LookupsByNewLine) {
  auto file = fileOf({middleHunk()});
  auto head = headOf(10);
  // The added line (new 6) is unified row 4 + 3 = 7; its side-by-side row is the change row.
  EXPECT_EQ(DiffFlattening::unifiedIndex(6, file, head), 7U);
  auto side = DiffFlattening::sideBySideIndex(6, file, head);
  // The index is dereferenced next, so the test has to stop here if the lookup found nothing.
  ASSERT_TRUE(side.has_value());
  EXPECT_EQ(DiffFlattening::sideBySideItems(file, head)[*side].kind, SideRowKind::change);
  // Indexes count from 0 while file lines count from 1. A line past the end, such as 99 of 10,
  // gives no index rather than the nearest row.
  EXPECT_EQ(DiffFlattening::unifiedIndex(1, file, head), 0U);
  EXPECT_EQ(DiffFlattening::unifiedIndex(99, file, head), std::nullopt);
  EXPECT_EQ(DiffFlattening::sideBySideIndex(99, file, head), std::nullopt);
}

}  // namespace
}  // namespace quorvex
