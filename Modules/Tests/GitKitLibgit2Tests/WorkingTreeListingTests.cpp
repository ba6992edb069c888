// The untracked files a poll lists again only when something that decides them changed: a folder's
// entries, an ignore file, the exclude file or the index, and only in the folders that changed. Each
// change is seen as git sees it.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitOutput.h"
#include "TestSupport/GitRepoBuilder.h"

#include <git2.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quorvex {
namespace working_tree_listing_tests {

namespace fs = std::filesystem;

/// Everything in the repository folder (its .git folder included) an hour older, so that the
/// listing of it can be kept.
void settle(const GitRepoBuilder& repo) {
  const auto older = [](const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  };
  for (const auto& entry : fs::recursive_directory_iterator(repo.path())) {
    if (!entry.is_symlink()) older(entry.path());
  }
  older(repo.path());
}

/// The opens of the folders watched (a listing reads them; a look at their files does not).
class FolderOpens {
 public:
  explicit FolderOpens(const std::vector<fs::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& folder : folders) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~FolderOpens() { ::close(fd_); }
  /// True when a watched folder itself (not a file in it) was opened since the last call.
  bool opened() {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    for (;;) {
      const ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length <= 0) return any;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len == 0) any = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

std::vector<std::string> listedPaths(const Diff& diff) {
  std::vector<std::string> paths;
  for (const DiffFile& file : diff.files) paths.push_back(file.path);
  return paths;
}

TEST(WorkingTreeListingTest, AListingIsKeptWhileNothingDecidingItChangesAndEachChangeIsSeen) {
  GitRepoBuilder repo;
  repo.commitFiles({{"tracked.txt", "t\n"}, {".gitignore", "*.log\n"}, {"dir/t.txt", "d\n"}}, "base");
  repo.write("notes/a.txt", "a\n").write("dir/u.txt", "u\n").write("skip.log", "l\n");
  repo.write("logs/old.log", "o\n").write("logs/deeper/old.log", "o\n");
  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());

  // The service's files are git's once untracked ones are marked for adding; its status is git's.
  Diff diff;
  WorkingTreeStatus status{0, 0, 0, 0};
  const auto poll = [&] {
    status = git.workingTreeStatus(handle);
    diff = git.workingTreeDiff(handle, "HEAD", 3);
  };
  const auto expectGits = [&](const std::string& step) {
    SCOPED_TRACE(step);
    // Without optional locks git's status leaves the index as it is.
    const auto porcelain = gitoutput::parseStatusV2(
        repo.git({"--no-optional-locks", "status", "--porcelain=v2", "--untracked-files=all"}));
    EXPECT_EQ(status.unstagedFileCount, porcelain.unstaged);
    std::vector<std::string> expected;
    for (const std::string& row : gitoutput::lines(gitoutput::gitWithIndex(
             repo, gitoutput::intentToAddIndex(repo), {"diff", "--no-renames", "--name-only", "HEAD"}))) {
      expected.push_back(row);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listedPaths(diff), expected);
  };
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"a file added to a listed folder", [&] { repo.write("notes/c.txt", "c\n"); }},
      {"a file added to a tracked folder", [&] { repo.write("dir/new.txt", "n\n"); }},
      {"a folder added", [&] { repo.write("notes/deep/d.txt", "d\n"); }},
      {"a file added to a folder of ignored files", [&] { repo.write("logs/deeper/new.txt", "n\n"); }},
      {"a file removed", [&] { repo.remove("notes/deep/d.txt"); }},
      {"an ignore file edited in place", [&] { std::ofstream(repo.path() / ".gitignore") << "*.log\nnotes/a.txt\n"; }},
      {"an ignore file added to a folder", [&] { repo.write("dir/.gitignore", "u.txt\n"); }},
      {"the exclude file edited", [&] { std::ofstream(repo.path() / ".git/info/exclude") << "notes/c.txt\n"; }},
      {"an ignored file staged", [&] { repo.git({"add", "-f", "skip.log"}); }},
      {"a tracked file removed from the index", [&] { repo.git({"rm", "--quiet", "--cached", "tracked.txt"}); }},
  };
  for (const auto& [step, change] : changes) {
    settle(repo);
    poll();
    FolderOpens opens({repo.path(), repo.path() / "notes", repo.path() / "dir"});
    poll();
    EXPECT_FALSE(opens.opened()) << "the unchanged folders were listed again before " << step;
    expectGits("before " + step);
    change();
    poll();
    expectGits(step);
  }
}

