/*
 * Pins down the rules behind the diff file list: grouping by parent folder, splitting paths,
 * totals, status badges, severity dots, findings per file and the list's width. Much of it is
 * table-driven: a case struct holds the input and the expected result, and a parameterized test
 * runs each case. The helpers file() and finding() build the input, and shown() reduces groups to
 * values that compare and print easily. Tests with two files on one path run the diff through
 * withDistinctFileIds first, because rows and findings are told apart by file id.
 */
#include "FeaturesDiff/DiffFileIdentity.h"
#include "FeaturesDiff/DiffFileListRules.h"

#include "DesignSystemTokens/Palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace diff_file_list_rules_tests {

// Puts the removed lines first, then the added ones, in a single hunk. Removed lines carry only an
// old number and added lines only a new one, each counted from 1.
DiffFile file(std::string path, DiffFile::Status status = DiffFile::Status::modified, bool binary = false,
              int added = 0, int removed = 0) {
  std::vector<DiffLine> lines;
  for (int i = 0; i < removed; ++i) lines.emplace_back(DiffLine::Kind::removed, "old", i + 1, std::nullopt);
  for (int i = 0; i < added; ++i) lines.emplace_back(DiffLine::Kind::added, "new", std::nullopt, i + 1);
  // The context line takes the next free number on each side: 1 removed and 2 added put it at old
  // 2, new 3.
  lines.emplace_back(DiffLine::Kind::context, "same", removed + 1, added + 1);
  std::vector<Hunk> hunks;
  // With both counts at zero the context line is dropped and the file has no hunks, so a plain
  // file("a") adds nothing to the totals.
  if (added + removed > 0) hunks.emplace_back(1, 1, std::move(lines));
  return DiffFile(std::move(path), std::nullopt, std::move(hunks), status, binary);
}

// Each call draws new random ids, so a test that compares findings has to keep the object and
// expect that same one back.
Comment finding(std::string path, CommentSeverity severity, std::int64_t line = 1) {
  return Comment(CommentID::random(), ReviewID::random(), std::move(path), line, severity, CommentKind::bug,
                 std::nullopt, "body", std::nullopt, std::nullopt, std::nullopt, std::nullopt, Timestamp{});
}

// The part of a group that the grouping cases compare. Paths are a vector, so the order of files
// within a group counts too.
struct Shown {
  std::string id;
  std::string displayName;
  std::vector<std::string> paths;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Shown. A failure then prints a group as "src (src): src/a.txt src/b.txt".
void PrintTo(const Shown& s, std::ostream* os) {
  *os << s.id << " (" << s.displayName << "):";
  for (const auto& p : s.paths) *os << " " << p;
}

std::vector<Shown> shown(const std::vector<DiffFileGroup>& groups) {
  std::vector<Shown> result;
  for (const auto& g : groups) {
    Shown s{g.id, g.displayName, {}};
    for (const auto& f : g.files) s.paths.push_back(f.path);
    result.push_back(std::move(s));
  }
  return result;
}

// The name becomes the test's suffix, so it must be unique in its table and made of letters and
// digits only.
struct GroupCase {
  std::string name;
  std::vector<std::string> paths;
  std::vector<Shown> expected;
};

class DiffFileGrouping : public ::testing::TestWithParam<GroupCase> {};

TEST_P(DiffFileGrouping, GroupsByParentFolderInScalarOrder) {
  std::vector<DiffFile> files;
  for (const auto& p : GetParam().paths) files.push_back(file(p));
  EXPECT_EQ(shown(DiffFileGrouper::group(files)), GetParam().expected);
}

// Folder keys compare by byte: "-" (0x2D) sorts before "/" (0x2F) and "2" (0x32), which gives
// src-x, src/app, src2, and capitals come before small letters. Files without a folder and files
// under "/" both display "/", but their ids "<root>" and "/" keep them apart. A merged folder
// takes the composed key, while its files keep the bytes of their own paths.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffFileGrouping,
    ::testing::Values(
        GroupCase{"NoFiles", {}, {}},
        GroupCase{"RootFirstThenFoldersEachSorted",
                  {"src/b.txt", "README.md", "src/app/x.json", "src/a.txt", "Docs/y.md"},
                  {{"<root>", "/", {"README.md"}},
                   {"Docs", "Docs", {"Docs/y.md"}},
                   {"src", "src", {"src/a.txt", "src/b.txt"}},
                   {"src/app", "src/app", {"src/app/x.json"}}}},
        GroupCase{"FolderKeysInByteOrderCaseSensitive",
                  {"src2/a", "src/app/a", "src-x/a", "Zeta/a"},
                  {{"Zeta", "Zeta", {"Zeta/a"}},
                   {"src-x", "src-x", {"src-x/a"}},
                   {"src/app", "src/app", {"src/app/a"}},
                   {"src2", "src2", {"src2/a"}}}},
        GroupCase{"LeadingSlashFolderIsItsOwnGroup", {"/x", "y"}, {{"<root>", "/", {"y"}}, {"/", "/", {"/x"}}}},
        // "é" composed (U+00E9) and decomposed (e U+0301) are one folder; after NFC U+00E9 sorts after "z".
        GroupCase{"CanonicallyEqualFoldersMergeAndSortByNfc",
                  {"caf\xC3\xA9/b", "cafe\xCC\x81/a", "cafz/c"},
                  {{"cafz", "cafz", {"cafz/c"}}, {"caf\xC3\xA9", "caf\xC3\xA9", {"cafe\xCC\x81/a", "caf\xC3\xA9/b"}}}}),
    [](const auto& info) { return info.param.name; });

