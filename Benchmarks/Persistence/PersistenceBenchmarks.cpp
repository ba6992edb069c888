// Figures of the database repositories over a real on-disk database (WAL, synchronous NORMAL):
//  - comments written the way the review engine writes them, 10,000 in batches of 50;
//  - clearing one review's 100 comments from a table of 10,000, and one review's 10,000 comments
//    (before a review runs again);
//  - the sidebar's stream of the 1,000 most recent reviews, each carrying a stored diff snapshot:
//    time from the commit of one status change to the delivery of the re-fetched list, for the
//    repository's query and, for comparison, for the same query reading every column.
#include "CoreDomain/DiffSnapshot.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewRows.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Uuid.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace {

using Clock = std::chrono::steady_clock;

Timestamp baseTime() { return fromMillisecondsSinceEpoch(1772600767000); }

// A database file of its own under the temporary folder, removed afterwards.
struct Folder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("quorvex-bench-" + Uuid::random().string());
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

struct Fixture {
  Folder folder;
  std::shared_ptr<AppDatabase> database = AppDatabase::open(folder.path / "app.sqlite");
  Repo repo{RepoID::random(), "bench", {1, 2, 3}, "main", baseTime(), std::nullopt, std::nullopt};

  Fixture() { ReposRepositoryLive(database).insert(repo); }

  Review addReview(int index) const {
    Review review(ReviewID::random(), repo.id, "main", "feature-" + std::to_string(index), "0123abcd", "4567ef01",
                  ReviewStatus::completed, baseTime() + std::chrono::seconds(index), baseTime(),
                  "Review " + std::to_string(index), std::nullopt, std::nullopt, ReviewMode::sequential);
    ReviewsRepositoryLive(database).create(review, {});
    return review;
  }
};

// A change of 8 files of about 200 lines each, with 4 hunks per file and every file's post-change
// text: about 130 KB of JSON, what a mid-sized branch review stores.
DiffSnapshot realisticSnapshot() {
  std::vector<DiffSnapshotFile> files;
  for (int f = 0; f < 8; ++f) {
    DiffSnapshotFile file;
    file.path = "Sources/Module" + std::to_string(f) + "/Component" + std::to_string(f) + ".cpp";
    file.language = "cpp";
    file.changeType = DiffSnapshotFile::ChangeType::modified;
    std::vector<std::string> lines;
    for (int l = 0; l < 200; ++l) {
      lines.push_back("    auto value" + std::to_string(l) + " = compute(input, options.limit, " + std::to_string(l) +
                      ");");
    }
    for (int h = 0; h < 4; ++h) {
      DiffSnapshotHunk hunk;
      hunk.oldStart = h * 50 + 1;
      hunk.newStart = h * 50 + 1;
      for (int l = 0; l < 12; ++l) {
        auto kind = l % 4 == 1 ? DiffSnapshotLine::Kind::removed
                               : (l % 4 == 2 ? DiffSnapshotLine::Kind::added : DiffSnapshotLine::Kind::context);
        std::optional<std::int64_t> oldLine = kind == DiffSnapshotLine::Kind::added ? std::nullopt
                                                                                   : std::optional<std::int64_t>(l);
        std::optional<std::int64_t> newLine = kind == DiffSnapshotLine::Kind::removed ? std::nullopt
                                                                                     : std::optional<std::int64_t>(l);
        hunk.lines.push_back(DiffSnapshotLine{kind, oldLine, newLine, lines[static_cast<std::size_t>(h * 50 + l)]});
      }
      hunk.oldLines = 9;
      hunk.newLines = 9;
      file.hunks.push_back(std::move(hunk));
    }
    file.postChangeLines = std::move(lines);
    files.push_back(std::move(file));
  }
  return DiffSnapshot(std::move(files));
}

Comment makeComment(const ReviewID& reviewId, int index) {
  return Comment(CommentID::random(), reviewId, "Sources/Module/File" + std::to_string(index % 17) + ".cpp",
                 index * 3 + 1, CommentSeverity::warning, CommentKind::bug, "A finding title",
                 "The body of a finding, a few sentences long, naming the risk and the fix it proposes.",
                 std::nullopt, std::nullopt, ReviewerID("openai/gpt-5"), std::nullopt, baseTime());
}

