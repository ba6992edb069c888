/*
 * Pins down the JSON that a client gets for a review's diff, both for the whole diff and for a
 * single file. Files pass through the model-facing selection first, which keeps each file in the
 * list but empties the hunks of those it omits and gives a reason. The finished text is then held
 * against a byte cap: a diff over the cap loses its hunks, and a file list that is still too long
 * is cut. Helper functions build diffs of exact rendered or encoded length, so the limits can be
 * tested at their edges.
 */
#include "PlatformMCPServer/Read/MCPReadReviewDiff.h"

#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace mcp_read_review_diff_tests {

using Status = DiffFile::Status;

/// One hunk of `count` added lines, each `width` characters long.
Hunk addedLines(int count, std::size_t width = 3, char fill = 'x') {
  // New line numbers run from 1 to count, and the lines have no old number, as in a hunk that only
  // adds.
  std::vector<DiffLine> lines;
  for (int i = 1; i <= count; ++i) lines.emplace_back(DiffLine::Kind::added, std::string(width, fill), std::nullopt, i);
  return Hunk(0, 1, std::move(lines));
}

// Unless told otherwise the file has one hunk with the single added line "xxx", so an empty hunks
// array in a result means that the content was left out.
DiffFile file(std::string path, Status status = Status::modified, std::vector<Hunk> hunks = {addedLines(1)},
              bool binary = false) {
  return DiffFile(std::move(path), std::nullopt, std::move(hunks), status, binary);
}

const char* omittedHint2 =
    "2 file(s) were omitted from the model-facing diff because they are binary, lock, deleted, oversized, or beyond "
    "the diff budget.";

struct DiffCase {
  const char* name;
  Diff diff;
  // May name paths that are not in the diff; such entries have no effect on the payload, as
  // other.c shows in the mixed hunk case.
  DiffSnapshot::LanguagesByPath languages;
  const char* expected;
};

class ReviewDiffText : public ::testing::TestWithParam<DiffCase> {};

TEST_P(ReviewDiffText, IsTheExactPayload) {
  EXPECT_EQ(reviewDiffJSON(GetParam().diff, GetParam().languages, mcpReadReviewDiffMaxBytes), GetParam().expected);
}

// Line counts follow from the kinds of line. In the mixed hunk, context and removed give oldLines
// 2, context and added give newLines 2, and a line without a number on one side has no key for
// that side. The removed file does have a hunk in the input, so its empty array shows the omission
// at work. A renamed file appears under its new path alone.
INSTANTIATE_TEST_SUITE_P(
    Diffs, ReviewDiffText,
    ::testing::Values(
        DiffCase{"Empty", Diff(), {}, R"({"files":[],"truncated":false})"},
        DiffCase{"ModifiedFileWithMixedHunk",
                 Diff({file("src/a.c", Status::modified,
                            {Hunk(3, 3,
                                  {DiffLine(DiffLine::Kind::context, "int a;", 3, 3),
                                   DiffLine(DiffLine::Kind::removed, "int b;", 4, std::nullopt),
                                   DiffLine(DiffLine::Kind::added, "int c;", std::nullopt, 4)})})}),
                 {{"src/a.c", "c"}, {"other.c", "c"}},
                 R"({"files":[{"changeType":"modified","hunks":[{"lines":[)"
                 R"({"content":"int a;","kind":"context","newLine":3,"oldLine":3},)"
                 R"({"content":"int b;","kind":"removed","oldLine":4},)"
                 R"({"content":"int c;","kind":"added","newLine":4}],"newLines":2,"newStart":3,"oldLines":2,"oldStart":3}],)"
                 R"("isBinary":false,"language":"c","path":"src\/a.c"}],"truncated":false})"},
        DiffCase{"RemovedAndBinaryFilesLeftOut",
                 Diff({file("gone.c", Status::removed), file("logo.png", Status::added, {}, true)}),
                 {},
                 R"({"files":[{"changeType":"removed","hunks":[],"isBinary":false,"omissionReason":"wholeFileDeletion",)"
                 R"("path":"gone.c"},{"changeType":"added","hunks":[],"isBinary":true,"omissionReason":"binary",)"
                 R"("path":"logo.png"}],"hint":"2 file(s) were omitted from the model-facing diff because they are )"
                 R"(binary, lock, deleted, oversized, or beyond the diff budget.","truncated":false})"},
        DiffCase{"RenamedFileHasNoOldPath",
                 Diff({DiffFile("new.c", "old.c", {addedLines(1)}, Status::renamed, false)}),
                 {},
                 R"({"files":[{"changeType":"renamed","hunks":[{"lines":[{"content":"xxx","kind":"added","newLine":1}],)"
                 R"("newLines":1,"newStart":1,"oldLines":0,"oldStart":0}],"isBinary":false,"path":"new.c"}],)"
                 R"("truncated":false})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReasonCase {
  const char* name;
  DiffFile file;
  std::optional<std::string> reason;
};

class OmissionReasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(OmissionReasons, FollowTheRenderersVerdict) {
  const auto facing = modelFacingFiles(Diff({GetParam().file}), {});
  ASSERT_EQ(facing.files.size(), 1U);
  EXPECT_EQ(facing.files[0].omissionReason, GetParam().reason);
  // The reason, the count and the emptied hunks must agree: a file with a reason counts as one
  // omission and has no hunks, and a file without one keeps its hunks.
  EXPECT_EQ(facing.omittedCount, GetParam().reason ? 1 : 0);
  EXPECT_EQ(facing.files[0].hunks.empty(), GetParam().reason.has_value());
}

// Where two reasons apply, the table fixes which one wins: deletion before lock file, and binary
// before lock file. The lock suffix matches in either letter case, as thing.LOCK shows.
INSTANTIATE_TEST_SUITE_P(
    Files, OmissionReasons,
    ::testing::Values(ReasonCase{"Plain", file("a.c"), std::nullopt},
                      ReasonCase{"Removed", file("a.c", Status::removed), "wholeFileDeletion"},
                      ReasonCase{"RemovedLockFile", file("yarn.lock", Status::removed), "wholeFileDeletion"},
                      ReasonCase{"BinaryLockFile", file("Cargo.lock", Status::modified, {}, true), "binary"},
                      ReasonCase{"LockFileByName", file("web/package-lock.json"), "lockFile"},
                      ReasonCase{"LockFileBySuffix", file("deps/thing.LOCK"), "lockFile"},
                      ReasonCase{"LargeFile", file("big.c", Status::modified, {addedLines(1, 40001)}), "largeFile"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MCPReadReviewDiff, OmittedFilesHintCountsFromOne) {
  EXPECT_EQ(omittedFilesHint(0), std::nullopt);
  // A negative count is treated like zero and gives no hint, not a sentence with a negative
  // number.
  EXPECT_EQ(omittedFilesHint(-1), std::nullopt);
  EXPECT_EQ(omittedFilesHint(2), omittedHint2);
  // Searching backwards from position 0 can match only at the start, so this checks that the hint
  // begins with the number.
  EXPECT_EQ(omittedFilesHint(3)->rfind("3 file(s)", 0), 0U);
}

/// A modified file whose full rendering is exactly `chars` characters long.
DiffFile fileOfRenderedLength(std::string path, std::int64_t chars) {
  // The starting size must not exceed the target by more than 90 characters, since the last line
  // can only shrink to nothing before the new length below turns negative.
  DiffFile made = file(std::move(path), Status::modified, {addedLines(400, 90)});
  const auto rendered = static_cast<std::int64_t>(text::graphemeCount(ReviewDiffRenderer::renderFile(made)));
  std::string grown = made.hunks[0].lines.back().text.str();
  // Only the last line changes, and each x adds one character to the rendering. If the file
  // rendered to 37000 characters and 39990 were wanted, the line would become 90 + 2990 = 3080
  // long.
  grown.resize(static_cast<std::size_t>(90 + chars - rendered), 'x');
  made.hunks[0].lines.edit().back().text = grown;
  return made;
}

TEST(MCPReadReviewDiff, BudgetLeavesALaterFileOutOfTheWholeDiffButNotOfItsOwn) {
  // Four files of 39990 characters and their separators take 159963 of the 160000 characters.
  std::vector<DiffFile> files;
  for (const char* path : {"a.txt", "b.txt", "c.txt", "d.txt"}) files.push_back(fileOfRenderedLength(path, 39990));
  // Only 37 characters of the budget are left at this point, too few for even this one-line file.
  files.push_back(file("small.txt"));
  const Diff diff(files);
  // The byte cap is raised fourfold so that it cannot strip the hunks first; an empty hunks array
  // then comes from the character budget alone.
  const auto whole = parseJson(reviewDiffJSON(diff, {}, mcpReadReviewDiffMaxBytes * 4));
  EXPECT_EQ(whole["files"][0].contains("omissionReason"), false);
  EXPECT_EQ(whole["files"][3].contains("omissionReason"), false);
  EXPECT_EQ(whole["files"][4]["omissionReason"], "diffBudget");
  EXPECT_EQ(whole["files"][4]["hunks"], Json::array());
  EXPECT_EQ(whole["hint"], omittedFilesHint(1).value());

  // Asked for by itself, the file does not share the budget with the four large ones, so its
  // content is back and the hint is gone.
  EXPECT_EQ(fileDiffJSON(diff.files, "small.txt", {}),
            R"({"files":[{"changeType":"modified","hunks":[{"lines":[{"content":"xxx","kind":"added","newLine":1}],)"
            R"("newLines":1,"newStart":1,"oldLines":0,"oldStart":0}],"isBinary":false,"path":"small.txt"}],)"
            R"("truncated":false})");
}

// The size limit applies to each file separately, unlike the shared budget, so fetching the file
// alone does not bring its content back.
TEST(MCPReadReviewDiff, LargeFileIsLeftOutOfItsOwnDiffToo) {
  const Diff diff({file("big.c", Status::modified, {addedLines(1, 40001)})});
  EXPECT_EQ(fileDiffJSON(diff.files, "big.c", {{"big.c", "c"}}),
            R"({"files":[{"changeType":"modified","hunks":[],"isBinary":false,"language":"c",)"
            R"("omissionReason":"largeFile","path":"big.c"}],"hint":"1 file(s) were omitted from the model-facing )"
            R"(diff because they are binary, lock, deleted, oversized, or beyond the diff budget.","truncated":false})");
}

