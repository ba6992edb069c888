// The database's files changed by someone else while the store has them open: a write-ahead log
// truncated by a cleaning or sync tool, the database file deleted or replaced. The store
// acknowledges no write it will lose and never writes over the file it was given.
#include "DatabaseTestSupport.h"

#include "PersistenceDatabase/DatabaseError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <ostream>

namespace quorvex {
namespace changed_under_the_store_tests {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace ::quorvex::testing;

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t count(const AppDatabase& database, const char* table) {
  return database.read([&](Database& db) {
    return *db.query(std::string("SELECT COUNT(*) FROM ") + table).scalar<std::int64_t>();
  });
}

/// A database whose file holds one repository and a running review, with more rows in the log only.
struct Fixture {
  Fixture() {
    path = directory.path() / "app.sqlite";
    database = AppDatabase::open(path);
    database->write([](Database& db) {
      insertRepo(db, kRepoA);
      insertReview(db, "BBBBBBBB-0000-4000-8000-000000000001", kRepoA);
    });
    // Everything so far into the file itself, as the close of an earlier session leaves it.
    database.reset();
    database = AppDatabase::open(path);
    database->write([](Database& db) {
      for (int i = 0; i < 200; ++i) {
        insertComment(db, "CCCCCCCC-0000-4000-8000-" + std::to_string(100000000000 + i),
                      "BBBBBBBB-0000-4000-8000-000000000001");
      }
    });
    fileBefore = contents(path);
  }

  TemporaryDirectory directory{"quorvex-db-changed"};
  std::filesystem::path path;
  std::shared_ptr<AppDatabase> database;
  std::string fileBefore;
};

void expectWritesRefused(const AppDatabase& database, const std::string& saying) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      database.write([](Database& db) { db.execute("UPDATE reviews SET status = 'cancelled'"); });
      ADD_FAILURE() << "the write was acknowledged";
    } catch (const DatabaseError& error) {
      EXPECT_EQ(error.kind(), DatabaseError::Kind::writesStopped) << error.what();
      EXPECT_THAT(error.userMessage(), HasSubstr(saying));
      EXPECT_THAT(error.userMessage(), Not(HasSubstr("UPDATE")));
    }
  }
}

struct CutLogCase {
  const char* name;
  bool readFirst;  ///< a read meets the cut log before the next write
  const char* saying;
};

void PrintTo(const CutLogCase& c, std::ostream* out) { *out << c.name; }

class CutLogTest : public ::testing::TestWithParam<CutLogCase> {};

TEST_P(CutLogTest, StopsWritesAndLeavesTheFileAsItWas) {
  Fixture fixture;
  ASSERT_THAT(fixture.fileBefore.substr(0, 16), ::testing::StartsWith("SQLite format 3"));
  ASSERT_EQ(::truncate((fixture.path.string() + "-wal").c_str(), 0), 0);

  if (GetParam().readFirst) {
    EXPECT_THROW((void)count(*fixture.database, "comments"), DatabaseError);
  }
  // The quit's own write (the running review stored as cancelled) is refused too, with a sentence.
  expectWritesRefused(*fixture.database, GetParam().saying);
  fixture.database.reset();

  EXPECT_TRUE(contents(fixture.path) == fixture.fileBefore) << "the database file was written over";
  // The next start opens it, with what the file held.
  auto reopened = AppDatabase::open(fixture.path);
  EXPECT_EQ(count(*reopened, "reviews"), 1);
}

INSTANTIATE_TEST_SUITE_P(Log, CutLogTest,
                         ::testing::Values(CutLogCase{"MetByARead", true, "could not be read or written"},
                                           CutLogCase{"MetByTheNextWrite", false, "write-ahead log"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChangedUnderTheStore, ADeletedFileRefusesEveryLaterWrite) {
  Fixture fixture;
  ASSERT_NO_THROW(fixture.database->write([](Database& db) { db.execute("UPDATE reviews SET title = 'kept'"); }));
  ASSERT_TRUE(std::filesystem::remove(fixture.path));

  expectWritesRefused(*fixture.database, "was deleted or replaced");
  fixture.database.reset();
  // No log is left beside the path for a file put back there to take as its own.
  EXPECT_FALSE(std::filesystem::exists(fixture.path.string() + "-wal"));
}

TEST(ChangedUnderTheStore, AReplacedFileRefusesWritesAndIsLeftAsItWas) {
  Fixture fixture;
  const auto replacement = fixture.directory.path() / "restored.sqlite";
  {
    auto other = AppDatabase::open(replacement);
    other->write([](Database& db) { insertRepo(db, kRepoB, "restored"); });
  }
  const std::string replacementBytes = contents(replacement);
  std::filesystem::rename(replacement, fixture.path);

  expectWritesRefused(*fixture.database, "was deleted or replaced");
  fixture.database.reset();

  EXPECT_TRUE(contents(fixture.path) == replacementBytes) << "the replacement was written over";
  EXPECT_FALSE(std::filesystem::exists(fixture.path.string() + "-wal"));
  auto reopened = AppDatabase::open(fixture.path);
  EXPECT_EQ(count(*reopened, "reviews"), 0);
  EXPECT_EQ(count(*reopened, "repos"), 1);
}

}  // namespace changed_under_the_store_tests
}  // namespace quorvex
