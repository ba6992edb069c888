// The change stream over inotify: what counts as a change, coalescing, folders made later, and ending.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoChangeWatcher.h"
#include "PlatformFoundation/Executors.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace quorvex {
namespace repo_change_watcher_tests {

using namespace std::chrono_literals;

enum class Next { signal, ended, timedOut };

Next nextWithin(RepoChangeStream& stream, std::chrono::milliseconds limit) {
  CancelSource timeout;
  CancelSource done;
  auto timer = BackgroundExecutor::shared().submit([&] {
    try {
      sleepFor(limit, done.token());
      timeout.cancel();
    } catch (const CancellationError&) {
    }
  });
  Next result = Next::timedOut;
  try {
    result = stream.next(timeout.token()) ? Next::signal : Next::ended;
  } catch (const CancellationError&) {
  }
  done.cancel();
  timer.get();
  return result;
}

// Keeps changing a file until a signal arrives: folders under the root are watched shortly after the
// stream is made, not before it is returned.
bool signalsWhileTouching(RepoChangeStream& stream, const std::function<void(int)>& touch) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    touch(attempt);
    if (nextWithin(stream, 100ms) == Next::signal) return true;
  }
  return false;
}

void drain(RepoChangeStream& stream) {
  while (nextWithin(stream, 300ms) == Next::signal) {
  }
}

class RepoChangeWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commitFiles({{"src/deep/a.txt", "a\n"}, {"b.txt", "b\n"}}, "first");
    handle = git.open(repo.path());
  }
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
  RepoHandle handle;
};

TEST_F(RepoChangeWatcherTest, WritesAnywhereUnderTheFolderSignal) {
  RepoChangeStream stream = git.changes(handle);
  EXPECT_TRUE(signalsWhileTouching(stream, [&](int i) { repo.write("b.txt", std::to_string(i)); }));
  drain(stream);
  EXPECT_TRUE(signalsWhileTouching(stream, [&](int i) { repo.write("src/deep/a.txt", std::to_string(i)); }));
  drain(stream);
  // A commit only changes files under .git (and the index).
  EXPECT_TRUE(signalsWhileTouching(stream, [&](int i) { repo.commitEmpty("empty " + std::to_string(i)); }));
}

TEST_F(RepoChangeWatcherTest, FoldersCreatedLaterAreWatched) {
  RepoChangeStream stream = git.changes(handle);
  EXPECT_TRUE(signalsWhileTouching(stream, [&](int i) { repo.write("b.txt", std::to_string(i)); }));
  std::filesystem::create_directories(repo.path() / "later" / "deeper");
  drain(stream);
  repo.write("later/deeper/c.txt", "c\n");
  EXPECT_EQ(nextWithin(stream, 30s), Next::signal);
  drain(stream);
  // A folder moved into the tree is watched at its new place.
  std::filesystem::create_directories(repo.root() / "outside" / "inner");
  std::filesystem::rename(repo.root() / "outside", repo.path() / "moved");
  drain(stream);
  repo.write("moved/inner/d.txt", "d\n");
  EXPECT_EQ(nextWithin(stream, 30s), Next::signal);
}

TEST_F(RepoChangeWatcherTest, BurstsCollapseIntoFewSignals) {
  // Set before the watcher starts and cleared once it has stopped (the stream goes first).
  std::atomic<bool> burstWritten{false};
  std::atomic<bool> burstSignalled{false};
  RepoChangeWatcher::onIdle = [&](const std::function<bool()>& nothingUnread) {
    if (burstWritten && nothingUnread()) burstSignalled = true;
  };
  struct ClearHook {
    ~ClearHook() { RepoChangeWatcher::onIdle = nullptr; }
  } clearHook;
  RepoChangeStream stream = git.changes(handle);
  EXPECT_TRUE(signalsWhileTouching(stream, [&](int i) { repo.write("b.txt", std::to_string(i)); }));
  drain(stream);
  for (int i = 0; i < 300; ++i) repo.write("burst/file" + std::to_string(i) + ".txt", "x\n");
  burstWritten = true;
  repo.write("b.txt", "after the burst");  // wakes the watcher once more after the flag is up
  // While the consumer is away every signal collapses into one: it stays away until the watcher has
  // read the whole burst and signalled it, however far behind a loaded machine leaves the watcher.
  ASSERT_TRUE(testing::eventually([&] { return burstSignalled.load(); }));
  EXPECT_EQ(nextWithin(stream, 30s), Next::signal);
  EXPECT_EQ(nextWithin(stream, 300ms), Next::timedOut);
}

TEST_F(RepoChangeWatcherTest, UnwatchableFolderEndsAtOnce) {
  RepoChangeStream stream = git.changes(RepoHandle{repo.root() / "does-not-exist"});
  EXPECT_EQ(nextWithin(stream, 30s), Next::ended);
}

TEST_F(RepoChangeWatcherTest, CancellingEndsTheStreamAndStopsTheWatcher) {
  RepoChangeStream stream = git.changes(handle);
  EXPECT_TRUE(signalsWhileTouching(stream, [&](int i) { repo.write("b.txt", std::to_string(i)); }));
  stream.cancel();  // joins the watcher's thread
  repo.write("b.txt", "after");
  EXPECT_EQ(nextWithin(stream, 30s), Next::ended);
  // Dropping a stream that is still watching stops it as well.
  { RepoChangeStream dropped = git.changes(handle); }
}

}  // namespace
}  // namespace quorvex
