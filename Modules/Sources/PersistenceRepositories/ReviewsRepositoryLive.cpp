/*
 * Stores reviews, their files and their diff snapshots in SQLite and reads them back, once or as
 * streams that repeat a fetch. Building rows and encoding or decoding snapshots happens outside
 * the database callbacks, which keeps those short. A review must be created before its status,
 * title or snapshot is set, since these are updates by id that change nothing, and report nothing,
 * when no row matches. Saving a snapshot also prunes older ones of the same repository.
 */
#include "PersistenceRepositories/ReviewsRepositoryLive.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceDatabase/RowMapping.h"
#include "PersistenceRepositories/ReviewRows.h"
#include "PersistenceRepositories/StatementText.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Text.h"

#include <string_view>
#include <utility>

namespace quorvex {

namespace {

Review decodeReview(const Row& row) { return ReviewRow::decode(row).toDomain(); }

const std::string& selectByIdSQL() {
  // Built on first use and then reused; C++ runs this initialization once even when several
  // threads arrive together.
  static const std::string text = persistence::selectStatement<ReviewRow>("WHERE id = ?");
  return text;
}

std::optional<Review> fetchReview(Database& db, const std::string& idText) {
  return db.query(selectByIdSQL(), idText).mapFirst(decodeReview);
}

const std::string& selectRecentOfRepoSQL() {
  static const std::string text =
      persistence::selectStatement<ReviewRow>("WHERE repo_id = ? ORDER BY created_at DESC LIMIT ?");
  return text;
}

// The subquery picks the newest working-tree reviews and the update clears the snapshot of the
// others; the reviews themselves stay. With a limit of 3 and five reviews created at times 1 to 5,
// those from 3, 4 and 5 are kept and 1 and 2 are cleared. Reviews count toward the limit whether
// or not they hold a snapshot, and the id breaks ties in time so that the choice is definite.
constexpr std::string_view pruneWorkingTreeSnapshotsSQL =
    "UPDATE reviews\n"
    "SET diff_snapshot = NULL\n"
    "WHERE repo_id = ?\n"
    "  AND branch_head = 'working tree'\n"
    "  AND id NOT IN (\n"
    "    SELECT id\n"
    "    FROM reviews\n"
    "    WHERE repo_id = ?\n"
    "      AND branch_head = 'working tree'\n"
    "    ORDER BY created_at DESC, id DESC\n"
    "    LIMIT ?\n"
    "  )";

// Inside the snapshot save's transaction: of the review's repository's working-tree reviews, the
// newest few keep their snapshots.
void pruneWorkingTreeSnapshots(Database& db, const std::string& idText) {
  auto repoId = db.query("SELECT repo_id FROM reviews WHERE id = ?", idText).scalar<std::string>();
  // No such review means that the preceding update matched nothing either, so there is nothing to
  // prune.
  if (!repoId) return;
  // The repository is bound twice because the update and its subquery must range over the same
  // reviews.
  db.execute(pruneWorkingTreeSnapshotsSQL, *repoId, *repoId, ReviewsRepositoryLive::keptWorkingTreeSnapshots);
}

}  // namespace

ReviewsRepositoryLive::ReviewsRepositoryLive(std::shared_ptr<const AppDatabase> database)
    : database_(std::move(database)) {}

// Deliberately no further ordering term after created_at: ties may come in any order.
const std::string& ReviewsRepositoryLive::recentReviewsStatement() {
  static const std::string text = persistence::selectStatement<ReviewRow>("ORDER BY created_at DESC LIMIT ?");
  return text;
}

void ReviewsRepositoryLive::create(const Review& review, const std::vector<ReviewFile>& files) {
  auto reviewRow = ReviewRow::fromDomain(review);
  std::vector<ReviewFileRow> fileRows;
  fileRows.reserve(files.size());
  for (const auto& file : files) fileRows.push_back(ReviewFileRow::fromDomain(file));
  database_->write([&](Database& db) {
    // The review goes in before the files that refer to it, and the shared write keeps a review
    // from being stored with only part of its files.
    db.execute(persistence::insertStatement<ReviewRow>(), reviewRow.arguments());
    for (const auto& row : fileRows) db.execute(persistence::insertStatement<ReviewFileRow>(), row.arguments());
  });
}

std::optional<Review> ReviewsRepositoryLive::review(const ReviewID& id) {
  return database_->read([idText = id.description()](Database& db) { return fetchReview(db, idText); });
}

std::vector<ReviewFile> ReviewsRepositoryLive::files(const ReviewID& reviewId) {
  static const std::string sql = persistence::selectStatement<ReviewFileRow>("WHERE review_id = ? ORDER BY path");
  return database_->read([&](Database& db) {
    return db.query(sql, reviewId.description()).map([](const Row& row) {
      return ReviewFileRow::decode(row).toDomain();
    });
  });
}

Stream<std::vector<Review>> ReviewsRepositoryLive::observeRecentReviews(std::int64_t limit) {
  return database_->observe([limit](Database& db) { return db.query(recentReviewsStatement(), limit).map(decodeReview); });
}

Stream<std::vector<Review>> ReviewsRepositoryLive::observeReviews(const RepoID& repoId, std::int64_t limit) {
  // The callback runs again after this call has returned, so it owns copies of the id text and the
  // limit. The plain reads can capture by reference because they finish first.
  return database_->observe([repoIdText = repoId.description(), limit](Database& db) {
    return db.query(selectRecentOfRepoSQL(), repoIdText, limit).map(decodeReview);
  });
}

Stream<std::optional<Review>> ReviewsRepositoryLive::observeReview(const ReviewID& id) {
  return database_->observe([idText = id.description()](Database& db) { return fetchReview(db, idText); });
}

// All three columns are written on each call, so an absent finish time clears a stored one, and a
// status other than `failed` clears an earlier message.
void ReviewsRepositoryLive::updateStatus(ReviewStatus status, std::optional<Timestamp> finishedAt,
                                         std::optional<std::string> failureMessage, const ReviewID& id) {
  std::optional<std::string> storedMessage;
  if (status == ReviewStatus::failed && failureMessage) {
    auto trimmed = text::trim(*failureMessage, text::TrimSet::whitespacesAndNewlines);
    // A blank message is stored as NULL: " timeout\n" becomes "timeout", while " \n" leaves the
    // message absent.
    if (!trimmed.empty()) storedMessage = std::string(trimmed);
  }
  database_->write([&](Database& db) {
    db.execute("UPDATE reviews SET status = ?, finished_at = ?, failure_message = ? WHERE id = ?",
               storedText(status), finishedAt, storedMessage, id.description());
  });
}

std::int64_t ReviewsRepositoryLive::failRunningReviews(Timestamp finishedAt) {
  return endRunningReviews(ReviewStatus::failed, finishedAt, std::string(interruptedRunMessage));
}

std::int64_t ReviewsRepositoryLive::cancelRunningReviews(Timestamp finishedAt) {
  return endRunningReviews(ReviewStatus::cancelled, finishedAt, std::nullopt);
}

// A single update ends the reviews that are `running` and leaves the rest alone. `message` is
// stored as passed, without trimming, and its absence clears the column; the result is the number
// of reviews ended.
std::int64_t ReviewsRepositoryLive::endRunningReviews(ReviewStatus status, Timestamp finishedAt,
                                                      const std::optional<std::string>& message) {
  return database_->write([&](Database& db) {
    db.execute("UPDATE reviews SET status = ?, finished_at = ?, failure_message = ? WHERE status = ?",
               storedText(status), finishedAt, message, storedText(ReviewStatus::running));
    // Refers to the statement just run, so it has to be read inside the same write, before another
    // statement changes the count.
    return db.changes();
  });
}

void ReviewsRepositoryLive::updateTitle(std::optional<std::string> title, const ReviewID& id) {
  database_->write(
      [&](Database& db) { db.execute("UPDATE reviews SET title = ? WHERE id = ?", title, id.description()); });
}

void ReviewsRepositoryLive::saveDiffSnapshot(const DiffSnapshot& snapshot, const ReviewID& id) {
  // Encoded before the write so that a snapshot that cannot be encoded changes nothing. "/" is escaped
  // as the platform's JSON encoder writes it by default.
  std::string json = encodeJsonText(snapshot, {.escapeSlashes = true});
  database_->write([&](Database& db) {
    auto idText = id.description();
    db.execute("UPDATE reviews SET diff_snapshot = ? WHERE id = ?", json, idText);
    // Runs after the update and in the same transaction, so a failure while pruning also undoes
    // the save.
    pruneWorkingTreeSnapshots(db, idText);
  });
}

std::optional<DiffSnapshot> ReviewsRepositoryLive::loadDiffSnapshot(const ReviewID& id) {
  auto json = database_->read([&](Database& db) {
    return db.query("SELECT diff_snapshot FROM reviews WHERE id = ?", id.description()).scalar<std::string>();
  });
  if (!json) return std::nullopt;
  // Decoded outside the read so that a large snapshot does not hold a reader connection.
  return decodeJsonText<DiffSnapshot>(*json);
}

std::unordered_set<ReviewID> ReviewsRepositoryLive::reviewIDsWithFindings(const std::unordered_set<ReviewID>& ids) {
  if (ids.empty()) return {};
  StatementArguments arguments;
  arguments.reserve(ids.size() * 2);
  for (const auto& id : ids) arguments.emplace_back(id.description());
  // The statement has two IN lists, so the ids are repeated in the same order: A, B becomes A, B,
  // A, B. The count is taken from `ids`, as `arguments` grows during the loop.
  for (std::size_t i = 0, count = ids.size(); i < count; ++i) arguments.push_back(arguments[i]);
  // The text holds only placeholders; every identifier is bound.
  const std::string list = persistence::placeholders(ids.size());
  // UNION drops duplicates across the two halves, so a review with both comments and annotations
  // comes back once.
  const std::string sql = "SELECT DISTINCT review_id FROM comments WHERE review_id IN (" + list +
                          ")\nUNION\nSELECT DISTINCT review_id FROM review_annotations WHERE review_id IN (" + list +
                          ")";
  auto texts = database_->read([&](Database& db) {
    return db.query(sql, arguments).map([](const Row& row) { return row.get<std::string>(0); });
  });
  std::unordered_set<ReviewID> result;
  for (const auto& text : texts) {
    // Unreadable text is skipped here, unlike in the row mapping, because a random id could not
    // stand for a review that was asked about.
    if (auto id = ReviewID::parse(text)) result.insert(*id);
  }
  return result;
}

}  // namespace quorvex
