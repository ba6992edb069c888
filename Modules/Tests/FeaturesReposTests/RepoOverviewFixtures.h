// Shared by the overview's model and widget tests: the process-wide services (a Qt main queue, the
// live Git service and bookmark store, kept until exit so that reads still under way when a test ends
// find them), a Git service decorator that counts and can hold reads, and the fixture repository:
// main with 200 commits, feature/login 3 commits ahead, feature/ui/x 2 commits off main~5,
// release/1.0 merged at main~10, and a dirty working tree (one staged, one unstaged file).
#pragma once

#include "CoreDomain/Repo.h"
#include "GitKit/GitService.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "TestSupport/GitRepoBuilder.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace quorvex::testing {

inline QtMainQueue& overviewMainQueue() {
  widgetTestApplication();
  return QtMainQueue::shared();
}

inline BookmarkStoreLive& overviewBookmarks() {
  static auto* store = new BookmarkStoreLive();
  return *store;
}

/// A gate a background read waits at until the test opens it.
class ReadGate {
 public:
  void wait() { opened_.wait(); }
  void open() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
};

/// Forwards to the live service, counting calls by operation and running `beforeRead` (on the
/// reading thread) ahead of branches, workingTreeStatus and commits.
class ObservedGitService final : public GitService {
 public:
  using Hook = std::function<void(const std::string& operation, const std::string& revision)>;

  static ObservedGitService& shared() {
    static auto* service = new ObservedGitService();
    return *service;
  }

  void reset() {
    std::lock_guard lock(mutex_);
    hook_ = nullptr;
    counts_.clear();
    failOpen_ = false;
  }
  void setHook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  void setFailOpen(bool fail) {
    std::lock_guard lock(mutex_);
    failOpen_ = fail;
  }
  [[nodiscard]] int count(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(operation);
    return it == counts_.end() ? 0 : it->second;
  }

  RepoHandle open(const std::filesystem::path& url) override {
    bool fail;
    {
      std::lock_guard lock(mutex_);
      fail = failOpen_;
    }
    if (fail) throw GitError::notARepository(url);
    return live_.open(url);
  }
  std::vector<BranchRef> branches(const RepoHandle& repo) override {
    before("branches", "");
    return live_.branches(repo);
  }
  Diff diff(const RepoHandle& repo, const std::string& base, const std::string& head, std::int64_t context) override {
    return live_.diff(repo, base, head, context);
  }
  Diff workingTreeDiff(const RepoHandle& repo, const std::string& base, std::int64_t context) override {
    return live_.workingTreeDiff(repo, base, context);
  }
  std::vector<CommitInfo> commits(const RepoHandle& repo, const std::string& revision,
                                  const std::optional<std::string>& excluding, std::int64_t limit) override {
    before("commits", revision);
    return live_.commits(repo, revision, excluding, limit);
  }
  AdjacentCommits adjacentCommits(const RepoHandle& repo, const std::string& revision,
                                  const std::string& commitID) override {
    return live_.adjacentCommits(repo, revision, commitID);
  }
  Diff commitDiff(const RepoHandle& repo, const std::string& commit, std::int64_t context) override {
    return live_.commitDiff(repo, commit, context);
  }
  CommitInfo commit(const RepoHandle& repo, const std::string& revision) override {
    return live_.commit(repo, revision);
  }
  WorkingTreeStatus workingTreeStatus(const RepoHandle& repo) override {
    before("workingTreeStatus", "");
    return live_.workingTreeStatus(repo);
  }
  std::vector<std::string> fileLines(const RepoHandle& repo, const std::string& revision,
                                     const std::string& path) override {
    return live_.fileLines(repo, revision, path);
  }
  std::vector<FileLinesResult> fileLinesBatch(const RepoHandle& repo, const std::string& revision,
                                              const std::vector<std::string>& paths) override {
    return live_.fileLinesBatch(repo, revision, paths);
  }
  RepoChangeStream changes(const RepoHandle& repo) override { return live_.changes(repo); }

  /// The live service itself, for reading what a fixture holds.
  GitServiceLibgit2& live() { return live_; }

