// Every kind of entry git knows, in the states a user meets, read by the service and compared with
// git: the diff at contexts 0, 3 and 10 with `git diff <tree>` after `git add --intent-to-add` in a
// private index, the line counts and listed files with its `--numstat`, the file counts with
// `git status` (submodules and conflicts count in neither).

#include "DiffRendering.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitOutput.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {
namespace working_tree_kinds_tests {

namespace fs = std::filesystem;

// Puts a small repository into one state at a time and checks that the service reads it as the git
// command line does. A parameterised test commits a common base, applies the state and opens the
// repository; expectGits then takes the service's diffs and status and compares them with git's
// output. A second test keeps one service through three such comparisons, while a configuration or
// attribute rule is set and taken away. The service has to read before git runs, because a state
// may remove entries that git cannot read. Later rows repeat the first test around the service's
// size limit.
struct KindState {
  std::string name;
  std::function<void(GitRepoBuilder&)> setUp;
  /// Paths larger than the service reads whole: listed as binary without lines, counted as git counts.
  std::set<std::string> large = {};
  /// Run once the service has read, before git does: what git cannot read is taken away as the
  /// service takes it.
  std::function<void(GitRepoBuilder&)> beforeGit = {};
};

/// A submodule "sub" of a repository of its own with two commits, committed at the first.
std::string addSubmodule(GitRepoBuilder& r, const std::string& path = "sub") {
  // The source repository lies beside the working folder, not in it, so it is never listed as
  // untracked. It is built on the first call only.
  const fs::path source = r.root() / "subsource";
  if (!fs::exists(source)) {
    r.gitIn(r.root(), {"init", "--quiet", "-b", "main", "subsource"});
    std::ofstream(source / "inner.txt") << "one\n";
    r.gitIn(source, {"add", "inner.txt"});
    r.gitIn(source, {"commit", "--quiet", "-m", "first"});
    std::ofstream(source / "inner.txt") << "two\n";
    r.gitIn(source, {"commit", "--quiet", "-am", "second"});
    // Leaves the source detached at its first commit, which is what the submodule is then added
    // at, while main still names the second. A state that runs `checkout main` inside the
    // submodule therefore moves it to another commit than the recorded one.
    r.gitIn(source, {"checkout", "--quiet", "HEAD~1"});
  }
  // By default git refuses to clone a submodule over the file protocol, so the add has to allow
  // it.
  r.git({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", source.string(), path});
  return r.commit("add " + path);
}

/// A text file of `lines` lines of 64 bytes each.
std::string linesOf(std::int64_t lines, char mark = 'l') {
  // 63 marks and the line feed make 64 bytes, so the size of the text is the line count times 64;
  // the limit states rely on that.
  std::string line(63, mark);
  line += '\n';
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * line.size());
  for (std::int64_t i = 0; i < lines; ++i) text += line;
  return text;
}

// Lines of 64 bytes in exactly the size the service reads whole.
constexpr std::int64_t kLinesAtLimit = static_cast<std::int64_t>(GitService::maxFileBytes / 64);

class WorkingTreeKindsTest : public ::testing::TestWithParam<KindState> {
 protected:
  // GoogleTest builds a new fixture for each state, so neither the repository nor anything the
  // service keeps carries over to the next one.
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
};

/// The base every state starts from: text, executable and empty files, a folder and a link.
void commitBase(GitRepoBuilder& repo) {
  repo.commitFiles({{"tracked.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n"},
                    {"other.txt", "o\n"},
                    {"script.sh", "echo hi\n"},
                    {"empty.txt", ""},
                    {"dir/inner.txt", "inner\n"}},
                   "base");
  // The mode can only change once the file exists, so the executable bit and the link go into a
  // second commit. HEAD is that commit, and the states are compared with it.
  fs::permissions(repo.path() / "script.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink("tracked.txt", repo.path() / "link");
  repo.commit("executable and link");
}

/// Reads the working tree with the service, then checks its diff at contexts 0, 3 and 10, its line
/// counts and its file counts against git's. `large` are the paths listed as binary without lines;
/// `beforeGit` runs between the service's read and git's.
void expectGits(GitServiceLibgit2& git, const RepoHandle& handle, GitRepoBuilder& repo,
                const std::set<std::string>& large, const std::function<void(GitRepoBuilder&)>& beforeGit) {
  // Everything is read from the service up front. After beforeGit the folder may no longer hold
  // what the service saw, so a later read would compare two different states.
  std::vector<std::pair<int, Diff>> diffs;
  for (const int context : {0, 3, 10}) diffs.emplace_back(context, git.workingTreeDiff(handle, "HEAD", context));
  const WorkingTreeStatus status = git.workingTreeStatus(handle);
  // An empty function converts to false, so states without this step skip it.
  if (beforeGit) beforeGit(repo);

  // The fixture's git runs with core.autocrlf=false unless told otherwise: git is told the
  // repository's own setting, which the service reads.
  std::string autocrlf = repo.git({"config", "--local", "--default", "false", "core.autocrlf"});
  while (!autocrlf.empty() && (autocrlf.back() == '\n' || autocrlf.back() == '\r')) autocrlf.pop_back();
  // Options given with -c must stand before the subcommand: {"diff", "--numstat"} becomes {"-c",
  // "core.autocrlf=true", "diff", "--numstat"}. The list is taken by value, so the caller's own
  // stays unchanged for reuse.
  const auto withRepositorySettings = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-c", "core.autocrlf=" + autocrlf});
    return arguments;
  };
  // Without optional locks git's status leaves the index as it is.
  const auto porcelain = gitoutput::parseStatusV2(repo.git(withRepositorySettings(
      {"--no-optional-locks", "status", "--porcelain=v2", "--untracked-files=all", "--ignore-submodules=all"})));
  // Untracked files are listed one by one and not as a folder, so `other.txt/inside.txt` counts as
  // a file of its own.
  EXPECT_EQ(status.stagedFileCount, porcelain.staged);
  EXPECT_EQ(status.unstagedFileCount, porcelain.unstaged);
  // Taken after beforeGit, so removed entries are not marked. The marks go into a copy, which
  // leaves the repository's own index alone; the diffs and the line counts below all use this one
  // copy.
  const fs::path index = gitoutput::intentToAddIndex(repo);
  for (const auto& [context, diff] : diffs) {
    SCOPED_TRACE("context " + std::to_string(context));
    // A large file is listed as git lists it, its text left out.
    std::vector<std::string> arguments = {"diff", "--no-renames", "--no-color", "--no-ext-diff",
                                          "-U" + std::to_string(context), "HEAD", "--", "."};
    // Excluding the path keeps its text out of the parsed diff; the loop below adds its entry back
    // without hunks.
    for (const std::string& path : large) arguments.push_back(":(exclude)" + path);
    std::vector<DiffFile> expected =
        gitoutput::parseUnifiedDiff(gitoutput::gitWithIndex(repo, index, withRepositorySettings(arguments)));
    for (const std::string& path : large) {
      // A large path that does not differ from HEAD gives no row here, so nothing is expected for
      // it.
      for (const std::string& row : gitoutput::lines(
               gitoutput::gitWithIndex(repo, index, withRepositorySettings({"diff", "--no-renames", "--name-status",
                                                                             "HEAD", "--", path})))) {
        // A row begins with its status letter, as in `A` for the untracked big.log. Anything but A
        // and D is taken as modified.
        const DiffFile::Status kind = row[0] == 'A'   ? DiffFile::Status::added
                                      : row[0] == 'D' ? DiffFile::Status::removed
                                                      : DiffFile::Status::modified;
        expected.emplace_back(path, std::nullopt, std::vector<Hunk>{}, kind, true);
      }
    }
    // The large files were appended at the end and have to move to their place by path. A stable
    // sort keeps entries that share a path in the order git printed them.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const DiffFile& a, const DiffFile& b) { return a.path < b.path; });
    EXPECT_EQ(renderDiffFiles(diff.files), renderDiffFiles(expected));
  }

  std::int64_t added = 0;
  std::int64_t removed = 0;
  // Large files are not excluded here: the service leaves out their text but must still count
  // their lines as git does.
  const auto rows = gitoutput::parseNumstat(
      gitoutput::gitWithIndex(repo, index, withRepositorySettings({"diff", "--no-renames", "--numstat", "HEAD"})));
  for (const auto& row : rows) {
    added += row.added;
    removed += row.removed;
  }
  EXPECT_EQ(status.addedLines, added);
  EXPECT_EQ(status.removedLines, removed);
  // The number of files does not depend on the context, so the first diff serves. Its file list
  // has already been compared with git's above.
  EXPECT_EQ(status.changedFileCount, static_cast<std::int64_t>(diffs.front().second.files.size()));
}

TEST_P(WorkingTreeKindsTest, DiffStatusAndCountsAreGits) {
  commitBase(repo);
  GetParam().setUp(repo);
  // Opened only after the state is set up, so settings such as core.autocrlf or core.symlinks are
  // in place before the service first looks.
  const RepoHandle handle = git.open(repo.path());
  expectGits(git, handle, repo, GetParam().large, GetParam().beforeGit);
}

// mkfifo fails on a path that exists, so the old entry goes first. A failed assertion returns from
// this function only; the caller carries on with the test already marked as failed.
void makeFifo(GitRepoBuilder& r, const std::string& path) {
  r.remove(path);
  ASSERT_EQ(::mkfifo((r.path() / path).c_str(), 0644), 0);
}

// Each pattern matches one file of the two attribute states, from data.raw to kept.keep. The first
// two make readable text diff as binary, `*.bin diff` makes a file with a NUL diff as text, and
// the last three decide whether CRLF is turned into LF before comparing.
const std::string kAttributes =
    "*.raw binary\n*.lock -diff\n*.bin diff\n*.norm text\n*.crlf text eol=crlf\n*.keep -text\n";

// State names end up in test names, so they must be unique and hold only letters, digits and
// underscores. Rows that leave out the last members expect no large files and run nothing before
// git.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WorkingTreeKindsTest,
    ::testing::Values(
        // Regular, executable and empty files.
        KindState{"regular_edited_in_two_places",
                  [](GitRepoBuilder& r) { r.write("tracked.txt", "1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\nX\n15\n16\n"); }},
        KindState{"regular_loses_its_last_line_feed", [](GitRepoBuilder& r) { r.write("other.txt", "o"); }},
        KindState{"regular_deleted", [](GitRepoBuilder& r) { r.remove("other.txt"); }},
        KindState{"executable_bit_added",
                  [](GitRepoBuilder& r) {
                    // Only the mode changes, so the file must be listed although it has no hunks.
                    fs::permissions(r.path() / "other.txt", fs::perms::owner_exec, fs::perm_options::add);
                  }},
        KindState{"executable_bit_removed_and_edited",
                  [](GitRepoBuilder& r) {
                    r.write("script.sh", "echo bye\n");
                    // git records only whether the owner may execute; the other two bits are
                    // cleared so that none remains.
                    fs::permissions(r.path() / "script.sh", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                    fs::perm_options::remove);
                  }},
        KindState{"executable_untracked",
                  [](GitRepoBuilder& r) {
                    r.write("run.sh", "run\n");
                    fs::permissions(r.path() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
                  }},
        KindState{"empty_file_filled", [](GitRepoBuilder& r) { r.write("empty.txt", "now\n"); }},
        KindState{"file_emptied", [](GitRepoBuilder& r) { r.write("other.txt", ""); }},
        KindState{"empty_untracked_and_empty_deleted",
                  [](GitRepoBuilder& r) {
                    // Neither file has lines on either side, so both are listed without hunks and
                    // add nothing to the line counts.
                    r.write("new-empty.txt", "");
                    r.remove("empty.txt");
                  }},
        // Symbolic links.
        KindState{"link_retargeted",
                  [](GitRepoBuilder& r) {
                    r.remove("link");
                    // git stores a link as its target text without a final line feed, so this
                    // shows as one changed line from tracked.txt to other.txt.
                    fs::create_symlink("other.txt", r.path() / "link");
                  }},
        KindState{"link_deleted_and_untracked_links",
                  [](GitRepoBuilder& r) {
                    r.remove("link");
                    // One link leads to a folder and the other to nothing. Both must be read as
                    // links, by their target text; following them would find a folder or fail.
                    fs::create_symlink("dir", r.path() / "to-dir");
                    fs::create_symlink("nowhere", r.path() / "dangling");
                  }},
        // Type changes.
        KindState{"file_becomes_link",
                  [](GitRepoBuilder& r) {
                    r.remove("other.txt");
                    fs::create_symlink("tracked.txt", r.path() / "other.txt");
                  }},
        KindState{"link_becomes_file",
                  [](GitRepoBuilder& r) {
                    r.remove("link");
                    r.write("link", "a file now\n");
                  }},
        KindState{"file_becomes_folder",
                  [](GitRepoBuilder& r) {
                    r.remove("other.txt");
                    // Possible only once the file is gone. Git sees other.txt deleted and a new
                    // untracked file below a folder of the same name.
                    r.write("other.txt/inside.txt", "in\n");
                  }},
        KindState{"folder_becomes_file",
                  [](GitRepoBuilder& r) {
                    r.remove("dir");
                    // The reverse case: dir/inner.txt is deleted and an untracked file takes the
                    // folder's name.
                    r.write("dir", "a file now\n");
                  }},
        KindState{"file_and_link_become_fifos",
                  [](GitRepoBuilder& r) {
                    makeFifo(r, "other.txt");
                    makeFifo(r, "link");
                    // This one was never tracked, and git does not list a FIFO as untracked, so it
                    // must appear nowhere.
                    ASSERT_EQ(::mkfifo((r.path() / "untracked.fifo").c_str(), 0644), 0);
                  },
                  {},
                  // git refuses to hash a FIFO; the service reads none and takes the files as deleted.
                  [](GitRepoBuilder& r) {
                    for (const char* fifo : {"other.txt", "link", "untracked.fifo"}) r.remove(fifo);
                  }},
        // Submodules.
        KindState{"submodule_unchanged", [](GitRepoBuilder& r) { addSubmodule(r); }},
        KindState{"submodule_new_commit_checked_out",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    // The submodule is now at its second commit while HEAD and the index still
                    // record the first. The diff shows that as a change of the commit line, but
                    // the file counts leave it out.
                    r.gitIn(r.path() / "sub", {"checkout", "--quiet", "main"});
                  }},
        KindState{"submodule_with_a_dirty_file",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    // The commit stays the recorded one and only the content differs, which git
                    // marks by adding `-dirty` to the commit line.
                    std::ofstream(r.path() / "sub" / "inner.txt") << "dirty\n";
                  }},
        KindState{"submodule_with_an_untracked_file",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    // The tracked file stays as committed; the submodule differs from its commit
                    // only by a file it does not track.
                    std::ofstream(r.path() / "sub" / "loose.txt") << "loose\n";
                  }},
        KindState{"submodule_new_commit_and_dirty",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    r.gitIn(r.path() / "sub", {"checkout", "--quiet", "main"});
                    std::ofstream(r.path() / "sub" / "inner.txt") << "dirty\n";
                  }},
        KindState{"submodule_added_not_committed",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    // addSubmodule would commit, so the add is run directly. It leaves the new
                    // entry and the changed .gitmodules staged.
                    r.git({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add",
                           (r.root() / "subsource").string(), "second"});
                  }},
        KindState{"submodule_moved",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    // git also rewrites the path in .gitmodules and stages it, so three paths
                    // change: the old one, the new one and .gitmodules.
                    r.git({"mv", "sub", "moved"});
                  }},
        KindState{"submodule_folder_deleted",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    // Nothing is left at the path, unlike deinit in the next state, which leaves
                    // an empty folder.
                    r.remove("sub");
                  }},
        KindState{"submodule_uninitialised",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    // The folder stays but is empty. Git takes such a submodule as unchanged and
                    // not as deleted.
                    r.git({"submodule", "--quiet", "deinit", "--force", "sub"});
                  }},
        KindState{"submodule_staged_at_a_new_commit_then_uninitialised",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    r.gitIn(r.path() / "sub", {"checkout", "--quiet", "main"});
                    // The order matters: the index holds the second commit before the folder is
                    // emptied. The change against HEAD then has to come from the index, since the
                    // folder no longer has a checkout.
                    r.git({"add", "sub"});
                    r.git({"submodule", "--quiet", "deinit", "--force", "sub"});
                  }},
        // Conflicts.
        KindState{"merge_conflict",
                  [](GitRepoBuilder& r) {
                    r.checkoutNewBranch("side");
                    r.write("tracked.txt", "1\nside\n3\n").commit("side");
                    r.checkout("main");
                    r.write("tracked.txt", "1\nmain\n3\n").commit("main");
                    (void)r.runGit(r.path(), {"merge", "--quiet", "side"});
                    // An untracked file beside the conflict gives the unstaged count something to
                    // hold, while the conflict itself counts in neither number.
                    r.write("loose.txt", "l\n");
                  }},
        // Removed from the index only.
        KindState{"removed_from_the_index_unchanged_on_disk",
                  [](GitRepoBuilder& r) {
                    // The index lacks the file while the folder still has it: the status sees a
                    // staged deletion and an untracked file, though the content equals HEAD's.
                    r.git({"rm", "--quiet", "--cached", "tracked.txt"});
                    r.write("other.txt", "changed\n");
                  }},
        KindState{"removed_from_the_index_and_edited",
                  [](GitRepoBuilder& r) {
                    r.git({"rm", "--quiet", "--cached", "tracked.txt"});
                    r.write("tracked.txt", "1\n2\n");
                  }},
        KindState{"staged_then_edited_again",
                  [](GitRepoBuilder& r) {
                    r.write("tracked.txt", "1\n2\n").stage({"tracked.txt"});
                    // HEAD, index and folder now hold 16, 2 and 3 lines. The file counts once as
                    // staged and once as unstaged, but its lines are compared with HEAD only: 13
                    // removed.
                    r.write("tracked.txt", "1\n2\n3\n");
                  }},
        // Attributes, on tracked and on untracked files.
        KindState{"attributes_on_untracked_files",
                  [](GitRepoBuilder& r) {
                    // Only the attributes are staged and committed, before the other files exist,
                    // so those stay untracked.
                    r.write(".gitattributes", kAttributes).stage({".gitattributes"});
                    r.commit("attributes");
                    r.write("data.raw", "raw text\nline\n");
                    r.write("yarn.lock", "lock\nfile\n");
                    // The length has to be given, because a string built from the literal alone
                    // would end at the NUL: 4 + 1 + 10 + 1 bytes make 16.
                    r.write("forced.bin", std::string("text\0with a NUL\n", 16));
                    // Turned into LF before comparing, so its added lines carry no carriage
                    // return, while those of kept.keep below do.
                    r.write("crlf.norm", "a\r\nb\r\n");
                    r.write("lf.crlf", "a\nb\n");
                    r.write("kept.keep", "a\r\nb\r\n");
                  }},
        KindState{"attributes_on_tracked_files",
                  [](GitRepoBuilder& r) {
                    r.write(".gitattributes", kAttributes);
                    r.write("data.raw", "raw text\nline\n");
                    r.write("yarn.lock", "lock\nfile\n");
                    r.write("forced.bin", std::string("text\0with a NUL\n", 16));
                    r.write("crlf.norm", "a\nb\n");
                    r.write("lf.crlf", "a\nb\n");
                    r.write("kept.keep", "a\r\nb\r\n");
                    r.commit("attributes");
                    r.write("data.raw", "raw text\nchanged\n");
                    r.write("yarn.lock", "lock\nchanged\n");
                    r.write("forced.bin", std::string("text\0changed\n", 13));
                    // The committed text has LF ends. Once the CRLFs are converted only the second
                    // line differs, so one line is removed and one added.
                    r.write("crlf.norm", "a\r\nB\r\n");
                    // The mixed line ends are intended: the first line becomes `a` with LF again
                    // and must not show as changed.
                    r.write("lf.crlf", "a\r\nB\n");
                    // Of another size: git takes a file of the same size and second for unchanged.
                    r.write("kept.keep", "a\r\nBB\r\n");
                  }},
        KindState{"attributes_added_over_tracked_files",
                  [](GitRepoBuilder& r) {
                    r.write("data.raw", "raw text\nline\n").commit("raw");
                    // The rules arrive after the files were committed as plain text and are not
                    // committed themselves; they apply from the working folder.
                    r.write(".gitattributes", "*.raw binary\n*.txt -diff\n");
                    r.write("data.raw", "raw text\nchanged\n");
                    r.write("tracked.txt", "changed\n");
                  }},
        // Line ends under core.autocrlf.
        KindState{"diff_driver_declared_binary_on_untracked_files",
                  [](GitRepoBuilder& r) {
                    // The attribute only names a driver. Whether files of that driver are binary
                    // is decided by the configuration below: yes for `blob`, no for `plain`.
                    r.write(".git/info/attributes", "*.dat diff=blob\n*.txt diff=plain\n");
                    r.git({"config", "diff.blob.binary", "true"});
                    r.git({"config", "diff.plain.binary", "false"});
                    r.write("tracked.dat", "a\n").stage({"tracked.dat"});
                    r.commit("data");
                    r.write("tracked.dat", "changed\n");
                    r.write("new.dat", "text\nlines\n");
                    r.write("new.txt", "text\nlines\n");
                  }},
        KindState{"submodule_ignored_by_its_configuration",
                  [](GitRepoBuilder& r) {
                    addSubmodule(r);
                    r.git({"config", "-f", ".gitmodules", "submodule.sub.ignore", "all"});
                    r.commit("ignore the submodule");
                    // The submodule differs in both its commit and its content, so without the
                    // ignore rule it would be listed.
                    r.gitIn(r.path() / "sub", {"checkout", "--quiet", "main"});
                    r.write("sub/inner.txt", "dirty\n");
                    r.git({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add",
                           (r.root() / "subsource").string(), "second"});
                    // The rule now covers a submodule that is staged but not yet in HEAD, and this
                    // edit of .gitmodules is itself left unstaged.
                    r.git({"config", "-f", ".gitmodules", "submodule.second.ignore", "all"});
                  }},
        KindState{"links_checked_out_as_files",
                  [](GitRepoBuilder& r) {
                    // As `git clone -c core.symlinks=false` checks links out: files holding their targets.
                    fs::create_symlink("other.txt", r.path() / "second");
                    fs::create_symlink("dir", r.path() / "folder");
                    r.commit("more links");
                    // From here on git writes a link as a plain file holding its target, though
                    // the index still records a link. The files are removed first so that the
                    // checkout has to write them again.
                    r.git({"config", "core.symlinks", "false"});
                    for (const char* link : {"link", "second", "folder"}) r.remove(link);
                    r.git({"checkout", "--", "link", "second", "folder"});
                    // A new target without a final line feed, as a link's text has none. Only this
                    // entry changed; the other two must not appear as links turned into files.
                    r.write("second", "dir/inner.txt");
                  }},
        KindState{"crlf_under_autocrlf",
                  [](GitRepoBuilder& r) {
                    r.git({"config", "core.autocrlf", "true"});
                    r.commitFiles({{"crlf.txt", "a\r\nb\r\n"}, {"same.txt", "s\r\n"}}, "crlf");
                    r.write("crlf.txt", "a\r\nB\r\n");
                    r.remove("same.txt");
                    // The same bytes in a newly made file: nothing was edited, so the content has
                    // to decide and not the file's times.
                    r.write("same.txt", "s\r\n");
                    r.write("new.txt", "n\r\nnew\r\n");
                  }},
        KindState{"crlf_committed_then_autocrlf_input",
                  [](GitRepoBuilder& r) {
                    // Committed before the setting, so the stored text keeps its CRLF ends. Git
                    // does not convert a file under autocrlf if its staged version already has
                    // them, so writing the same bytes again is no change.
                    r.commitFiles({{"crlf.txt", "a\r\nb\r\n"}}, "crlf");
                    r.git({"config", "core.autocrlf", "input"});
                    r.remove("crlf.txt");
                    r.write("crlf.txt", "a\r\nb\r\n");
                  }}),
    [](const auto& info) { return info.param.name; });

