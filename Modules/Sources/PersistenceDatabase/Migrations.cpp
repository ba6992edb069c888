// The application's schema, one migration at a time, in the order they run.
//
// The statements are fixed text in the form SQLite stores: a later ALTER TABLE edits the stored CREATE
// TABLE text, so the text written here is what the schema of every database shows. None of them reads
// or copies rows.
#include "PersistenceDatabase/Migrations.h"

namespace quorvex::detail {

std::vector<Migration> appMigrations() {
  return {
      {"0001_create_repos",
       {
           R"(CREATE TABLE "repos" ("id" TEXT PRIMARY KEY, "name" TEXT NOT NULL, "bookmark" BLOB NOT NULL, "default_branch" TEXT NOT NULL, "added_at" DATETIME NOT NULL))",
       }},
      {"0002_create_reviews_and_review_files",
       {
           R"(CREATE TABLE "reviews" ("id" TEXT PRIMARY KEY, "repo_id" TEXT NOT NULL REFERENCES "repos"("id") ON DELETE CASCADE, "branch_base" TEXT NOT NULL, "branch_head" TEXT NOT NULL, "status" TEXT NOT NULL, "created_at" DATETIME NOT NULL, "finished_at" DATETIME))",
           R"(CREATE INDEX "index_reviews_on_repo_id_created_at" ON "reviews"("repo_id", "created_at"))",
           R"(CREATE TABLE "review_files" ("id" TEXT PRIMARY KEY, "review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "path" TEXT NOT NULL, "language" TEXT, "change_type" TEXT NOT NULL))",
           R"(CREATE INDEX "index_review_files_on_review_id" ON "review_files"("review_id"))",
       }},
      {"0003_create_comments",
       {
           R"(CREATE TABLE "comments" ("id" TEXT PRIMARY KEY, "review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "file_path" TEXT NOT NULL, "line" INTEGER NOT NULL, "severity" TEXT NOT NULL, "body" TEXT NOT NULL, "agent_id" TEXT, "created_at" DATETIME NOT NULL))",
           R"(CREATE INDEX "index_comments_on_review_id_file_path_line" ON "comments"("review_id", "file_path", "line"))",
       }},
      {"0004_create_user_comments",
       {
           R"(CREATE TABLE "user_comments" ("id" TEXT PRIMARY KEY, "repo_id" TEXT NOT NULL REFERENCES "repos"("id") ON DELETE CASCADE, "base_ref" TEXT NOT NULL, "head_ref" TEXT NOT NULL, "file_path" TEXT NOT NULL, "side" TEXT NOT NULL, "line" INTEGER NOT NULL, "type" TEXT NOT NULL, "body" TEXT NOT NULL, "created_at" DATETIME NOT NULL, "updated_at" DATETIME NOT NULL))",
           R"(CREATE INDEX "index_user_comments_on_repo_id_base_ref_head_ref_file_path" ON "user_comments"("repo_id", "base_ref", "head_ref", "file_path"))",
       }},
      {"0005_add_line_end_to_user_comments",
       {
           R"(ALTER TABLE "user_comments" ADD COLUMN "line_end" INTEGER)",
       }},
      {"0006_create_review_overview",
       {
           R"(CREATE TABLE "review_summaries" ("review_id" TEXT PRIMARY KEY REFERENCES "reviews"("id") ON DELETE CASCADE, "body" TEXT NOT NULL, "model" TEXT NOT NULL, "prompt_tokens" INTEGER, "completion_tokens" INTEGER, "generated_at" DATETIME NOT NULL))",
           R"(CREATE TABLE "architectural_notes" ("id" TEXT PRIMARY KEY, "review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "kind" TEXT NOT NULL, "title" TEXT NOT NULL, "body" TEXT NOT NULL, "created_at" DATETIME NOT NULL))",
           R"(CREATE INDEX "index_architectural_notes_on_review_id_created_at" ON "architectural_notes"("review_id", "created_at"))",
       }},
      {"0007_add_title_to_comments",
       {
           R"(ALTER TABLE "comments" ADD COLUMN "title" TEXT)",
       }},
      {"0008_rename_architectural_notes_to_review_annotations",
       {
           // The index keeps its old name and now covers review_annotations.
           R"(ALTER TABLE architectural_notes RENAME TO review_annotations)",
           R"(ALTER TABLE review_annotations RENAME COLUMN kind TO label)",
       }},
      {"0009_add_client_id_to_comments",
       {
           R"(ALTER TABLE "comments" ADD COLUMN "client_id" TEXT)",
       }},
      {"0010_add_section_to_review_annotations",
       {
           R"(ALTER TABLE "review_annotations" ADD COLUMN "section" TEXT)",
       }},
      {"0011_add_title_to_reviews",
       {
           R"(ALTER TABLE "reviews" ADD COLUMN "title" TEXT)",
       }},
      {"0012_add_diff_snapshot_to_reviews",
       {
           R"(ALTER TABLE "reviews" ADD COLUMN "diff_snapshot" TEXT)",
       }},
      {"0013_add_tile_customization_to_repos",
       {
           R"(ALTER TABLE "repos" ADD COLUMN "tile_tint" TEXT)",
           R"(ALTER TABLE "repos" ADD COLUMN "tile_glyph" TEXT)",
       }},
      {"0014_add_resolved_shas_to_reviews",
       {
           R"(ALTER TABLE "reviews" ADD COLUMN "base_sha" TEXT)",
           R"(ALTER TABLE "reviews" ADD COLUMN "head_sha" TEXT)",
       }},
      {"0015_add_reviewer_to_comments",
       {
           R"(ALTER TABLE "comments" ADD COLUMN "reviewer" TEXT)",
       }},
      {"0016_add_responds_to_to_review_annotations",
       {
           // Deliberately without a foreign key: it may name any annotation identifier.
           R"(ALTER TABLE "review_annotations" ADD COLUMN "responds_to" TEXT)",
       }},
      {"0017_create_agent_review_sessions_and_transcript",
       {
           R"(CREATE TABLE "agent_review_sessions" ("id" TEXT PRIMARY KEY, "review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "reviewer_id" TEXT NOT NULL, "created_at" DATETIME NOT NULL, "finished_at" DATETIME, "stop_reason" TEXT))",
           R"(CREATE INDEX "index_agent_review_sessions_on_review_id" ON "agent_review_sessions"("review_id"))",
           R"(CREATE TABLE "agent_transcript_entries" ("id" TEXT PRIMARY KEY, "session_id" TEXT NOT NULL REFERENCES "agent_review_sessions"("id") ON DELETE CASCADE, "kind" TEXT NOT NULL, "title" TEXT, "body" TEXT, "status" TEXT, "locations_json" TEXT, "created_at" DATETIME NOT NULL))",
           R"(CREATE INDEX "index_agent_transcript_entries_on_session_id_created_at" ON "agent_transcript_entries"("session_id", "created_at"))",
       }},
      {"0018_multi_reviewer_schema",
       {
           R"(ALTER TABLE "reviews" ADD COLUMN "review_mode" TEXT NOT NULL DEFAULT 'sequential')",
           R"(CREATE TABLE "reviewers" ("review_id" TEXT NOT NULL REFERENCES "reviews"("id") ON DELETE CASCADE, "reviewer_id" TEXT NOT NULL, "provider_id" TEXT NOT NULL, "model" TEXT NOT NULL, "vendor_id" TEXT NOT NULL DEFAULT 'unknown', "order_index" INTEGER NOT NULL, "created_at" DATETIME NOT NULL, PRIMARY KEY ("review_id", "reviewer_id")))",
           R"(CREATE INDEX "index_reviewers_on_review_id_order_index" ON "reviewers"("review_id", "order_index"))",
           R"(ALTER TABLE "review_annotations" ADD COLUMN "kind" TEXT NOT NULL DEFAULT 'note')",
           R"(ALTER TABLE "comments" ADD COLUMN "kind" TEXT NOT NULL DEFAULT 'proposal')",
           R"(ALTER TABLE "comments" ADD COLUMN "reviewer_id" TEXT)",
           R"(ALTER TABLE "comments" ADD COLUMN "responds_to" TEXT REFERENCES "comments"("id") ON DELETE SET NULL)",
       }},
      {"0019_drop_review_annotations_legacy_label",
       {
           R"(ALTER TABLE review_annotations DROP COLUMN label)",
       }},
      {"0020_add_reviewer_to_review_annotations",
       {
           R"(ALTER TABLE "review_annotations" ADD COLUMN "reviewer_id" TEXT)",
       }},
      {"0021_add_cross_category_responds_to",
       {
           R"(ALTER TABLE "comments" ADD COLUMN "responds_to_annotation" TEXT REFERENCES "review_annotations"("id") ON DELETE SET NULL)",
           R"(ALTER TABLE "review_annotations" ADD COLUMN "responds_to_comment" TEXT REFERENCES "comments"("id") ON DELETE SET NULL)",
       }},
      {"0022_add_tool_id_to_agent_transcript",
       {
           R"(ALTER TABLE "agent_transcript_entries" ADD COLUMN "tool_id" TEXT)",
       }},
      {"0023_add_readiness_to_review_summaries",
       {
           R"(ALTER TABLE "review_summaries" ADD COLUMN "readiness" TEXT)",
       }},
      {"0024_add_prompt_to_reviews",
       {
           R"(ALTER TABLE "reviews" ADD COLUMN "prompt" TEXT)",
       }},
      {"0025_add_failure_message_to_reviews",
       {
           R"(ALTER TABLE "reviews" ADD COLUMN "failure_message" TEXT)",
       }},
      // Indexes only. The answer links are looked up for every deleted comment or annotation (ON DELETE
      // SET NULL). The list of recent reviews reads every column but the snapshot; from the index it
      // never walks a row's snapshot overflow pages to reach the columns stored after it.
      {"0026_add_responds_to_and_recent_reviews_indexes",
       {
           R"(CREATE INDEX "index_comments_on_responds_to" ON "comments"("responds_to"))",
           R"(CREATE INDEX "index_comments_on_responds_to_annotation" ON "comments"("responds_to_annotation"))",
           R"(CREATE INDEX "index_review_annotations_on_responds_to_comment" ON "review_annotations"("responds_to_comment"))",
           R"(CREATE INDEX "index_reviews_on_created_at_covering" ON "reviews"("created_at", "id", "repo_id", "branch_base", "branch_head", "base_sha", "head_sha", "status", "finished_at", "title", "prompt", "failure_message", "review_mode"))",
       }},
      // Data only. Earlier builds stored a run the user cancelled as failed with the message
      // "Cancelled"; those rows become the cancelled runs they were.
      {"0027_mark_cancelled_reviews",
       {
           R"(UPDATE "reviews" SET "status" = 'cancelled', "failure_message" = NULL WHERE "status" = 'failed' AND "failure_message" = 'Cancelled')",
       }},
      // Indexes only. Most comments answer nothing, and every row in an index is one more entry a delete
      // removes: the two answer links index only the rows that answer. Lookups by a link (ON DELETE SET
      // NULL, a walk of the answers) never match NULL, so they use these as they used the full ones.
      {"0028_index_only_answering_comments",
       {
           R"(DROP INDEX "index_comments_on_responds_to")",
           R"(CREATE INDEX "index_comments_on_responds_to" ON "comments"("responds_to") WHERE "responds_to" IS NOT NULL)",
           R"(DROP INDEX "index_comments_on_responds_to_annotation")",
           R"(CREATE INDEX "index_comments_on_responds_to_annotation" ON "comments"("responds_to_annotation") WHERE "responds_to_annotation" IS NOT NULL)",
       }},
      {"0029_add_client_id_to_review_annotations",
       {
           R"(ALTER TABLE "review_annotations" ADD COLUMN "client_id" TEXT)",
       }},
  };
}

}  // namespace quorvex::detail
