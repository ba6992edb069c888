/*
 * Checks how the text of changed files, as it stands after a change, is loaded, shortened and
 * numbered for a review prompt. Loading tests build a small Git repository and read a branch or
 * the working tree into a map from path to lines. Rendering tests take such a map, made in memory,
 * and expect whole files, windows around the hunks or skeletons with long function bodies
 * collapsed. The rendered text carries line numbers, so many tests turn it back into a list of
 * numbers and compare that with a range. The loading tests share one static log store, which must
 * be reset before its entries are counted.
 */
#include "CoreReviewEngine/PostChangeFileContent.h"

#include "CoreReviewEngine/SelfReviewCommentPrompt.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex {
namespace post_change_file_content_tests {

using Line = CodeAwareCompressor::Line;

// Counts from 1, so that the text of a line agrees with the number printed in front of it.
std::vector<std::string> numberedLines(std::int64_t count) {
  std::vector<std::string> lines;
  for (std::int64_t i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

Hunk addedHunk(std::int64_t newStart, std::int64_t count) {
  std::vector<DiffLine> lines;
  for (std::int64_t i = 0; i < count; ++i) lines.emplace_back(DiffLine::Kind::added, "x", std::nullopt, newStart + i);
  return Hunk(newStart, newStart, std::move(lines));
}

DiffFile fileWith(std::string path, std::vector<Hunk> hunks) {
  return DiffFile(std::move(path), std::nullopt, std::move(hunks), DiffFile::Status::modified, false);
}

/// The line numbers a windowed text shows, with 0 standing for the "@@ ... @@" separator.
std::vector<std::int64_t> shownLines(const std::string& text) {
  std::vector<std::int64_t> out;
  for (const std::string_view line : text::splitLines(text)) {
    if (line == "@@ ... @@") {
      out.push_back(0);
    } else {
      out.push_back(std::stoll(std::string(line.substr(1, line.find(']') - 1))));
    }
  }
  return out;
}

// Both ends are included; from greater than to gives an empty list.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = from; i <= to; ++i) out.push_back(i);
  return out;
}

TEST(PostChangeFileContent, WindowsMergeAroundHunks) {
  const DiffFile f = fileWith("a.c", {addedHunk(100, 5), addedHunk(150, 3), addedHunk(400, 1),
                                      Hunk(500, 500, {DiffLine(DiffLine::Kind::removed, "gone", 500, std::nullopt)})});
  std::vector<std::int64_t> expected = range(70, 182);
  expected.push_back(0);
  for (std::int64_t n : range(370, 430)) expected.push_back(n);
  EXPECT_EQ(shownLines(PostChangeFileContent::windowedText(f, numberedLines(2000), 30)), expected);
  EXPECT_EQ(shownLines(PostChangeFileContent::windowedText(fileWith("a.c", {addedHunk(10, 1)}), numberedLines(100), 30)),
            range(1, 40));
  // A file with nothing but removals has no window at all, and the result is an empty string.
  EXPECT_EQ(PostChangeFileContent::windowedText(
                fileWith("a.c", {Hunk(3, 3, {DiffLine(DiffLine::Kind::removed, "x", 3, std::nullopt)})}),
                numberedLines(10), 30),
            "");
}

TEST(PostChangeFileContent, MergesTouchingRangesOnly) {
  using R = PostChangeFileContent::LineRange;
  // The ranges arrive out of order and still join, because 40 and 41 are neighbours with no line
  // between them.
  EXPECT_EQ(PostChangeFileContent::mergedRanges({{41, 90}, {1, 40}}), (std::vector<R>{{1, 90}}));
  EXPECT_EQ(PostChangeFileContent::mergedRanges({{1, 40}, {42, 90}}), (std::vector<R>{{1, 40}, {42, 90}}));
  EXPECT_EQ(PostChangeFileContent::mergedRanges({{5, 3}, {1, 2}, {2, 10}}), (std::vector<R>{{1, 10}}));
  EXPECT_EQ(PostChangeFileContent::windowsText({{1, 2}, {4, 4}}, {"a", "b", "c", "d"}),
            "[   1] a\n[   2] b\n@@ ... @@\n[   4] d");
}

TEST(PostChangeFileContent, ChoosesWholeWindowedOrSkeleton) {
  const DiffFile f = fileWith("src/x.rb", {addedHunk(1, 1)});
  // missing.c is in the diff but has no loaded lines, so it gets no entry, hence the size of 1
  // below.
  const Diff diff({f, fileWith("missing.c", {addedHunk(1, 1)})});
  PostChangeLines lines{{"src/x.rb", numberedLines(1500)}};
  auto contents = PostChangeFileContent::promptContents(diff, lines, false, false);
  EXPECT_EQ(contents.size(), 1U);
  EXPECT_EQ(contents["src/x.rb"], PostChangeFileContent::numberedText(lines["src/x.rb"]));
  lines["src/x.rb"] = numberedLines(1501);
  EXPECT_EQ(shownLines(PostChangeFileContent::promptContents(diff, lines, false, false)["src/x.rb"]), range(1, 31));
  lines["src/x.rb"] = numberedLines(10);
  EXPECT_EQ(shownLines(PostChangeFileContent::promptContents(diff, lines, true, false)["src/x.rb"]), range(1, 10));
  // An unsupported extension compresses to the whole file, numbered, whatever its size.
  lines["src/x.rb"] = numberedLines(2000);
  EXPECT_EQ(PostChangeFileContent::promptContents(diff, lines, true, true)["src/x.rb"],
            PostChangeFileContent::numberedText(lines["src/x.rb"]));
  EXPECT_EQ(PostChangeFileContent::numberedText({"a", "b"}), "[   1] a\n[   2] b");
}

// The files of a large change, numbered on several threads, get the text each gets on its own, by path;
// a path listed twice keeps its last text, as one after the other gives.
TEST(PostChangeFileContent, LargeChangesGetEachFilesOwnText) {
  std::vector<DiffFile> files;
  PostChangeLines lines;
  for (int i = 0; i < 300; ++i) {
    const std::string path = "f" + std::to_string(i) + ".c";
    files.push_back(fileWith(path, {addedHunk(1 + i % 40, 1 + i % 3)}));
    // Multiples of 11 get no lines and must be absent from the result. Of the rest, multiples of
    // 70 get 1600 lines, above the limit for whole files, so both ways of rendering occur even
    // without lightening.
    if (i % 11 != 0) lines[path] = numberedLines(i % 70 == 0 ? 1600 : 1 + i % 90);
  }
  // Repeats a path with a hunk at another line, so the two entries compete for one place in the
  // result.
  files.push_back(fileWith("f1.c", {addedHunk(50, 1)}));
  const Diff diff(files);
  for (const bool lighten : {false, true}) {
    PromptFileContents expected;
    for (const DiffFile& file : diff.files) {
      const auto it = lines.find(file.path);
      if (it == lines.end()) continue;
      // insert_or_assign lets the later entry replace the earlier one; emplace would keep the
      // first text. The expected map is built file by file on this thread.
      expected.insert_or_assign(file.path, PostChangeFileContent::renderedText(file, it->second, lighten,
                                                                               PostChangeFileContent::maxFullFileLines,
                                                                               PostChangeFileContent::windowRadius));
    }
    EXPECT_EQ(PostChangeFileContent::promptContents(diff, lines, lighten, false), expected) << lighten;
  }
}

// A file whose diff the prompt leaves out as too large (a new log, tracked or not: one hunk of every
// line) sends no content either; a large file with a small change still sends its windows.
TEST(PostChangeFileContent, AFileWhoseDiffIsTooLargeForThePromptSendsNoContent) {
  const std::int64_t count = 3000;
  std::vector<DiffLine> added;
  std::vector<std::string> logLines;
  for (std::int64_t i = 1; i <= count; ++i) {
    logLines.push_back("request " + std::to_string(i) + " handled in 12 ms");
    added.emplace_back(DiffLine::Kind::added, logLines.back(), std::nullopt, i);
  }
  const DiffFile log("build.log", std::nullopt, {Hunk(0, 1, std::move(added))}, DiffFile::Status::added, false);
  // Makes sure that the diff renderer really leaves the log out because of its size; otherwise the
  // checks below would not show that the two parts agree.
  ASSERT_EQ(ReviewDiffRenderer::omissionReasons(Diff({log})).front(), ReviewDiffRenderer::OmissionReason::largeFile);
  const DiffFile edited = fileWith("src/big.c", {addedHunk(1000, 2)});
  const Diff diff({log, edited});
  const PostChangeLines lines{{"build.log", logLines}, {"src/big.c", numberedLines(count)}};
  for (const bool lighten : {false, true}) {
    const PromptFileContents contents = PostChangeFileContent::promptContents(diff, lines, lighten, false);
    EXPECT_FALSE(contents.contains("build.log")) << lighten;
    EXPECT_EQ(shownLines(contents.at("src/big.c")), range(970, 1031)) << lighten;
  }
  // The skeleton path obeys the same rule.
  EXPECT_FALSE(PostChangeFileContent::promptContents(diff, lines, false, true).contains("build.log"));
}

TEST(CodeAwareCompressor, CollapsesLongFunctionBodiesButNotTypes) {
  const std::vector<std::string> swift{"struct A {",       "    func f() {",    "        let a = 1", "        let b = 2",
                                       "        let c = 3", "        let d = 4", "        let e = 5",
                                       "        print(a, b, c, d, e)",         "    }",             "}"};
  // The upper-case extension must still be recognised as Swift.
  const DiffFile f = fileWith("Sources/A.SWIFT", {});
  EXPECT_EQ(PostChangeFileContent::skeletonText(f, swift, CodeAwareCompressor::default_()),
            "[   1] struct A {\n[   2]     func f() {\n[   3]         // \u2026 (6 lines)\n[   9]     }\n[  10] }");
  std::vector<std::string> five = swift;
  // Takes out the print line, which leaves a body of five lines, the longest that is kept.
  five.erase(five.begin() + 7);
  const auto kept = CodeAwareCompressor::default_().compress(five, "swift");
  EXPECT_EQ(kept.size(), five.size()) << "a body of exactly five lines stays";
  EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](const Line& l) { return l.which == Line::Case::kept; }));

  const std::vector<std::string> open{"fn main() {", "  a();", "  b();", "  c();", "  d();", "  e();", "  f();"};
  EXPECT_EQ(CodeAwareCompressor::default_().compress(open, "rs"),
            (std::vector<Line>{Line::kept(1, "fn main() {"), Line::collapsed(2, 7, "  ")}))
      << "a file that ends inside a body is flushed";
}

