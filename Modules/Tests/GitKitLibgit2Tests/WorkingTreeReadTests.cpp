// The working tree as the service reads it: each state compared with `git diff` after
// `git add --intent-to-add`, and files that turn into FIFOs, grow, vanish, stay unchanged between
// polls or are too large to read whole.

#include "DiffRendering.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitOutput.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex {
namespace working_tree_read_tests {

namespace fs = std::filesystem;

struct TreeState {
  std::string name;
  std::function<void(GitRepoBuilder&)> setUp;
};

void makeOld(const fs::path& file) {
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
}

class WorkingTreeAgainstGitTest : public ::testing::TestWithParam<TreeState> {
 protected:
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
};

// The file list, statuses, lines and counts are git's once every untracked file is marked for adding;
// the file counts are git's status before that.
TEST_P(WorkingTreeAgainstGitTest, DiffAndStatusAreGits) {
  repo.commitFiles({{"tracked.txt", "1\n2\n3\n4\n"},
                    {"other.txt", "o\n"},
                    {"script.sh", "echo hi\n"},
                    {"dir/inner.txt", "inner\n"}},
                   "base");
  GetParam().setUp(repo);
  const RepoHandle handle = git.open(repo.path());
  const Diff diff = git.workingTreeDiff(handle, "HEAD", 3);
  const WorkingTreeStatus status = git.workingTreeStatus(handle);

  const auto porcelain = gitoutput::parseStatusV2(repo.git({"status", "--porcelain=v2", "--untracked-files=all"}));
  EXPECT_EQ(status.stagedFileCount, porcelain.staged);
  EXPECT_EQ(status.unstagedFileCount, porcelain.unstaged);

  repo.git({"add", "--intent-to-add", "--", "."});
  std::vector<DiffFile> expected =
      gitoutput::parseUnifiedDiff(repo.git({"diff", "--no-renames", "--no-color", "--no-ext-diff", "-U3", "HEAD"}));
  std::stable_sort(expected.begin(), expected.end(),
                   [](const DiffFile& a, const DiffFile& b) { return a.path < b.path; });
  EXPECT_EQ(renderDiffFiles(diff.files), renderDiffFiles(expected));

  std::int64_t added = 0;
  std::int64_t removed = 0;
  for (const auto& row : gitoutput::parseNumstat(repo.git({"diff", "--no-renames", "--numstat", "HEAD"}))) {
    added += row.added;
    removed += row.removed;
  }
  EXPECT_EQ(status.addedLines, added);
  EXPECT_EQ(status.removedLines, removed);
}

INSTANTIATE_TEST_SUITE_P(
    States, WorkingTreeAgainstGitTest,
    ::testing::Values(
        TreeState{"clean", [](GitRepoBuilder&) {}},
        TreeState{"removed_from_the_index_only", [](GitRepoBuilder& r) { r.git({"rm", "--quiet", "--cached", "tracked.txt"}); }},
        TreeState{"removed_from_the_index_then_edited",
                  [](GitRepoBuilder& r) {
                    r.git({"rm", "--quiet", "--cached", "tracked.txt"});
                    r.write("tracked.txt", "1\ntwo\n3\n4\n5\n");
                  }},
        TreeState{"removed_then_written_anew",
                  [](GitRepoBuilder& r) {
                    r.git({"rm", "--quiet", "tracked.txt"});
                    r.write("tracked.txt", "fresh\n");
                  }},
        TreeState{"staged_edit_reverted_on_disk",
                  [](GitRepoBuilder& r) {
                    r.write("tracked.txt", "1\n2\nthree\n4\n").stage({"tracked.txt"});
                    r.write("tracked.txt", "1\n2\n3\n4\n");
                  }},
        TreeState{"crlf_under_autocrlf_unchanged",
                  [](GitRepoBuilder& r) {
                    r.git({"config", "core.autocrlf", "true"});
                    r.commitFiles({{"crlf.txt", "a\r\nb\r\n"}}, "crlf");
                    r.remove("crlf.txt");
                    r.write("crlf.txt", "a\r\nb\r\n");
                  }},
        TreeState{"crlf_under_autocrlf_edited",
                  [](GitRepoBuilder& r) {
                    r.git({"config", "core.autocrlf", "true"});
                    r.commitFiles({{"crlf.txt", "a\r\nb\r\n"}}, "crlf");
                    r.write("crlf.txt", "a\r\nB\r\n");
                  }},
        TreeState{"crlf_committed_then_autocrlf_set",
                  [](GitRepoBuilder& r) {
                    r.commitFiles({{"crlf.txt", "a\r\nb\r\n"}}, "crlf");
                    r.git({"config", "core.autocrlf", "true"});
                    r.remove("crlf.txt");
                    r.write("crlf.txt", "a\r\nb\r\n");
                  }},
        TreeState{"rewritten_with_the_same_content",
                  [](GitRepoBuilder& r) {
                    r.remove("tracked.txt");
                    r.write("tracked.txt", "1\n2\n3\n4\n");
                  }},
        TreeState{"mode_change_only",
                  [](GitRepoBuilder& r) {
                    fs::permissions(r.path() / "script.sh", fs::perms::owner_exec, fs::perm_options::add);
                  }},
        TreeState{"file_becomes_link",
                  [](GitRepoBuilder& r) {
                    r.remove("other.txt");
                    fs::create_symlink("tracked.txt", r.path() / "other.txt");
                  }},
        TreeState{"file_becomes_folder",
                  [](GitRepoBuilder& r) {
                    r.remove("other.txt");
                    r.write("other.txt/inside.txt", "in\n");
                  }},
        TreeState{"deleted_on_disk_and_staged_new_then_deleted",
                  [](GitRepoBuilder& r) {
                    r.remove("tracked.txt");
                    r.write("staged.txt", "s\n").stage({"staged.txt"});
                    r.remove("staged.txt");
                  }},
        TreeState{"staged_and_unstaged_edits_with_untracked_files",
                  [](GitRepoBuilder& r) {
                    r.write("tracked.txt", "1\n2\n3\n4\n5\n").stage({"tracked.txt"});
                    r.write("tracked.txt", "0\n1\n2\n3\n4\n5\n");
                    r.write("dir/inner.txt", "changed\n").stage({"dir/inner.txt"});
                    r.write("new dir/sub/a.txt", "a\nb");
                    r.write("empty.txt", "");
                    r.write("bin.dat", std::string("\0\1\2", 3));
                    fs::create_symlink("dir", r.path() / "link");
                  }}),
    [](const auto& info) { return info.param.name; });

/// Swaps `path` between a regular file and a FIFO until stopped, each swap one rename over it.
class FifoFlipper {
 public:
  FifoFlipper(fs::path scratch, std::vector<fs::path> paths)
      : scratch_(std::move(scratch)), paths_(std::move(paths)), thread_([this] { run(); }) {}
  ~FifoFlipper() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] long swaps() const { return swaps_.load(); }
 private:
  void run() {
    int round = 0;
    while (!stop_) {
      for (std::size_t i = 0; i < paths_.size(); ++i) {
        const fs::path file = scratch_ / ("file" + std::to_string(i));
        const fs::path fifo = scratch_ / ("fifo" + std::to_string(i));
        {
          std::ofstream out(file, std::ios::binary);
          out << "round " << round << "\n";
        }
        fs::rename(file, paths_[i]);
        ::mkfifo(fifo.c_str(), 0644);
        fs::rename(fifo, paths_[i]);
      }
      ++round;
      ++swaps_;
    }
  }