TEST(DiffFileGrouping, TheHalvesOfATypeChangeAreTwoRowsInDiffOrder) {
  Diff diff = withDistinctFileIds(Diff({file("lib/link", DiffFile::Status::removed, false, 0, 1),
                                        file("lib/link", DiffFile::Status::added, false, 1, 0)}));
  auto groups = DiffFileGrouper::group(diff.files);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].files.size(), 2u);
  EXPECT_EQ(groups[0].files[0].id, "lib/link");
  EXPECT_EQ(groups[0].files[0].status, DiffFile::Status::removed);
  EXPECT_EQ(groups[0].files[1].id, "lib/link#2");
  // The displayed name comes from the path, not from the id, so the "#2" suffix never reaches this
  // row's name.
  EXPECT_EQ(groups[0].files[1].name, "link");
}

struct PathCase {
  std::string path;
  std::string folder;
  std::string name;
};

class DiffFilePathParts : public ::testing::TestWithParam<PathCase> {};

TEST_P(DiffFilePathParts, FolderAndName) {
  EXPECT_EQ(DiffFileGrouper::folderKey(GetParam().path), GetParam().folder);
  EXPECT_EQ(fileListLastPathComponent(GetParam().path), GetParam().name);
}

// A trailing slash is ignored, so "src/app/" splits into "src" and "app". A file at the root has
// an empty folder key, while "/x" has "/", and that difference is what separates their groups.
INSTANTIATE_TEST_SUITE_P(Cases, DiffFilePathParts,
                         ::testing::Values(PathCase{"src/app/main.c", "src/app", "main.c"},
                                           PathCase{"README.md", "", "README.md"},
                                           PathCase{"src/app/", "src", "app"}, PathCase{"/x", "/", "x"},
                                           PathCase{"a/b", "a", "b"}));

struct SummaryCase {
  std::string name;
  std::vector<DiffFile> files;
  // In order: the number of files, the added lines, the removed lines.
  DiffFileListSummary expected;
  std::string text;
};

class DiffFileListSummaryLine : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(DiffFileListSummaryLine, CountsEveryFileTotalsTextFilesOnly) {
  const auto summary = DiffFileListSummary::of(DiffFileGrouper::group(GetParam().files));
  EXPECT_EQ(summary, GetParam().expected);
  EXPECT_EQ(filesChangedText(summary.fileCount), GetParam().text);
}

