// The schema after all migrations, compared with goldens written from the table definitions: the
// CREATE text SQLite stores, the columns (table_xinfo), the foreign keys and the indexes.
#include "DatabaseTestSupport.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <set>

namespace quorvex {
namespace schema_tests {

using ::testing::ElementsAreArray;
using namespace quorvex::testing;

// What one table must look like. Everything is compared as text, so an entry has to use exactly
// the spelling and order that describe() produces, suffixes included.
struct TableCase {
  std::string table;
  std::string createSql;
  std::vector<std::string> columns;      // "name TYPE [NOT NULL] [DEFAULT x] [PKn]" in stored order
  // Sorted by the child column, not in the order of the CREATE text: in comments, review_id is
  // declared first but listed last, after responds_to and responds_to_annotation.
  std::vector<std::string> foreignKeys;  // "from -> parent(to) ON DELETE action"
  // Sorted by index name, with PARTIAL appended for an index that has a WHERE clause. Indexes that
  // back a primary key are left out.
  std::vector<std::string> indexes;      // "name(col, col)" of the indexes made by CREATE INDEX
};

// Each entry states the table twice: as the CREATE text, which pins quoting, spacing and column
// order, and as what SQLite makes of that text. A schema change therefore has to be made in both
// places, and a new table or index also in the list of HoldsOnlyTheDefinedTablesAndIndexes. The
// "id" columns show PK1 without NOT NULL because SQLite does not imply NOT NULL for a TEXT primary
// key.
const std::vector<TableCase> kTables = {
    {"repos",
     R"(CREATE TABLE "repos" ("id" TEXT PRIMARY KEY, "name" TEXT NOT NULL, "bookmark" BLOB NOT NULL, "default_branch" TEXT NOT NULL, "added_at" DATETIME NOT NULL, "tile_tint" TEXT, "tile_glyph" TEXT))",
     {"id TEXT PK1", "name TEXT NOT NULL", "bookmark BLOB NOT NULL", "default_branch TEXT NOT NULL",
      "added_at DATETIME NOT NULL", "tile_tint TEXT", "tile_glyph TEXT"},
     {},
     {}},
    {"reviews",
     R"(CREATE TABLE "reviews" ("id" TEXT PRIMARY KEY, "repo_id" TEXT NOT NULL REFERENCES "repos"("id") ON DELETE CASCADE, "branch_base" TEXT NOT NULL, "branch_head" TEXT NOT NULL, "status" TEXT NOT NULL, "created_at" DATETIME NOT NULL, "finished_at" DATETIME, "title" TEXT, "diff_snapshot" TEXT, "base_sha" TEXT, "head_sha" TEXT, "review_mode" TEXT NOT NULL DEFAULT 'sequential', "prompt" TEXT, "failure_message" TEXT))",
     {"id TEXT PK1", "repo_id TEXT NOT NULL", "branch_base TEXT NOT NULL", "branch_head TEXT NOT NULL",
      "status TEXT NOT NULL", "created_at DATETIME NOT NULL", "finished_at DATETIME", "title TEXT",
      "diff_snapshot TEXT", "base_sha TEXT", "head_sha TEXT", "review_mode TEXT NOT NULL DEFAULT 'sequential'",
      "prompt TEXT", "failure_message TEXT"},
     {"repo_id -> repos(id) ON DELETE CASCADE"},
     {"index_reviews_on_created_at_covering(created_at, id, repo_id, branch_base, branch_head, base_sha, head_sha, "
      "status, finished_at, title, prompt, failure_message, review_mode)",
      "index_reviews_on_repo_id_created_at(repo_id, created_at)"}},
    {"review_files",
     R"(CREATE TABLE "review_files" ("id" TEXT PRIMARY KEY, "review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "path" TEXT NOT NULL, "language" TEXT, "change_type" TEXT NOT NULL))",
     {"id TEXT PK1", "review_id TEXT NOT NULL", "path TEXT NOT NULL", "language TEXT", "change_type TEXT NOT NULL"},
     {"review_id -> reviews(id) ON DELETE CASCADE"},
     {"index_review_files_on_review_id(review_id)"}},
    {"comments",
     R"(CREATE TABLE "comments" ("id" TEXT PRIMARY KEY, "review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "file_path" TEXT NOT NULL, "line" INTEGER NOT NULL, "severity" TEXT NOT NULL, "body" TEXT NOT NULL, "agent_id" TEXT, "created_at" DATETIME NOT NULL, "title" TEXT, "client_id" TEXT, "reviewer" TEXT, "kind" TEXT NOT NULL DEFAULT 'proposal', "reviewer_id" TEXT, "responds_to" TEXT REFERENCES "comments"("id") ON DELETE SET NULL, "responds_to_annotation" TEXT REFERENCES "review_annotations"("id") ON DELETE SET NULL))",
     {"id TEXT PK1", "review_id TEXT NOT NULL", "file_path TEXT NOT NULL", "line INTEGER NOT NULL",
      "severity TEXT NOT NULL", "body TEXT NOT NULL", "agent_id TEXT", "created_at DATETIME NOT NULL", "title TEXT",
      "client_id TEXT", "reviewer TEXT", "kind TEXT NOT NULL DEFAULT 'proposal'", "reviewer_id TEXT",
      "responds_to TEXT", "responds_to_annotation TEXT"},
     {"responds_to -> comments(id) ON DELETE SET NULL", "responds_to_annotation -> review_annotations(id) ON DELETE SET NULL",
      "review_id -> reviews(id) ON DELETE CASCADE"},
     {"index_comments_on_responds_to(responds_to) PARTIAL",
      "index_comments_on_responds_to_annotation(responds_to_annotation) PARTIAL",
      "index_comments_on_review_id_file_path_line(review_id, file_path, line)"}},
    {"user_comments",
     R"(CREATE TABLE "user_comments" ("id" TEXT PRIMARY KEY, "repo_id" TEXT NOT NULL REFERENCES "repos"("id") ON DELETE CASCADE, "base_ref" TEXT NOT NULL, "head_ref" TEXT NOT NULL, "file_path" TEXT NOT NULL, "side" TEXT NOT NULL, "line" INTEGER NOT NULL, "type" TEXT NOT NULL, "body" TEXT NOT NULL, "created_at" DATETIME NOT NULL, "updated_at" DATETIME NOT NULL, "line_end" INTEGER))",
     {"id TEXT PK1", "repo_id TEXT NOT NULL", "base_ref TEXT NOT NULL", "head_ref TEXT NOT NULL",
      "file_path TEXT NOT NULL", "side TEXT NOT NULL", "line INTEGER NOT NULL", "type TEXT NOT NULL",
      "body TEXT NOT NULL", "created_at DATETIME NOT NULL", "updated_at DATETIME NOT NULL", "line_end INTEGER"},
     {"repo_id -> repos(id) ON DELETE CASCADE"},
     {"index_user_comments_on_repo_id_base_ref_head_ref_file_path(repo_id, base_ref, head_ref, file_path)"}},
    {"review_summaries",
     R"(CREATE TABLE "review_summaries" ("review_id" TEXT PRIMARY KEY REFERENCES "reviews"("id") ON DELETE CASCADE, "body" TEXT NOT NULL, "model" TEXT NOT NULL, "prompt_tokens" INTEGER, "completion_tokens" INTEGER, "generated_at" DATETIME NOT NULL, "readiness" TEXT))",
     {"review_id TEXT PK1", "body TEXT NOT NULL", "model TEXT NOT NULL", "prompt_tokens INTEGER",
      "completion_tokens INTEGER", "generated_at DATETIME NOT NULL", "readiness TEXT"},
     {"review_id -> reviews(id) ON DELETE CASCADE"},
     {}},
    {"review_annotations",
     R"(CREATE TABLE "review_annotations" ("id" TEXT PRIMARY KEY, "review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "title" TEXT NOT NULL, "body" TEXT NOT NULL, "created_at" DATETIME NOT NULL, "section" TEXT, "responds_to" TEXT, "kind" TEXT NOT NULL DEFAULT 'note', "reviewer_id" TEXT, "responds_to_comment" TEXT REFERENCES "comments"("id") ON DELETE SET NULL, "client_id" TEXT))",
     {"id TEXT PK1", "review_id TEXT NOT NULL", "title TEXT NOT NULL", "body TEXT NOT NULL",
      "created_at DATETIME NOT NULL", "section TEXT", "responds_to TEXT", "kind TEXT NOT NULL DEFAULT 'note'",
      "reviewer_id TEXT", "responds_to_comment TEXT", "client_id TEXT"},
     {"responds_to_comment -> comments(id) ON DELETE SET NULL", "review_id -> reviews(id) ON DELETE CASCADE"},
     {"index_architectural_notes_on_review_id_created_at(review_id, created_at)",
      "index_review_annotations_on_responds_to_comment(responds_to_comment)"}},
    {"agent_review_sessions",
     R"(CREATE TABLE "agent_review_sessions" ("id" TEXT PRIMARY KEY, "review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "reviewer_id" TEXT NOT NULL, "created_at" DATETIME NOT NULL, "finished_at" DATETIME, "stop_reason" TEXT))",
     {"id TEXT PK1", "review_id TEXT NOT NULL", "reviewer_id TEXT NOT NULL", "created_at DATETIME NOT NULL",
      "finished_at DATETIME", "stop_reason TEXT"},
     {"review_id -> reviews(id) ON DELETE CASCADE"},
     {"index_agent_review_sessions_on_review_id(review_id)"}},
    {"agent_transcript_entries",
     R"(CREATE TABLE "agent_transcript_entries" ("id" TEXT PRIMARY KEY, "session_id" TEXT NOT NULL REFERENCES "agent_review_sessions"("id") ON DELETE CASCADE, "kind" TEXT NOT NULL, "title" TEXT, "body" TEXT, "status" TEXT, "locations_json" TEXT, "created_at" DATETIME NOT NULL, "tool_id" TEXT))",
     {"id TEXT PK1", "session_id TEXT NOT NULL", "kind TEXT NOT NULL", "title TEXT", "body TEXT", "status TEXT",
      "locations_json TEXT", "created_at DATETIME NOT NULL", "tool_id TEXT"},
     {"session_id -> agent_review_sessions(id) ON DELETE CASCADE"},
     {"index_agent_transcript_entries_on_session_id_created_at(session_id, created_at)"}},
    {"reviewers",
     R"(CREATE TABLE "reviewers" ("review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "reviewer_id" TEXT NOT NULL, "provider_id" TEXT NOT NULL, "model" TEXT NOT NULL, "vendor_id" TEXT NOT NULL DEFAULT 'unknown', "order_index" INTEGER NOT NULL, "created_at" DATETIME NOT NULL, PRIMARY KEY ("review_id", "reviewer_id")))",
     {"review_id TEXT NOT NULL PK1", "reviewer_id TEXT NOT NULL PK2", "provider_id TEXT NOT NULL",
      "model TEXT NOT NULL", "vendor_id TEXT NOT NULL DEFAULT 'unknown'", "order_index INTEGER NOT NULL",
      "created_at DATETIME NOT NULL"},
     {"review_id -> reviews(id) ON DELETE CASCADE"},
     {"index_reviewers_on_review_id_order_index(review_id, order_index)"}},
};

