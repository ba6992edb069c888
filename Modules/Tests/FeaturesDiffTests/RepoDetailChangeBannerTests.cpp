// The change banner of an open working-tree diff: a tracked file replaced by a FIFO (no file of the
// working tree) while its diff is open, or while the diff loads, is a change like any other.

#include "RepoDetailControllerFixture.h"
#include "TestSupport/Waiting.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace quorvex::testing {
namespace {

class ChangeBanner : public ControllerTest {
 protected:
  std::unique_ptr<RepoDetailController> makeManual(const Repo& repo, std::optional<RepoRoute> route) {
    markMainThread();
    return std::make_unique<RepoDetailController>(repo, bookmarks, git, reader, highlightCache, std::move(route),
                                                  manual);
  }
  bool drainUntil(const std::function<bool()>& condition) {
    return eventually([&] {
      manual.drain();
      return condition();
    });
  }
  void awaitManual(const std::function<void(RepoDetailController::Completion)>& start) {
    bool done = false;
    start([&done] { done = true; });
    ASSERT_TRUE(drainUntil([&] { return done; }));
  }
  /// Lets one poll run: the 2 s wait, the snapshot and its reply.
  void onePoll() {
    manual.advance(std::chrono::milliseconds(2000));
    ASSERT_TRUE(drainUntil([&] { return manual.pendingCount() == 1 && manual.drain() == 0; }));
  }

  /// A working-tree diff open on a file, then the tracked a.txt (edited first or not) swapped for
  /// a FIFO: the next poll flags the diff.
  void swapForAFifoWhileOpen(bool editedFirst) {
    GitRepoBuilder repo;
    repo.commitFiles({{"a.txt", "one\ntwo\n"}, {"b.txt", "b\n"}}, "first");
    repo.write("b.txt", "b changed\n");
    if (editedFirst) repo.write("a.txt", "one\nTWO\n");
    auto controller = makeManual(repoFor(repo.path()), RepoRoute::workingTree());
    awaitManual([&](auto done) { controller->loadBranches(done); });
    const std::string shown = editedFirst ? "a.txt" : "b.txt";
    controller->setSelectedFilePath(shown);
    awaitManual([&](auto done) { controller->ensureFileLines(shown, done); });
    auto watch = controller->watchForChanges();
    onePoll();
    ASSERT_FALSE(controller->hasFresherChanges());

    offMain([&] {
      std::filesystem::remove(repo.path() / "a.txt");
      ASSERT_EQ(::mkfifo((repo.path() / "a.txt").c_str(), 0644), 0);
    });
    onePoll();
    EXPECT_TRUE(controller->hasFresherChanges());
  }

  ManualMainQueue manual;
};

TEST_F(ChangeBanner, AnUnchangedTrackedFileReplacedByAFifoIsFlagged) { swapForAFifoWhileOpen(false); }

TEST_F(ChangeBanner, TheShownEditedFileReplacedByAFifoIsFlagged) { swapForAFifoWhileOpen(true); }

// A change made while the diff loads, at either of the load's two Git reads: after the next poll
// the diff shows it, or the banner is up.
TEST_F(ChangeBanner, AChangeWhileTheDiffLoadsIsShownOrFlagged) {
  const char* const gatedCalls[] = {"workingTreeStatus", "workingTreeDiff"};
  // Built first: once the controller is made, git runs only off the main thread.
  GitRepoBuilder repos[std::size(gatedCalls)];
  std::string heads[std::size(gatedCalls)];
  for (std::size_t i = 0; i < std::size(gatedCalls); ++i) {
    heads[i] = repos[i].commitFiles({{"a.txt", "one\ntwo\n"}, {"b.txt", "b\n"}}, "first");
    repos[i].write("b.txt", "b changed\n");
  }
  for (std::size_t i = 0; i < std::size(gatedCalls); ++i) {
    const std::string gated = gatedCalls[i];
    SCOPED_TRACE(gated);
    GitRepoBuilder& repo = repos[i];
    const std::string& head = heads[i];
    auto controller = makeManual(repoFor(repo.path()), RepoRoute::workingTree());
    auto open = git->gate(gated, gated == "workingTreeDiff" ? head : std::string());
    bool loaded = false;
    controller->loadBranches([&loaded] { loaded = true; });
    ASSERT_TRUE(drainUntil([&] { return git->gatedCallCount() == 1; }));
    offMain([&] {
      std::filesystem::remove(repo.path() / "a.txt");
      ASSERT_EQ(::mkfifo((repo.path() / "a.txt").c_str(), 0644), 0);
    });
    open();
    ASSERT_TRUE(drainUntil([&] { return loaded; }));
    auto watch = controller->watchForChanges();
    onePoll();
    const DiffFile* a = nullptr;
    for (const auto& file : controller->diff()->files) {
      if (file.path == "a.txt") a = &file;
    }
    const bool shown = a != nullptr && a->status == DiffFile::Status::removed;
    EXPECT_TRUE(shown || controller->hasFresherChanges());
  }
}

}  // namespace
}  // namespace quorvex::testing