/// A rule that shapes files' clean forms or their diffs, and a state it shapes.
struct RuleChange {
  std::string name;
  // Runs once, before the first poll. The files it writes stay as they are through the three
  // polls.
  std::function<void(GitRepoBuilder&)> setUp;
  // Changes only configuration or attribute files. The files it affects keep their bytes and
  // times, so a service that looked at those alone would answer with what it kept.
  std::function<void(GitRepoBuilder&)> on;
  // Takes the rule away by unsetting it, by giving it its other value, or by removing or emptying
  // the attributes file.
  std::function<void(GitRepoBuilder&)> off;
};

class WorkingTreeRuleChangeTest : public ::testing::TestWithParam<RuleChange> {
 protected:
  // One service lives through the three polls of a test, so whatever it keeps from one poll is
  // there in the next.
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
};

/// Every file of the working folder an hour older, so that the service keeps what it read of it.
void settleWorkingFiles(const GitRepoBuilder& repo) {
  // The iterator is written out because disable_recursion_pending has to be called on it, which a
  // range-based loop would hide.
  for (auto entry = fs::recursive_directory_iterator(repo.path()); entry != fs::recursive_directory_iterator();
       ++entry) {
    if (entry->path().filename() == ".git") {
      entry.disable_recursion_pending();
      continue;
    }
    // Setting the time would follow the link: tracked.txt would be aged twice through `link`, and
    // a dangling link would throw.
    if (entry->is_symlink()) continue;
    fs::last_write_time(entry->path(), fs::last_write_time(entry->path()) - std::chrono::hours(1));
  }
}

