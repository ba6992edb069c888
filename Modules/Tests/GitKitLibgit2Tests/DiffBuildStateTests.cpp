// The diff collector fed by hand: line texts, deltas without paths, lines outside hunks and binary files.

#include "DiffRendering.h"
#include "GitKitLibgit2/DiffBuildState.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorvex {
namespace {

struct TextCase {
  std::string name;
  std::string content;
  std::string expected;
};

class LineTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LineTextTest, RemovesOneTerminatorAndRepairsUTF8) {
  EXPECT_EQ(DiffBuildState::lineText(GetParam().content), GetParam().expected);
}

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

git_diff_delta delta(git_delta_t status, const char* oldPath, const char* newPath, std::uint32_t flags = 0) {
  git_diff_delta d{};
  d.status = status;
  d.flags = flags;
  d.old_file.path = oldPath;
  d.new_file.path = newPath;
  return d;
}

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
  state.lineReceived(line(GIT_DIFF_LINE_DEL_EOFNL, "\n\\ No newline at end of file\n", -1, -1));
  // Both paths missing: the delta is dropped.
  state.fileStarted(delta(GIT_DELTA_MODIFIED, nullptr, nullptr));
  state.hunkStarted(hunk(1, 1));
  state.lineReceived(line(GIT_DIFF_LINE_ADDITION, "lost\n", -1, 1));
  // A binary file keeps no lines.
  state.fileStarted(delta(GIT_DELTA_MODIFIED, "img.png", "img.png", GIT_DIFF_FLAG_BINARY));
  state.hunkStarted(hunk(1, 1));
  state.lineReceived(line(GIT_DIFF_LINE_ADDITION, "noise\n", -1, 1));
  state.fileStarted(delta(GIT_DELTA_DELETED, "removed.txt", nullptr));
  state.fileStarted(delta(GIT_DELTA_COPIED, "same.txt", "same.txt"));
  state.fileStarted(delta(GIT_DELTA_UNTRACKED, nullptr, "untracked.txt"));
  state.fileStarted(delta(GIT_DELTA_TYPECHANGE, "t", "t"));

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

}  // namespace
}  // namespace quorvex