// In the binary case b.png holds 5 added and 5 removed lines, yet the totals stay at the 2 and 1
// of file "a", while the file count is 2. Only a count of one takes the singular; zero reads "0
// files changed".
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffFileListSummaryLine,
    ::testing::Values(SummaryCase{"None", {}, {0, 0, 0}, "0 files changed"},
                      SummaryCase{"One", {file("a", DiffFile::Status::added, false, 3, 0)}, {1, 3, 0}, "1 file changed"},
                      SummaryCase{"BinaryCountsButAddsNoLines",
                                  {file("a", DiffFile::Status::modified, false, 2, 1),
                                   file("b.png", DiffFile::Status::modified, true, 5, 5)},
                                  {2, 2, 1},
                                  "2 files changed"},
                      SummaryCase{"Twelve",
                                  {file("1"), file("2"), file("3"), file("4"), file("5"), file("6"), file("7"),
                                   file("8"), file("9"), file("10"), file("11"), file("12")},
                                  {12, 0, 0},
                                  "12 files changed"}),
    [](const auto& info) { return info.param.name; });

TEST(DiffFileListCounts, OnlyCountsOfAtLeastOneAreShownWithTheMinusSign) {
  EXPECT_EQ(addedCountText(0), std::nullopt);
  EXPECT_EQ(removedCountText(0), std::nullopt);
  EXPECT_EQ(addedCountText(3), "+3");
  EXPECT_EQ(removedCountText(12), "\u221212");
  // A row's counts are its own, binary or not.
  EXPECT_EQ(DiffFileListEntry::of(file("b.png", DiffFile::Status::modified, true, 2, 0)).lineCounts,
            (DiffFile::LineCounts{2, 0}));
}

struct BadgeCase {
  DiffFile::Status status;
  char letter;
  DynamicColor ink;
  DynamicColor fill;
  std::string caption;
};

class DiffFileStatusBadge : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(DiffFileStatusBadge, LetterColoursAndBinaryCaption) {
  const auto badge = statusBadge(GetParam().status);
  EXPECT_EQ(badge.letter, GetParam().letter);
  EXPECT_EQ(badge.ink, GetParam().ink);
  EXPECT_EQ(badge.fill, GetParam().fill);
  EXPECT_EQ(binaryFileCaption(GetParam().status), GetParam().caption);
}

// The cases below are built outside any test body, so the palette has to be reachable at namespace
// scope.
const Palette& palette = Palette::standard();
// Added and removed fill with their ink at 0.22 opacity and renamed at 0.2, while modified has a
// separate soft colour. The modified caption says "changed", not the status name. These cases have
// no name function, so GoogleTest numbers them from 0 in this order.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffFileStatusBadge,
    ::testing::Values(
        BadgeCase{DiffFile::Status::added, 'A', palette.success, palette.success.withOpacity(0.22), "Binary file added"},
        BadgeCase{DiffFile::Status::modified, 'M', palette.accentInk, palette.accentSoft, "Binary file changed"},
        BadgeCase{DiffFile::Status::removed, 'D', palette.danger, palette.danger.withOpacity(0.22), "Binary file removed"},
        BadgeCase{DiffFile::Status::renamed, 'R', palette.accent, palette.accent.withOpacity(0.2), "Binary file renamed"}));

struct DotsCase {
  std::string name;
  std::vector<CommentSeverity> findings;
  std::vector<CommentSeverity> dots;
};

class DiffFileSeverityDots : public ::testing::TestWithParam<DotsCase> {};

// All findings sit on one path, so only their severities can affect the result.
TEST_P(DiffFileSeverityDots, OneDotPerSeverityPresentMostSevereFirst) {
  std::vector<Comment> comments;
  for (auto s : GetParam().findings) comments.push_back(finding("a", s));
  EXPECT_EQ(severityDots(comments), GetParam().dots);
}