// name becomes part of the test's name, where GoogleTest allows letters, digits and underscores
// and needs it to be unique.
struct OpenerCase {
  const char* name;
  const char* line;
  const char* extension;
  bool opens;
};

class BodyOpener : public ::testing::TestWithParam<OpenerCase> {};

TEST_P(BodyOpener, FollowsTheLanguagesDeclarations) {
  EXPECT_EQ(CodeAwareCompressor::default_().isBodyOpener(GetParam().line, GetParam().extension), GetParam().opens);
}

// Lines that open a type, an extension or a namespace give false, so the members inside stay
// visible. Keywords alone do not decide: "class func" opens a body, "final class" does not. A
// function behind an attribute on the same line is expected to give false, so its body is not
// collapsed.
INSTANTIATE_TEST_SUITE_P(
    Lines, BodyOpener,
    ::testing::Values(OpenerCase{"swiftClassFunc", "    class func make() -> A {", "swift", true},
                      OpenerCase{"swiftPublicFinalClass", "public final class Store {", "swift", false},
                      OpenerCase{"swiftAttribute", "@MainActor func run() {", "swift", false},
                      OpenerCase{"swiftExtension", "extension Foo: Bar {", "swift", false},
                      OpenerCase{"rustPubCrateFn", "pub(crate) fn load(x: u8) {", "rs", true},
                      OpenerCase{"rustGenericImpl", "impl<T: Clone> Store<T> {", "rs", false},
                      OpenerCase{"rustPubStruct", "pub struct S {", "rs", false},
                      OpenerCase{"tsTypeAlias", "export type Options = {", "ts", false},
                      OpenerCase{"tsFunction", "export async function run() {", "ts", true},
                      OpenerCase{"goType", "type Server struct {", "go", false},
                      OpenerCase{"goFunc", "func (s *Server) Run() {", "go", true},
                      OpenerCase{"javaClass", "public abstract class Base {", "java", false},
                      OpenerCase{"kotlinObject", "object Registry {", "kt", false},
                      OpenerCase{"cNamespace", "namespace quorvex {", "cpp", false},
                      OpenerCase{"cFunction", "static int parse(const char* s) {", "c", true},
                      OpenerCase{"preprocessor", "#if defined(X) {", "c", false},
                      OpenerCase{"comment", "// note {", "c", false},
                      OpenerCase{"noBrace", "int x = 1;", "c", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodeAwareCompressor, CountsBracesOutsideStringsAndComments) {
  // The brace in quotes is skipped, which leaves +1, -1 and +1.
  EXPECT_EQ(CodeAwareCompressor::braceDelta(R"(if (a) { x = "}"; } else {)"), 1);
  // The escaped quote does not end the string, so the first brace is still inside it, and the
  // second follows the comment sign.
  EXPECT_EQ(CodeAwareCompressor::braceDelta(R"(s = "\"{"; // {)"), 0);
  // A single slash is a division and must not hide the brace after it.
  EXPECT_EQ(CodeAwareCompressor::braceDelta("a / b { c"), 1);
  EXPECT_EQ(CodeAwareCompressor::braceDelta("'{' }"), 0) << "single quotes get no special treatment";
}

TEST(SelfReviewCommentPrompt, ExcerptsAroundNewSideNotes) {
  const auto note = [](std::string path, std::int64_t line, std::optional<std::int64_t> end, DiffSide side, std::string body) {
    return UserComment(UserCommentID::random(), RepoID::random(), "main", "feature", std::move(path), side, line, end,
                       UserCommentType::note, std::move(body), now(), now());
  };
  const PostChangeLines lines{{"a.c", numberedLines(100)}, {"b.c", numberedLines(5)}};
  const auto text = SelfReviewCommentPrompt::contextExcerpts(
      {note("b.c", 1, std::nullopt, DiffSide::new_, "x"), note("a.c", 12, std::nullopt, DiffSide::new_, "y"),
       note("a.c", 10, std::nullopt, DiffSide::new_, "z"), note("a.c", 60, 50, DiffSide::new_, "w"),
       note("a.c", 90, std::nullopt, DiffSide::old, "old side"), note("a.c", 95, std::nullopt, DiffSide::new_, " ")},
      lines, 3);
  ASSERT_TRUE(text);
  const std::size_t split = text->find("\n\n### b.c\n");
  ASSERT_NE(split, std::string::npos);
  const std::string a = text->substr(0, split);
  ASSERT_TRUE(a.starts_with("### a.c\n"));
  std::vector<std::int64_t> expected = range(7, 15);
  expected.push_back(0);
  for (std::int64_t n : range(47, 63)) expected.push_back(n);
  // The heading with its line break is eight characters long and is cut off, as shownLines expects
  // numbered lines.
  EXPECT_EQ(shownLines(a.substr(8)), expected);
  EXPECT_EQ(text->substr(split + 2), "### b.c\n[   1] line 1\n[   2] line 2\n[   3] line 3\n[   4] line 4");
  // A usable note on a file without loaded lines gives an empty string, while having no usable
  // note at all, as in the next check, gives no value.
  EXPECT_EQ(SelfReviewCommentPrompt::contextExcerpts({note("c.c", 1, std::nullopt, DiffSide::new_, "x")}, lines, 3), "");
  EXPECT_EQ(SelfReviewCommentPrompt::contextExcerpts({note("a.c", 1, std::nullopt, DiffSide::old, "x")}, lines, 3),
            std::nullopt);
}

// --- Loading -------------------------------------------------------------------------------------

Review reviewOf(std::string head) {
  // The head decides where loading reads from: a branch name means the commit in Git, and "working
  // tree" means the files on disk.
  return Review(ReviewID::random(), RepoID::random(), "main", std::move(head), std::nullopt, std::nullopt,
                ReviewStatus::running, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                ReviewMode::sequential);
}

// The hunks are left empty because the loading tests vary the path, the status and the binary
// flag.
DiffFile changed(std::string path, DiffFile::Status status = DiffFile::Status::modified, bool binary = false) {
  return DiffFile(std::move(path), std::nullopt, {}, status, binary);
}

std::vector<LogEntry> postChangeLog() {
  std::vector<LogEntry> out;
  // The range ends an hour ahead so that entries written just now fall inside it. The filter by
  // category keeps other messages of the same subsystem out of the counts.
  for (const LogEntry& e : LogStore::read(kLogSubsystem, Timestamp{}, now() + std::chrono::hours(1))) {
    if (e.category == "ReviewEngine.PostChangeContent") out.push_back(e);
  }
  return out;
}

class PostChangeLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log store is static and outlives a single test; without the reset, entries from an
    // earlier test would break the checks for exactly one line.
    LogStore::reset();
    repo.write("src/a.c", "one\ntwo\n").write("docs/readme.md", "hello").write("empty.txt", "");
    repo.commit("first");
    repo.checkoutNewBranch("feature");
    // The third line exists on the feature branch alone, so finding it shows that the head was
    // read and not the base.
    repo.write("src/a.c", "one\ntwo\nthree\n").commit("second");
    bookmark = bookmarks.makeBookmark(repo.path());
  }

  GitRepoBuilder repo;
  GitServiceLibgit2 git;
  BookmarkStoreLive bookmarks;
  FileContentReaderLive reader;
  BookmarkData bookmark;
};

TEST_F(PostChangeLoading, ReadsTheHeadRefFromGit) {
  // The removed and the binary file are not looked up, which leaves four. Of these gone.c does not
  // exist and empty.txt has no lines, and both count as missing: hence 2/4 in the log and two
  // entries in the map.
  const Diff diff({changed("src/a.c"), changed("docs/readme.md"), changed("empty.txt"), changed("gone.c"),
                   changed("old.c", DiffFile::Status::removed), changed("img.png", DiffFile::Status::modified, true)});
  const PostChangeLines lines = PostChangeFileContent::load(diff, reviewOf("feature"), bookmarks, bookmark, git, reader);
  EXPECT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines.at("src/a.c"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(lines.at("docs/readme.md"), (std::vector<std::string>{"hello"}));
  const auto log = postChangeLog();
  // Missing files are reported together in one entry, not one entry per file.
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].level, LogLevel::error);
  EXPECT_TRUE(log[0].message.starts_with("missing post-change content for 2/4 files in review "));
}

