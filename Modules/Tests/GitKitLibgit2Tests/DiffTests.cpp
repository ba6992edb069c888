// The three diff operations, checked against `git diff --no-renames` of the same sides.

#include "DiffRendering.h"
#include "GitKitLibgit2/DiffBuildState.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/Libgit2Handles.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "GitOutput.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quorvex {
namespace diff_tests {

// Turns the service's diffs and git's own output into the same compact text and compares the two,
// so a failure shows which file, hunk or line differs. The files are compared in order, not as
// sets. Diffs large enough to be built on several workers are also compared, field by field, with
// one made directly through libgit2 on the test's own thread. Tests that change the shared
// repository restore it in their last lines, while those that need many files or unusual settings
// build their own.
std::string numbered(int from, int to, const std::string& prefix = "line ") {
  std::string text;
  for (int i = from; i <= to; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

// The explicit length of 16 keeps the bytes after the first NUL, where a plain C string would end
// after 8. The NULs are what makes git take the file for binary.
const std::string kBinaryBase = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kLatin1 = "caf\xe9\n";  // ISO 8859-1, not UTF-8

// Made once for the file. Tests that change it put it back (a branch made for a merge, the working
// folder cleaned) so every test sees main, feature and a clean checkout of main.
struct DiffFixture {
  DiffFixture() {
    // Each file stands for one shape of change: line ends, a missing final newline, binary
    // content, an encoding other than UTF-8, or only a changed mode.
    repo.commitFiles({{"keep.txt", numbered(1, 5)},
                      {"modify.txt", numbered(1, 40)},
                      {"remove.txt", numbered(1, 3)},
                      {"rename_old.txt", numbered(1, 12, "moved ")},
                      {"crlf.txt", "one\r\ntwo\r\nthree\r\n"},
                      {"noeol.txt", "a\nb"},
                      {"gains_eol.txt", "x\ny"},
                      {"context_noeol.txt", "a\nb\nc"},
                      {"image.png", kBinaryBase},
                      {"latin1.txt", kLatin1},
                      {"script.sh", "echo hi\n"}},
                     "base");
    repo.checkoutNewBranch("feature");
    std::string modified = numbered(1, 40);
    modified.replace(modified.find("line 3\n"), 7, "line three\n");
    // One line becomes two, so from here on the new line numbers are one ahead of the old ones.
    modified.replace(modified.find("line 30\n"), 8, "line thirty\nline thirty-one\n");
    repo.write("modify.txt", modified);
    repo.remove("remove.txt");
    repo.remove("rename_old.txt");
    // The same content as the removed rename_old.txt, which rename detection would pair up if it
    // were on.
    repo.write("dir/rename_new.txt", numbered(1, 12, "moved "));
    repo.write("crlf.txt", "one\r\nTWO\r\nthree\r\n");
    repo.write("noeol.txt", "a\nc");
    repo.write("gains_eol.txt", "x\ny\n");
    // Only the first line changes, so the unterminated last line appears as context and carries
    // the marker for the missing newline.
    repo.write("context_noeol.txt", "A\nb\nc");
    repo.write("image.png", kBinaryBase + std::string("\0more", 5));
    // Holds three kinds of broken UTF-8: a lone e9, the bytes ff and fe, which are never valid,
    // and a c3 followed by "(" instead of a continuation byte.
    repo.write("latin1.txt", "caf\xe9 au lait\n\xff\xfe broken \xc3\x28\n");
    // The "e" is written as \x65 because a hex escape takes in every hex digit that follows:
    // "\x9fe" would be read as one oversized escape.
    repo.write("new dir/\xc3\xbcnicode \xe2\x9c\x93.txt", "gr\xc3\xbc\xc3\x9f\x65\n\xf0\x9f\x98\x80\n");
    // There is no line feed at all, so for git the whole file is a single unterminated line.
    repo.write("lone_cr.txt", "abc\rdef\r");
    // Git records the owner's execute bit, so this gives a changed file whose content is the same.
    std::filesystem::permissions(repo.path() / "script.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    repo.commit("feature work");
    // main moves on, so the merge base is not main's tip.
    repo.checkout("main");
    // Both changes exist only on main. A diff taken from main's tip instead of the merge base
    // would show them undone.
    repo.commitFiles({{"keep.txt", numbered(1, 6)}, {"main_only.txt", "m\n"}}, "main moves on");
  }
  GitRepoBuilder repo;
};

class DiffTest : public ::testing::Test {
 protected:
  static DiffFixture& shared() {
    static DiffFixture fixture;
    return fixture;
  }

  // The options keep the user's git configuration out of the result: colours, external diff
  // programs and text conversion would all change the output. The sides are either one "a...b"
  // range or two separate revisions.
  std::string gitDiff(const std::vector<std::string>& sides, int context) {
    std::vector<std::string> args{"diff",         "--no-renames", "--no-color", "--no-ext-diff",
                                  "--no-textconv", "-U" + std::to_string(context)};
    args.insert(args.end(), sides.begin(), sides.end());
    return renderDiffFiles(gitoutput::parseUnifiedDiff(repo.git(args)));
  }

  GitServiceLibgit2 git;
  GitRepoBuilder& repo = shared().repo;
  RepoHandle handle = git.open(repo.path());
};

TEST_F(DiffTest, BranchDiffFromTheMergeBaseMatchesGit) {
  for (int context : {0, 1, 3, 7}) {
    SCOPED_TRACE("context " + std::to_string(context));
    EXPECT_EQ(renderDiffFiles(git.diff(handle, "main", "feature", context).files),
              gitDiff({"main...feature"}, context));
  }
  // A negative count is 0; a huge one is clamped, not wrapped.
  EXPECT_EQ(git.diff(handle, "main", "feature", -5), git.diff(handle, "main", "feature", 0));
  // The low 32 bits of 2^40 are zero, so a count cut to 32 bits would give no context at all.
  // 100000 lines already cover each file here completely.
  EXPECT_EQ(git.diff(handle, "main", "feature", std::int64_t{1} << 40), git.diff(handle, "main", "feature", 100000));
}

TEST_F(DiffTest, FileShapesOfTheBranchDiff) {
  const Diff diff = git.diff(handle, "main", "feature", 3);
  auto file = [&](const std::string& path) -> const DiffFile& {
    auto found = std::find_if(diff.files.begin(), diff.files.end(), [&](const DiffFile& f) { return f.path == path; });
    EXPECT_NE(found, diff.files.end()) << path;
    return *found;
  };
  // No rename detection: the move is one removal and one addition, neither with a former path.
  EXPECT_EQ(file("rename_old.txt").status, DiffFile::Status::removed);
  EXPECT_EQ(file("dir/rename_new.txt").status, DiffFile::Status::added);
  EXPECT_EQ(file("dir/rename_new.txt").oldPath, std::nullopt);
  EXPECT_TRUE(file("image.png").isBinary);
  EXPECT_TRUE(file("image.png").hunks.empty());
  EXPECT_TRUE(file("script.sh").hunks.empty());  // mode change only
  EXPECT_EQ(file("script.sh").status, DiffFile::Status::modified);
  // The hunk begins with the unchanged "one", so index 1 is the removed line.
  EXPECT_EQ(file("crlf.txt").hunks.at(0).lines.at(1).text, "two");  // CR LF removed
  const auto& lone = file("lone_cr.txt").hunks.at(0).lines;
  EXPECT_EQ(lone.at(0).text, "abc\rdef");  // only the final CR is a terminator
  // Git reports the missing final newline as a line of its own, whose text begins with a line
  // feed. It is kept that way and counts as context.
  EXPECT_EQ(lone.at(1).text, "\n\\ No newline at end of file");
  EXPECT_EQ(lone.at(1).kind, DiffLine::Kind::context);
  const auto& latin = file("latin1.txt").hunks.at(0).lines;
  // Index 0 is the removed old line and the two added ones follow. The single invalid byte becomes
  // one U+FFFD.
  EXPECT_EQ(latin.at(0).text, "caf\xef\xbf\xbd");
  // ff, fe and c3 each become one U+FFFD, while the "(" after c3 is kept as a character of its
  // own.
  EXPECT_EQ(latin.at(2).text, "\xef\xbf\xbd\xef\xbf\xbd broken \xef\xbf\xbd(");
  EXPECT_TRUE(file("new dir/\xc3\xbcnicode \xe2\x9c\x93.txt").hunks.size() == 1);
  for (const auto& f : diff.files) EXPECT_EQ(f.id, f.path);
}

TEST_F(DiffTest, LineCountsAgreeWithNumstat) {
  const Diff diff = git.diff(handle, "main", "feature", 3);
  const auto rows = gitoutput::parseNumstat(repo.git({"diff", "--no-renames", "--numstat", "main...feature"}));
  // Stops the test on a different number of files, since the loop below uses one index for both
  // lists.
  ASSERT_EQ(rows.size(), diff.files.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(diff.files[i].path, rows[i].path);
    EXPECT_EQ(diff.files[i].isBinary, rows[i].isBinary) << rows[i].path;
    EXPECT_EQ(diff.files[i].lineCounts(), (DiffFile::LineCounts{rows[i].added, rows[i].removed})) << rows[i].path;
  }
}

TEST_F(DiffTest, UnrelatedHistoriesDiffFromTheBaseTree) {
  // An orphan branch shares no commit with main, so there is no merge base to start from.
  repo.checkoutOrphan("other");
  repo.commitFiles({{"keep.txt", "entirely\ndifferent\n"}, {"other.txt", "o\n"}}, "unrelated root");
  repo.checkout("main");
  // Git gets two separate revisions here, because "main...other" needs a merge base. The service
  // is expected to fall back to main's own tree.
  EXPECT_EQ(renderDiffFiles(git.diff(handle, "main", "other", 3).files), gitDiff({"main", "other"}, 3));
}

TEST_F(DiffTest, CommitDiffAgainstFirstParentOrEmptyTree) {
  const std::string emptyTree = repo.git({"hash-object", "-t", "tree", "/dev/null"}).substr(0, 40);
  EXPECT_EQ(renderDiffFiles(git.commitDiff(handle, "feature", 3).files), gitDiff({"feature^", "feature"}, 3));
  // main has two commits, so main~1 is the root, and its diff against the empty tree shows nothing
  // but added files.
  const Diff root = git.commitDiff(handle, "main~1", 2);
  EXPECT_EQ(renderDiffFiles(root.files), gitDiff({emptyTree, "main~1"}, 2));
  for (const auto& file : root.files) EXPECT_EQ(file.status, DiffFile::Status::added) << file.path;

  repo.checkoutNewBranch("merged", "main");
  repo.git({"merge", "--quiet", "--no-ff", "-m", "merge", "feature"});
  // A merge is compared with its first parent only, which is main's tip, so the changes that came
  // from feature appear.
  EXPECT_EQ(renderDiffFiles(git.commitDiff(handle, "merged", 3).files), gitDiff({"merged^1", "merged"}, 3));
  repo.checkout("main");
}

// Enough files for the patches to be built on several workers: the result is the one-thread diff's
// (every field, binary flags included) and git's. A file that becomes a folder ("x" and "x/inner.txt")
// is a path that names more than itself, whichever run of files it falls in.
TEST(LargeDiffTest, patchesBuiltOnSeveralWorkersGiveTheOneThreadDiff) {
  GitRepoBuilder repo;
  std::vector<std::pair<std::string, std::string>> base;
  std::vector<std::pair<std::string, std::string>> changed;
  for (int k = 0; k < 60; ++k) {
    const std::string dir = "copy" + std::to_string(k) + "/";
    // The length grows with k, so each copy has different content and a patch put at the wrong
    // place in the list would be noticed.
    base.insert(base.end(), {{dir + "modify.txt", numbered(1, 40 + k)},
                             {dir + "remove.txt", numbered(1, 3)},
                             {dir + "image.png", kBinaryBase},
                             {dir + "crlf.txt", "one\r\ntwo\r\n"},
                             {dir + "latin1.txt", kLatin1},
                             {dir + "noeol.txt", "a\nb"},
                             {dir + "script.sh", "echo hi\n"},
                             {dir + "same.txt", "unchanged\n"},
                             {dir + "x", "a file, then a folder\n"}});
    std::string modified = numbered(1, 40 + k);
    modified.replace(modified.find("line 3\n"), 7, "line three\n");
    // added.txt has k lines, so the copy with k = 0 adds an empty file, which has no hunks.
    changed.insert(changed.end(), {{dir + "modify.txt", modified},
                                   {dir + "image.png", kBinaryBase + std::string("\0more", 5)},
                                   {dir + "crlf.txt", "one\r\nTWO\r\n"},
                                   {dir + "latin1.txt", "caf\xe9 au lait\n"},
                                   {dir + "noeol.txt", "a\nc"},
                                   {dir + "added.txt", numbered(1, k)}});
  }
  repo.commitFiles(base, "base");
  for (int k = 0; k < 60; ++k) {
    const std::string dir = "copy" + std::to_string(k) + "/";
    // The file x has to go before a folder of the same name can be made in its place.
    repo.remove(dir + "remove.txt").remove(dir + "x");
    repo.write(dir + "x/inner.txt", "inside\n");
    std::filesystem::permissions(repo.path() / dir / "script.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }
  repo.commitFiles(changed, "change");

  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());
  const Diff diff = git.diff(handle, "HEAD~1", "HEAD", 3);
  // Ten per copy: the six paths in changed, the removed remove.txt and x, the new x/inner.txt and
  // the mode of script.sh. same.txt does not appear.
  ASSERT_EQ(diff.files.size(), 60U * 10);

  libgit2::RepositoryPtr direct = openRepositoryNoSearch(repo.path());
  git_object* oldTree = nullptr;
  git_object* newTree = nullptr;
  // "^{tree}" makes git resolve the commit to its tree, which is what allows the cast to git_tree
  // below.
  ASSERT_EQ(git_revparse_single(&oldTree, direct.get(), "HEAD~1^{tree}"), 0);
  // Each object gets its owner right after its check, so a later failing assertion, which returns
  // from the test, still frees it.
  const libgit2::ObjectPtr oldOwner(oldTree);
  ASSERT_EQ(git_revparse_single(&newTree, direct.get(), "HEAD^{tree}"), 0);
  const libgit2::ObjectPtr newOwner(newTree);
  git_diff_options options;
  // The defaults include three lines of context, the same number the service was asked for; a
  // different one would give different hunks.
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  git_diff* raw = nullptr;
  ASSERT_EQ(git_diff_tree_to_tree(&raw, direct.get(), reinterpret_cast<git_tree*>(oldTree),
                                  reinterpret_cast<git_tree*>(newTree), &options),
            0);
  const libgit2::DiffPtr oneThread(raw);
  const std::vector<DiffFile> expected = DiffBuildState::files(oneThread.get());
  ASSERT_EQ(diff.files.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(diff.files[i], expected[i]) << expected[i].path;
    EXPECT_EQ(diff.files[i].isBinary, expected[i].isBinary) << expected[i].path;
  }
  // HEAD's only parent is HEAD~1, so the diff of the commit has to equal the diff between the two
  // revisions.
  EXPECT_EQ(git.commitDiff(handle, "HEAD", 3), diff);

  const std::string gitOutput = repo.git({"diff", "--no-renames", "--no-color", "--no-ext-diff", "--no-textconv",
                                          "-U3", "HEAD~1", "HEAD"});
  EXPECT_EQ(renderDiffFiles(diff.files), renderDiffFiles(gitoutput::parseUnifiedDiff(gitOutput)));
}

// Where the attribute files are (none, a folder's file only in the working tree, a file only in the
// index, a file the configuration names; a linked worktree's diff), the patches built on several workers are the one-thread
// diff's, and the attributes take effect as they do there: the workers read without the working
// tree only when it holds nothing that changes a patch.
struct AttributesCase {
  // One place for an attribute file and the number of the 200 changed files that it turns binary.
  // "-diff" makes git treat a matching file as binary whatever its content.
  std::string name;
  enum class Where { none, workingTreeFolder, indexOnly, configured, linkedWorktree } where;
  std::size_t binaryFiles;
};

class LargeDiffAttributes : public ::testing::TestWithParam<AttributesCase> {};

TEST_P(LargeDiffAttributes, patchesBuiltOnSeveralWorkersFollowTheAttributesAsTheOneThreadDiff) {
  const AttributesCase& c = GetParam();
  GitRepoBuilder repo;
  std::vector<std::pair<std::string, std::string>> base;
  std::vector<std::pair<std::string, std::string>> changed;
  // Two folders with 100 files each, so that a rule for one folder reaches exactly half of the
  // diff.
  for (const std::string folder : {"a/", "b/"}) {
    for (int k = 0; k < 100; ++k) {
      const std::string path = folder + "f" + std::to_string(k) + ".txt";
      base.emplace_back(path, numbered(1, 20 + k));
      changed.emplace_back(path, numbered(1, 20 + k) + "added\n");
    }
  }
  repo.commitFiles(base, "base");
  repo.commitFiles(changed, "change");
  std::filesystem::path folder = repo.path();
  switch (c.where) {
    case AttributesCase::Where::none: break;
    case AttributesCase::Where::linkedWorktree:
      // The new branch starts at main's tip, so HEAD and HEAD~1 name the same commits in the
      // linked worktree as in the main one.
      repo.branch("other");
      folder = repo.addWorktree("linked", "other");
      break;
    // The file is never staged or committed. Its rule applies to its own folder, so the 100 files
    // below b/ become binary and those below a/ do not.
    case AttributesCase::Where::workingTreeFolder: repo.write("b/.gitattributes", "*.txt -diff\n"); break;
    case AttributesCase::Where::indexOnly:
      // Staged first and then deleted from the folder, so the index holds the only copy. At the
      // top level the rule reaches all 200 files.
      repo.write(".gitattributes", "*.txt -diff\n").stage({".gitattributes"});
      std::filesystem::remove(repo.path() / ".gitattributes");
      break;
    case AttributesCase::Where::configured: {
      const std::filesystem::path file = repo.path() / ".git" / "more-attributes";
      // The stream is a temporary that closes at the end of the statement, so the text is on disk
      // before git or the service reads it.
      std::ofstream(file) << "a/*.txt -diff\n";
      repo.git({"config", "core.attributesFile", file.string()});
      break;
    }
  }

  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(folder);
  const Diff diff = git.diff(handle, "HEAD~1", "HEAD", 3);

  libgit2::RepositoryPtr direct = openRepositoryNoSearch(folder);
  ASSERT_TRUE(direct);
  git_object* oldTree = nullptr;
  git_object* newTree = nullptr;
  ASSERT_EQ(git_revparse_single(&oldTree, direct.get(), "HEAD~1^{tree}"), 0);
  const libgit2::ObjectPtr oldOwner(oldTree);
  ASSERT_EQ(git_revparse_single(&newTree, direct.get(), "HEAD^{tree}"), 0);
  const libgit2::ObjectPtr newOwner(newTree);
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  git_diff* raw = nullptr;
  ASSERT_EQ(git_diff_tree_to_tree(&raw, direct.get(), reinterpret_cast<git_tree*>(oldTree),
                                  reinterpret_cast<git_tree*>(newTree), &options),
            0);
  const libgit2::DiffPtr oneThread(raw);
  const std::vector<DiffFile> expected = DiffBuildState::files(oneThread.get());
  ASSERT_EQ(diff.files.size(), 200U);
  ASSERT_EQ(diff.files.size(), expected.size());
  std::size_t binary = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(diff.files[i], expected[i]) << expected[i].path;
    EXPECT_EQ(diff.files[i].isBinary, expected[i].isBinary) << expected[i].path;
    if (diff.files[i].isBinary) ++binary;
  }
  // The comparisons above would also pass if both diffs ignored the attributes; this count shows
  // that they took effect.
  EXPECT_EQ(binary, c.binaryFiles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LargeDiffAttributes,
    ::testing::Values(AttributesCase{"NoAttributeFiles", AttributesCase::Where::none, 0},
                      AttributesCase{"AFoldersFileOnlyInTheWorkingTree", AttributesCase::Where::workingTreeFolder, 100},
                      AttributesCase{"AFileOnlyInTheIndex", AttributesCase::Where::indexOnly, 200},
                      AttributesCase{"AFileTheConfigurationNames", AttributesCase::Where::configured, 100},
                      AttributesCase{"ALinkedWorktree", AttributesCase::Where::linkedWorktree, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(DiffTest, WorkingTreeDiffMergesStagedUnstagedAndUntracked) {
  // With feature checked out, the diff starts at the merge base of main and feature, so it holds
  // feature's commit as well as the uncommitted changes.
  repo.checkout("feature");
  repo.write("modify.txt", numbered(1, 41));
  repo.stage({"modify.txt"});
  repo.write("modify.txt", numbered(2, 41));  // staged, then edited again
  repo.write("keep.txt", "staged only\n").stage({"keep.txt"});
  // Removed from the folder but not from the index; it has to appear as a removed file all the
  // same.
  repo.remove("noeol.txt");
  repo.write("untracked.txt", "u\n");
  repo.write("untracked dir/a.txt", "a\n");
  repo.write("untracked dir/sub/b.txt", "b\n");
  repo.write("binary_untracked.bin", std::string("\0\1", 2));
  // The link's content is its target's text, "keep.txt", and not the content of the file it points
  // to.
  std::filesystem::create_symlink("keep.txt", repo.path() / "untracked link");

  // Taken before the git command below marks the untracked files, because that changes the index.
  const Diff diff = git.workingTreeDiff(handle, "main", 3);

  // Untracked files are added files with their content as added lines, as git shows them once they
  // are marked for adding (binary ones without hunks, a link as its target's text).
  const std::string mergeBase = repo.git({"merge-base", "main", "HEAD"}).substr(0, 40);
  repo.git({"add", "--intent-to-add", "--", "."});
  std::vector<DiffFile> expected =
      gitoutput::parseUnifiedDiff(repo.git({"diff", "--no-renames", "--no-color", "-U3", mergeBase}));
  // Sorted by the bytes of the path, the order in which the service's list is compared.
  std::sort(expected.begin(), expected.end(), [](const DiffFile& a, const DiffFile& b) { return a.path < b.path; });
  EXPECT_EQ(renderDiffFiles(diff.files), renderDiffFiles(expected));
  const auto untracked = std::find_if(diff.files.begin(), diff.files.end(),
                                      [](const DiffFile& f) { return f.path == "untracked dir/sub/b.txt"; });
  ASSERT_NE(untracked, diff.files.end());
  EXPECT_EQ(untracked->status, DiffFile::Status::added);
  EXPECT_EQ(untracked->lineCounts().added, 1);

  // reset clears the index and restores the tracked files, then clean removes what is still
  // untracked. Both come before the checkout, which local changes could otherwise stop.
  repo.git({"reset", "--quiet", "--hard"});
  repo.git({"clean", "--quiet", "-fdx"});
  repo.checkout("main");
}

TEST(WorkingTreeDiffTest, AnUntrackedRepositoryInsideStaysOneEntryWithoutContent) {
  GitRepoBuilder repo;
  repo.commitFiles({{"a.txt", "a\n"}}, "base");
  // Makes a second repository inside the working folder, one that the outer repository does not
  // track.
  repo.gitIn(repo.path(), {"init", "--quiet", "-b", "main", "nested"});
  repo.write("nested/inner.txt", "inner\n");
  repo.write("new.txt", "one\ntwo\n");
  GitServiceLibgit2 git;
  const Diff diff = git.workingTreeDiff(git.open(repo.path()), "main", 3);
  ASSERT_EQ(diff.files.size(), 2U);
  // The inner repository is listed as a folder, with a slash at the end, and inner.txt does not
  // appear as a file of its own.
  EXPECT_EQ(diff.files[0].path, "nested/");
  EXPECT_TRUE(diff.files[0].hunks.empty());
  EXPECT_EQ(diff.files[1].path, "new.txt");
  EXPECT_EQ(diff.files[1].lineCounts().added, 2);
}

TEST_F(DiffTest, UnknownRevisionsFailBeforeAnyDiff) {
  // Gives the error an operation ends with, or nothing when it succeeds, which then fails the
  // comparison. An exception of another type is not caught and fails the test.
  const auto errorOf = [](const std::function<void()>& operation) -> std::optional<GitError> {
    try {
      operation();
    } catch (const GitError& error) {
      return error;
    }
    return std::nullopt;
  };
  EXPECT_EQ(errorOf([&] { (void)git.diff(handle, "nope", "feature", 3); }), GitError::referenceNotFound("nope"));
  EXPECT_EQ(errorOf([&] { (void)git.diff(handle, "main", "nope", 3); }), GitError::referenceNotFound("nope"));
  // feature has only two commits, so ~9 leads past the root and counts as an unknown revision.
  EXPECT_EQ(errorOf([&] { (void)git.commitDiff(handle, "feature~9", 3); }), GitError::referenceNotFound("feature~9"));
  EXPECT_EQ(errorOf([&] { (void)git.workingTreeDiff(handle, "nope", 3); }), GitError::referenceNotFound("nope"));

  // In a repository without commits HEAD points to a branch that does not exist yet, so even HEAD
  // cannot be resolved.
  GitRepoBuilder empty;
  const RepoHandle emptyHandle = git.open(empty.path());
  EXPECT_EQ(errorOf([&] { (void)git.workingTreeDiff(emptyHandle, "HEAD", 3); }), GitError::referenceNotFound("HEAD"));
}

}  // namespace
}  // namespace quorvex