// One reader polls the same files before the rule changes, after it is set and after it is taken
// away again: each poll is git's.
TEST_P(WorkingTreeRuleChangeTest, EachPollAfterTheRuleChangesIsGits) {
  commitBase(repo);
  GetParam().setUp(repo);
  // After the last write of the set-up and before the first poll; a file written later would again
  // be too fresh to be kept.
  settleWorkingFiles(repo);
  const RepoHandle handle = git.open(repo.path());
  {
    SCOPED_TRACE("before the rule");
    expectGits(git, handle, repo, {}, {});
  }
  GetParam().on(repo);
  {
    SCOPED_TRACE("with the rule");
    expectGits(git, handle, repo, {}, {});
  }
  GetParam().off(repo);
  {
    SCOPED_TRACE("without the rule again");
    // Guards the way back: the result kept while the rule held must not outlive it.
    expectGits(git, handle, repo, {}, {});
  }
}

// The two texts differ only in their line ends, so converting CRLF to LF makes them equal.
const std::string kFiveLines = "one\ntwo\nthree\nfour\nfive\n";
const std::string kFiveCrlfLines = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n";

/// A file committed with LF line ends and written with CRLF ones, and one new with CRLF ones.
void crlfOverLf(GitRepoBuilder& r) {
  // Without conversion each line of crlf.txt differs, five removed and five added; with
  // core.autocrlf=true the file equals HEAD's and drops out of the diff. new.txt adds five lines
  // either way.
  r.commitFiles({{"crlf.txt", kFiveLines}}, "lf");
  r.write("crlf.txt", kFiveCrlfLines);
  r.write("new.txt", kFiveCrlfLines);
}