TEST_F(PostChangeLoading, ReadsTheWorkingTreeAsGitSeesItWithoutFollowingLinks) {
  // A committed link to a file outside the repository (think ~/.aws/credentials) must never be read:
  // a link is its own text, as in the diff.
  const std::filesystem::path secret = repo.root() / "credentials";
  writeFile(secret, "aws_secret_access_key = hunter2\n");
  std::filesystem::create_symlink(secret, repo.path() / "conf");
  std::filesystem::create_symlink("src/a.c", repo.path() / "inside-link");
  // Links to a whole directory, so that linked/credentials names an ordinary file that can be
  // reached only through a link on the way. Such a path gives no content and counts as missing.
  std::filesystem::create_symlink(repo.root(), repo.path() / "linked");
  // The edit is not committed, so reading "edited" shows that the content comes from disk.
  repo.write("src/a.c", "edited\n");
  const Diff diff({changed("src/a.c"), changed("conf"), changed("inside-link"), changed("linked/credentials"),
                   changed("missing.txt")});
  const PostChangeLines lines =
      PostChangeFileContent::load(diff, reviewOf("working tree"), bookmarks, bookmark, git, reader);
  EXPECT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines.at("src/a.c"), (std::vector<std::string>{"edited"}));
  // A link is read as its target path even when the target is inside the repository; the content
  // of src/a.c would be the wrong answer here.
  EXPECT_EQ(lines.at("inside-link"), (std::vector<std::string>{"src/a.c"}));
  EXPECT_EQ(lines.at("conf"), (std::vector<std::string>{secret.string()}));
  EXPECT_FALSE(lines.contains("linked/credentials"));
  const auto log = postChangeLog();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_TRUE(log[0].message.starts_with("missing post-change content for 2/5 files in review "));
}

