// Shared set-up of the diff controller's tests: a Qt main queue, live services over a fixture
// repository, a Git service whose chosen calls wait until the test lets them go, and waiting helpers.
#pragma once

#include "FeaturesDiff/RepoDetailController.h"
#include "GitKit/GitService.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "HighlightKit/HighlightCache.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "PlatformQt/QtMainQueue.h"
#include "TestSupport/GitRepoBuilder.h"
#include "UITestSupport/WidgetTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testing {

// The binary's one application object, shared with its widget tests.
inline QCoreApplication& app() { return widgetTestApplication(); }

/// The live Git service, except that calls whose operation and argument match a gate wait until the
/// gate is opened.
class GatedGitService final : public GitService {
 public:
  struct Gate {
    std::string operation;  // "diff", "commitDiff", "workingTreeDiff", "fileLines", "commits",
                            // "workingTreeStatus" (argument "")
    std::string argument;   // head ref, commit, base or path
    std::shared_future<void> opened;
  };

  /// Calls of `operation` with `argument` wait until the returned function is called.
  std::function<void()> gate(std::string operation, std::string argument) {
    auto promise = std::make_shared<std::promise<void>>();
    std::lock_guard lock(mutex_);
    gates_.push_back(Gate{std::move(operation), std::move(argument), promise->get_future().share()});
    return [promise] { promise->set_value(); };
  }

  RepoHandle open(const std::filesystem::path& url) override { return live_.open(url); }
  std::vector<BranchRef> branches(const RepoHandle& repo) override { return live_.branches(repo); }
  Diff diff(const RepoHandle& repo, const std::string& base, const std::string& head, std::int64_t context) override {
    wait("diff", head);
    return live_.diff(repo, base, head, context);
  }
  Diff workingTreeDiff(const RepoHandle& repo, const std::string& base, std::int64_t context) override {
    wait("workingTreeDiff", base);
    return live_.workingTreeDiff(repo, base, context);
  }
  std::vector<CommitInfo> commits(const RepoHandle& repo, const std::string& revision,
                                  const std::optional<std::string>& excluding, std::int64_t limit) override {
    wait("commits", revision);
    return live_.commits(repo, revision, excluding, limit);
  }
  AdjacentCommits adjacentCommits(const RepoHandle& repo, const std::string& revision,
                                  const std::string& commitID) override {
    return live_.adjacentCommits(repo, revision, commitID);
  }
  Diff commitDiff(const RepoHandle& repo, const std::string& commit, std::int64_t context) override {
    wait("commitDiff", commit);
    return live_.commitDiff(repo, commit, context);
  }
  CommitInfo commit(const RepoHandle& repo, const std::string& revision) override {
    return live_.commit(repo, revision);
  }
  WorkingTreeStatus workingTreeStatus(const RepoHandle& repo) override {
    wait("workingTreeStatus", "", false);
    return live_.workingTreeStatus(repo);
  }
  std::vector<std::string> fileLines(const RepoHandle& repo, const std::string& revision,
                                     const std::string& path) override {
    wait("fileLines", path);
    return live_.fileLines(repo, revision, path);
  }
  std::vector<FileLinesResult> fileLinesBatch(const RepoHandle& repo, const std::string& revision,
                                              const std::vector<std::string>& paths) override {
    return live_.fileLinesBatch(repo, revision, paths);
  }
  RepoChangeStream changes(const RepoHandle& repo) override { return live_.changes(repo); }

  /// The gateable operations called so far, in the order they were called (the status not among them).
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  /// How many calls have reached a gate and waited, or wait now.
  std::size_t gatedCallCount() {
    std::lock_guard lock(mutex_);
    return gatedCalls_;
  }

 private:
  void wait(const std::string& operation, const std::string& argument, bool recorded = true) {
    std::optional<std::shared_future<void>> pending;
    {
      std::lock_guard lock(mutex_);
      if (recorded) calls_.push_back(operation);
      for (auto it = gates_.begin(); it != gates_.end(); ++it) {
        if (it->operation == operation && it->argument == argument) {
          pending = it->opened;
          gates_.erase(it);
          ++gatedCalls_;
          break;
        }
      }
    }
    if (pending) pending->wait();
  }

  GitServiceLibgit2 live_;
  std::mutex mutex_;
  std::vector<Gate> gates_;
  std::vector<std::string> calls_;
  std::size_t gatedCalls_ = 0;
};

/// Runs fixture work (the git executable) off the marked main thread.
inline void offMain(const std::function<void()>& work) { BackgroundExecutor::shared().submit(work).get(); }

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { app(); }

  // The mark of the main thread goes to a parked thread, so that the next test builds its fixture
  // repositories (git processes) on the main thread again.
  void TearDown() override {
    static SerialExecutor parked("FeaturesDiffTests.unmarked");
    parked.run([] { markMainThread(); });
  }

  /// A repository folder's bookmark.
  [[nodiscard]] Repo repoFor(const std::filesystem::path& folder, std::string defaultBranch = "main") const {
    return Repo(RepoID::random(), folder.filename().string(), bookmarks->makeBookmark(folder), std::move(defaultBranch),
                now(), std::nullopt, std::nullopt);
  }

  [[nodiscard]] std::unique_ptr<RepoDetailController> make(const Repo& repo,
                                                           std::optional<RepoRoute> route = std::nullopt) {
    markMainThread();  // from here on, Git and file work must stay off this thread
    return std::make_unique<RepoDetailController>(repo, bookmarks, git, reader, highlightCache, std::move(route),
                                                  queue);
  }

  /// Starts an operation and waits (on the event loop) for its completion.
  static void await(const std::function<void(RepoDetailController::Completion)>& start) {
    bool done = false;
    start([&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  }

  QtMainQueue& queue = QtMainQueue::shared();
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  std::shared_ptr<GatedGitService> git = std::make_shared<GatedGitService>();
  std::shared_ptr<FileContentReaderLive> reader = std::make_shared<FileContentReaderLive>();
  std::shared_ptr<HighlightCache> highlightCache = std::make_shared<HighlightCache>(64);
};

/// Paths of a diff in order.
inline std::vector<std::string> paths(const RepoDetailController& controller) {
  std::vector<std::string> result;
  if (controller.diff()) {
    for (const auto& file : controller.diff()->files) result.push_back(file.path);
  }
  return result;
}

}  // namespace quorvex::testing
