// The deletion graph the foreign keys give, enforced on every connection, and the column defaults.
#include "DatabaseTestSupport.h"

#include <gmock/gmock.h>

namespace quorvex {
namespace foreign_key_tests {

using namespace quorvex::testing;

// Checks what SQLite does to dependent rows when a parent goes, which writes it refuses, and which
// values omitted columns take. The tests run on both database variants through ForeignKeyTest. The
// deletion tests first call fillOneOfEverything, which puts linked rows in the tables of
// kAllTables, then delete a parent in a separate write and read back what is left. The other two
// tests seed just the rows they need.
const std::string kReview = "BBBBBBBB-0000-4000-8000-000000000001";
const std::string kSession = "CCCCCCCC-0000-4000-8000-000000000001";

// A table name cannot be bound as a parameter, so it is spliced in as a quoted identifier.
// COUNT(*) yields one row even for an empty table, which is why the result is dereferenced
// unchecked.
std::int64_t count(Database& db, const std::string& table) {
  // Table names come from the test's own list, never from outside.
  return *db.query("SELECT COUNT(*) FROM \"" + table + "\"").scalar<std::int64_t>();
}

// Parents come before children, as keys are checked per statement. The links form a small web: C2
// answers C1 and N1, and N1 answers C1.
void fillOneOfEverything(Database& db) {
  insertRepo(db, kRepoA);
  insertReview(db, kReview, kRepoA);
  db.execute("INSERT INTO review_files (id, review_id, path, change_type) VALUES ('F1', ?, 'a', 'added')", kReview);
  insertComment(db, "C1", kReview);
  insertComment(db, "C2", kReview, "C1");
  db.execute(
      "INSERT INTO review_summaries (review_id, body, model, generated_at) VALUES (?, 'b', 'm', "
      "'2026-01-01 00:00:00.000')",
      kReview);
  db.execute(
      "INSERT INTO review_annotations (id, review_id, title, body, created_at, responds_to_comment) "
      "VALUES ('N1', ?, 't', 'b', '2026-01-01 00:00:00.000', 'C1')",
      kReview);
  // C2 has to exist before N1 in this order, so its link to the annotation is added by an update
  // once N1 is there.
  db.execute("UPDATE comments SET responds_to_annotation = 'N1' WHERE id = 'C2'");
  db.execute(
      "INSERT INTO agent_review_sessions (id, review_id, reviewer_id, created_at) VALUES (?, ?, 'agent', "
      "'2026-01-01 00:00:00.000')",
      kSession, kReview);
  db.execute(
      "INSERT INTO agent_transcript_entries (id, session_id, kind, created_at) VALUES ('T1', ?, 'message', "
      "'2026-01-01 00:00:00.000')",
      kSession);
  db.execute(
      "INSERT INTO reviewers (review_id, reviewer_id, provider_id, model, order_index, created_at) "
      "VALUES (?, 'p/m', 'p', 'm', 0, '2026-01-01 00:00:00.000')",
      kReview);
  db.execute(
      "INSERT INTO user_comments (id, repo_id, base_ref, head_ref, file_path, side, line, type, body, created_at, "
      "updated_at) VALUES ('U1', ?, 'main', 'f', 'a', 'new', 1, 'note', 'b', '2026-01-01 00:00:00.000', "
      "'2026-01-01 00:00:00.000')",
      kRepoA);
}

// Keep this in step with fillOneOfEverything: a table listed here but not filled would count 0 and
// pass without proving that the delete reached it.
const std::vector<std::string> kAllTables = {"repos", "reviews", "review_files", "comments", "review_summaries",
                                             "review_annotations", "agent_review_sessions",
                                             "agent_transcript_entries", "reviewers", "user_comments"};

class ForeignKeyTest : public ::testing::TestWithParam<Variant> {};

TEST_P(ForeignKeyTest, DeletingARepositoryRemovesEverythingAboutIt) {
  TestDatabase test(GetParam());
  test.database->write([](Database& db) {
    fillOneOfEverything(db);
    // A second repository with no children shows that the delete is confined to the one named.
    insertRepo(db, kRepoB);
  });
  test.database->write([](Database& db) { db.execute("DELETE FROM repos WHERE id = ?", kRepoA); });
  test.database->read([](Database& db) {
    for (const auto& table : kAllTables) {
      // With kRepoA gone, repos still holds kRepoB and counts 1, while the other nine tables count
      // 0.
      EXPECT_EQ(count(db, table), table == "repos" ? 1 : 0) << table;
    }
  });
}

TEST_P(ForeignKeyTest, DeletingAnsweredFindingsClearsTheLinks) {
  TestDatabase test(GetParam());
  test.database->write(fillOneOfEverything);
  // C1 is the target of two links, C2.responds_to and N1.responds_to_comment. Both rows must
  // survive with the link set to NULL.
  test.database->write([](Database& db) { db.execute("DELETE FROM comments WHERE id = 'C1'"); });
  test.database->read([](Database& db) {
    EXPECT_EQ(db.query("SELECT responds_to FROM comments WHERE id = 'C2'").scalar<std::string>(), std::nullopt);
    // A scalar is nullopt for a NULL column and also when no row matches, so the count is what
    // proves that C2 itself was kept.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM comments WHERE id = 'C2'").scalar<std::int64_t>(), 1);
    EXPECT_EQ(db.query("SELECT responds_to_comment FROM review_annotations").scalar<std::string>(), std::nullopt);
  });
  test.database->write([](Database& db) { db.execute("DELETE FROM review_annotations WHERE id = 'N1'"); });
  test.database->read([](Database& db) {
    EXPECT_EQ(db.query("SELECT responds_to_annotation FROM comments WHERE id = 'C2'").scalar<std::string>(),
              std::nullopt);
  });
}

TEST_P(ForeignKeyTest, ViolationsFailTheWrite) {
  TestDatabase test(GetParam());
  try {
    // The database has no repositories yet, so the review's repo_id points at nothing.
    test.database->write([](Database& db) { insertReview(db, kReview, kRepoA); });
    FAIL() << "expected a foreign-key failure";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.isConstraintViolation());
    // The extended code holds the primary code in its low byte: 787 = 3 * 256 + 19, where 19 is
    // SQLITE_CONSTRAINT.
    EXPECT_EQ(error.extendedResultCode(), 787);  // SQLITE_CONSTRAINT_FOREIGNKEY
  }
  // A reply placed before the comment it answers fails: foreign keys are checked per statement.
  test.database->write([](Database& db) {
    insertRepo(db, kRepoA);
    insertReview(db, kReview, kRepoA);
  });
  EXPECT_THROW(test.database->write([](Database& db) {
    // This insert throws, so the next one is not reached. Were the check deferred to commit, both
    // rows would be present by then and the write would succeed.
    insertComment(db, "C2", kReview, "C1");
    insertComment(db, "C1", kReview);
  }),
               DatabaseError);
  // The annotation parent column ties to nothing.
  EXPECT_NO_THROW(test.database->write([](Database& db) {
    db.execute(
        "INSERT INTO review_annotations (id, review_id, title, body, created_at, responds_to) "
        "VALUES ('N1', ?, 't', 'b', '2026-01-01 00:00:00.000', 'anything')",
        kReview);
  }));
}

TEST_P(ForeignKeyTest, ColumnDefaultsAndNullPrimaryKeys) {
  TestDatabase test(GetParam());
  test.database->write([](Database& db) {
    insertRepo(db, kRepoA);
    insertReview(db, kReview, kRepoA);
    // The statement leaves out vendor_id, and insertReview leaves out review_mode, so the reads
    // below see the schema's defaults.
    db.execute(
        "INSERT INTO reviewers (review_id, reviewer_id, provider_id, model, order_index, created_at) "
        "VALUES (?, 'p/m', 'p', 'm', 0, '2026-01-01 00:00:00.000')",
        kReview);
    // SQLite lets a non-integer primary key of an ordinary table hold NULL.
    db.execute(
        "INSERT INTO repos (id, name, bookmark, default_branch, added_at) VALUES (NULL, 'n', x'', 'main', "
        "'2026-01-01 00:00:00.000')");
  });
  test.database->read([](Database& db) {
    EXPECT_EQ(db.query("SELECT vendor_id FROM reviewers").scalar<std::string>(), "unknown");
    EXPECT_EQ(db.query("SELECT review_mode FROM reviews").scalar<std::string>(), "sequential");
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM repos WHERE id IS NULL").scalar<std::int64_t>(), 1);
  });
}

// Each test runs once per variant, with OnDisk or InMemory as the last part of its name.
INSTANTIATE_TEST_SUITE_P(Variants, ForeignKeyTest, ::testing::Values(Variant::onDisk, Variant::inMemory),
                         variantName);

}  // namespace
}  // namespace quorvex