TEST(MCPReadReviewDiff, FileDiffMatchesOnlyTheExactNewPath) {
  const Diff diff({DiffFile("new.c", "old.c", {addedLines(1)}, Status::renamed, false), file("src/a.c")});
  // A path that matches no file gives no value at all, not an answer with an empty list. The
  // comparison is case-sensitive and ignores the old path of a rename.
  EXPECT_EQ(fileDiffJSON(diff.files, "old.c", {}), std::nullopt);
  EXPECT_EQ(fileDiffJSON(diff.files, "src/A.c", {}), std::nullopt);
  EXPECT_EQ(fileDiffJSON(diff.files, "", {}), std::nullopt);
  ASSERT_TRUE(fileDiffJSON(diff.files, "src/a.c", {}).has_value());
  EXPECT_EQ(parseJson(*fileDiffJSON(diff.files, "src/a.c", {}))["files"].size(), 1U);
}

/// A diff of short lines whose payload text is exactly `bytes` long: many lines make the JSON far
/// larger than the rendered text, so the renderer keeps every file but the lock file.
Diff diffOfPayloadSize(std::size_t bytes) {
  // An added line of three characters takes at most 48 bytes of JSON here, including its comma.
  // The 5250 lines therefore stay below 252000 bytes, which leaves room under the cap of 262144
  // for the padding.
  std::vector<DiffFile> files{file("src/a.c", Status::modified, {addedLines(1750)}),
                              file("src/b.c", Status::modified, {addedLines(1750)}),
                              file("src/c.c", Status::modified, {addedLines(1750)}),
                              file("Cargo.lock", Status::modified, {addedLines(3)})};
  // Measured with a cap far above the real size, so that the base length is that of the complete
  // payload. It must not exceed the wanted size, or the unsigned subtraction below wraps around.
  const auto base = reviewDiffJSON(Diff(files), {}, 1 << 30).size();
  DiffLineText& text = files[0].hunks[0].lines.edit()[0].text;
  // The letter y needs no escaping in JSON, so each one adds exactly one byte to the payload.
  text = text + std::string(bytes - base, 'y');
  return Diff(files);
}