  fs::path scratch_;
  std::vector<fs::path> paths_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

bool lists(const Diff& diff, const std::string& path) {
  return std::any_of(diff.files.begin(), diff.files.end(), [&](const DiffFile& f) { return f.path == path; });
}

// A tracked and an untracked file turn into FIFOs and back while diffs and statuses load: every load
// ends with the rest of the diff, and another repository answers afterwards.
TEST(WorkingTreeReadTest, FilesSwappedForFifosNeverBlockTheService) {
  GitRepoBuilder repo;
  repo.commitFiles({{"tracked.txt", "t\n"}, {"other.txt", "o\n"}}, "base");
  repo.write("other.txt", "changed\n");
  repo.write("untracked.txt", "u\n");
  // Left to itself, not freed, should a load block: its thread could not be joined.
  auto git = std::make_unique<GitServiceLibgit2>();
  const RepoHandle handle = git->open(repo.path());
  // The swaps are made in the repository's own folder, which is never listed.
  FifoFlipper flipper(repo.path() / ".git", {repo.path() / "tracked.txt", repo.path() / "untracked.txt"});
  ASSERT_TRUE(testing::eventually([&] { return flipper.swaps() > 0; }));

  auto done = std::make_shared<std::atomic<bool>>(false);
  auto complete = std::make_shared<std::atomic<int>>(0);
  std::thread loads([done, complete, service = git.get(), handle] {
    for (int i = 0; i < 150; ++i) {
      const Diff diff = service->workingTreeDiff(handle, "HEAD", 3);
      if (lists(diff, "other.txt")) ++*complete;
      (void)service->workingTreeStatus(handle);
    }
    *done = true;
  });
  const bool finished = testing::eventually([&] { return done->load(); }, std::chrono::seconds(240));
  flipper.stop();
  if (!finished) {
    loads.detach();
    (void)git.release();
    FAIL() << "a load blocked on a FIFO";
  }
  loads.join();
  EXPECT_EQ(complete->load(), 150);

  GitRepoBuilder second;
  second.commitFiles({{"a.txt", "a\n"}}, "base");
  second.write("a.txt", "b\n");
  EXPECT_EQ(git->workingTreeStatus(git->open(second.path())), (WorkingTreeStatus{0, 1, 1, 1}));
}

// Ignore and attribute files that are FIFOs are never opened: each working-tree diff and status ends,
// refused with a sentence naming the file, commit diffs end, and the service answers the next repository.
TEST(WorkingTreeReadTest, IgnoreAndAttributeFilesThatAreFifosNeverBlockTheService) {
  const std::vector<std::vector<std::string>> cases = {
      {".gitignore"},           {"sub/.gitignore"},      {"sub/.gitattributes"}, {".gitattributes"},
      {".git/info/exclude"},    {".git/info/attributes"}, {"fresh/deep/.gitignore"},
      {".gitignore", "sub/.gitignore", "sub/.gitattributes"}};
  // Left to itself, not freed, should a load block: its thread could not be joined.
  auto git = std::make_unique<GitServiceLibgit2>();
  for (const auto& fifos : cases) {
    SCOPED_TRACE(fifos.front());
    GitRepoBuilder repo;
    repo.commitFiles({{"tracked.txt", "t\n"}, {"sub/inner.txt", "i\n"}}, "base");
    repo.write("sub/inner.txt", "changed\n");
    repo.write("sub/untracked.txt", "u\n");
    repo.write("fresh/deep/new.txt", "n\n");
    for (const std::string& fifo : fifos) {
      fs::create_directories((repo.path() / fifo).parent_path());
      fs::remove(repo.path() / fifo);
      ASSERT_EQ(::mkfifo((repo.path() / fifo).c_str(), 0600), 0);
    }
    const RepoHandle handle = git->open(repo.path());
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto messages = std::make_shared<std::vector<std::string>>();
    std::thread loads([done, messages, service = git.get(), handle] {
      // A commit's diff and line counts take attributes too; they never read ignore files.
      const std::function<void()> operations[] = {[&] { (void)service->workingTreeDiff(handle, "HEAD", 3); },
                                                  [&] { (void)service->workingTreeStatus(handle); },
                                                  [&] { (void)service->commitDiff(handle, "HEAD", 3); },
                                                  [&] { (void)service->commits(handle, "HEAD", std::nullopt, 10); }};
      for (const auto& operation : operations) {
        try {
          operation();
          messages->emplace_back();
        } catch (const GitError& error) {
          messages->push_back(error.userMessage());
        }
      }
      *done = true;
    });
    if (!testing::eventually([&] { return done->load(); }, std::chrono::seconds(240))) {
      loads.detach();
      (void)git.release();
      FAIL() << "a load blocked on the FIFO " << fifos.front();
    }
    loads.join();
    ASSERT_EQ(messages->size(), 4U);
    for (std::size_t i = 0; i < messages->size(); ++i) {
      const std::string& message = (*messages)[i];
      if (i < 2 || !message.empty()) {
        EXPECT_NE(message.find("FIFO"), std::string::npos) << message;
      }
    }
  }

  GitRepoBuilder second;
  second.commitFiles({{"a.txt", "a\n"}}, "base");
  second.write("a.txt", "b\n");
  EXPECT_EQ(git->workingTreeStatus(git->open(second.path())), (WorkingTreeStatus{0, 1, 1, 1}));
}

// A log written to while the diff loads, and a file that comes and goes, never fail the diff: the log
// is shown as it was read and the rest stands.
TEST(WorkingTreeReadTest, FilesWrittenOrRemovedDuringTheLoadKeepTheRestOfTheDiff) {
  GitRepoBuilder repo;
  repo.commitFiles({{"tracked.log", "start\n"}, {"other.txt", "o\n"}, {"comes.txt", "c\n"}}, "base");
  repo.write("other.txt", "changed\n");
  // The writer runs a few rounds for each load begun, so that it writes while loads run without
  // pacing itself by the clock.
  constexpr int kRoundsPerLoad = 50;
  std::mutex lock;
  std::condition_variable advanced;
  bool stop = false;
  int loads = 0;
  std::atomic<int> writes{0};
  std::thread writer([&] {
    std::ofstream untracked(repo.path() / "untracked.log", std::ios::binary | std::ios::app);
    std::ofstream tracked(repo.path() / "tracked.log", std::ios::binary | std::ios::app);
    int n = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> held(lock);
        advanced.wait(held, [&] { return stop || n < (loads + 1) * kRoundsPerLoad; });
        if (stop) break;
      }
      untracked << "line " << n << "\n" << std::flush;
      tracked << "line " << n << "\n" << std::flush;
      if (n % 2 == 0) {
        std::ofstream(repo.path() / "goes.txt") << "g\n";
        fs::remove(repo.path() / "comes.txt");
      } else {
        fs::remove(repo.path() / "goes.txt");
        std::ofstream(repo.path() / "comes.txt") << "c\n";
      }
      ++n;
      ++writes;
    }
  });
  const bool writing = testing::eventually([&] { return writes.load() > 0; });
  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());
  std::string failure;
  int shown = 0;
  for (int i = 0; writing && i < 100 && failure.empty(); ++i) {
    {
      const std::lock_guard<std::mutex> held(lock);
      ++loads;
    }
    advanced.notify_one();
    try {
      const Diff diff = git.workingTreeDiff(handle, "HEAD", 3);
      if (lists(diff, "other.txt") && lists(diff, "untracked.log") && lists(diff, "tracked.log")) ++shown;
      (void)git.workingTreeStatus(handle);
    } catch (const GitError& error) {
      failure = error.what();
    }
  }
  {
    const std::lock_guard<std::mutex> held(lock);
    stop = true;
  }
  advanced.notify_one();
  writer.join();
  ASSERT_TRUE(writing);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(shown, 100);
}

