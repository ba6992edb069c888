// What the Self Review tab derives from notes and a diff: which notes it lists and in what order, the
// summary, the location labels and type chips, each card's snippet and syntax colours, and the prompt.
#include "FeaturesSelfReview/SelfReviewContent.h"

#include "FeaturesSelfReview/UserCommentsPromptBuilder.h"
#include "SelfReviewFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvex {
namespace self_review_content_tests {

using namespace std::chrono_literals;
using testing::note;

// Path, old path and status are what the visibility cases vary; the notes are matched to files by
// path.
DiffFile fileAt(std::string path, DiffFile::Status status = DiffFile::Status::modified,
                std::optional<std::string> oldPath = std::nullopt) {
  return DiffFile(std::move(path), std::move(oldPath), {}, status, false);
}

/// "path:line[ body]" of each note, joined with "|".
std::string describe(const std::vector<UserComment>& notes) {
  // The separator goes in once something has been written. A note contributes at least its colon
  // and line number, so the test for an empty string marks the first note reliably.
  std::string out;
  for (const auto& n : notes) {
    if (!out.empty()) out += '|';
    out += n.filePath + ":" + std::to_string(n.line) + (n.body.empty() ? "" : " " + n.body);
  }
  return out;
}

struct VisibleCase {
  std::string name;
  // An empty optional stands for having no diff and reaches the function as a null pointer.
  std::optional<Diff> diff;
  std::vector<UserComment> notes;
  std::string expected;
};

class VisibleCommentsTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleCommentsTest, ListsTheNotesOnFilesOfTheDiffInOrder) {
  const VisibleCase& c = GetParam();
  // The pointer refers to the diff inside the test parameter, which outlives the call.
  EXPECT_EQ(describe(SelfReviewContent::visibleComments(c.notes, c.diff ? &*c.diff : nullptr)), c.expected);
}

// Covers both kinds of name the cases need: an upper-case path beside a lower-case one, and a
// rename from src/old.txt to src/new.txt.
const Diff threeFiles({fileAt("B.txt"), fileAt("a.txt"), fileAt("src/new.txt", DiffFile::Status::renamed, "src/old.txt")});

// Paths compare by character code, so B.txt precedes a.txt; lines compare as numbers, so 2
// precedes 10; and the note aged 10 s precedes the one aged 20 s. Side and type play no part, so
// notes with equal keys keep their order. A note on a rename's old path is hidden even if it is on
// the old side. The last case writes é as one code point in the diff and as e plus an accent in
// the note, which still match, and the note keeps its own spelling.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleCommentsTest,
    ::testing::Values(
        VisibleCase{"NoDiffShowsNone", std::nullopt, {note("a.txt", 1)}, ""},
        VisibleCase{"AFileOutsideTheDiffIsHidden", threeFiles,
                    {note("c.txt", 1, {}, DiffSide::new_, UserCommentType::note, "c"),
                     note("a.txt", 1, {}, DiffSide::new_, UserCommentType::note, "a")},
                    "a.txt:1 a"},
        VisibleCase{"ARenamedFilesOldPathIsNotOneOfTheDiff", threeFiles,
                    {note("src/old.txt", 1, {}, DiffSide::old), note("src/new.txt", 2, {}, DiffSide::old)},
                    "src/new.txt:2 Look here"},
        VisibleCase{"SortedByPathUpperCaseFirstThenLineThenAge", threeFiles,
                    {note("a.txt", 10, {}, DiffSide::new_, UserCommentType::note, "ten"),
                     note("a.txt", 2, {}, DiffSide::new_, UserCommentType::note, "newer", 20s),
                     note("B.txt", 3, {}, DiffSide::new_, UserCommentType::note, "three"),
                     note("a.txt", 2, {}, DiffSide::new_, UserCommentType::note, "older", 10s)},
                    "B.txt:3 three|a.txt:2 older|a.txt:2 newer|a.txt:10 ten"},
        VisibleCase{"EqualKeysKeepTheirGivenOrder", threeFiles,
                    {note("a.txt", 4, {}, DiffSide::new_, UserCommentType::note, "first"),
                     note("a.txt", 4, {}, DiffSide::old, UserCommentType::nit, "second")},
                    "a.txt:4 first|a.txt:4 second"},
        VisibleCase{"PathsMatchByCanonicalEquivalence", Diff({fileAt("caf\u00e9.txt")}),
                    {note("cafe\u0301.txt", 1, {}, DiffSide::new_, UserCommentType::note, "")}, "cafe\u0301.txt:1"}),
    [](const auto& info) { return info.param.name; });