using S = CommentSeverity;
// Repeats collapse: three warnings and one info give two dots. The last case lists its findings
// from least to most severe, so passing the input order through would fail it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffFileSeverityDots,
    ::testing::Values(DotsCase{"None", {}, {}},
                      DotsCase{"ThreeWarningsOneInfo", {S::warning, S::info, S::warning, S::warning}, {S::warning, S::info}},
                      DotsCase{"FiveErrors", {S::error, S::error, S::error, S::error, S::error}, {S::error}},
                      DotsCase{"All", {S::info, S::suggestion, S::warning, S::error}, {S::error, S::warning, S::suggestion, S::info}}),
    [](const auto& info) { return info.param.name; });

TEST(DiffFileSeverityDots, SystemColours) {
  const auto& system = SystemColors::standard();
  EXPECT_EQ(severityDotColor(S::error), system.red);
  EXPECT_EQ(severityDotColor(S::warning), system.orange);
  EXPECT_EQ(severityDotColor(S::suggestion), system.indigo);
  EXPECT_EQ(severityDotColor(S::info), system.blue);
}

TEST(DiffFileFindings, GroupedByTheFileTheirPathNamesOnTheNewSide) {
  Diff diff = withDistinctFileIds(Diff({file("a.c"), file("link", DiffFile::Status::removed),
                                        file("link", DiffFile::Status::added)}));
  // The first finding has the later line and the lower severity, so the expected order below can
  // only be the order of input, not a sort by either.
  const auto first = finding("a.c", S::info, 3);
  const auto second = finding("a.c", S::error, 1);
  const auto onLink = finding("link", S::warning);
  const auto elsewhere = finding("gone.c", S::error);
  const auto byFile = findingsByFileId(diff, {first, onLink, elsewhere, second});
  // No file has the path "gone.c", so that finding is dropped and two keys remain. A finding names
  // a path but no side; for "link" it goes to the added half, and the removed half gets no entry
  // at all.
  ASSERT_EQ(byFile.size(), 2u);
  EXPECT_EQ(byFile.at("a.c"), (std::vector<Comment>{first, second}));
  EXPECT_EQ(byFile.at("link#2"), (std::vector<Comment>{onLink}));
  EXPECT_FALSE(byFile.contains("link"));
}

struct WidthCase {
  std::string name;
  std::vector<double> nameWidths;
  bool emptyGroup;
  double expected;
};

class DiffFileListIdealWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DiffFileListIdealWidth, WidestNamePlus180RoundedUpBetween320And640) {
  // Without name widths the grouper returns no groups, so the list is either wholly empty or holds
  // just the one group without files.
  std::vector<DiffFileGroup> groups;
  if (GetParam().emptyGroup) groups.push_back(DiffFileGroup{"x", "x", {}});
  std::vector<DiffFile> files;
  // The name carries the index of its width, because the measuring callback receives nothing but
  // the name.
  for (std::size_t i = 0; i < GetParam().nameWidths.size(); ++i) files.push_back(file("f" + std::to_string(i)));
  for (auto& g : DiffFileGrouper::group(files)) groups.push_back(std::move(g));
  const auto& widths = GetParam().nameWidths;
  const double width = idealFileListWidth(groups, [&](std::string_view name) {
    // Dropping the leading "f" leaves the index, so "f1" reads widths[1]. This relies on the
    // callback being given the bare file name.
    return widths[static_cast<std::size_t>(std::stoi(std::string(name.substr(1))))];
  });
  EXPECT_DOUBLE_EQ(width, GetParam().expected);
}

// 300.2 + 180 is 480.2, rounded up to 481. 100 + 180 is 280, raised to the minimum of 320, and 500
// + 180 is 680, cut to the maximum of 640. With no names to measure the width is the minimum.
INSTANTIATE_TEST_SUITE_P(Cases, DiffFileListIdealWidth,
                         ::testing::Values(WidthCase{"NoGroups", {}, false, 320},
                                           WidthCase{"GroupWithoutFiles", {}, true, 320},
                                           WidthCase{"Narrow", {40, 100}, false, 320},
                                           WidthCase{"Wide", {500}, false, 640},
                                           WidthCase{"RoundedUp", {12, 300.2}, false, 481}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvex
