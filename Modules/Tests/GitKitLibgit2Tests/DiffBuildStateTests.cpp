// The diff collector fed by hand: line texts, deltas without paths, lines outside hunks and binary files.

#include "DiffRendering.h"
#include "GitKitLibgit2/DiffBuildState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvex {
namespace diff_build_state_tests {

// Hands the collector libgit2 structs made by hand, in the order file, hunk, line, then calls
// finish and compares the files as rendered text. The order of calls carries meaning, since a line
// belongs to the hunk and file started last. Two parameterised suites cover the cleaning of a
// single line's text and the way the texts of one file are spread over buffers. The last test
// takes line texts out of a diff and reads them after the collector and its files are gone.
struct TextCase {
  std::string name;
  std::string content;
  std::string expected;
};

class LineTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LineTextTest, RemovesOneTerminatorAndRepairsUTF8) {
  EXPECT_EQ(DiffBuildState::lineText(GetParam().content), GetParam().expected);
}

// At most one terminator goes: "abc\n\r" loses only its CR, and two CR LF pairs lose one pair.
// Bytes that are not valid UTF-8 become U+FFFD, written here as ef bf bd. The encoded surrogate
// gives three of them, because none of its bytes can begin or continue a valid sequence there.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineTextTest,
    ::testing::Values(TextCase{"crlf", "abc\r\n", "abc"}, TextCase{"lf", "abc\n", "abc"}, TextCase{"cr", "abc\r", "abc"},
                      TextCase{"none", "abc", "abc"}, TextCase{"empty", "", ""},
                      TextCase{"lf_then_cr_keeps_lf", "abc\n\r", "abc\n"},
                      TextCase{"only_one_terminator", "\r\n\r\n", "\r\n"},
                      TextCase{"marker_keeps_leading_feed", "\n\\ No newline at end of file\n",
                               "\n\\ No newline at end of file"},
                      TextCase{"latin1", "caf\xe9\n", "caf\xef\xbf\xbd"},
                      TextCase{"truncated_sequence_before_feed", "a\xc3\n", "a\xef\xbf\xbd"},
                      TextCase{"long_ascii_then_utf8", "0123456789abcdef\xc3\xa9\n", "0123456789abcdef\xc3\xa9"},
                      TextCase{"surrogate_encoding_is_invalid", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
    [](const auto& info) { return info.param.name; });

// A null path stands for a side that does not exist. The struct keeps the pointers without
// copying, so the strings must outlive it; the tests pass literals.
git_diff_delta delta(git_delta_t status, const char* oldPath, const char* newPath, std::uint32_t flags = 0) {
  git_diff_delta d{};
  d.status = status;
  d.flags = flags;
  d.old_file.path = oldPath;
  d.new_file.path = newPath;
  return d;
}

// The length comes from strlen, so a content with a NUL inside would be cut short. A line number
// of -1 means the line does not exist on that side and is rendered as "_".
git_diff_line line(char origin, const char* content, int oldLine, int newLine) {
  git_diff_line l{};
  l.origin = origin;
  l.content = content;
  l.content_len = std::strlen(content);
  l.old_lineno = oldLine;
  l.new_lineno = newLine;
  return l;
}

git_diff_hunk hunk(int oldStart, int newStart) {
  git_diff_hunk h{};
  h.old_start = oldStart;
  h.new_start = newStart;
  return h;
}

TEST(DiffBuildStateTest, CollectsFilesInDeltaOrder) {
  DiffBuildState state;
  state.fileStarted(delta(GIT_DELTA_RENAMED, "old.txt", "new.txt"));
  state.hunkStarted(hunk(1, 1));
  state.lineReceived(line(GIT_DIFF_LINE_CONTEXT, "same\n", 1, 1));
  state.lineReceived(line(GIT_DIFF_LINE_DELETION, "gone\n", 2, -1));
  state.lineReceived(line(GIT_DIFF_LINE_ADDITION, "came\n", -1, 2));
  state.hunkStarted(hunk(9, 9));
  // The marker for a missing final newline becomes a context line without numbers. It keeps its
  // leading line feed and loses only the last one.
  state.lineReceived(line(GIT_DIFF_LINE_DEL_EOFNL, "\n\\ No newline at end of file\n", -1, -1));
  // Both paths missing: the delta is dropped.
  state.fileStarted(delta(GIT_DELTA_MODIFIED, nullptr, nullptr));
  // This hunk and line belong to the dropped delta. They must not end up in new.txt, the last file
  // that was kept, so "lost" is absent from the expected text.
  state.hunkStarted(hunk(1, 1));
  state.lineReceived(line(GIT_DIFF_LINE_ADDITION, "lost\n", -1, 1));
  // A binary file keeps no lines.
  state.fileStarted(delta(GIT_DELTA_MODIFIED, "img.png", "img.png", GIT_DIFF_FLAG_BINARY));
  // The hunk itself is still recorded for a binary file, which is why its header appears below
  // without "noise".
  state.hunkStarted(hunk(1, 1));
  state.lineReceived(line(GIT_DIFF_LINE_ADDITION, "noise\n", -1, 1));
  state.fileStarted(delta(GIT_DELTA_DELETED, "removed.txt", nullptr));
  state.fileStarted(delta(GIT_DELTA_COPIED, "same.txt", "same.txt"));
  state.fileStarted(delta(GIT_DELTA_UNTRACKED, nullptr, "untracked.txt"));
  state.fileStarted(delta(GIT_DELTA_TYPECHANGE, "t", "t"));

  // libgit2 has more kinds of change than DiffFile: a copy is shown as renamed, an untracked file
  // as added and a type change as modified. A deleted file without a new path goes by its old one.
  EXPECT_EQ(renderDiffFiles(state.finish()),
            "R new.txt <- old.txt\n"
            "@@ -1 +1\n"
            " 1/1 same\n"
            "-2/_ gone\n"
            "+_/2 came\n"
            "@@ -9 +9\n"
            " _/_ \n\\ No newline at end of file\n"
            "M img.png [bin]\n"
            "@@ -1 +1\n"
            "D removed.txt\n"
            "R same.txt\n"  // a copy onto the same path has no former path
            "A untracked.txt\n"
            "M t\n");
}

// Where each line's text lies: lines of one buffer are adjacent in it, in the order they came.
std::vector<std::string> bufferRuns(const DiffFile& file) {
  std::vector<std::string> runs;
  const char* expected = nullptr;
  for (const Hunk& h : file.hunks) {
    for (const DiffLine& l : h.lines) {
      // A text that does not begin exactly where the one before it ended starts a new run. Texts
      // are stored without their terminators, so neighbours in one buffer touch with no gap.
      if (runs.empty() || l.text.data() != expected) runs.emplace_back();
      runs.back() += runs.back().empty() ? l.text.str() : "|" + l.text.str();
      expected = l.text.data() + l.text.size();
    }
  }
  return runs;
}

// The limit is the number of text bytes that lines may share in one buffer. Each expected run is
// one buffer, with "|" between its lines.
struct SharingCase {
  std::string name;
  std::size_t maxSharedText;
  std::vector<std::string> expectedRuns;
};

class DiffBuildStateSharingTest : public ::testing::TestWithParam<SharingCase> {};

// The texts of one file's lines, over all its hunks, lie in one buffer (none owns a copy of its
// own), or in as few buffers of whole lines as the limit allows; another file has its own.
TEST_P(DiffBuildStateSharingTest, LinesOfOneFileShareBuffers) {
  DiffBuildState state(GetParam().maxSharedText);
  state.fileStarted(delta(GIT_DELTA_MODIFIED, "a.txt", "a.txt"));
  state.hunkStarted(hunk(1, 1));
  state.lineReceived(line(GIT_DIFF_LINE_CONTEXT, "alpha\n", 1, 1));
  state.lineReceived(line(GIT_DIFF_LINE_DELETION, "beta-long-line\r\n", 2, -1));
  // A new hunk does not start a new buffer; only a new file or the limit does.
  state.hunkStarted(hunk(20, 19));
  state.lineReceived(line(GIT_DIFF_LINE_ADDITION, "gamma\n", -1, 19));
  state.lineReceived(line(GIT_DIFF_LINE_CONTEXT, "delta\n", 20, 20));
  state.fileStarted(delta(GIT_DELTA_ADDED, nullptr, "b.txt"));
  state.hunkStarted(hunk(0, 1));
  state.lineReceived(line(GIT_DIFF_LINE_ADDITION, "epsilon\n", -1, 1));
  std::vector<DiffFile> files = state.finish();

  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(bufferRuns(files[0]), GetParam().expectedRuns);
  EXPECT_EQ(bufferRuns(files[1]), std::vector<std::string>{"epsilon"});
  EXPECT_EQ(renderDiffFiles(files),
            "M a.txt\n"
            "@@ -1 +1\n"
            " 1/1 alpha\n"
            "-2/_ beta-long-line\n"
            "@@ -20 +19\n"
            "+_/19 gamma\n"
            " 20/20 delta\n"
            "A b.txt\n"
            "@@ -0 +1\n"
            "+_/1 epsilon\n");
}

// With a limit of 20, "alpha" (5 bytes) and "beta-long-line" (14) make 19 and share a buffer;
// "gamma" would make 24, so it opens the next one. With 6, even the two 5-byte lines cannot share,
// and the 14-byte line is kept whole in a buffer of its own rather than cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffBuildStateSharingTest,
    ::testing::Values(SharingCase{"one_buffer", DiffLineText::kMaxSize, {"alpha|beta-long-line|gamma|delta"}},
                      SharingCase{"limit_splits_between_lines", 20, {"alpha|beta-long-line", "gamma|delta"}},
                      SharingCase{"line_longer_than_limit_alone", 6, {"alpha", "beta-long-line", "gamma", "delta"}}),
    [](const auto& info) { return info.param.name; });

// The texts keep their buffer alive: a line copied out of its diff outlives it, moved texts are empty.
TEST(DiffBuildStateTest, LineTextsOutliveTheirDiff) {
  // Both are declared outside the block, so they are still there when the collector and the files
  // have been destroyed.
  DiffLine kept;
  DiffLineText moved;
  {
    DiffBuildState state;
    state.fileStarted(delta(GIT_DELTA_MODIFIED, "a.txt", "a.txt"));
    state.hunkStarted(hunk(1, 1));
    state.lineReceived(line(GIT_DIFF_LINE_CONTEXT, "first\n", 1, 1));
    state.lineReceived(line(GIT_DIFF_LINE_ADDITION, "second\n", -1, 2));
    std::vector<DiffFile> files = state.finish();
    kept = files[0].hunks[0].lines[1];
    // Changing a line goes through edit(). The reference points into files and is valid only
    // inside this block.
    DiffLineText& source = files[0].hunks[0].lines.edit()[0].text;
    moved = std::move(source);
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): a moved text is left empty
  }
  EXPECT_EQ(kept.text, "second");
  EXPECT_EQ(kept.newLine, 2);
  EXPECT_EQ(moved, "first");
}

}  // namespace
}  // namespace quorvex
