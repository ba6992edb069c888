// The route header's rules: the estimated line count of a commit message, its layout, and what each
// route shows for the diff controller's values.
#include "RepoDetailScreen/RouteHeaderRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace route_header_rules_tests {

using RouteHeader::MessageLayout;
using RouteHeader::MetaPiece;

// Checks the pure rules behind the route header by feeding tables of cases to RouteHeader's
// functions and comparing what they return. The row estimate comes first, because the message
// layout cases rest on its limits of 3 and 12 rows. After that, small hand-built diffs and commits
// go through RouteHeader::content for branch, commit and working tree routes, and the last table
// checks how a single meta piece is written out as text.
std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

std::string lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
  return text;
}

// MARK: - Estimated lines

struct LinesCase {
  const char* name;
  std::string text;
  // The limit itself is still allowed: three rows do not exceed 3, four do.
  int limit;
  bool exceeds;
};

class EstimatedLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(EstimatedLines, CountWrappedRowsPerLine) {
  const LinesCase& c = GetParam();
  EXPECT_EQ(RouteHeader::exceedsEstimatedLines(c.text, c.limit), c.exceeds);
}

// Each line takes its character count divided by 80, rounded up, and at least one row; the rows of
// all lines are summed. So 240 characters give 3 rows and 241 give 4, while two lines of 200 give
// 3 + 3 = 6, above 5. Empty text is one row, and a final line feed opens another. In the last
// combining-accent case 81 characters make 2 rows; counting its 162 scalars would make 3 and
// exceed the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, EstimatedLines,
    ::testing::Values(LinesCase{"ThreeShortLines", lines(3), 3, false}, LinesCase{"FourShortLines", lines(4), 3, true},
                      LinesCase{"EmptyTextIsOneRow", "", 1, false}, LinesCase{"EmptyTextAboveZero", "", 0, true},
                      LinesCase{"EmptyLinesCount", "a\n\nb", 2, true}, LinesCase{"EmptyLinesCountToo", "a\n\nb", 3, false},
                      LinesCase{"TrailingLineFeedStartsALine", "a\nb\nc\n", 3, true},
                      LinesCase{"Exactly240CharactersAreThreeRows", repeated("x", 240), 3, false},
                      LinesCase{"241CharactersAreFourRows", repeated("x", 241), 3, true},
                      LinesCase{"CarriageReturnLineFeedDoesNotSplit", "a\r\nb\r\nc\r\nd\r\ne", 3, false},
                      // 80 "é" written as e + combining acute: 160 scalars, 80 characters, one row.
                      LinesCase{"CharactersNotScalars", repeated("e\u0301", 80) + "\n" + repeated("e\u0301", 80), 2, false},
                      LinesCase{"CharactersNotScalarsBeyond", repeated("e\u0301", 81), 2, false},
                      LinesCase{"TwelveRowsDoNotScroll", lines(12), 12, false},
                      LinesCase{"ThirteenRowsScroll", lines(12) + "\n" + repeated("y", 10), 12, true},
                      LinesCase{"LongLinesAddUp", repeated("z", 200) + "\n" + repeated("z", 200), 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EstimatedLinesLimit, StopsOnceTheLimitIsPassed) {
  // A very long message is answered from its first lines.
  const std::string huge = lines(5) + repeated("\nmore", 200'000);
  // The text has 200,005 lines, but the fourth already settles the answer for a limit of 3.
  EXPECT_TRUE(RouteHeader::exceedsEstimatedLines(huge, 3));
}

// MARK: - Message layout

struct LayoutCase {
  const char* name;
  std::string body;
  bool expanded;
  MessageLayout layout;
  // Depends on the body alone: a long message stays long when it is expanded.
  bool isLong;
};

class MessageLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MessageLayouts, FollowTheEstimates) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(RouteHeader::messageLayout(c.body, c.expanded), c.layout);
  EXPECT_EQ(RouteHeader::isLongMessage(c.body), c.isLong);
}