struct SummaryCase {
  std::string name;
  // Taken as already filtered: the summary counts what it is given and doesn't look at a diff.
  std::vector<UserComment> visible;
  std::string expected;
};

class SummaryTextTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTextTest, CountsNotesAndFiles) {
  EXPECT_EQ(SelfReviewContent::summaryText(GetParam().visible), GetParam().expected);
}

// Notes and files take their plural separately, as in "2 notes on 1 file". Files are distinct
// paths, so B.txt, a.txt, a.txt makes two, and a.txt and A.txt are different files.
INSTANTIATE_TEST_SUITE_P(Cases, SummaryTextTest,
                         ::testing::Values(SummaryCase{"OneNote", {note("a.txt", 1)}, "1 note on 1 file"},
                                           SummaryCase{"TwoNotesOneFile", {note("a.txt", 1), note("a.txt", 9)},
                                                       "2 notes on 1 file"},
                                           SummaryCase{"ThreeNotesTwoFiles",
                                                       {note("B.txt", 3), note("a.txt", 2), note("a.txt", 2)},
                                                       "3 notes on 2 files"},
                                           SummaryCase{"PathsDifferingInCaseAreTwoFiles",
                                                       {note("a.txt", 1), note("A.txt", 1)}, "2 notes on 2 files"}),
                         [](const auto& info) { return info.param.name; });

struct LocationCase {
  std::string name;
  std::optional<std::int64_t> lineEnd;
  std::string expected;
};

class LocationLabelTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LocationLabelTest, NamesPathAndLinesAsStored) {
  EXPECT_EQ(SelfReviewContent::locationLabel(note("src/app.cpp", 12, GetParam().lineEnd)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocationLabelTest,
                         ::testing::Values(LocationCase{"OneLine", std::nullopt, "src/app.cpp:12"},
                                           LocationCase{"EndEqualToLine", 12, "src/app.cpp:12"},
                                           LocationCase{"Range", 15, "src/app.cpp:12\u201315"},
                                           LocationCase{"ReversedRangeAsStored", 9, "src/app.cpp:12\u20139"}),
                         [](const auto& info) { return info.param.name; });

TEST(NoteTypeStyleTest, EachTypeHasItsChipAndSymbol) {
  // The loop below checks the types listed here, so a new UserCommentType needs its own row to be
  // covered.
  const std::vector<std::tuple<UserCommentType, std::string, std::string>> table{
      {UserCommentType::note, "note", "note.text"},
      {UserCommentType::suggestion, "suggestion", "lightbulb"},
      {UserCommentType::issue, "issue", "exclamationmark.octagon"},
      {UserCommentType::nit, "nit", "scissors"},
      {UserCommentType::explain, "explain", "questionmark"}};
  for (const auto& [type, chip, symbol] : table) {
    EXPECT_EQ(SelfReviewContent::noteTypeStyle(type).chipText, chip);
    EXPECT_EQ(SelfReviewContent::noteTypeStyle(type).symbol, symbol);
  }
}

TEST(SelfReviewPromptTest, IsThePromptOfTheVisibleNotes) {
  const std::vector<UserComment> visible{note("B.txt", 3, {}, DiffSide::new_, UserCommentType::issue, "Fix")};
  // Both prompts are built without a diff. The view passes one as well, and its prompt can then
  // quote code.
  EXPECT_EQ(SelfReviewContent::prompt(visible), UserCommentsPromptBuilder::build(visible));
  // No notes give an empty string, not a heading with nothing under it.
  EXPECT_EQ(SelfReviewContent::prompt({}), "");
}

// Snippets, over a real diff.

/// "13 line 13;|15* int value = 3;": number, a star for an anchor, the text.
std::string describe(const std::vector<SnippetLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '|';
    out += std::to_string(line.number) + (line.isAnchor ? "* " : " ") + line.text;
  }
  return out;
}

struct SnippetCase {
  std::string name;
  UserComment comment;
  // When false, an empty map is passed and the diff's hunks are the sole source of lines.
  bool withHeadLines;
  std::string expected;
};

// The repository, with its commits and computed diff, is built once for the suite. Sharing it
// works because the tests just read from it.
class SnippetTest : public ::testing::TestWithParam<SnippetCase> {
 protected:
  // The suite owns this object through a plain pointer: it is made here and deleted in
  // TearDownTestSuite, so no test may delete it or keep it longer.
  static void SetUpTestSuite() { repository = new testing::SelfReviewRepository; }
  static void TearDownTestSuite() {
    delete repository;
    repository = nullptr;
  }
  static testing::SelfReviewRepository* repository;
};

testing::SelfReviewRepository* SnippetTest::repository = nullptr;

TEST_P(SnippetTest, TakesTheNotesLinesOnItsSideOfItsFile) {
  const SnippetCase& c = GetParam();
  // A named object, so that both branches of the conditional below are const lvalues of one type
  // and the head lines are passed on without a copy.
  const HeadLinesByPath none;
  EXPECT_EQ(describe(SelfReviewContent::snippet(c.comment, repository->diff().get(),
                                                c.withHeadLines ? repository->headLines() : none)),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnippetTest,
    ::testing::Values(
        SnippetCase{"OneNewLineWithContextBlankOneIncluded", note("src/app.cpp", 15), true,
                    "13 line 13;|14 |15* int value = 3;|16 line 16;|17 line 17;"},
        SnippetCase{"AReversedRangeCoversItsLinesFilledFromTheHeadLines", note("src/app.cpp", 12, 9), true,
                    "9* line 9;|10* line 10;|11* line 11;|12* line 12;"},
        SnippetCase{"WithoutHeadLinesOnlyHunkLines", note("src/app.cpp", 12, 9), false, "12* line 12;"},
        SnippetCase{"OldSideShowsTheOldText", note("src/app.cpp", 15, {}, DiffSide::old), true,
                    "13 line 13;|14 |15* int value = 2;|16 line 16;|17 line 17;"},
        SnippetCase{"OldSideOutsideEveryHunkIsEmpty", note("src/app.cpp", 5, {}, DiffSide::old), true, ""},
        SnippetCase{"NewSideOutsideEveryHunkWithoutHeadLinesIsEmpty", note("src/app.cpp", 30), false, ""},
        SnippetCase{"NewSideOutsideEveryHunkFillsFromTheHeadLines", note("src/app.cpp", 30), true,
                    "28 line 28;|29 line 29;|30* line 30;|31 line 31;|32 line 32;"},
        SnippetCase{"TheOldSideOfATypeChangeIsTheRemovedFile", note("kind", 1, {}, DiffSide::old), true,
                    "1* regular|2 content"},
        SnippetCase{"TheNewSideOfATypeChangeIsTheOtherFile", note("kind", 1), true, "1* target/path"},
        SnippetCase{"APathOutsideTheDiffIsEmpty", note("missing.txt", 1), true, ""}),
    [](const auto& info) { return info.param.name; });

TEST(SnippetWithoutDiffTest, IsEmpty) {
  // A null diff is allowed and means no lines, the same result as for a path the diff doesn't
  // have.
  EXPECT_TRUE(SelfReviewContent::snippet(note("a.txt", 1), nullptr, {}).empty());
}

TEST(HighlightedLinesTest, OnlyNewSideNotesOfHighlightedFilesGetColours) {
  auto lines = std::make_shared<const HighlightedLineMap>(HighlightedLineMap{{1, AttributedText("x")}});
  const HighlightedByFile byFile{{"a.txt", lines}};
  // Shared pointers compare by address, so this requires the very map that was put in, not an
  // equal copy.
  EXPECT_EQ(SelfReviewContent::highlightedLines(note("a.txt", 1), byFile), lines);
  EXPECT_EQ(SelfReviewContent::highlightedLines(note("a.txt", 1, {}, DiffSide::old), byFile), nullptr)
      << "the colours are those of the post-change text";
  // A file without colours gives null, which callers must expect as well as the old side's null.
  EXPECT_EQ(SelfReviewContent::highlightedLines(note("b.txt", 1), byFile), nullptr);
}

}  // namespace
}  // namespace quorvex
