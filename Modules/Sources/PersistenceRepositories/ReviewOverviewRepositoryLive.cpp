/*
 * Keeps a review's overview, which is one summary plus a list of annotations held in two tables,
 * and publishes both together as a snapshot. Writers convert domain objects to rows first and then
 * run their statements inside one database write, so a call that needs several statements takes
 * effect as a whole. The observed stream reruns the same two queries for each snapshot. Replacing
 * annotations is the involved path: it compares stored ids with the wanted ones, deletes, then
 * updates or inserts.
 */
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/ReviewOverviewRows.h"
#include "PersistenceRepositories/StatementText.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

namespace quorvex {

namespace {

// The id is bound last, for the WHERE clause, so this statement cannot take the row's arguments(),
// which start with the id. updateAnnotation lists the values in this order by hand, and the two
// must change together.
constexpr std::string_view updateAnnotationSQL =
    "UPDATE review_annotations SET review_id = ?, kind = ?, title = ?, body = ?, section = ?, responds_to = ?, "
    "responds_to_comment = ?, reviewer_id = ?, client_id = ?, created_at = ? WHERE id = ?";

void updateAnnotation(Database& db, const ReviewAnnotationRow& row) {
  db.execute(updateAnnotationSQL, row.reviewId, row.kind, row.title, row.body, row.section, row.respondsTo,
             row.respondsToComment, row.reviewerId, row.clientId, row.createdAt, row.id);
}

ReviewOverviewSnapshot fetchOverview(Database& db, const std::string& reviewIdText) {
  static const std::string summarySQL = persistence::selectStatement<ReviewSummaryRow>("WHERE review_id = ?");
  // Ordered by created_at alone: annotations created in the same millisecond come in any order.
  static const std::string annotationsSQL =
      persistence::selectStatement<ReviewAnnotationRow>("WHERE review_id = ? ORDER BY created_at");
  // A review without a summary gives an empty optional; its annotations are still fetched, as the
  // two parts exist independently.
  auto summary = db.query(summarySQL, reviewIdText).mapFirst([](const Row& row) {
    return ReviewSummaryRow::decode(row).toDomain();
  });
  auto annotations = db.query(annotationsSQL, reviewIdText).map([](const Row& row) {
    return ReviewAnnotationRow::decode(row).toDomain();
  });
  return ReviewOverviewSnapshot(std::move(summary), std::move(annotations));
}

}  // namespace

ReviewOverviewRepositoryLive::ReviewOverviewRepositoryLive(std::shared_ptr<const AppDatabase> database)
    : database_(std::move(database)) {}

void ReviewOverviewRepositoryLive::saveSummary(const ReviewSummary& summary) {
  auto row = ReviewSummaryRow::fromDomain(summary);
  database_->write([&](Database& db) {
    // Every column is overwritten: a summary without readiness or token counts clears earlier ones.
    db.execute(
        "UPDATE review_summaries SET body = ?, model = ?, prompt_tokens = ?, completion_tokens = ?, readiness = ?, "
        "generated_at = ? WHERE review_id = ?",
        row.body, row.model, row.promptTokens, row.completionTokens, row.readiness, row.generatedAt, row.reviewId);
    // The count belongs to the latest statement, so it must be read directly after the UPDATE.
    // Zero means the review has no summary yet, and the row is inserted.
    if (db.changes() == 0) db.execute(persistence::insertStatement<ReviewSummaryRow>(), row.arguments());
  });
}

// The review id only selects which stored rows are compared; each written row carries the review
// id of its own annotation. An empty list deletes all annotations of the review.
void ReviewOverviewRepositoryLive::replaceAnnotations(const std::vector<ReviewAnnotation>& annotations,
                                                      const ReviewID& reviewId) {
  std::vector<ReviewAnnotationRow> rows;
  rows.reserve(annotations.size());
  std::unordered_set<std::string> wanted;
  for (const auto& annotation : annotations) {
    rows.push_back(ReviewAnnotationRow::fromDomain(annotation));
    wanted.insert(rows.back().id);
  }
  const std::string reviewIdText = reviewId.description();

  database_->write([&](Database& db) {
    // The id is read as an optional because SQLite can hold NULL in a text primary key, and such a
    // row must not fail the decoding.
    auto stored = db.query("SELECT id FROM review_annotations WHERE review_id = ?", reviewIdText)
                      .map([](const Row& row) { return row.get<std::optional<std::string>>(0); });

    // Only the ids that are gone are deleted; their answers lose the link as before.
    std::unordered_set<std::string> staying;
    for (const auto& id : stored) {
      if (!id) {
        // NULL never equals a bound value, so these rows need their own condition. The first pass
        // removes all of them for the review; further NULL entries then match nothing.
        db.execute("DELETE FROM review_annotations WHERE review_id = ? AND id IS NULL", reviewIdText);
      } else if (wanted.contains(*id)) {
        staying.insert(*id);
      } else {
        db.execute("DELETE FROM review_annotations WHERE id = ?", *id);
      }
    }

    // An id that stays is rewritten in place, once; its second occurrence in the list (like any id
    // stored already) goes to the insert and fails on the primary key, as a plain replacement would.
    for (const auto& row : rows) {
      // The erase both tests and uses up the id. With A and B stored and the list B, C, the loop
      // above deleted A and kept B in `staying`; here B is updated and C, not found, is inserted.
      if (staying.erase(row.id) > 0) {
        updateAnnotation(db, row);
      } else {
        db.execute(persistence::insertStatement<ReviewAnnotationRow>(), row.arguments());
      }
    }
  });
}

void ReviewOverviewRepositoryLive::appendAnnotation(const ReviewAnnotation& annotation) {
  auto row = ReviewAnnotationRow::fromDomain(annotation);
  database_->write(
      [&](Database& db) { db.execute(persistence::insertStatement<ReviewAnnotationRow>(), row.arguments()); });
}

void ReviewOverviewRepositoryLive::deleteOverview(const ReviewID& reviewId) {
  database_->write([idText = reviewId.description()](Database& db) {
    db.execute("DELETE FROM review_summaries WHERE review_id = ?", idText);
    db.execute("DELETE FROM review_annotations WHERE review_id = ?", idText);
  });
}

void ReviewOverviewRepositoryLive::deleteAnnotations(const std::vector<ReviewAnnotationID>& ids) {
  if (ids.empty()) return;
  // The foreign keys unlink the comments that answer them; annotations answering them lose the link.
  database_->write([&](Database& db) {
    for (const auto& id : ids) {
      const std::string text = id.description();
      // Clears the link in whichever review the answering annotation belongs to, since the
      // condition names only the parent. An id that is not stored changes nothing in either
      // statement.
      db.execute("UPDATE review_annotations SET responds_to = NULL WHERE responds_to = ?", text);
      db.execute("DELETE FROM review_annotations WHERE id = ?", text);
    }
  });
}

Stream<ReviewOverviewSnapshot> ReviewOverviewRepositoryLive::observeOverview(const ReviewID& reviewId) {
  // The fetch runs again after this call has returned, so the closure owns its copy of the id
  // text; a reference would dangle.
  return database_->observe([idText = reviewId.description()](Database& db) { return fetchOverview(db, idText); });
}

}  // namespace quorvex