// Two limits meet here. Above 3 rows a message is long and collapses until expanded; once expanded
// it is shown whole up to 12 rows and scrolls from 13. The 241-character line is long without any
// line feed, since it is estimated at 4 rows. The expanded flag changes nothing for a short
// message, and 40 rows still collapse rather than scroll while it is off.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageLayouts,
    ::testing::Values(LayoutCase{"ShortIsWhole", lines(3), false, MessageLayout::whole, false},
                      LayoutCase{"ShortExpandedIsWhole", lines(3), true, MessageLayout::whole, false},
                      LayoutCase{"LongIsCollapsed", lines(4), false, MessageLayout::collapsed, true},
                      LayoutCase{"LongLineIsCollapsed", repeated("w", 241), false, MessageLayout::collapsed, true},
                      LayoutCase{"LongExpandedIsWhole", lines(12), true, MessageLayout::whole, true},
                      LayoutCase{"VeryLongExpandedScrolls", lines(13), true, MessageLayout::scrolling, true},
                      LayoutCase{"VeryLongCollapsedStaysCollapsed", lines(40), false, MessageLayout::collapsed, true}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Content per route

DiffFile textFile(const std::string& path, int added, int removed) {
  std::vector<DiffLine> body;
  body.emplace_back(DiffLine::Kind::context, "kept", 1, 1);
  for (int i = 0; i < removed; ++i) body.emplace_back(DiffLine::Kind::removed, "old", 2 + i, std::nullopt);
  for (int i = 0; i < added; ++i) body.emplace_back(DiffLine::Kind::added, "new", std::nullopt, 2 + i);
  return DiffFile(path, std::nullopt, {Hunk(1, 1, std::move(body))}, DiffFile::Status::modified, false);
}

// Without hunks there are no lines to count, so such a file can only raise the file count.
DiffFile binaryFile(const std::string& path) {
  return DiffFile(path, std::nullopt, {}, DiffFile::Status::modified, true);
}

// Only the subject and body vary. A missing body and an empty one are distinct inputs, and both
// must end up as no message.
CommitInfo commitInfo(std::string subject, std::optional<std::string> body) {
  return CommitInfo("0123456789abcdef0123456789abcdef01234567", "0123456", "A", "a@example.invalid",
                    std::move(subject), std::move(body), Timestamp{}, {}, 0, 0);
}

struct ContentCase {
  const char* name;
  RepoRoute route;
  // Empty means the controller has no diff yet, which differs from a diff without files: the first
  // shows no pieces, the second "0 files".
  std::optional<Diff> diff;
  std::optional<CommitInfo> commit;
  bool outOfDate;
  RouteHeader::Content expected;
};

// Takes the fields in the order of RouteHeader::Content, which the braces below fill by position.
RouteHeader::Content expect(std::optional<QString> chip, QString title, std::optional<QString> badge,
                            std::optional<std::string> message, std::vector<MetaPiece> pieces, bool button) {
  return {std::move(chip), std::move(title), std::move(badge), std::move(message), std::move(pieces), button};
}

class RouteContents : public ::testing::TestWithParam<ContentCase> {};

TEST_P(RouteContents, ShowWhatTheRouteAndControllerSay) {
  const ContentCase& c = GetParam();
  // The diff is passed as a pointer, null when the case has none. The fields are then compared one
  // by one, so a failure names the field that differs.
  const auto shown = RouteHeader::content(c.route, c.diff ? &*c.diff : nullptr, c.commit, c.outOfDate);
  EXPECT_EQ(shown.chip, c.expected.chip);
  EXPECT_EQ(shown.title, c.expected.title);
  EXPECT_EQ(shown.badge, c.expected.badge);
  EXPECT_EQ(shown.commitMessage, c.expected.commitMessage);
  EXPECT_EQ(shown.metaPieces, c.expected.metaPieces);
  EXPECT_EQ(shown.showsAIReviewButton, c.expected.showsAIReviewButton);
}

// Same id as in commitInfo; its first seven characters are the chip "0123456" expected below.
const std::string fullSha = "0123456789abcdef0123456789abcdef01234567";
const QString files1 = QStringLiteral("1 file");

// A branch shows only its base, even with a diff of 3 additions and 1 removal, and ignores the
// out-of-date flag. A commit's chip is at most seven characters of its id; the title is the loaded
// subject, even an empty one, else the route's subject, else the short id. The working tree has no
// review button, and its pieces leave out zero counts: the three-file case adds 2 + 1 and 1 + 3 to
// get +3 and 4 removed, with the binary file counted only among the files.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouteContents,
    ::testing::Values(
        ContentCase{"Branch", RepoRoute::branchAgainstBase("feature/x", "main"), Diff({textFile("a", 3, 1)}),
                    std::nullopt, false,
                    expect(std::nullopt, "feature/x", std::nullopt, std::nullopt,
                           {MetaPiece::textPiece("based on main", true)}, true)},
        ContentCase{"BranchNeverShowsTheBadge", RepoRoute::branchAgainstBase("f", "main"), std::nullopt, std::nullopt,
                    true,
                    expect(std::nullopt, "f", std::nullopt, std::nullopt, {MetaPiece::textPiece("based on main", true)},
                           true)},
        ContentCase{"CommitNotLoadedShowsTheRouteSubject", RepoRoute::commit(fullSha, "Fix it", "main"), std::nullopt,
                    std::nullopt, false, expect("0123456", "Fix it", std::nullopt, std::nullopt, {}, true)},
        ContentCase{"CommitNotLoadedWithoutSubjectShowsTheShortId", RepoRoute::commit(fullSha, "", std::nullopt),
                    std::nullopt, std::nullopt, false, expect("0123456", "0123456", std::nullopt, std::nullopt, {}, true)},
        ContentCase{"LoadedCommitReplacesTheTitleAndAddsItsBody", RepoRoute::commit(fullSha, "Old", std::nullopt),
                    std::nullopt, commitInfo("New subject", "The body."), false,
                    expect("0123456", "New subject", std::nullopt, std::string("The body."), {}, true)},
        ContentCase{"LoadedEmptySubjectIsTaken", RepoRoute::commit(fullSha, "Route subject", std::nullopt),
                    std::nullopt, commitInfo("", std::nullopt), false,
                    expect("0123456", "", std::nullopt, std::nullopt, {}, true)},
        ContentCase{"EmptyBodyShowsNoMessage", RepoRoute::commit(fullSha, "", std::nullopt), std::nullopt,
                    commitInfo("S", std::string()), false, expect("0123456", "S", std::nullopt, std::nullopt, {}, true)},
        ContentCase{"ShortIdShownWhole", RepoRoute::commit("abc12", "", std::nullopt), std::nullopt, std::nullopt,
                    false, expect("abc12", "abc12", std::nullopt, std::nullopt, {}, true)},
        ContentCase{"WorkingTreeBeforeADiff", RepoRoute::workingTree(), std::nullopt, std::nullopt, false,
                    expect(std::nullopt, "Uncommitted changes", std::nullopt, std::nullopt, {}, false)},
        ContentCase{"WorkingTreeOutOfDate", RepoRoute::workingTree(), std::nullopt, std::nullopt, true,
                    expect(std::nullopt, "Uncommitted changes", "Diff out of date", std::nullopt, {}, false)},
        ContentCase{"WorkingTreeOneBinaryFile", RepoRoute::workingTree(), Diff({binaryFile("logo.png")}), std::nullopt,
                    false,
                    expect(std::nullopt, "Uncommitted changes", std::nullopt, std::nullopt,
                           {MetaPiece::textPiece(files1, false)}, false)},
        ContentCase{"WorkingTreeAdditionsOnly", RepoRoute::workingTree(), Diff({textFile("a", 4, 0)}), std::nullopt,
                    false,
                    expect(std::nullopt, "Uncommitted changes", std::nullopt, std::nullopt,
                           {MetaPiece::textPiece(files1, false), MetaPiece::added(4)}, false)},
        ContentCase{"WorkingTreeRemovalsOnly", RepoRoute::workingTree(), Diff({textFile("a", 0, 2)}), std::nullopt,
                    false,
                    expect(std::nullopt, "Uncommitted changes", std::nullopt, std::nullopt,
                           {MetaPiece::textPiece(files1, false), MetaPiece::removed(2)}, false)},
        ContentCase{"WorkingTreeBinaryFilesCountAsFilesOnly", RepoRoute::workingTree(),
                    Diff({textFile("a", 2, 1), binaryFile("b.png"), textFile("c", 1, 3)}), std::nullopt, false,
                    expect(std::nullopt, "Uncommitted changes", std::nullopt, std::nullopt,
                           {MetaPiece::textPiece("3 files", false), MetaPiece::added(3), MetaPiece::removed(4)},
                           false)},
        ContentCase{"WorkingTreeEmptyDiff", RepoRoute::workingTree(), Diff(), std::nullopt, false,
                    expect(std::nullopt, "Uncommitted changes", std::nullopt, std::nullopt,
                           {MetaPiece::textPiece("0 files", false)}, false)}),
    [](const auto& info) { return std::string(info.param.name); });

struct PieceTextCase {
  const char* name;
  MetaPiece piece;
  const char* text;
};

class MetaPieceTexts : public ::testing::TestWithParam<PieceTextCase> {};

// Numbers carry no thousands separator, so 12345 stays "+12345". Removals use the minus sign
// U+2212 rather than the ASCII hyphen, so a comparison with "-7" would fail.
TEST_P(MetaPieceTexts, AreSignedPlainIntegers) {
  EXPECT_EQ(RouteHeader::displayText(GetParam().piece).toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, MetaPieceTexts,
                         ::testing::Values(PieceTextCase{"Added", MetaPiece::added(12345), "+12345"},
                                           PieceTextCase{"Removed", MetaPiece::removed(7), "\u22127"},
                                           PieceTextCase{"Text", MetaPiece::textPiece("based on x", true), "based on x"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