TEST_F(PostChangeLoading, NothingToReadTouchesNothing) {
  const Diff diff({changed("old.c", DiffFile::Status::removed), changed("img.png", DiffFile::Status::added, true)});
  // These bytes do not resolve to a repository, as the next test shows with an error in the log.
  // An empty log here means that the bookmark was not even tried, because no file needed reading.
  const BookmarkData broken{1, 2, 3};
  EXPECT_TRUE(PostChangeFileContent::load(diff, reviewOf("feature"), bookmarks, broken, git, reader).empty());
  EXPECT_TRUE(postChangeLog().empty());
}

TEST_F(PostChangeLoading, UnavailableRepositoryGivesAnEmptyMapAndOneLine) {
  const Review review = reviewOf("feature");
  EXPECT_TRUE(PostChangeFileContent::load(Diff({changed("src/a.c")}), review, bookmarks, BookmarkData{1, 2, 3}, git, reader)
                  .empty());
  auto log = postChangeLog();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_TRUE(log[0].message.starts_with("post-change content unavailable for review " + review.id.description() +
                                         ": resolveFailed("))
      << log[0].message;

  // Clears the entry of the first failure, so that the second can be counted alone.
  LogStore::reset();
  // An ordinary directory gives a bookmark that resolves, so this failure comes one step later,
  // when the folder turns out not to be a Git repository.
  const std::filesystem::path plain = repo.root() / "plain";
  std::filesystem::create_directory(plain);
  EXPECT_TRUE(PostChangeFileContent::load(Diff({changed("src/a.c")}), review, bookmarks, bookmarks.makeBookmark(plain),
                                          git, reader)
                  .empty());
  log = postChangeLog();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_NE(log[0].message.find(": notARepository("), std::string::npos) << log[0].message;
}

}  // namespace
}  // namespace quorvex