/// The opens and reads of the files watched: IN_OPEN sees every open, a file mapped into memory and
/// read there included, which IN_ACCESS does not.
class ReadWatch {
 public:
  explicit ReadWatch(const std::vector<fs::path>& files) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& file : files) ::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~ReadWatch() { ::close(fd_); }
  /// True when any watched file was opened or read since the last call.
  bool read() {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    while (::read(fd_, buffer, sizeof buffer) > 0) any = true;
    return any;
  }

 private:
  int fd_;
};

// A poll opens no file that did not change since the last one: an untracked log and an edited
// tracked file are read once, then told unchanged by their stat data; a change is read again.
TEST(WorkingTreeReadTest, StatusDoesNotRereadUnchangedFiles) {
  GitRepoBuilder repo;
  repo.commitFiles({{"tracked.txt", "1\n2\n"}}, "base");
  repo.write("tracked.txt", "1\ntwo\n3\n");
  repo.write("untracked.log", "a\nb\nc\n");
  makeOld(repo.path() / "tracked.txt");
  makeOld(repo.path() / "untracked.log");
  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());
  const WorkingTreeStatus first = git.workingTreeStatus(handle);
  EXPECT_EQ(first, (WorkingTreeStatus{0, 2, 5, 1}));

  ReadWatch watch({repo.path() / "tracked.txt", repo.path() / "untracked.log"});
  EXPECT_EQ(git.workingTreeStatus(handle), first);
  EXPECT_EQ(git.workingTreeStatus(handle), first);
  EXPECT_FALSE(watch.read());

  {
    std::ofstream(repo.path() / "untracked.log", std::ios::app) << "d\n";
  }
  EXPECT_EQ(git.workingTreeStatus(handle), (WorkingTreeStatus{0, 2, 6, 1}));
  EXPECT_TRUE(watch.read());
}