std::function<void(GitRepoBuilder&)> setting(const std::string& name, const std::string& value) {
  // Copies are captured, since the function runs long after the arguments have gone. The value
  // goes into the repository's own configuration, where expectGits looks up core.autocrlf.
  return [=](GitRepoBuilder& r) { r.git({"config", name, value}); };
}
std::function<void(GitRepoBuilder&)> unsetting(const std::string& name) {
  // git exits with an error if the name is not set, so this fits only as the undoing of a setting.
  return [=](GitRepoBuilder& r) { r.git({"config", "--unset", name}); };
}
std::function<void(GitRepoBuilder&)> writing(const std::string& path, const std::string& text) {
  return [=](GitRepoBuilder& r) { r.write(path, text); };
}
std::function<void(GitRepoBuilder&)> removing(const std::string& path) {
  return [=](GitRepoBuilder& r) { r.remove(path); };
}

// In the first rows the line ends are at stake, later whether a file is shown as text or binary,
// and at the end whether modes and links count.
INSTANTIATE_TEST_SUITE_P(
    Rules, WorkingTreeRuleChangeTest,
    ::testing::Values(
        RuleChange{"core_autocrlf", crlfOverLf, setting("core.autocrlf", "true"), unsetting("core.autocrlf")},
        RuleChange{"core_autocrlf_input", crlfOverLf, setting("core.autocrlf", "input"), setting("core.autocrlf", "false")},
        RuleChange{"core_eol", crlfOverLf, setting("core.eol", "crlf"), unsetting("core.eol")},
        RuleChange{"text_auto_in_gitattributes", crlfOverLf, writing(".gitattributes", "* text=auto\n"),
                   removing(".gitattributes")},
        RuleChange{"text_in_a_folders_gitattributes",
                   [](GitRepoBuilder& r) {
                     r.commitFiles({{"dir/crlf.txt", kFiveLines}}, "lf");
                     // The rule for this file is set in its own folder, so attributes have to be
                     // looked up below the root too.
                     r.write("dir/crlf.txt", kFiveCrlfLines);
                   },
                   writing("dir/.gitattributes", "*.txt text\n"), removing("dir/.gitattributes")},
        RuleChange{"eol_in_info_attributes", crlfOverLf, writing(".git/info/attributes", "*.txt eol=crlf\n"),
                   writing(".git/info/attributes", "")},
        RuleChange{"text_in_the_users_attributes_file", crlfOverLf,
                   [](GitRepoBuilder& r) {
                     // Written beside the working folder, so the attributes file does not turn up
                     // as an untracked file itself.
                     r.write("../attributes", "*.txt text\n");
                     r.git({"config", "core.attributesFile", (r.root() / "attributes").string()});
                   },
                   unsetting("core.attributesFile")},
        RuleChange{"diff_unset",
                   [](GitRepoBuilder& r) {
                     // One tracked and one new file, so that the switch from text to binary and
                     // back is seen on both.
                     r.write("tracked.txt", "changed\n");
                     r.write("new.txt", kFiveLines);
                   },
                   writing(".gitattributes", "*.txt -diff\n"), removing(".gitattributes")},
        RuleChange{"binary",
                   [](GitRepoBuilder& r) {
                     r.write("other.txt", "changed\n");
                     r.write("new.txt", kFiveLines);
                   },
                   writing(".git/info/attributes", "*.txt binary\n"), writing(".git/info/attributes", "")},
        RuleChange{"diff_driver_binary",
                   [](GitRepoBuilder& r) {
                     // The driver is named from the start but not configured yet, so the first
                     // poll shows text. Only the configuration changes afterwards, not the
                     // attributes.
                     r.write(".git/info/attributes", "*.txt diff=blob\n");
                     r.write("tracked.txt", "changed\n");
                     r.write("new.txt", kFiveLines);
                   },
                   setting("diff.blob.binary", "true"), unsetting("diff.blob.binary")},
        RuleChange{"core_filemode",
                   [](GitRepoBuilder& r) {
                     // Only the mode of other.txt differs, so it leaves the list while
                     // core.filemode is false. tracked.txt has changed text as well and stays
                     // listed, without its mode change.
                     fs::permissions(r.path() / "other.txt", fs::perms::owner_exec, fs::perm_options::add);
                     r.write("tracked.txt", "changed\n");
                     fs::permissions(r.path() / "tracked.txt", fs::perms::owner_exec, fs::perm_options::add);
                   },
                   setting("core.filemode", "false"), setting("core.filemode", "true")},
        RuleChange{"core_symlinks",
                   [](GitRepoBuilder& r) {
                     r.remove("link");
                     // A plain file holding exactly the link's target. With core.symlinks=false it
                     // stands for the unchanged link; otherwise it is a link turned into a file.
                     r.write("link", "tracked.txt");
                   },
                   setting("core.symlinks", "false"), setting("core.symlinks", "true")}),
    [](const auto& info) { return info.param.name; });

