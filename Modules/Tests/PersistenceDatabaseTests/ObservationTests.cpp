// Value observation: first value at once, a new value after each commit that touched a table the
// fetch read (foreign-key actions included), nothing for unrelated commits or rollbacks, and an end
// when the consumer stops or the fetch fails.
#include "DatabaseTestSupport.h"

#include <gmock/gmock.h>

#include <atomic>

namespace quorvex {
namespace observation_tests {

using ::testing::ElementsAre;
using namespace quorvex::testing;
using namespace std::chrono_literals;

const std::string kReview = "BBBBBBBB-0000-4000-8000-000000000001";

std::int64_t countOf(Database& db, const char* table) {
  return *db.query(std::string("SELECT COUNT(*) FROM ") + table).scalar<std::int64_t>();
}

class ObservationTest : public ::testing::TestWithParam<Variant> {
 protected:
  ObservationTest() : test_(GetParam()) {}
  AppDatabase& db() { return *test_.database; }

  /// Values of `stream` up to and including the first equal to `last`.
  template <typename T>
  std::vector<T> valuesUntil(Stream<T>& stream, const T& last) {
    std::vector<T> values;
    while (auto value = nextValue(stream)) {
      values.push_back(*value);
      if (*value == last) break;
    }
    return values;
  }

  TestDatabase test_;
};

TEST_P(ObservationTest, DeliversTheCurrentValueFirst) {
  db().write([](Database& d) { insertRepo(d, kRepoA); });
  auto stream = db().observe([](Database& d) { return countOf(d, "repos"); });
  EXPECT_EQ(nextValue(stream), 1);
}

TEST_P(ObservationTest, DeliversAfterEachCommitToATableItRead) {
  auto stream = db().observe([](Database& d) { return countOf(d, "repos"); });
  EXPECT_EQ(nextValue(stream), 0);
  db().write([](Database& d) { insertRepo(d, kRepoA); });
  EXPECT_EQ(nextValue(stream), 1);
  db().write([](Database& d) { insertRepo(d, kRepoB); });
  EXPECT_EQ(nextValue(stream), 2);
  // An update that changes nothing the fetch shows is delivered all the same.
  db().write([](Database& d) { d.execute("UPDATE repos SET name = 'renamed'"); });
  EXPECT_EQ(nextValue(stream), 2);
}

// A later commit to a table the fetch read acts as a marker: everything delivered before it is what
// the unrelated commits and rollbacks produced, which must be nothing.
TEST_P(ObservationTest, IgnoresUnrelatedCommitsAndRollbacks) {
  db().write([](Database& d) { insertRepo(d, kRepoA); });
  auto stream = db().observe([](Database& d) {
    return *d.query("SELECT COUNT(*) FROM reviews").scalar<std::int64_t>();
  });
  EXPECT_EQ(nextValue(stream), 0);
  db().write([](Database& d) { insertRepo(d, kRepoB); });  // repos only
  EXPECT_THROW(db().write([](Database& d) {
    insertReview(d, kReview, kRepoA);
    throw std::runtime_error("rolled back");
  }),
               std::runtime_error);
  db().write([](Database&) {});  // an empty transaction
  db().write([](Database& d) { insertReview(d, kReview, kRepoA); });
  EXPECT_THAT(valuesUntil(stream, std::int64_t{1}), ElementsAre(1));
}

TEST_P(ObservationTest, AnUnconditionalDeleteCounts) {
  db().write([](Database& d) {
    d.execute("CREATE TABLE scratch (x INTEGER)");
    d.execute("INSERT INTO scratch VALUES (1), (2)");
  });
  auto stream = db().observe([](Database& d) { return countOf(d, "scratch"); });
  EXPECT_EQ(nextValue(stream), 2);
  // SQLite would empty the table without reporting rows; the toolkit makes it report them.
  auto deleted = db().write([](Database& d) {
    d.execute("DELETE FROM scratch");
    return d.changes();
  });
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(nextValue(stream), 0);
  // Dropping still drops (it asks for the same DELETE authorization).
  db().write([](Database& d) {
    d.execute("CREATE VIEW scratch_view AS SELECT x FROM scratch");
    d.execute("DROP VIEW scratch_view");
    d.execute("DROP TABLE scratch");
  });
  EXPECT_FALSE(db().read([](Database& d) {
    return d.query("SELECT 1 FROM sqlite_master WHERE name LIKE 'scratch%'").scalar<std::int64_t>().has_value();
  }));
}

// Deleting a repository reaches, through ON DELETE CASCADE, the streams of reviews, comments and user
// comments; deleting a comment reaches, through ON DELETE SET NULL, a stream of annotations.
TEST_P(ObservationTest, ForeignKeyActionsCountAsChanges) {
  db().write([](Database& d) {
    insertRepo(d, kRepoA);
    insertReview(d, kReview, kRepoA);
    insertComment(d, "C1", kReview);
    d.execute(
        "INSERT INTO review_annotations (id, review_id, title, body, created_at, responds_to_comment) "
        "VALUES ('N1', ?, 't', 'b', '2026-01-01 00:00:00.000', 'C1')",
        kReview);
    d.execute(
        "INSERT INTO user_comments (id, repo_id, base_ref, head_ref, file_path, side, line, type, body, "
        "created_at, updated_at) VALUES ('U1', ?, 'main', 'f', 'a', 'new', 1, 'note', 'b', "
        "'2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')",
        kRepoA);
  });
  auto linked = db().observe([](Database& d) {
    return *d.query("SELECT COUNT(*) FROM review_annotations WHERE responds_to_comment IS NOT NULL")
                .scalar<std::int64_t>();
  });
  EXPECT_EQ(nextValue(linked), 1);
  db().write([](Database& d) { d.execute("DELETE FROM comments WHERE id = 'C1'"); });
  EXPECT_EQ(nextValue(linked), 0);

  db().write([](Database& d) { insertComment(d, "C2", kReview); });
  auto reviews = db().observe([](Database& d) { return countOf(d, "reviews"); });
  auto comments = db().observe([](Database& d) { return countOf(d, "comments"); });
  auto annotations = db().observe([](Database& d) { return countOf(d, "review_annotations"); });
  auto userComments = db().observe([](Database& d) { return countOf(d, "user_comments"); });
  EXPECT_EQ(nextValue(reviews), 1);
  EXPECT_EQ(nextValue(comments), 1);
  EXPECT_EQ(nextValue(annotations), 1);
  EXPECT_EQ(nextValue(userComments), 1);
  db().write([](Database& d) { d.execute("DELETE FROM repos WHERE id = ?", kRepoA); });
  EXPECT_EQ(nextValue(reviews), 0);
  EXPECT_EQ(nextValue(comments), 0);
  EXPECT_EQ(nextValue(annotations), 0);
  EXPECT_EQ(nextValue(userComments), 0);
}

// The region is that of the latest fetch: a fetch that starts reading another table is woken by it.
TEST_P(ObservationTest, FollowsTheTablesOfTheLatestFetch) {
  db().write([](Database& d) { d.execute("CREATE TABLE flag (on_comments INTEGER)"); });
  auto stream = db().observe([](Database& d) -> std::string {
    if (countOf(d, "flag") == 0) return "repos " + std::to_string(countOf(d, "repos"));
    return "comments " + std::to_string(countOf(d, "comments"));
  });
  EXPECT_EQ(nextValue(stream), "repos 0");
  db().write([](Database& d) { d.execute("INSERT INTO flag VALUES (1)"); });
  EXPECT_EQ(nextValue(stream), "comments 0");
  db().write([](Database& d) {
    insertRepo(d, kRepoA);
    insertReview(d, kReview, kRepoA);
  });
  db().write([](Database& d) { insertComment(d, "C1", kReview); });
  EXPECT_THAT(valuesUntil(stream, std::string("comments 1")), ElementsAre("comments 1"));
}

TEST_P(ObservationTest, NeverMissesTheLastOfManyQuickCommits) {
  auto stream = db().observe([](Database& d) { return countOf(d, "repos"); });
  EXPECT_EQ(nextValue(stream), 0);
  constexpr int kRepos = 30;
  for (int i = 0; i < kRepos; ++i) {
    db().write([&](Database& d) { insertRepo(d, Uuid::random().string()); });
  }
  // Close commits may share a value, but values only grow and the last one is the final count.
  auto values = valuesUntil(stream, std::int64_t{kRepos});
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), kRepos);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

TEST_P(ObservationTest, AFailingFetchEndsTheStreamWithoutAnError) {
  std::atomic<bool> fail = false;
  auto stream = db().observe([&](Database& d) {
    if (fail) (void)d.query("SELECT * FROM no_such_table");
    return countOf(d, "repos");
  });
  EXPECT_EQ(nextValue(stream), 0);
  fail = true;
  db().write([](Database& d) { insertRepo(d, kRepoA); });
  std::optional<std::int64_t> end;
  EXPECT_NO_THROW(end = stream.next());
  EXPECT_EQ(end, std::nullopt);
}

TEST_P(ObservationTest, StopsWhenTheConsumerStops) {
  for (bool dropInsteadOfCancel : {false, true}) {
    SCOPED_TRACE(dropInsteadOfCancel ? "dropped" : "cancelled");
    auto fetches = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<std::atomic<int>> held = fetches;
    auto stream = std::make_unique<Stream<std::int64_t>>(db().observe([fetches](Database& d) {
      ++*fetches;
      return countOf(d, "repos");
    }));
    ASSERT_TRUE(nextValue(*stream).has_value());
    auto counter = fetches;
    fetches.reset();
    if (dropInsteadOfCancel) {
      stream.reset();
    } else {
      stream->cancel();
    }
    db().write([](Database& d) { insertRepo(d, Uuid::random().string()); });
    // The observation lets go of its fetch (and everything the fetch holds) once it stopped.
    counter.reset();
    EXPECT_TRUE(eventually([&] { return held.expired(); }));
  }
}

TEST_P(ObservationTest, CancelledConsumerCausesNoFurtherFetches) {
  auto fetches = std::make_shared<std::atomic<int>>(0);
  auto stream = db().observe([fetches](Database& d) {
    ++*fetches;
    return countOf(d, "repos");
  });
  ASSERT_TRUE(nextValue(stream).has_value());
  stream.cancel();
  for (int i = 0; i < 5; ++i) db().write([](Database& d) { insertRepo(d, Uuid::random().string()); });
  // Observations started afterwards run their fetches; the cancelled one stays at its first.
  auto later = db().observe([](Database& d) { return countOf(d, "repos"); });
  EXPECT_EQ(nextValue(later), 5);
  EXPECT_EQ(fetches->load(), 1);
}

TEST_P(ObservationTest, ClosingTheDatabaseEndsItsStreams) {
  auto stream = test_.database->observe([](Database& d) { return countOf(d, "repos"); });
  EXPECT_EQ(nextValue(stream), 0);
  test_.database.reset();
  EXPECT_EQ(stream.next(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Variants, ObservationTest, ::testing::Values(Variant::onDisk, Variant::inMemory),
                         variantName);

}  // namespace
}  // namespace quorvex
