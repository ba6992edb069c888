/*
 * Gives each test its own copy of a database that is opened and migrated only once per process.
 * SetUp copies the template files into a new temporary folder, opens the copy and builds the three
 * stores on that one handle. TearDown runs the event loop briefly and then releases everything in
 * reverse order. The store helpers write through those stores, while the make helpers only build
 * values.
 */
#include "LibraryFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

namespace quorvex::testing {

namespace {

const std::filesystem::path& migratedTemplate() {
  static const TemporaryDirectory template_("quorvex-library-template");
  // Local statics initialise once and in order, so the folder exists before the database is opened
  // in it. The returned handle is dropped at once, before a test copies the files.
  static const bool migrated = [] {
    (void)AppDatabase::open(template_.path() / "app.sqlite");
    return true;
  }();
  (void)migrated;
  return template_.path();
}

}  // namespace

Timestamp at(std::chrono::milliseconds offset) { return fromMillisecondsSinceEpoch(1772600767000) + offset; }

// The application is requested before the shared queue, which works on its event loop.
QtMainQueue& mainQueue() {
  (void)widgetTestApplication();
  return QtMainQueue::shared();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}

void LibraryFixture::SetUp() {
  WidgetTest::SetUp();
  (void)mainQueue();
  folder = std::make_unique<TemporaryDirectory>("quorvex-library");
  const auto dbFolder = folder->path() / "db";
  std::filesystem::create_directories(dbFolder);
  // Copies whatever lies beside app.sqlite too, so companion files of the database travel with it.
  for (const auto& entry : std::filesystem::directory_iterator(migratedTemplate())) {
    std::filesystem::copy_file(entry.path(), dbFolder / entry.path().filename());
  }
  database = AppDatabase::open(dbFolder / "app.sqlite");
  repos = std::make_unique<ReposRepositoryLive>(database);
  reviews = std::make_unique<ReviewsRepositoryLive>(database);
  comments = std::make_unique<CommentsRepositoryLive>(database);
}

void LibraryFixture::TearDown() {
  // Let replies of the test's models drain before the stores go.
  QTest::qWait(20);
  // Stores go before the database they use, and the database before the folder that holds its
  // file.
  comments.reset();
  reviews.reset();
  repos.reset();
  database.reset();
  folder.reset();
  WidgetTest::TearDown();
}

// Returns the same value that was inserted, so a test can use its random id for lookups.
Repo LibraryFixture::storeRepo(const std::string& name, Timestamp addedAt,
                               const std::optional<std::filesystem::path>& repoFolder) {
  BookmarkData bookmark;
  if (repoFolder) {
    bookmark = bookmarks.makeBookmark(*repoFolder);
  } else {
    bookmark = {0x00, 0x01};  // does not resolve
  }
  Repo repo(RepoID::random(), name, std::move(bookmark), "main", addedAt, std::nullopt, std::nullopt);
  repos->insert(repo);
  return repo;
}

Review LibraryFixture::makeReview(const RepoID& repoId, ReviewStatus status, Timestamp createdAt,
                                  std::optional<std::string> title, std::string head, std::string base) const {
  return Review(ReviewID::random(), repoId, std::move(base), std::move(head), std::nullopt, std::nullopt, status,
                createdAt, std::nullopt, std::move(title), std::nullopt, std::nullopt, ReviewMode::sequential);
}

Review LibraryFixture::storeReview(const RepoID& repoId, ReviewStatus status, Timestamp createdAt,
                                   std::optional<std::string> title) {
  Review review = makeReview(repoId, status, createdAt, std::move(title));
  // The review is stored with an empty second argument, so tests start from the bare review.
  reviews->create(review, {});
  return review;
}

Comment LibraryFixture::makeComment(const ReviewID& reviewId, std::int64_t line) const {
  return Comment(CommentID::random(), reviewId, "src/a.cpp", line, CommentSeverity::warning, CommentKind::bug, "Title",
                 "Body", std::nullopt, std::nullopt, ReviewerID("openai/gpt-5"), std::nullopt, at());
}

}  // namespace quorvex::testing