// Files at the size the service reads whole and just over it, on either side: a file over it is
// listed as binary without lines and counted as git counts it; one only touched is not listed.
INSTANTIATE_TEST_SUITE_P(
    LargeFiles, WorkingTreeKindsTest,
    ::testing::Values(
        KindState{"at_the_limit_edited",
                  [](GitRepoBuilder& r) {
                    r.commitFiles({{"big.txt", linesOf(kLinesAtLimit - 1)}}, "big");
                    // Both sides stay under the limit, the new one with two full lines fewer than
                    // fit and 8 bytes more. The file is therefore compared as text: one line
                    // removed, one added.
                    r.write("big.txt", linesOf(kLinesAtLimit - 2) + "changed\n");
                  }},
        KindState{"grown_over_the_limit",
                  [](GitRepoBuilder& r) {
                    r.commitFiles({{"big.txt", linesOf(kLinesAtLimit - 2)}}, "big");
                    // Three old lines go and 1027 new ones come, which ends 1022 lines over the
                    // limit. No hunks are listed, but the counts must still be 1027 added and 3
                    // removed.
                    r.write("big.txt", linesOf(kLinesAtLimit - 5) + linesOf(1027, 'n'));
                  },
                  {"big.txt"}},
        KindState{"shrunk_from_over_the_limit",
                  [](GitRepoBuilder& r) {
                    r.commitFiles({{"big.txt", linesOf(kLinesAtLimit + 1024)}}, "big");
                    // Only the committed side is over the limit, which is enough to leave out the
                    // text. The counts are 1025 removed and 1 added.
                    r.write("big.txt", linesOf(kLinesAtLimit - 1) + "end\n");
                  },
                  {"big.txt"}},
        KindState{"over_the_limit_touched_only",
                  [](GitRepoBuilder& r) {
                    r.commitFiles({{"big.txt", linesOf(kLinesAtLimit + 1)}}, "big");
                    r.remove("big.txt");
                    // A new file with the same size and bytes. It is too large to be read whole,
                    // yet must be recognised as unchanged, so no large path is expected.
                    r.write("big.txt", linesOf(kLinesAtLimit + 1));
                  }},
        KindState{"over_the_limit_untracked",
                  [](GitRepoBuilder& r) { r.write("big.log", linesOf(kLinesAtLimit + 3)); },
                  {"big.log"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace working_tree_kinds_tests
}  // namespace quorvex