// A change in one folder lists that folder again (and the folders on the way to it), never the
// folders beside it; what is listed is git's.
TEST(WorkingTreeListingTest, AChangeInOneFolderListsOnlyThatFolderAgain) {
  GitRepoBuilder repo;
  repo.commitFiles({{"tracked.txt", "t\n"}, {".gitignore", "*.log\n"}, {"dir/t.txt", "d\n"}, {"notes/a/t.txt", "t\n"}},
                   "base");
  repo.write("notes/a/u.txt", "u\n").write("notes/a/deep/d.txt", "d\n").write("notes/b/b.txt", "b\n");
  repo.write("dir/u.txt", "u\n").write("logs/old.log", "o\n");
  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());
  Diff diff;
  WorkingTreeStatus status{0, 0, 0, 0};
  const auto poll = [&] {
    status = git.workingTreeStatus(handle);
    diff = git.workingTreeDiff(handle, "HEAD", 3);
  };
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"a file added", [&] { repo.write("notes/a/new.txt", "n\n"); }},
      {"a file removed", [&] { repo.remove("notes/a/u.txt"); }},
      {"a file saved by rename",
       [&] {
         repo.write("notes/a/t.txt.tmp", "saved\n");
         fs::rename(repo.path() / "notes/a/t.txt.tmp", repo.path() / "notes/a/t.txt");
       }},
      {"a folder added", [&] { repo.write("notes/a/fresh/f.txt", "f\n"); }},
      {"a folder inside removed", [&] { fs::remove_all(repo.path() / "notes/a/deep"); }},
      {"an ignored file added", [&] { repo.write("notes/a/skip.log", "l\n"); }},
      {"an ignore file added", [&] { repo.write("notes/a/.gitignore", "new.txt\n"); }},
      {"a file added deeper", [&] { repo.write("notes/a/fresh/g.txt", "g\n"); }},
      {"a repository made inside",
       [&] {
         const std::string inner = (repo.path() / "notes/a/inner").string();
         repo.git({"init", "--quiet", inner});
         repo.write("notes/a/inner/i.txt", "i\n");
         repo.git({"-C", inner, "add", "i.txt"});
         repo.git({"-C", inner, "commit", "--quiet", "-m", "inner"});
       }},
  };
  for (const auto& [step, change] : changes) {
    SCOPED_TRACE(step);
    settle(repo);
    poll();
    poll();
    FolderOpens opens({repo.path() / "notes/b", repo.path() / "dir", repo.path() / "logs"});
    change();
    poll();
    EXPECT_FALSE(opens.opened()) << "a folder beside the changed one was listed again";
    const auto porcelain = gitoutput::parseStatusV2(
        repo.git({"--no-optional-locks", "status", "--porcelain=v2", "--untracked-files=all"}));
    EXPECT_EQ(status.unstagedFileCount, porcelain.unstaged);
    std::vector<std::string> expected;
    for (const std::string& row : gitoutput::lines(gitoutput::gitWithIndex(
             repo, gitoutput::intentToAddIndex(repo), {"diff", "--no-renames", "--name-only", "HEAD"}))) {
      expected.push_back(row);
    }
    std::sort(expected.begin(), expected.end());
    // git's diff names a repository inside without its "/".
    std::vector<std::string> listed = listedPaths(diff);
    for (std::string& path : listed) {
      if (path.ends_with('/')) path.pop_back();
    }
    EXPECT_EQ(listed, expected);
  }
}

/// libgit2 looks for the user's files in the fixture's home while it lives, as the fixture's git does.
class UserFoldersInHome {
 public:
  explicit UserFoldersInHome(const fs::path& home) {
    for (const git_config_level_t level : {GIT_CONFIG_LEVEL_GLOBAL, GIT_CONFIG_LEVEL_XDG}) {
      git_buf value = GIT_BUF_INIT;
      git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &value);
      saved_.emplace_back(level, value.ptr != nullptr ? std::string(value.ptr, value.size) : std::string());
      git_buf_dispose(&value);
    }
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, home.c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, (home / ".config" / "git").c_str());
  }
  ~UserFoldersInHome() {
    for (const auto& [level, value] : saved_) git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, value.c_str());
  }
  UserFoldersInHome(const UserFoldersInHome&) = delete;
  UserFoldersInHome& operator=(const UserFoldersInHome&) = delete;

 private:
  std::vector<std::pair<git_config_level_t, std::string>> saved_;
};

void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

struct LinkedRule {
  std::string name;
  /// Sets up where the rule will be written; `home` is the user's folder.
  std::function<void(GitRepoBuilder&, const fs::path& home)> setUp;
  /// Writes the rule that ignores notes/a.txt.
  std::function<void(GitRepoBuilder&, const fs::path& home)> addRule;
};

