/*
 * Prepares the databases and starting rows for the repository tests. On-disk tests each get a copy
 * of a database migrated once per run, while in-memory tests share a single database that is
 * emptied on every opening. seed() then stores a repository and a review through the real
 * repositories.
 */
#include "RepositoryTestSupport.h"

#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"

#include <filesystem>

namespace quorvex::testing {

namespace {

// Function-local statics are initialized once, in order, so the folder exists before the migration
// runs in it. It lasts until the program exits.
const std::filesystem::path& migratedTemplateFolder() {
  static const TemporaryDirectory folder("quorvex-repos-template");
  static const bool migrated = [] {
    (void)AppDatabase::open(folder.path() / "app.sqlite");  // closed again at once
    return true;
  }();
  (void)migrated;
  return folder.path();
}

// Tables are emptied from the dependents up, with reviews after the rows that belong to them and
// repos last.
void emptyEveryTable(const AppDatabase& database) {
  database.write([](Database& db) {
    for (const char* table : {"agent_transcript_entries", "agent_review_sessions", "reviewers", "review_annotations",
                              "comments", "review_summaries", "review_files", "reviews", "user_comments", "repos"}) {
      db.execute(std::string("DELETE FROM ") + table);
    }
  });
}

}  // namespace

std::shared_ptr<AppDatabase> RepositoryFixture::openDatabase(Storage kind) {
  if (kind == Storage::inMemory) {
    static const std::shared_ptr<AppDatabase> shared = AppDatabase::makeInMemory();
    emptyEveryTable(*shared);
    return shared;
  }
  // The fixture declares directory before database, so on destruction its database pointer is
  // released before the folder is removed.
  directory = std::make_unique<TemporaryDirectory>("quorvex-repos");
  auto folder = directory->path() / "db";
  std::filesystem::create_directories(folder);
  // Copies whatever the folder holds, so files SQLite may leave beside app.sqlite come along.
  for (const auto& entry : std::filesystem::directory_iterator(migratedTemplateFolder())) {
    std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
  }
  return AppDatabase::open(folder / "app.sqlite");
}

// The repository must be stored first, because the review refers to its id.
RepositoryFixture::Seed RepositoryFixture::seed(std::string head, std::string base) const {
  Repo repo = makeRepo();
  ReposRepositoryLive(database).insert(repo);
  Review review = makeReview(repo.id, at(), std::move(head), std::move(base));
  ReviewsRepositoryLive(database).create(review, {});
  return Seed{repo, review};
}

}  // namespace quorvex::testing
