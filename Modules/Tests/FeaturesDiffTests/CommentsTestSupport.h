// Fixtures of the diff comments tests: a fresh in-memory database holding one repository, the live
// notes repository over it, the Qt main queue, and ways to make the database refuse or hold writes.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/UserComment.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "PlatformQt/QtMainQueue.h"

#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace quorvex::testing {

/// 2026-03-04 05:06:07 UTC plus `minutes`.
Timestamp atMinute(int minutes);

/// The main queue of the test binary: like the application's, it outlives every background job.
QtMainQueue& testMainQueue();

/// A database with one stored repository, its notes repository and the main queue.
class CommentsStore {
 public:
  CommentsStore();
  ~CommentsStore();

  [[nodiscard]] std::unique_ptr<DiffCommentsController> controller(std::string baseRef = "main",
                                                                   std::string headRef = "feature");
  /// A controller of main…feature that observes and has received the stored list (null if none came).
  [[nodiscard]] std::unique_ptr<DiffCommentsController> observedController();
  /// A note of the repository's main…feature comparison.
  [[nodiscard]] UserComment note(std::string path, std::int64_t line, DiffSide side = DiffSide::new_, int minute = 0,
                                 std::string body = "A note", std::optional<std::int64_t> lineEnd = std::nullopt,
                                 UserCommentType type = UserCommentType::note) const;

  /// From now on every statement of this kind ("INSERT", "UPDATE", "DELETE") on the notes fails.
  void refuse(const std::string& statement);
  /// Holds the database's writer until release(): saves wait meanwhile.
  void hold();
  void release();

  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<UserCommentsRepositoryLive> notes;
  Repo repo;
  QtMainQueue& mainQueue;

 private:
  std::optional<std::promise<void>> release_;
  std::future<void> held_;
};

/// Waits (running the event loop) for the outcome of an operation started with `start(callback)`.
template <typename Outcome, typename Start>
std::optional<Outcome> awaitOutcome(Start start, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto outcome = std::make_shared<std::optional<Outcome>>();
  start([outcome](Outcome value) { *outcome = value; });
  (void)QTest::qWaitFor([&] { return outcome->has_value(); }, static_cast<int>(timeout.count()));
  return *outcome;
}

[[nodiscard]] Comment finding(std::string path, std::int64_t line, CommentSeverity severity, std::string body,
                              std::optional<std::string> title = std::nullopt, CommentKind kind = CommentKind::bug);

}  // namespace quorvex::testing