void BM_InsertCommentsInBatchesOf50(benchmark::State& state) {
  constexpr int total = 10'000;
  constexpr int batch = 50;
  Fixture fixture;
  Review review = fixture.addReview(0);
  CommentsRepositoryLive comments(fixture.database);

  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::vector<Comment>> batches;
    for (int b = 0; b < total / batch; ++b) {
      std::vector<Comment> list;
      for (int i = 0; i < batch; ++i) list.push_back(makeComment(review.id, i));
      batches.push_back(std::move(list));
    }
    state.ResumeTiming();

    for (const auto& list : batches) comments.insert(list);

    state.PauseTiming();
    (void)comments.deleteComments(review.id);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_InsertCommentsInBatchesOf50)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Clearing unlinks the answers to the deleted comments (comments.responds_to and
// review_annotations.responds_to_comment) itself, through their indexes.
void BM_DeleteCommentsOfOneReview(benchmark::State& state) {
  Fixture fixture;
  CommentsRepositoryLive comments(fixture.database);
  std::vector<Review> reviews;
  for (int r = 0; r < 100; ++r) {
    reviews.push_back(fixture.addReview(r));
    std::vector<Comment> list;
    for (int i = 0; i < 100; ++i) list.push_back(makeComment(reviews.back().id, i));
    comments.insert(list);
  }
  for (auto _ : state) {
    auto deleted = comments.deleteComments(reviews[50].id);
    state.PauseTiming();
    if (deleted != 100) state.SkipWithError("unexpected count");
    std::vector<Comment> list;
    for (int i = 0; i < 100; ++i) list.push_back(makeComment(reviews[50].id, i));
    comments.insert(list);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteCommentsOfOneReview)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Clearing a review of 10,000 comments, as running a large review again does; every tenth comment
// answers the one before it. The time is the clear's, against its goal; next_write_ms is how long an
// empty write submitted right after it takes (it waits for the log's checkpoint the clear made due).
void BM_ClearTenThousandCommentsOfOneReview(benchmark::State& state) {
  Fixture fixture;
  CommentsRepositoryLive comments(fixture.database);
  Review review = fixture.addReview(0);
  double nextWriteMilliseconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Comment> list;
    for (int i = 0; i < 10'000; ++i) {
      Comment comment = makeComment(review.id, i);
      if (i % 10 == 9) comment.respondsTo = FindingParent::comment(list.back().id);
      list.push_back(std::move(comment));
    }
    comments.insert(list);
    state.ResumeTiming();
    if (comments.deleteComments(review.id) != 10'000) state.SkipWithError("unexpected count");
    state.PauseTiming();
    auto start = Clock::now();
    fixture.database->write([](Database&) {});
    nextWriteMilliseconds += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["next_write_ms"] = nextWriteMilliseconds / static_cast<double>(state.iterations());
  state.SetLabel("goal <= 50 ms");
}
BENCHMARK(BM_ClearTenThousandCommentsOfOneReview)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

struct StoredReviews {
  Fixture fixture;
  std::vector<Review> reviews;
  std::size_t snapshotBytes = 0;

  StoredReviews() {
    ReviewsRepositoryLive repository(fixture.database);
    auto snapshot = realisticSnapshot();
    snapshotBytes = encodeJsonText(snapshot, {.escapeSlashes = true}).size();
    for (int i = 0; i < 1000; ++i) {
      reviews.push_back(fixture.addReview(i));
      repository.saveDiffSnapshot(snapshot, reviews.back().id);
    }
  }

  static StoredReviews& shared() {
    static StoredReviews stored;
    return stored;
  }
};

// One status change, then the wait for the stream's next list; the manual time runs from the return
// of the write (its commit) to the delivery.
template <typename MakeStream>
void measureRefetch(benchmark::State& state, MakeStream makeStream) {
  auto& stored = StoredReviews::shared();
  ReviewsRepositoryLive repository(stored.fixture.database);
  auto stream = makeStream(stored.fixture.database);
  if (!stream.next()) {
    state.SkipWithError("the stream ended");
    return;
  }
  std::int64_t writeNanoseconds = 0;
  bool running = false;
  for (auto _ : state) {
    running = !running;
    auto start = Clock::now();
    repository.updateStatus(running ? ReviewStatus::running : ReviewStatus::completed, std::nullopt, std::nullopt,
                            stored.reviews[500].id);
    auto committed = Clock::now();
    auto list = stream.next();
    auto delivered = Clock::now();
    if (!list || list->size() != 1000U) {
      state.SkipWithError("unexpected delivery");
      return;
    }
    writeNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(committed - start).count();
    state.SetIterationTime(std::chrono::duration<double>(delivered - committed).count());
  }
  state.counters["write_ms"] = benchmark::Counter(static_cast<double>(writeNanoseconds) / 1e6 /
                                                  static_cast<double>(state.iterations()));
  state.counters["snapshot_kb"] = static_cast<double>(stored.snapshotBytes) / 1024.0;
}

void BM_RecentReviewsRefetchAfterStatusChange(benchmark::State& state) {
  measureRefetch(state, [](const std::shared_ptr<AppDatabase>& database) {
    return ReviewsRepositoryLive(database).observeRecentReviews(1000);
  });
}
BENCHMARK(BM_RecentReviewsRefetchAfterStatusChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The same list fetched by a query of every column, snapshot text included, as a baseline.
void BM_RecentReviewsRefetchReadingEveryColumn(benchmark::State& state) {
  measureRefetch(state, [](const std::shared_ptr<AppDatabase>& database) {
    return database->observe([](Database& db) {
      return db.query("SELECT * FROM reviews ORDER BY created_at DESC LIMIT ?", 1000).map([](const Row& row) {
        auto snapshot = row.get<std::optional<std::string>>("diff_snapshot");
        benchmark::DoNotOptimize(snapshot);
        ReviewRow reviewRow{row.get<std::string>("id"),
                            row.get<std::string>("repo_id"),
                            row.get<std::string>("branch_base"),
                            row.get<std::string>("branch_head"),
                            row.get<std::optional<std::string>>("base_sha"),
                            row.get<std::optional<std::string>>("head_sha"),
                            row.get<std::string>("status"),
                            row.get<Timestamp>("created_at"),
                            row.get<std::optional<Timestamp>>("finished_at"),
                            row.get<std::optional<std::string>>("title"),
                            row.get<std::optional<std::string>>("prompt"),
                            row.get<std::optional<std::string>>("failure_message"),
                            row.get<std::string>("review_mode")};
        return reviewRow.toDomain();
      });
    });
  });
}
BENCHMARK(BM_RecentReviewsRefetchReadingEveryColumn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace quorvex
