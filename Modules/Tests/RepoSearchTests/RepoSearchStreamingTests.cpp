// The streamed search (limits on line length and run time), literal paths, NUL characters and the
// ignore check, against real repositories and the real git executable.
#include "GitKitLibgit2/RepoSearchLibgit2.h"

#include "PlatformFoundation/Cancellation.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvex {
namespace repo_search_streaming_tests {

using ::testing::HasSubstr;

// Returns the error so that tests can compare it whole or by kind() where the text is not fixed. A
// call that throws nothing is recorded as a failure, and the placeholder keeps the function's
// return value valid.
template <typename F>
RepoSearchError searchErrorOf(F&& f) {
  try {
    f();
  } catch (const RepoSearchError& error) {
    return error;
  }
  ADD_FAILURE() << "no RepoSearchError thrown";
  return RepoSearchError::underlying("<none>");
}

// Turns the callback form into a list for comparison. The query is fixed text and the token is
// never cancelled, so only the limits can change what comes back.
std::vector<GrepMatch> collect(const RepoSearchLibgit2& search, const RepoHandle& repo,
                               const std::optional<std::string>& revision, const std::string& query,
                               const std::optional<std::string>& path, const GrepLimits& limits) {
  std::vector<GrepMatch> matches;
  // The callback receives each match as an rvalue and may move it into the list.
  search.grepEach(repo, revision, query, path, false, limits,
                  [&](GrepMatch&& match) { matches.push_back(std::move(match)); }, CancelToken());
  return matches;
}

TEST(GrepEach, cutsLongLinesAtACharacterBoundaryAndMarksThem) {
  GitRepoBuilder builder;
  // "ä" is two bytes: a cut at an odd byte count must not split it.
  std::string longLine = "needle " + std::string(10, 'x');
  // Brings the line to 17 + 4000 * 2 = 8017 bytes, far beyond the limit of 100 used below.
  for (int i = 0; i < 4000; ++i) longLine += "\xC3\xA4";
  builder.commitFiles({{"long.txt", longLine + "\nneedle short\n"}}, "first");
  const RepoSearchLibgit2 search("/usr/bin/git");
  const RepoHandle repo{builder.path()};

  // The revision adds a prefix to each output line; the limit must count the match's text alone,
  // so both forms have to give the same result.
  for (const std::optional<std::string>& revision : {std::optional<std::string>("main"), std::optional<std::string>()}) {
    // The first limit is the run time, here none, and the second is the text length in bytes.
    // After 17 + 41 * 2 = 99 bytes another letter would end at 101, so the text stops one byte
    // short of the limit.
    const auto matches = collect(search, repo, revision, "needle", std::nullopt, GrepLimits{std::nullopt, 100});
    ASSERT_EQ(matches.size(), 2U);
    EXPECT_EQ(matches[0].path, "long.txt");
    EXPECT_EQ(matches[0].line, 1);
    EXPECT_TRUE(matches[0].textTruncated);
    EXPECT_EQ(matches[0].text.size(), 99U);  // 17 ASCII bytes, then 41 whole two-byte letters
    EXPECT_EQ(matches[0].text.substr(0, 17), "needle xxxxxxxxxx");
    // The rest of the cut line has to be read and dropped up to its line feed; otherwise it would
    // be taken for a line of its own, or this match would be lost.
    EXPECT_EQ(matches[1], (GrepMatch{"long.txt", 2, "needle short", false}));
  }
  // Without a limit the whole line comes back.
  const auto whole = search.grep(repo, std::nullopt, "needle", std::nullopt, false, CancelToken());
  ASSERT_EQ(whole.size(), 2U);
  EXPECT_EQ(whole[0].text, longLine);
  EXPECT_FALSE(whole[0].textTruncated);
}

TEST(GrepEach, endsASlowSearchAtTheTimeLimit) {
  GitRepoBuilder builder;
  // A back-reference pattern over long lines keeps git's regex engine busy for a long time.
  std::string body;
  // The lines contain no "b", which the pattern demands at its end, so the engine has to try many
  // ways of dividing the letters before it gives up.
  for (int i = 0; i < 400; ++i) body += std::string(3000, 'a') + "\n";
  builder.commitFiles({{"slow.txt", body}}, "first");
  const RepoSearchLibgit2 search("/usr/bin/git");
  // The steady clock cannot jump when the system time is set, which would spoil the measurement.
  const auto started = std::chrono::steady_clock::now();
  const RepoSearchError error = searchErrorOf([&] {
    search.grepEach(RepoHandle{builder.path()}, std::string("main"), "(a*)*\\1b", std::nullopt, true,
                    GrepLimits{std::chrono::milliseconds(300), std::nullopt}, [](GrepMatch&&) {}, CancelToken());
  });
  // Deliberately far above the 300 ms limit: it shows that the search is ended early, without
  // failing on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(error, RepoSearchError::processFailed("git grep timed out after 300 ms"));
}

// The repository holds a file that is really named "*.c", so a literal reading has exactly one
// result while a pattern would also find src/a.c.
TEST(Grep, readsPathsLiterallyNeverAsPatterns) {
  GitRepoBuilder builder;
  builder.commitFiles({{"src/a.c", "needle\n"}, {"src/b.h", "needle\n"}, {"*.c", "needle\n"}, {"x", "needle\n"}},
                      "first");
  const RepoSearchLibgit2 search("/usr/bin/git");
  const RepoHandle repo{builder.path()};
  // Gives one path per match, which here means one per file because each file has a single line.
  auto paths = [&](const std::string& path) {
    std::vector<std::string> found;
    for (const auto& match : search.grep(repo, std::string("main"), "needle", path, false, CancelToken())) {
      found.push_back(match.path);
    }
    return found;
  };
  EXPECT_EQ(paths("*.c"), (std::vector<std::string>{"*.c"}));
  // Read as git's special path syntax, this would select every file, and ":!x" below would select
  // all but x. Taken literally, they name files that do not exist.
  EXPECT_TRUE(paths(":(glob)**").empty());
  EXPECT_TRUE(paths(":!x").empty());
  EXPECT_TRUE(paths("src/*").empty());
  EXPECT_EQ(paths("src"), (std::vector<std::string>{"src/a.c", "src/b.h"}));
  // A final slash makes no difference, because the path is normalised first.
  EXPECT_EQ(paths("src/"), (std::vector<std::string>{"src/a.c", "src/b.h"}));
}

// Each branch name is also a path in the working folder, so the bare name would be ambiguous for
// git.
TEST(Grep, searchesAtABranchNamedLikeATopLevelFolder) {
  GitRepoBuilder builder;
  builder.commitFiles({{"src/a.c", "needle\n"}, {"README", "needle too\n"}}, "first");
  builder.branch("src");
  builder.branch("README");
  const RepoSearchLibgit2 search("/usr/bin/git");
  for (const std::string branch : {"src", "README"}) {
    const auto matches = search.grep(RepoHandle{builder.path()}, branch, "needle", std::nullopt, false, CancelToken());
    // Two matches mean the whole tree was searched. Had the name been taken for a path, only the
    // one file under it would have matched.
    EXPECT_EQ(matches.size(), 2U) << branch;
  }
}

// A program's arguments end at the first NUL, so "ab\0zz" would reach git as "ab" and wrongly
// match "abc". The lengths 5 and 7 keep the characters after the NUL in the strings.
TEST(Grep, refusesNulCharactersInsteadOfSearchingLess) {
  GitRepoBuilder builder;
  builder.commitFiles({{"a.txt", "abc\n"}}, "first");
  const RepoSearchLibgit2 search("/usr/bin/git");
  const RepoHandle repo{builder.path()};
  EXPECT_EQ(searchErrorOf([&] {
              (void)search.grep(repo, std::nullopt, std::string("ab\0zz", 5), std::nullopt, false, CancelToken());
            }).kind(),
            RepoSearchError::Case::underlying);
  // Cut at the NUL, this path would be "a.txt", an existing file, and the search would succeed for
  // a path nobody asked for.
  EXPECT_EQ(searchErrorOf([&] {
              (void)search.grep(repo, std::nullopt, "abc", std::string("a.txt\0x", 7), false, CancelToken());
            }).kind(),
            RepoSearchError::Case::underlying);
}

TEST(IgnoredPaths, followsIgnoreRulesButNotForTrackedFiles) {
  GitRepoBuilder builder;
  builder.commitFiles({{".gitignore", ".env\n*.key\nbuild/\nlogs/\n"}, {"src/a.c", "x\n"}}, "first");
  // Tracked although the rules would ignore it.
  builder.write("logs/keep.txt", "kept\n");
  // The -f is required, since add refuses a path that the rule "logs/" ignores.
  builder.git({"add", "-f", "logs/keep.txt"});
  builder.commit("keep");
  builder.write(".env", "SECRET=1\n").write("id.key", "k\n").write("build/out.js", "x\n").write("new.c", "n\n");
  builder.write("logs/today.log", "l\n");
  const RepoSearchLibgit2 search("/usr/bin/git");
  // The answers come back in this order, one for each path. "logs" is not ignored because it holds
  // a tracked file, yet the untracked logs/today.log in it is. "x/id.key" does not exist but
  // matches "*.key", so the rules are applied to the name alone. The empty path gives false.
  const std::vector<std::string> paths{".env",   "id.key",   "build",          "build/out.js",   "build/",
                                       "new.c",  "src/a.c",  "logs/keep.txt",  "logs",           "logs/today.log",
                                       "absent", "x/id.key", ""};
  EXPECT_EQ(search.ignoredPaths(RepoHandle{builder.path()}, paths),
            (std::vector<bool>{true, true, true, true, true, false, false, false, false, true, false, true, false}));
}

// The call has to throw: a list of false values would tell the caller that nothing is ignored
// although no rules could be read.
TEST(IgnoredPaths, failsForAFolderThatIsNoRepository) {
  TemporaryDirectory folder;
  const RepoSearchLibgit2 search("/usr/bin/git");
  EXPECT_EQ(searchErrorOf([&] { (void)search.ignoredPaths(RepoHandle{folder.path()}, {"a"}); }).kind(),
            RepoSearchError::Case::underlying);
}

}  // namespace
}  // namespace quorvex