// An untracked file larger than the service reads whole is listed like a tracked one as large: an
// added binary file without lines; the status still counts its lines, read in pieces.
TEST(WorkingTreeReadTest, AnUntrackedFileTooLargeToReadIsListedWithoutLinesAndCounted) {
  GitRepoBuilder repo;
  repo.commitFiles({{"tracked.txt", "t\n"}}, "base");
  const std::string line = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\n";
  const std::int64_t lineCount = static_cast<std::int64_t>(GitService::maxFileBytes / line.size()) + 16;
  {
    std::ofstream out(repo.path() / "big.log", std::ios::binary);
    for (std::int64_t i = 0; i < lineCount; ++i) out << line;
  }
  repo.write("small.txt", "s\n");
  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());
  const Diff diff = git.workingTreeDiff(handle, "HEAD", 3);
  ASSERT_EQ(diff.files.size(), 2U);
  EXPECT_EQ(diff.files[0].path, "big.log");
  EXPECT_EQ(diff.files[0].status, DiffFile::Status::added);
  EXPECT_TRUE(diff.files[0].isBinary);
  EXPECT_TRUE(diff.files[0].hunks.empty());
  EXPECT_EQ(diff.files[1].path, "small.txt");
  EXPECT_EQ(diff.files[1].lineCounts().added, 1);
  EXPECT_EQ(git.workingTreeStatus(handle), (WorkingTreeStatus{0, 2, lineCount + 1, 0}));
}

}  // namespace working_tree_read_tests
}  // namespace quorvex
