/*
 * Builds the data and the waiting points that the diff comments tests share. The constructor
 * inserts one repository row, and the controllers and notes made afterwards carry that row's id,
 * so they meet in the same comparison. Two helpers then disturb the writer: refuse() installs a
 * trigger that aborts a statement, and hold() parks a background write until release() lets it
 * end.
 */
#include "CommentsTestSupport.h"

#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PlatformFoundation/Executors.h"
#include "UITestSupport/WidgetTest.h"

#include <gtest/gtest.h>

namespace quorvex::testing {

Timestamp atMinute(int minutes) {
  return fromMillisecondsSinceEpoch(1772600767000) + std::chrono::minutes(minutes);
}

namespace comments_test_support {
}  // namespace

QtMainQueue& testMainQueue() {
  (void)widgetTestApplication();
  return QtMainQueue::shared();
}

// Members initialise in the order the header declares them, so `database` must stay declared
// before `notes`, which is built from it.
CommentsStore::CommentsStore()
    : database(AppDatabase::makeInMemory()),
      notes(std::make_shared<UserCommentsRepositoryLive>(database)),
      repo(RepoID::random(), "quorvex", {0x01}, "main", atMinute(0), std::nullopt, std::nullopt),
      mainQueue(testMainQueue()) {
  ReposRepositoryLive(database).insert(repo);
}

// Lets a write that is still held finish before the members go; after an explicit release() this
// does nothing.
CommentsStore::~CommentsStore() { release(); }

std::unique_ptr<DiffCommentsController> CommentsStore::controller(std::string baseRef, std::string headRef) {
  return std::make_unique<DiffCommentsController>(notes, repo.id, std::move(baseRef), std::move(headRef), mainQueue);
}

std::unique_ptr<DiffCommentsController> CommentsStore::observedController() {
  auto made = controller();
  made->observe();
  // Version 1 marks the first delivered list, which may be empty, so the list's size could not
  // tell arrival from waiting.
  if (!QTest::qWaitFor([&] { return made->commentsVersion() >= 1; }, 30000)) return nullptr;
  return made;
}

UserComment CommentsStore::note(std::string path, std::int64_t line, DiffSide side, int minute, std::string body,
                                std::optional<std::int64_t> lineEnd, UserCommentType type) const {
  return UserComment(UserCommentID::random(), repo.id, "main", "feature", std::move(path), side, line, lineEnd, type,
                     std::move(body), atMinute(minute), atMinute(minute));
}

void CommentsStore::refuse(const std::string& statement) {
  database->write([&](Database& db) {
    // The kind is part of the trigger's name, so INSERT and UPDATE can be refused side by side,
    // but the same kind only once per database.
    db.execute("CREATE TRIGGER refuse_" + statement + " BEFORE " + statement +
                   " ON user_comments BEGIN SELECT RAISE(ABORT, 'the disk is full'); END",
               {});
  });
}

void CommentsStore::hold() {
  release_.emplace();
  auto entered = std::make_shared<std::promise<void>>();
  auto enteredFuture = entered->get_future();
  std::shared_future<void> released = release_->get_future().share();
  // The job owns copies of the database pointer, the promise and the shared future, so it does not
  // reach back into this object.
  held_ = BackgroundExecutor::shared().submit([db = database, entered, released] {
    db->write([&](Database&) {
      entered->set_value();
      released.wait();
    });
  });
  // Returns once the job is inside its write; a save started after hold() therefore queues behind
  // it.
  enteredFuture.wait();
}

void CommentsStore::release() {
  if (!release_) return;
  release_->set_value();
  // Emptying the promise makes a second call return at the top, since a promise can be fulfilled
  // only once.
  release_.reset();
  held_.wait();
}

Comment finding(std::string path, std::int64_t line, CommentSeverity severity, std::string body,
                std::optional<std::string> title, CommentKind kind) {
  return Comment(CommentID::random(), ReviewID::random(), std::move(path), line, severity, kind, std::move(title),
                 std::move(body), std::nullopt, std::nullopt, std::nullopt, std::nullopt, atMinute(0));
}

}  // namespace quorvex::testing