// The counterpart of TableCase as read from a live database, with the same text forms so that the
// fields compare one to one.
struct ActualTable {
  std::string createSql;
  std::vector<std::string> columns;
  std::vector<std::string> foreignKeys;
  std::vector<std::string> indexes;
};

ActualTable describe(Database& db, const std::string& table) {
  ActualTable out;
  out.createSql = db.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", table)
                      .scalar<std::string>()
                      .value_or("<missing>");
  // table_xinfo also reports hidden and generated columns, which table_info leaves out. The name
  // notnull is quoted because NOTNULL is an operator in SQLite.
  for (const Row& row : db.query("SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?)", table)) {
    std::string column = row.get<std::string>(0) + " " + row.get<std::string>(1);
    if (row.get<bool>(2)) column += " NOT NULL";
    // SQLite reports the default as SQL source, so a text default keeps its quotes: review_mode
    // gives DEFAULT 'sequential'. The value is NULL when the column declares no default.
    if (auto dflt = row.get<std::optional<std::string>>(3)) column += " DEFAULT " + *dflt;
    // pk is the column's position in the primary key counted from 1, or 0 outside the key. The
    // two-column key of reviewers thus gives PK1 for review_id and PK2 for reviewer_id.
    if (auto pk = row.get<std::int64_t>(4); pk > 0) column += " PK" + std::to_string(pk);
    // No golden contains HIDDEN, so a hidden or generated column makes the comparison fail.
    if (row.get<std::int64_t>(5) != 0) column += " HIDDEN";
    out.columns.push_back(column);
  }
  for (const Row& row : db.query(
           "SELECT \"from\", \"table\", \"to\", on_update, on_delete, \"match\" FROM pragma_foreign_key_list(?) "
           "ORDER BY \"from\"",
           table)) {
    // "to" is NULL when the REFERENCES clause names no parent column, hence the optional read. A
    // usual result is "review_id -> reviews(id) ON DELETE CASCADE".
    std::string fk = fmt::format("{} -> {}({}) ON DELETE {}", row.get<std::string>(0), row.get<std::string>(1),
                                 row.get<std::optional<std::string>>(2).value_or("<implicit>"), row.get<std::string>(4));
    // Only departures from SQLite's defaults are spelled out, here and for MATCH below. A golden
    // without these suffixes therefore asserts that the key has no update action and no MATCH
    // clause.
    if (row.get<std::string>(3) != "NO ACTION") fk += " ON UPDATE " + row.get<std::string>(3);
    if (row.get<std::string>(5) != "NONE") fk += " MATCH " + row.get<std::string>(5);
    out.foreignKeys.push_back(fk);
  }
  // origin tells how the index came about: "c" for CREATE INDEX, "u" for a UNIQUE constraint, "pk"
  // for a primary key.
  struct IndexInfo {
    std::string name;
    bool unique;
    std::string origin;
    bool partial;
  };
  // The list is turned into plain structs first, since the loop below runs another query for each
  // index. Sorting by name fixes the order the goldens rely on.
  auto indexes = db.query("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?) ORDER BY name", table)
                     .map([](const Row& row) {
                       return IndexInfo{row.get<std::string>(0), row.get<bool>(1), row.get<std::string>(2),
                                        row.get<bool>(3)};
                     });
  for (const auto& index : indexes) {
    // SQLite builds an automatic index for a TEXT or multi-column primary key. The PK marks on the
    // columns already record that key, and listing its index would add a line to each golden.
    if (index.origin == "pk") continue;  // the primary key's own index
    // seqno is the position within the index. The order is part of the definition, because an
    // index on (repo_id, created_at) serves different lookups than one on (created_at, repo_id).
    std::vector<std::string> columns =
        db.query("SELECT name FROM pragma_index_info(?) ORDER BY seqno", index.name).map([](const Row& row) {
          return row.get<std::string>(0);
        });
    // For example "index_comments_on_responds_to(responds_to)", which then gets " PARTIAL" below.
    std::string text = index.name + "(" + fmt::format("{}", fmt::join(columns, ", ")) + ")";
    if (index.unique) text += " UNIQUE";
    if (index.partial) text += " PARTIAL";
    // An index made by a UNIQUE constraint would show up as ORIGIN u, so a constraint added to a
    // table cannot pass for a CREATE INDEX.
    if (index.origin != "c") text += " ORIGIN " + index.origin;
    out.indexes.push_back(text);
  }
  return out;
}