// The cap is inclusive: a text of exactly 262144 bytes is still sent with its hunks.
TEST(MCPReadReviewDiff, TextOfExactlyTheCapIsSentWhole) {
  const Diff diff = diffOfPayloadSize(static_cast<std::size_t>(mcpReadReviewDiffMaxBytes));
  const auto text = reviewDiffJSON(diff, {}, mcpReadReviewDiffMaxBytes);
  EXPECT_EQ(text.size(), static_cast<std::size_t>(mcpReadReviewDiffMaxBytes));
  EXPECT_EQ(parseJson(text)["truncated"], false);
}

TEST(MCPReadReviewDiff, OneByteOverTheCapSendsOnlyTheFileList) {
  const Diff diff = diffOfPayloadSize(static_cast<std::size_t>(mcpReadReviewDiffMaxBytes) + 1);
  // Going over the cap empties the hunks of every file, but the lock file keeps its own reason,
  // and the others get none. The hint about the size takes the place of the one about omitted
  // files, and its {reviewId} and {filePath} are sent literally for the client to fill in.
  EXPECT_EQ(reviewDiffJSON(diff, {{"src/a.c", "c"}}, mcpReadReviewDiffMaxBytes),
            R"({"files":[{"changeType":"modified","hunks":[],"isBinary":false,"language":"c","path":"src\/a.c"},)"
            R"({"changeType":"modified","hunks":[],"isBinary":false,"path":"src\/b.c"},)"
            R"({"changeType":"modified","hunks":[],"isBinary":false,"path":"src\/c.c"},)"
            R"({"changeType":"modified","hunks":[],"isBinary":false,"omissionReason":"lockFile","path":"Cargo.lock"}],)"
            R"("hint":"Diff exceeds 262144 bytes. Fetch per-file diffs via quorvex:\/\/review\/{reviewId}\/diff\/{filePath}.",)"
            R"("truncated":true})");
}

// The list of twenty thousand files is itself far over the cap: the answer lists the leading files
// that fit and says how many there are.
TEST(MCPReadReviewDiff, AFileListOverTheCapIsCutToTheCapAndSaysSo) {
  std::vector<DiffFile> files;
  for (int i = 0; i < 20000; ++i) {
    // Starting at 100000 keeps the numbers at six digits, so the paths are equally long. Encoded
    // with quotes and escaped slashes a path takes 28 bytes, and 20000 of them alone need 560000
    // bytes, more than twice the cap.
    files.push_back(file("src/module-" + std::to_string(100000 + i) + "/file.c", Status::added, {addedLines(1)}));
  }
  const auto text = reviewDiffJSON(Diff(files), {}, mcpReadReviewDiffMaxBytes);

  EXPECT_LE(text.size(), static_cast<std::size_t>(mcpReadReviewDiffMaxBytes));
  const auto answer = parseJson(text);
  // Reading with a default turns a missing key into a failed expectation, not an exception that
  // ends the test.
  EXPECT_EQ(answer.value("truncated", false), true);
  EXPECT_EQ(answer.value("fileCount", 0), 20000);
  const std::size_t listed = answer["files"].size();
  // The bounds are wide on purpose of the check: a useful number of files must be listed, yet not
  // all, without tying the test to the exact size of an entry.
  EXPECT_GT(listed, 1000U);
  EXPECT_LT(listed, 20000U);
  EXPECT_EQ(answer["files"][0]["path"], "src/module-100000/file.c");
  // The number in the hint has to match the files really listed, so it is taken from the parsed
  // answer. Parsing has also removed the escapes, which is why the slashes are plain here.
  EXPECT_EQ(answer.value("hint", std::string()),
            "Diff exceeds 262144 bytes, and so does the list of its 20000 files: only the first " +
                std::to_string(listed) +
                " are listed. Fetch per-file diffs via quorvex://review/{reviewId}/diff/{filePath}.");
}

}  // namespace
}  // namespace quorvex
