// The migrator's run protocol: which migrations run when a database was left at an older version,
// failures that roll one migration back, and what the migrations do to rows that already exist.
#include "DatabaseTestSupport.h"

#include <gmock/gmock.h>

namespace quorvex {
namespace migration_tests {

using ::testing::ElementsAreArray;
using namespace quorvex::testing;

// Drives the migrator against databases stopped at chosen versions and checks which migrations
// run, what they record and what becomes of existing rows. The upgrade tests share one path:
// openRaw opens a file without migrating it, migrate stops at a named identifier, rows are written
// in the schema of that version, and AppDatabase::open then runs the rest. Other tests pass small
// made-up migrations to DatabaseMigrator to provoke failures. Expected lists mostly come from
// allIdentifiers, whose own content and order are pinned by AreAllInOrder.
std::vector<std::string> allIdentifiers() {
  std::vector<std::string> ids;
  for (const auto& migration : AppDatabase::migrator().migrations()) ids.push_back(migration.identifier);
  return ids;
}

// Reads the identifiers from the database itself, so it shows what was stored as applied and not
// what a migrate call returned.
std::vector<std::string> recorded(const AppDatabase& db) {
  return db.read([](Database& d) { return AppDatabase::migrator().appliedIdentifiers(d); });
}

// Connections get the same preparation as the app's, but no migration runs. That lets a test stop
// at an older version, which AppDatabase::open would pass straight through.
std::unique_ptr<DatabaseAccess> openRaw(const std::filesystem::path& path) {
  return DatabaseAccess::openPool(path, {.prepareDatabase = &AppDatabase::prepareConnection});
}

// The list is written out by hand because the other tests derive their expectations from the
// migrator and would follow a rename or reordering unnoticed. Databases record these identifiers,
// so a renamed one would no longer match what existing files hold. A new migration goes at the
// end.
TEST(Migrations, AreAllInOrder) {
  EXPECT_THAT(allIdentifiers(),
              ElementsAreArray({"0001_create_repos",
                                "0002_create_reviews_and_review_files",
                                "0003_create_comments",
                                "0004_create_user_comments",
                                "0005_add_line_end_to_user_comments",
                                "0006_create_review_overview",
                                "0007_add_title_to_comments",
                                "0008_rename_architectural_notes_to_review_annotations",
                                "0009_add_client_id_to_comments",
                                "0010_add_section_to_review_annotations",
                                "0011_add_title_to_reviews",
                                "0012_add_diff_snapshot_to_reviews",
                                "0013_add_tile_customization_to_repos",
                                "0014_add_resolved_shas_to_reviews",
                                "0015_add_reviewer_to_comments",
                                "0016_add_responds_to_to_review_annotations",
                                "0017_create_agent_review_sessions_and_transcript",
                                "0018_multi_reviewer_schema",
                                "0019_drop_review_annotations_legacy_label",
                                "0020_add_reviewer_to_review_annotations",
                                "0021_add_cross_category_responds_to",
                                "0022_add_tool_id_to_agent_transcript",
                                "0023_add_readiness_to_review_summaries",
                                "0024_add_prompt_to_reviews",
                                "0025_add_failure_message_to_reviews",
                                "0026_add_responds_to_and_recent_reviews_indexes",
                                "0027_mark_cancelled_reviews",
                                "0028_index_only_answering_comments",
                                "0029_add_client_id_to_review_annotations"}));
}

// The parameter is the number of migrations already applied, from 0 for a new file up to the full
// count.
class MigrationFromVersion : public ::testing::TestWithParam<std::size_t> {};

// A file last opened by a build that knew only the first N migrations gets exactly the ones after N.
TEST_P(MigrationFromVersion, RunsExactlyTheMissingOnesInOrder) {
  const std::size_t n = GetParam();
  const auto ids = allIdentifiers();
  TemporaryDirectory dir;
  auto path = dir / "app.sqlite";
  // With n = 0 there is no last identifier to stop at, and ids[n - 1] would wrap around to a huge
  // index. The file is then first opened by the block below.
  if (n > 0) {
    auto access = openRaw(path);
    // The identifier given is the last one to run: n = 7 passes ids[6],
    // 0007_add_title_to_comments, and seven identifiers come back.
    auto ran = AppDatabase::migrator().migrate(*access, ids[n - 1]);
    EXPECT_THAT(ran, ElementsAreArray(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  {
    // A new handle makes this run depend on what the first one stored in the file.
    auto access = openRaw(path);
    auto ran = AppDatabase::migrator().migrate(*access);
    // For n = 28 the range holds just 0029_add_client_id_to_review_annotations; for n = 29 it is
    // empty, so nothing may run.
    EXPECT_THAT(ran, ElementsAreArray(ids.begin() + static_cast<std::ptrdiff_t>(n), ids.end()));
  }
  auto db = AppDatabase::open(path);
  EXPECT_THAT(recorded(*db), ElementsAreArray(ids));
}

// No value may exceed the number of migrations, because the test indexes and offsets ids by it. 29
// is the full count here, so a new migration needs its own value for the up-to-date case to stay
// covered.
INSTANTIATE_TEST_SUITE_P(Versions, MigrationFromVersion,
                         ::testing::Values(0, 1, 7, 8, 17, 18, 19, 24, 25, 26, 27, 28, 29),
                         [](const auto& info) { return "At" + std::to_string(info.param); });

// The schema reached step by step equals the one reached in one run.
TEST(Migrations, SchemaDoesNotDependOnTheVersionItStartedFrom) {
  // Turns each schema entry into one line of text. Sorting by name removes differences in creation
  // order, and sql is read as optional because SQLite stores NULL there for the indexes it creates
  // itself for keys. The SQL text is compared literally.
  auto schemaOf = [](const DatabaseAccess& access) {
    return access.read([](Database& db) {
      return db.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name").map([](const Row& row) {
        return row.get<std::string>(0) + "|" + row.get<std::string>(1) + "|" + row.get<std::string>(2) + "|" +
               row.get<std::optional<std::string>>(3).value_or("");
      });
    });
  };
  TemporaryDirectory dir;
  auto stepwise = openRaw(dir / "stepwise.sqlite");
  // Each call stops at the next identifier, so the migrations run in separate calls, one at a
  // time.
  for (const auto& id : allIdentifiers()) AppDatabase::migrator().migrate(*stepwise, id);
  auto fresh = AppDatabase::open(dir / "fresh.sqlite");
  EXPECT_THAT(schemaOf(*stepwise), ElementsAreArray(schemaOf(fresh->writer())));
}

TEST(Migrations, UpToDateFileRunsNothingAndChangesNoSchema) {
  TemporaryDirectory dir;
  auto path = dir / "app.sqlite";
  std::int64_t schemaVersion = 0;
  {
    auto db = AppDatabase::open(path);
    // SQLite raises schema_version whenever the schema changes, so an equal value later shows that
    // no migration altered it, even in a way that left the same tables.
    schemaVersion = db->read([](Database& d) { return *d.query("PRAGMA schema_version").scalar<std::int64_t>(); });
  }
  auto access = openRaw(path);
  // The empty result means nothing was run. The second call checks that the first left nothing
  // behind that would make a migration due.
  EXPECT_TRUE(AppDatabase::migrator().migrate(*access).empty());
  EXPECT_TRUE(AppDatabase::migrator().migrate(*access).empty());
  auto after = access->read([](Database& d) { return *d.query("PRAGMA schema_version").scalar<std::int64_t>(); });
  EXPECT_EQ(after, schemaVersion);
}

TEST(Migrations, FailureRollsBackThatMigrationAndTheNextOpenResumesThere) {
  TemporaryDirectory dir;
  auto path = dir / "app.sqlite";
  bool broken = true;
  // Builds a fresh migrator on each call and reads broken by reference, so clearing the flag swaps
  // the failing statement in b for a harmless one while the identifiers stay the same.
  auto migrator = [&] {
    return DatabaseMigrator("grdb_migrations",
                            {{"a", {"CREATE TABLE a (x)"}},
                             {"b", {"CREATE TABLE b (x)", broken ? "ALTER TABLE missing ADD COLUMN y" : "SELECT 1"}},
                             {"c", {"CREATE TABLE c (x)"}}});
  };
  auto access = openRaw(path);
  try {
    (void)migrator().migrate(*access);
    FAIL() << "expected the migration to fail";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::sqlite);
    EXPECT_EQ(error.resultCode(), 1);  // SQLITE_ERROR: no such table
  }
  auto tables = [&] {
    return access->read([](Database& db) {
      return db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('a', 'b', 'c') ORDER BY name")
          .map([](const Row& row) { return row.get<std::string>(0); });
    });
  };
  // Each migration stands or falls alone: a was kept, the table b had created before its second
  // statement failed was rolled back, and c was not started.
  EXPECT_THAT(tables(), ElementsAreArray({"a"}));
  EXPECT_THAT(access->read([&](Database& db) { return migrator().appliedIdentifiers(db); }), ElementsAreArray({"a"}));
  // Foreign keys are back on after the failure.
  EXPECT_EQ(access->write([](Database& db) { return *db.query("PRAGMA foreign_keys").scalar<std::int64_t>(); }), 1);

  broken = false;
  // a is recorded and skipped. b runs again from its first statement, which works because its
  // table was rolled back.
  EXPECT_THAT(migrator().migrate(*access), ElementsAreArray({"b", "c"}));
  EXPECT_THAT(tables(), ElementsAreArray({"a", "b", "c"}));
}

TEST(Migrations, ForeignKeyViolationLeftByAMigrationFailsIt) {
  auto access = DatabaseAccess::openInMemory({.prepareDatabase = &AppDatabase::prepareConnection});
  // The row in c names the parent 'nowhere', which p does not contain. The SQL is otherwise valid,
  // so the foreign key is the one thing that can fail it.
  DatabaseMigrator migrator("grdb_migrations",
                            {{"parent", {"CREATE TABLE p (id TEXT PRIMARY KEY)"}},
                             {"orphan",
                              {"CREATE TABLE c (id TEXT PRIMARY KEY, p TEXT REFERENCES p(id))",
                               "INSERT INTO c VALUES ('x', 'nowhere')"}}});
  try {
    (void)migrator.migrate(*access);
    FAIL() << "expected a foreign-key failure";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.extendedResultCode(), 787);  // SQLITE_CONSTRAINT_FOREIGNKEY
  }
  EXPECT_THAT(access->read([&](Database& db) { return migrator.appliedIdentifiers(db); }), ElementsAreArray({"parent"}));
  // The query gives no row, hence no value, when table c is absent. The whole orphan migration was
  // undone, not just its insert.
  EXPECT_FALSE(access->read([](Database& db) {
    return db.query("SELECT 1 FROM sqlite_master WHERE name = 'c'").scalar<std::int64_t>().has_value();
  }));
}

// Rows that exist when 0018 runs take the column defaults; the old annotation kinds are lost by 0019.
TEST(Migrations, RowsFromBeforeTheMultiReviewerSchemaTakeTheDefaults) {
  TemporaryDirectory dir;
  auto path = dir / "app.sqlite";
  const std::string review = "BBBBBBBB-0000-4000-8000-000000000001";
  {
    // The enclosing block ends this handle before AppDatabase::open takes over the same file.
    auto access = openRaw(path);
    // 0017 is the last version before the multi-reviewer schema, so the rows below are written
    // without kind or review_mode.
    AppDatabase::migrator().migrate(*access, "0017_create_agent_review_sessions_and_transcript");
    access->write([&](Database& db) {
      insertRepo(db, kRepoA);
      insertReview(db, review, kRepoA);
      db.execute(
          "INSERT INTO comments (id, review_id, file_path, line, severity, body, created_at) "
          "VALUES ('C1', ?, 'a', 1, 'info', 'b', '2026-01-01 00:00:00.000')",
          review);
      // The label column exists at this version but is gone in the final schema. Its value 'risk'
      // is there to show that it is not carried over into kind.
      db.execute(
          "INSERT INTO review_annotations (id, review_id, label, title, body, created_at) "
          "VALUES ('N1', ?, 'risk', 't', 'b', '2026-01-01 00:00:00.000')",
          review);
    });
  }
  // Opening runs the remaining twelve migrations, 0018 to 0029, over the rows just written.
  auto db = AppDatabase::open(path);
  db->read([&](Database& d) {
    EXPECT_EQ(d.query("SELECT kind FROM comments").scalar<std::string>(), "proposal");
    // The annotation was labelled 'risk' and still reads 'note', the default for existing rows.
    EXPECT_EQ(d.query("SELECT kind FROM review_annotations").scalar<std::string>(), "note");
    EXPECT_EQ(d.query("SELECT review_mode FROM reviews").scalar<std::string>(), "sequential");
  });
}

// Deletes comment C1 and annotation N1 with the keys checked; the comments that then answer nothing.
std::int64_t answeringNothingAfterDeletingC1AndN1(const AppDatabase& db) {
  // Needs a schema with both link columns, so callers open the file fully migrated first. The
  // count includes comments that had no link to begin with as well as those just unlinked.
  db.write([](Database& d) {
    d.execute("DELETE FROM comments WHERE id = 'C1'");
    d.execute("DELETE FROM review_annotations WHERE id = 'N1'");
  });
  return db.read([](Database& d) {
    return *d.query("SELECT count(*) FROM comments WHERE responds_to IS NULL AND responds_to_annotation IS NULL")
                .scalar<std::int64_t>();
  });
}

// A file of the first 25 migrations, with answers linked across comments and annotations, gains the
// indexes of 0026 and keeps its rows; deleting still clears the links that pointed at the deleted rows.
TEST(Migrations, FileOfTheFirstTwentyFiveGainsTheIndexesAndKeepsItsRows) {
  TemporaryDirectory dir;
  auto path = dir / "app.sqlite";
  const std::string review = "BBBBBBBB-0000-4000-8000-000000000001";
  {
    auto access = openRaw(path);
    // Stops just before the indexes are added, when the columns that link answers across comments
    // and annotations already exist.
    AppDatabase::migrator().migrate(*access, "0025_add_failure_message_to_reviews");
    access->write([&](Database& db) {
      insertRepo(db, kRepoA);
      insertReview(db, review, kRepoA);
      insertComment(db, "C1", review);
      insertComment(db, "C2", review, "C1");
      db.execute(
          "INSERT INTO review_annotations (id, review_id, title, body, created_at, responds_to_comment) "
          "VALUES ('N1', ?, 't', 'b', '2026-01-01 00:00:00.000', 'C1')",
          review);
      // C2 now carries both kinds of link, so after the deletions it counts as answering nothing
      // only if both were cleared.
      db.execute("UPDATE comments SET responds_to_annotation = 'N1' WHERE id = 'C2'");
    });
  }
  auto db = AppDatabase::open(path);
  EXPECT_THAT(recorded(*db), ElementsAreArray(allIdentifiers()));
  auto indexes = db->read([](Database& d) {
    // The query filters by name, so other indexes do not disturb the comparison, and a lost or
    // renamed one shortens the result.
    return d.query("SELECT name FROM sqlite_master WHERE type = 'index' AND name IN "
                   "('index_comments_on_responds_to', 'index_comments_on_responds_to_annotation', "
                   "'index_review_annotations_on_responds_to_comment', 'index_reviews_on_created_at_covering') "
                   "ORDER BY name")
        .map([](const Row& row) { return row.get<std::string>(0); });
  });
  EXPECT_THAT(indexes, ElementsAreArray({"index_comments_on_responds_to", "index_comments_on_responds_to_annotation",
                                         "index_review_annotations_on_responds_to_comment",
                                         "index_reviews_on_created_at_covering"}));
  db->read([&](Database& d) {
    EXPECT_EQ(d.query("SELECT responds_to FROM comments WHERE id = 'C2'").scalar<std::string>(), "C1");
    EXPECT_EQ(d.query("SELECT responds_to_annotation FROM comments WHERE id = 'C2'").scalar<std::string>(), "N1");
    // 0027 rewrites the status of some reviews; this one was running and must be left alone.
    EXPECT_EQ(d.query("SELECT status FROM reviews WHERE id = ?", review).scalar<std::string>(), "running");
  });

  // C1 is deleted and C2 loses its links to C1 and N1, which leaves one comment, answering
  // nothing.
  EXPECT_EQ(answeringNothingAfterDeletingC1AndN1(*db), 1);
  db->read([&](Database& d) { EXPECT_EQ(d.query("SELECT count(*) FROM comments").scalar<std::int64_t>(), 1); });
}

// A file of the first 27 with answering and plain comments keeps its rows; the answer links' indexes
// then hold only the answering rows, and deleting an answered comment or annotation still unlinks its
// answers through them.
TEST(Migrations, FileOfTheFirstTwentySevenIndexesOnlyTheAnsweringComments) {
  TemporaryDirectory dir;
  auto path = dir / "app.sqlite";
  const std::string review = "BBBBBBBB-0000-4000-8000-000000000001";
  const std::string other = "BBBBBBBB-0000-4000-8000-000000000002";
  {
    auto access = openRaw(path);
    AppDatabase::migrator().migrate(*access, "0027_mark_cancelled_reviews");
    access->write([&](Database& db) {
      insertRepo(db, kRepoA);
      insertReview(db, review, kRepoA);
      insertReview(db, other, kRepoA);
      db.execute(
          "INSERT INTO review_annotations (id, review_id, title, body, created_at) "
          "VALUES ('N1', ?, 't', 'b', '2026-01-01 00:00:00.000')",
          review);
      // C1 is plain, C2 and C3 answer it from two different reviews, and C4 and C5 answer the
      // annotation. Each index should therefore hold two of the five rows.
      insertComment(db, "C1", review);
      insertComment(db, "C2", review, "C1");
      insertComment(db, "C3", other, "C1");
      insertComment(db, "C4", other);
      insertComment(db, "C5", other);
      db.execute("UPDATE comments SET responds_to_annotation = 'N1' WHERE id IN ('C4', 'C5')");
    });
  }
  auto db = AppDatabase::open(path);
  EXPECT_THAT(recorded(*db), ElementsAreArray(allIdentifiers()));
  db->read([&](Database& d) {
    // SQLite reports partial as 1 for an index with a WHERE clause. An index that does not exist
    // gives no value, which fails the comparison too.
    const auto partial = [&](const std::string& index) {
      return d.query("SELECT partial FROM pragma_index_list('comments') WHERE name = ?", index).scalar<std::int64_t>();
    };
    EXPECT_EQ(partial("index_comments_on_responds_to"), 1);
    EXPECT_EQ(partial("index_comments_on_responds_to_annotation"), 1);
    // INDEXED BY makes the statement fail if SQLite cannot use that index. A partial index is
    // usable just when the query implies its condition, so the IS NOT NULL test must stay. The
    // inner ORDER BY fixes the order of the joined ids.
    EXPECT_EQ(d.query("SELECT group_concat(id) FROM (SELECT id FROM comments INDEXED BY index_comments_on_responds_to "
                      "WHERE responds_to IS NOT NULL ORDER BY id)")
                  .scalar<std::string>(),
              "C2,C3");
    EXPECT_EQ(d.query("SELECT group_concat(id) FROM (SELECT id FROM comments INDEXED BY "
                      "index_comments_on_responds_to_annotation WHERE responds_to_annotation IS NOT NULL ORDER BY id)")
                  .scalar<std::string>(),
              "C4,C5");
    EXPECT_EQ(d.query("SELECT count(*) FROM comments").scalar<std::int64_t>(), 5);
    // The integrity check also compares index entries with table rows, so it would report a
    // rebuilt index that lacked some.
    EXPECT_EQ(d.query("PRAGMA integrity_check").scalar<std::string>(), "ok");
  });

  // Of five comments C1 is deleted. C2 and C3 lose their link to it, C4 and C5 lose theirs to N1,
  // so all four that remain answer nothing.
  EXPECT_EQ(answeringNothingAfterDeletingC1AndN1(*db), 4);
  // Clearing the links must also take the rows out of the partial indexes, which this second check
  // verifies.
  db->read([&](Database& d) { EXPECT_EQ(d.query("PRAGMA integrity_check").scalar<std::string>(), "ok"); });
}

// A file of the first 28 keeps its notes; they gain a client id column, empty for each of them, that
// takes the text of a client's id.
TEST(Migrations, FileOfTheFirstTwentyEightKeepsItsNotesWithoutAClient) {
  TemporaryDirectory dir;
  auto path = dir / "app.sqlite";
  const std::string review = "BBBBBBBB-0000-4000-8000-000000000001";
  {
    auto access = openRaw(path);
    AppDatabase::migrator().migrate(*access, "0028_index_only_answering_comments");
    access->write([&](Database& db) {
      insertRepo(db, kRepoA);
      insertReview(db, review, kRepoA);
      // Two notes, so that one can be given a client id while the other shows that NULL stays
      // allowed beside it.
      for (const char* id : {"N1", "N2"}) {
        db.execute(
            "INSERT INTO review_annotations (id, review_id, title, body, created_at) "
            "VALUES (?, ?, 't', 'b', '2026-01-01 00:00:00.000')",
            std::string(id), review);
      }
    });
  }
  auto db = AppDatabase::open(path);
  EXPECT_THAT(recorded(*db), ElementsAreArray(allIdentifiers()));
  db->write([&](Database& d) {
    EXPECT_EQ(d.query("SELECT count(*) FROM review_annotations WHERE client_id IS NULL").scalar<std::int64_t>(), 2);
    d.execute("UPDATE review_annotations SET client_id = 'CCCCCCCC-0000-4000-8000-000000000001' WHERE id = 'N2'");
    // Joining text to NULL gives NULL, and group_concat skips NULLs, so without coalesce N1 would
    // vanish from the result instead of reading 'N1=-'.
    EXPECT_EQ(d.query("SELECT group_concat(id || '=' || coalesce(client_id, '-')) FROM "
                      "(SELECT id, client_id FROM review_annotations ORDER BY id)")
                  .scalar<std::string>(),
              "N1=-,N2=CCCCCCCC-0000-4000-8000-000000000001");
  });
}

// Runs an earlier build stored as failed with the message "Cancelled" read as cancelled; every other
// failed run keeps its status and its message.
TEST(Migrations, FailedRunsWithTheCancelledMessageBecomeCancelled) {
  TemporaryDirectory dir;
  auto path = dir / "app.sqlite";
  const std::string cancelled = "BBBBBBBB-0000-4000-8000-000000000001";
  const std::string failed = "BBBBBBBB-0000-4000-8000-000000000002";
  const std::string silent = "BBBBBBBB-0000-4000-8000-000000000003";
  {
    auto access = openRaw(path);
    AppDatabase::migrator().migrate(*access, "0026_add_responds_to_and_recent_reviews_indexes");
    access->write([&](Database& db) {
      insertRepo(db, kRepoA);
      // The reviews start as running, and the updates below turn them into three failed runs that
      // differ in message: the exact word, another text, and NULL.
      for (const auto& id : {cancelled, failed, silent}) insertReview(db, id, kRepoA);
      db.execute("UPDATE reviews SET status = 'failed', failure_message = 'Cancelled' WHERE id = ?", cancelled);
      db.execute("UPDATE reviews SET status = 'failed', failure_message = 'Network: The request timed out.' "
                 "WHERE id = ?",
                 failed);
      // NULL equals nothing in SQL, so a run without a message must not be taken for a cancelled
      // one.
      db.execute("UPDATE reviews SET status = 'failed', failure_message = NULL WHERE id = ?", silent);
    });
  }
  auto db = AppDatabase::open(path);
  db->read([&](Database& d) {
    // Folds status and message into one string, with '-' for a NULL message, as NULL would
    // otherwise blank out the status too.
    const auto row = [&](const std::string& id) {
      return d.query("SELECT status || '|' || coalesce(failure_message, '-') FROM reviews WHERE id = ?", id)
          .scalar<std::string>();
    };
    // The message is cleared along with the change of status; had it been kept, this would read
    // 'cancelled|Cancelled'.
    EXPECT_EQ(row(cancelled), "cancelled|-");
    EXPECT_EQ(row(failed), "failed|Network: The request timed out.");
    EXPECT_EQ(row(silent), "failed|-");
  });
}

}  // namespace
}  // namespace quorvex