// Holds no state: each test builds its own TestDatabase for the variant it runs with.
class SchemaTest : public ::testing::TestWithParam<Variant> {};

// Checks the tables listed in kTables; objects outside that list are the concern of the next test.
TEST_P(SchemaTest, TablesMatchTheirDefinitions) {
  TestDatabase test(GetParam());
  test.database->read([&](Database& db) {
    for (const auto& expected : kTables) {
      // Names the table in each failure below. As the checks are EXPECT and not ASSERT, one run
      // reports the differences of all tables.
      SCOPED_TRACE(expected.table);
      ActualTable actual = describe(db, expected.table);
      EXPECT_EQ(actual.createSql, expected.createSql);
      // The match is ordered, so a column added at the end of a table belongs at the end of its
      // golden, as line_end does in user_comments.
      EXPECT_THAT(actual.columns, ElementsAreArray(expected.columns));
      EXPECT_THAT(actual.foreignKeys, ElementsAreArray(expected.foreignKeys));
      EXPECT_THAT(actual.indexes, ElementsAreArray(expected.indexes));
    }
  });
}

// Catches what the per-table comparison cannot see: a leftover table, or a view or trigger nobody
// listed.
TEST_P(SchemaTest, HoldsOnlyTheDefinedTablesAndIndexes) {
  TestDatabase test(GetParam());
  auto objects = test.database->read([](Database& db) {
    // The filter drops SQLite's own objects, such as the sqlite_autoindex entries behind the
    // primary keys.
    return db.query("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name")
        .map([](const Row& row) { return row.get<std::string>(0); });
  });
  // Sorted by type and then name, so the indexes precede the tables. The index named after
  // architectural_notes belongs to review_annotations, as its golden above shows.
  std::vector<std::string> expected = {
      "index index_agent_review_sessions_on_review_id",
      "index index_agent_transcript_entries_on_session_id_created_at",
      "index index_architectural_notes_on_review_id_created_at",
      "index index_comments_on_responds_to",
      "index index_comments_on_responds_to_annotation",
      "index index_comments_on_review_id_file_path_line",
      "index index_review_annotations_on_responds_to_comment",
      "index index_review_files_on_review_id",
      "index index_reviewers_on_review_id_order_index",
      "index index_reviews_on_created_at_covering",
      "index index_reviews_on_repo_id_created_at",
      "index index_user_comments_on_repo_id_base_ref_head_ref_file_path",
      "table agent_review_sessions",
      "table agent_transcript_entries",
      "table comments",
      "table grdb_migrations",
      "table repos",
      "table review_annotations",
      "table review_files",
      "table review_summaries",
      "table reviewers",
      "table reviews",
      "table user_comments",
  };
  EXPECT_THAT(objects, ElementsAreArray(expected));
}

// grdb_migrations is not in kTables, so its columns are checked here. Its NOT NULL is declared
// explicitly, unlike on the "id" keys of the other tables.
TEST_P(SchemaTest, BookkeepingTableHasOneTextKeyColumn) {
  TestDatabase test(GetParam());
  test.database->read([](Database& db) {
    ActualTable table = describe(db, "grdb_migrations");
    EXPECT_THAT(table.columns, ElementsAreArray({"identifier TEXT NOT NULL PK1"}));
  });
}

// Both storage variants run against the same goldens, so they must end up with identical schemas.
INSTANTIATE_TEST_SUITE_P(Variants, SchemaTest, ::testing::Values(Variant::onDisk, Variant::inMemory), variantName);

}  // namespace
}  // namespace quorvex