// A rule reached through a link or an include is seen as soon as it is written, as git sees it.
TEST(WorkingTreeListingTest, ARuleWrittenThroughALinkOrAnIncludeIsSeenAtTheNextPoll) {
  const auto excludesSetting = [](const fs::path& home) {
    return "[core]\n\texcludesFile = " + (home / "rules").string() + "\n";
  };
  const std::vector<LinkedRule> cases = {
      {"the user's configuration is a link",
       [](GitRepoBuilder&, const fs::path& home) {
         writeFile(home / "dotfiles" / "gitconfig", "");
         writeFile(home / "rules", "notes/a.txt\n");
         fs::create_symlink(home / "dotfiles" / "gitconfig", home / ".gitconfig");
       },
       [&](GitRepoBuilder&, const fs::path& home) { writeFile(home / "dotfiles" / "gitconfig", excludesSetting(home)); }},
      {"the user's XDG configuration is a link",
       [](GitRepoBuilder&, const fs::path& home) {
         writeFile(home / "dotfiles" / "config", "");
         writeFile(home / "rules", "notes/a.txt\n");
         fs::create_directories(home / ".config" / "git");
         fs::create_symlink(home / "dotfiles" / "config", home / ".config" / "git" / "config");
       },
       [&](GitRepoBuilder&, const fs::path& home) { writeFile(home / "dotfiles" / "config", excludesSetting(home)); }},
      {"the excludes file is a link",
       [](GitRepoBuilder& repo, const fs::path& home) {
         writeFile(home / "dotfiles" / "ignore", "");
         fs::create_symlink(home / "dotfiles" / "ignore", home / "rules");
         repo.git({"config", "core.excludesFile", (home / "rules").string()});
       },
       [](GitRepoBuilder&, const fs::path& home) { writeFile(home / "dotfiles" / "ignore", "notes/a.txt\n"); }},
      {"the excludes file is set in an included file",
       [](GitRepoBuilder& repo, const fs::path& home) {
         writeFile(home / "rules", "notes/a.txt\n");
         writeFile(repo.path() / ".git" / "extra.gitconfig", "");
         repo.git({"config", "include.path", "extra.gitconfig"});
       },
       [&](GitRepoBuilder& repo, const fs::path& home) {
         writeFile(repo.path() / ".git" / "extra.gitconfig", excludesSetting(home));
       }},
      {"the user's configuration includes a file",
       [](GitRepoBuilder&, const fs::path& home) {
         writeFile(home / "rules", "notes/a.txt\n");
         writeFile(home / "dotfiles" / "more.gitconfig", "");
         writeFile(home / ".gitconfig", "[include]\n\tpath = ~/dotfiles/more.gitconfig\n");
       },
       [&](GitRepoBuilder&, const fs::path& home) {
         writeFile(home / "dotfiles" / "more.gitconfig", excludesSetting(home));
       }},
      {"the exclude file is a link",
       [](GitRepoBuilder& repo, const fs::path& home) {
         writeFile(home / "exclude", "");
         fs::remove(repo.path() / ".git" / "info" / "exclude");
         fs::create_symlink(home / "exclude", repo.path() / ".git" / "info" / "exclude");
       },
       [](GitRepoBuilder&, const fs::path& home) { writeFile(home / "exclude", "notes/a.txt\n"); }},
  };
  for (const LinkedRule& rule : cases) {
    SCOPED_TRACE(rule.name);
    GitRepoBuilder repo;
    const fs::path home = repo.root() / "home";
    const UserFoldersInHome folders(home);
    repo.commitFiles({{"tracked.txt", "t\n"}}, "base");
    repo.write("notes/a.txt", "a\n").write("notes/b.txt", "b\n");
    rule.setUp(repo, home);
    settle(repo);
    // The links themselves an hour older too, so that only what they lead to changes.
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    for (const fs::path& folder : {home, repo.path() / ".git" / "info"}) {
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
      }
    }
    GitServiceLibgit2 git;
    const RepoHandle handle = git.open(repo.path());
    const auto expectGits = [&](const std::vector<std::string>& listed) {
      const WorkingTreeStatus status = git.workingTreeStatus(handle);
      const Diff diff = git.workingTreeDiff(handle, "HEAD", 3);
      const auto porcelain = gitoutput::parseStatusV2(
          repo.git({"--no-optional-locks", "status", "--porcelain=v2", "--untracked-files=all"}));
      EXPECT_EQ(porcelain.untracked, listed);
      EXPECT_EQ(status.unstagedFileCount, porcelain.unstaged);
      EXPECT_EQ(listedPaths(diff), listed);
    };
    {
      SCOPED_TRACE("before the rule");
      expectGits({"notes/a.txt", "notes/b.txt"});
    }
    rule.addRule(repo, home);
    {
      SCOPED_TRACE("with the rule");
      expectGits({"notes/b.txt"});
    }
  }
}

}  // namespace working_tree_listing_tests
}  // namespace quorvex