 private:
  void before(const std::string& operation, const std::string& revision) {
    Hook hook;
    {
      std::lock_guard lock(mutex_);
      ++counts_[operation];
      hook = hook_;
    }
    if (hook) hook(operation, revision);
  }

  GitServiceLibgit2 live_;
  mutable std::mutex mutex_;
  Hook hook_;
  std::map<std::string, int> counts_;
  bool failOpen_ = false;
};

/// The fixture repository, its newest commit dated `newest` and older ones three hours apart.
inline void buildOverviewRepository(GitRepoBuilder& repo, std::int64_t newestSeconds) {
  static const char* authors[] = {"Ada Lovelace <ada@example.com>", "Grace Hopper <grace@example.com>",
                                  "Linus Torvalds <linus@example.com>", "Margaret Hamilton <margaret@example.com>"};
  std::string stream;
  int mark = 0;
  auto commit = [&](const std::string& ref, int index, std::int64_t seconds, const std::string& subject,
                    const std::string& body, int fromMark) {
    ++mark;
    const std::string message = body.empty() ? subject + "\n" : subject + "\n\n" + body + "\n";
    const std::string who = authors[index % 4];
    stream += "commit " + ref + "\nmark :" + std::to_string(mark) + "\n";
    stream += "author " + who + " " + std::to_string(seconds) + " +0000\n";
    stream += "committer " + who + " " + std::to_string(seconds) + " +0000\n";
    stream += "data " + std::to_string(message.size()) + "\n" + message;
    if (fromMark > 0) stream += "from :" + std::to_string(fromMark) + "\n";
    std::string content;
    for (int line = 0; line <= index % 7; ++line) content += "line " + std::to_string(line) + " of " + subject + "\n";
    stream += "M 100644 inline src/file" + std::to_string(index % 23) + ".txt\n";
    stream += "data " + std::to_string(content.size()) + "\n" + content + "\n";
    return mark;
  };
  constexpr int kMain = 200;
  for (int i = 0; i < kMain; ++i) {
    const std::int64_t seconds = newestSeconds - std::int64_t{kMain - 1 - i} * 3 * 3600;
    const std::string body = i % 3 == 0 ? "Explains change " + std::to_string(i) + ".\n\n  Second paragraph." : "";
    commit("refs/heads/main", i, seconds, "Change number " + std::to_string(i + 1), body, i == 0 ? 0 : mark);
  }
  const int mainTip = mark;
  int from = mainTip;
  for (int i = 0; i < 3; ++i) {
    from = commit("refs/heads/feature/login", 300 + i, newestSeconds - 600 + i * 60,
                  "Login step " + std::to_string(i + 1), "", from);
  }
  from = mainTip - 5;
  for (int i = 0; i < 2; ++i) {
    from = commit("refs/heads/feature/ui/x", 400 + i, newestSeconds - 1200 + i * 60, "Sidebar tweak " + std::to_string(i + 1),
                  "", from);
  }
  stream += "reset refs/heads/release/1.0\nfrom :" + std::to_string(mainTip - 10) + "\n\n";
  repo.fastImport(stream);
  repo.git({"reset", "--hard", "main"});
  repo.write("src/file1.txt", "changed in the working tree\n");
  repo.write("notes/new.txt", "staged\nfile\n");
  repo.stage({"notes/new.txt"});
}

inline Repo overviewRepo(const std::filesystem::path& folder, std::string defaultBranch = "main") {
  return Repo(RepoID::random(), folder.filename().string(), overviewBookmarks().makeBookmark(folder),
              std::move(defaultBranch), now(), std::nullopt, std::nullopt);
}

/// Waits (running the event loop) until `condition` holds; false after `timeout`.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

/// Writes `text` to `path` again and again until `noticed` holds; false after 30 s. A watch just
/// started covers the repository's folders a moment later (on its own thread): a write before then
/// goes unseen, a later one does not, however slow the machine.
inline bool writeUntilNoticed(GitRepoBuilder& repo, const std::string& path, const std::string& text,
                              const std::function<bool()>& noticed) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
    repo.write(path, text + std::string(static_cast<std::size_t>(round % 2), '\n'));
    if (QTest::qWaitFor(noticed, 500)) return true;
  }
  return noticed();
}

}  // namespace quorvex::testing
