// The access object: connection settings, values in and out, transactions, and its concurrency
// promises (serial writes in submission order, concurrent snapshot reads).
#include "DatabaseTestSupport.h"

#include "PlatformFoundation/AppPaths.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <latch>
#include <map>

namespace quorvex {
namespace access_tests {

using ::testing::ElementsAreArray;
using namespace quorvex::testing;
using namespace std::chrono_literals;

std::int64_t pragma(Database& db, const char* name) {
  return *db.query(std::string("PRAGMA ") + name).scalar<std::int64_t>();
}

// MARK: Opening

TEST(AppDatabaseOpen, CreatesTheDirectoryChainAndTheFile) {
  TemporaryDirectory dir;
  // None of a, b and c exists yet. SQLite creates a missing file but not missing directories, so
  // the open has to make all three levels first.
  auto path = dir / "a" / "b" / "c" / "app.sqlite";
  auto db = AppDatabase::open(path);
  EXPECT_TRUE(std::filesystem::exists(path));
  // The number follows the migrator: a migration added there changes how many identifiers a fresh
  // file records, and this count must change with it.
  EXPECT_EQ(db->read([](Database& d) { return AppDatabase::migrator().appliedIdentifiers(d).size(); }), 29U);
  // An existing directory is no error, nor is a second handle on the same file.
  EXPECT_NO_THROW((void)AppDatabase::open(path));
}

TEST(AppDatabaseOpen, FailsWhenTheParentIsAFile) {
  TemporaryDirectory dir;
  auto blocker = dir.writeFile("blocker", "x");
  // The parent path is a regular file, so the failure comes from the filesystem and not from
  // SQLite. Callers of open therefore meet two exception types.
  EXPECT_THROW((void)AppDatabase::open(blocker / "app.sqlite"), std::filesystem::filesystem_error);
}

TEST(AppDatabaseOpen, FailsOnAFileThatIsNoDatabase) {
  TemporaryDirectory dir;
  // The content must not be empty: SQLite takes a zero-length file for a new database, while 4096
  // bytes hold a full header whose magic string can be found wrong.
  auto path = dir.writeFile("app.sqlite", std::string(4096, 'x'));
  try {
    (void)AppDatabase::open(path);
    FAIL() << "expected a database error";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.resultCode(), 26);  // SQLITE_NOTADB
  }
}

// What the user reads of a database failure: a sentence, never the statement that failed.
TEST(DatabaseErrorUserMessage, IsASentenceWithoutTheStatement) {
  TemporaryDirectory dir;
  auto db = AppDatabase::open(dir / "app.sqlite");
  // The trigger is committed in a write of its own, so it is still there when the insert below
  // fails. RAISE(ABORT, ...) gives the failure a message known in advance, which the expected
  // sentence then quotes.
  db->write([](Database& d) {
    d.execute("CREATE TRIGGER refuse BEFORE INSERT ON repos BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
  });
  try {
    db->write([](Database& d) {
      d.execute("INSERT INTO repos (id, name, bookmark, default_branch, added_at) VALUES ('r', 'n', x'00', 'main', "
                "'2026-01-01 00:00:00.000')");
    });
    FAIL() << "expected a database error";
  } catch (const DatabaseError& error) {
    // The same error has two texts: what() carries the statement, userMessage() only the reason.
    // The helper below reads std::current_exception(), which is null outside a handler, so that
    // check has to stay inside the catch.
    EXPECT_NE(std::string(error.what()).find("INSERT INTO repos"), std::string::npos) << "the log keeps it";
    EXPECT_EQ(error.userMessage(), "The change could not be saved (the disk is full). Reload and try again.");
    EXPECT_EQ(userErrorMessage(std::current_exception(), "fallback"), error.userMessage());
  }
  // The factories build these errors directly, so neither a full disk nor a missing row has to be
  // produced. 13 is SQLITE_FULL, and the statement passed with it must not show up in the
  // sentence.
  EXPECT_EQ(DatabaseError::sqlite(13, 13, "database or disk is full", "UPDATE x SET y = 1").userMessage(),
            "The review database could not be saved because the disk is full. Free some space and try again.");
  EXPECT_EQ(DatabaseError::recordNotFound("reviews", "k").userMessage(),
            "The item to update no longer exists. Reload and try again.");
}

TEST(AppDatabaseOpen, DefaultLocationIsAppSqliteInTheDataDirectory) {
  auto path = AppDatabase::defaultURL("app.quorvex.Tests");
  EXPECT_EQ(path.filename(), "app.sqlite");
  EXPECT_EQ(path.parent_path(), applicationDataDirectory("app.quorvex.Tests"));
}

TEST(AppDatabaseOpen, InMemoryDatabasesAreIndependent) {
  // If the two handles shared one memory database, the repository inserted through the first would
  // be counted by the second, and the 0 expected below would be 1.
  auto first = AppDatabase::makeInMemory();
  auto second = AppDatabase::makeInMemory();
  first->write([](Database& db) { insertRepo(db, kRepoA); });
  EXPECT_EQ(second->read([](Database& db) { return *db.query("SELECT COUNT(*) FROM repos").scalar<std::int64_t>(); }), 0);
  EXPECT_EQ(first->read([](Database& db) { return *db.query("SELECT COUNT(*) FROM repos").scalar<std::int64_t>(); }), 1);
}

// MARK: Connection settings

TEST(ConnectionSettings, WriterAndEveryReaderArePrepared) {
  TemporaryDirectory dir;
  auto db = AppDatabase::open(dir / "app.sqlite");
  db->write([](Database& d) {
    // SQLite keeps foreign_keys, synchronous and cache_size per connection and not in the file, so
    // each new connection has to be given them again. The WAL journal mode is different: it is
    // recorded in the file.
    EXPECT_EQ(pragma(d, "foreign_keys"), 1);
    EXPECT_EQ(pragma(d, "synchronous"), 1);  // NORMAL
    // A negative cache_size is an amount of memory, a positive one a number of pages: -8192 means
    // 8 MiB whatever the page size.
    EXPECT_EQ(pragma(d, "cache_size"), -8192);  // KiB
    EXPECT_EQ(d.query("PRAGMA journal_mode").scalar<std::string>(), "wal");
  });
  // Hold several reads open at once so that several reader connections exist, and ask each.
  constexpr int kReaders = 5;
  // No read can finish until all five are inside, so no connection can serve two of them in turn.
  // The count must not exceed the limit of readers checked in AtMostFiveReadersAtATime: with a
  // sixth expected, the first five would wait forever.
  std::latch allInside(kReaders);
  std::vector<std::future<std::int64_t>> answers;
  for (int i = 0; i < kReaders; ++i) {
    answers.push_back(BackgroundExecutor::shared().submit([&] {
      return db->read([&](Database& d) {
        allInside.arrive_and_wait();
        return pragma(d, "foreign_keys");
      });
    }));
  }
  for (auto& answer : answers) EXPECT_EQ(answer.get(), 1);
  // Checked while db is still open, because SQLite normally removes the log when the last
  // connection closes.
  EXPECT_TRUE(std::filesystem::exists(dir / "app.sqlite-wal"));
}

// The writer leaves the log's checkpoint to a connection of its own: a write that grows the log past
// SQLite's checkpoint size still reaches the database file, and later writes and reads go on.
TEST(ConnectionSettings, ALargeWriteIsCheckpointedIntoTheDatabaseFile) {
  TemporaryDirectory dir;
  auto path = dir / "app.sqlite";
  auto db = AppDatabase::open(path);
  constexpr int kPages = 1500;
  db->write([&](Database& d) {
    d.execute("CREATE TABLE pages (body BLOB NOT NULL)");
    // A 4000-byte blob nearly fills a 4096-byte page, so 1500 rows make about 1500 pages, beyond
    // SQLite's default checkpoint size of 1000. All rows go in by one transaction, so the log
    // grows past that size in a single commit.
    for (int i = 0; i < kPages; ++i) d.execute("INSERT INTO pages (body) VALUES (zeroblob(4000))");
  });
  // In WAL mode a commit goes to the log, and the database file grows only when a checkpoint
  // copies the pages over. A size of at least 1500 * 4000 = 6,000,000 bytes therefore shows that
  // the checkpoint ran.
  const auto fileHoldsThePages = [&] { return std::filesystem::file_size(path) >= std::uintmax_t{kPages} * 4000; };
  // The checkpoint runs apart from the write, so its end has to be polled for. The deadline turns
  // a checkpoint that never comes into a failed expectation instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fileHoldsThePages() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(fileHoldsThePages());
  // The rowids run from 1 to 1500, so deleting the even ones leaves 750. This write comes after
  // the checkpoint and shows that the log can still be used.
  db->write([](Database& d) { d.execute("DELETE FROM pages WHERE rowid % 2 = 0"); });
  EXPECT_EQ(db->read([](Database& d) { return d.query("PRAGMA integrity_check").scalar<std::string>(); }), "ok");
  EXPECT_EQ(db->read([](Database& d) { return *d.query("SELECT count(*) FROM pages").scalar<std::int64_t>(); }),
            kPages / 2);
}

TEST(ConnectionSettings, AtMostFiveReadersAtATime) {
  TemporaryDirectory dir;
  auto db = AppDatabase::open(dir / "app.sqlite");
  std::atomic<int> inside = 0;
  std::atomic<int> most = 0;
  // Once one read has waited in vain for a second, the rest skip that wait. Without the flag,
  // reads served one at a time would each sit out the full timeout.
  std::atomic<bool> gaveUp = false;
  std::vector<std::future<void>> reads;
  for (int i = 0; i < 12; ++i) {
    reads.push_back(BackgroundExecutor::shared().submit([&] {
      db->read([&](Database&) {
        // Raises the maximum without a lock. When the exchange fails, it reloads seen, so the loop
        // ends once another thread has stored an equal or larger value: with now 3 and seen 2, a
        // concurrent 4 makes the exchange fail, and 3 > 4 stops the loop.
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // The first read stays until another is inside with it, however late the others start.
        if (!gaveUp && !eventually([&] { return most.load() >= 2; })) gaveUp = true;
        // Staying inside for a while lets the other reads pile up, so that a pool without a limit
        // would show more than five at once.
        std::this_thread::sleep_for(20ms);
        --inside;
      });
    }));
  }
  for (auto& read : reads) read.get();
  EXPECT_LE(most.load(), 5);
  // The lower bound guards the upper one: reads that ran strictly one after another would also
  // satisfy "at most five".
  EXPECT_GE(most.load(), 2);
}

// The bodies of this suite run once on a file and once in memory. Tests that need several
// connections or the log file are plain TESTs on a file instead.
class AccessTest : public ::testing::TestWithParam<Variant> {};

TEST_P(AccessTest, ReadsCannotWrite) {
  TestDatabase test(GetParam());
  // The same insert succeeds in the write below, so it is the read that refuses it. That second
  // insert also shows that the refused one left no row, since a leftover would break the primary
  // key.
  EXPECT_THROW(test.database->read([](Database& db) { insertRepo(db, kRepoA); }), DatabaseError);
  // The connection is usable for writes afterwards (the in-memory one serves both).
  EXPECT_NO_THROW(test.database->write([](Database& db) { insertRepo(db, kRepoA); }));
}

// MARK: Values

struct ValueCase {
  // Becomes part of the test's name, so it must be unique in its list and made of letters, digits
  // or underscores.
  std::string name;
  DatabaseValue value;
  std::string storedType;  // typeof() in SQLite
};

class ValueRoundTrip : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueRoundTrip, ComesBackAsBound) {
  auto access = DatabaseAccess::openInMemory();
  const auto& c = GetParam();
  access->read([&](Database& db) {
    // Bound twice: once to come back, once for typeof(). A bare parameter has no column affinity,
    // so SQLite converts nothing and typeof() reports the storage class the binding chose.
    auto row = db.query("SELECT ?, typeof(?)", c.value, c.value);
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.row().value(0), c.value);
    EXPECT_EQ(row.row().get<std::string>(1), c.storedType);
  });
}

// The edge cases: the smallest 64-bit integer is written as a subtraction because its positive
// literal does not fit; empty text and empty blobs must stay distinct from NULL; and the text with
// a NUL passes its length, 3, since a string built from the bare literal would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Values, ValueRoundTrip,
    ::testing::Values(ValueCase{"Null", DatabaseValue(), "null"},
                      ValueCase{"Integer", DatabaseValue(std::int64_t{-9223372036854775807 - 1}), "integer"},
                      ValueCase{"Bool", DatabaseValue(true), "integer"},
                      ValueCase{"Double", DatabaseValue(0.25), "real"},
                      ValueCase{"Text", DatabaseValue("Grüße \xF0\x9F\x91\x8B"), "text"},
                      ValueCase{"EmptyText", DatabaseValue(""), "text"},
                      ValueCase{"TextWithNul", DatabaseValue(std::string("a\0b", 3)), "text"},
                      ValueCase{"Blob", DatabaseValue(Blob{0, 255, 7}), "blob"},
                      ValueCase{"EmptyBlob", DatabaseValue(Blob{}), "blob"},
                      ValueCase{"AbsentOptional", DatabaseValue(std::optional<std::string>()), "null"},
                      ValueCase{"PresentOptional", DatabaseValue(std::optional<int>(3)), "integer"}),
    [](const auto& info) { return info.param.name; });

TEST(Values, TypedReads) {
  auto access = DatabaseAccess::openInMemory();
  access->read([](Database& db) {
    auto statement = db.query("SELECT 42 AS n, 1.0 AS whole, 'x' AS t, x'0102' AS b, NULL AS z, 0 AS f");
    ASSERT_TRUE(statement.step());
    const Row& row = statement.row();
    EXPECT_EQ(row.get<std::int64_t>("n"), 42);
    EXPECT_EQ(row.get<int>("n"), 42);
    EXPECT_EQ(row.get<double>("n"), 42.0);
    // A real without a fraction may be read as an integer. DecodingFailure has the other side,
    // where 1.5 is refused.
    EXPECT_EQ(row.get<std::int64_t>("whole"), 1);
    EXPECT_EQ(row.get<std::string>("t"), "x");
    EXPECT_EQ(row.get<Blob>("b"), (Blob{1, 2}));
    EXPECT_EQ(row.get<std::optional<std::string>>("z"), std::nullopt);
    EXPECT_EQ(row.get<std::optional<std::int64_t>>("n"), 42);
    // Any non-zero integer reads as true, not just 1.
    EXPECT_TRUE(row.get<bool>("n"));
    EXPECT_FALSE(row.get<bool>("f"));
    EXPECT_EQ(row.columnCount(), 6);
    EXPECT_EQ(row.columnName(2), "t");
  });
}

struct DecodingCase {
  std::string name;
  std::string sql;
  // Does the one get that must fail. It runs after step() has succeeded, so the error can only
  // come from decoding, not from the SQL.
  std::function<void(const Row&)> read;
};

class DecodingFailure : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(DecodingFailure, ThrowsDecodingErrorNamingTheColumn) {
  auto access = DatabaseAccess::openInMemory();
  access->read([&](Database& db) {
    auto statement = db.query(GetParam().sql);
    ASSERT_TRUE(statement.step());
    try {
      GetParam().read(statement.row());
      FAIL() << "expected a decoding error";
    } catch (const DatabaseError& error) {
      EXPECT_EQ(error.kind(), DatabaseError::Kind::decoding);
      // Most cases read by index 0, so the error has to look up that column's name. In
      // MissingColumn the row has only d, and the name reported is the one asked for.
      EXPECT_EQ(error.column(), "c");
    }
  });
}

// Reads do not coerce: '12' is not parsed and 12 is not formatted. 4294967296 is 2^32, whose low
// 32 bits are all zero, so a truncating read would return 0 instead of failing.
INSTANTIATE_TEST_SUITE_P(
    Values, DecodingFailure,
    ::testing::Values(
        DecodingCase{"NullAsText", "SELECT NULL AS c", [](const Row& r) { (void)r.get<std::string>(0); }},
        DecodingCase{"NullAsInteger", "SELECT NULL AS c", [](const Row& r) { (void)r.get<std::int64_t>(0); }},
        DecodingCase{"TextAsInteger", "SELECT '12' AS c", [](const Row& r) { (void)r.get<std::int64_t>(0); }},
        DecodingCase{"FractionAsInteger", "SELECT 1.5 AS c", [](const Row& r) { (void)r.get<std::int64_t>(0); }},
        DecodingCase{"IntegerAsText", "SELECT 12 AS c", [](const Row& r) { (void)r.get<std::string>(0); }},
        DecodingCase{"OutOfRangeInt", "SELECT 4294967296 AS c", [](const Row& r) { (void)r.get<std::int32_t>(0); }},
        DecodingCase{"NoDateText", "SELECT 'yesterday' AS c", [](const Row& r) { (void)r.get<Timestamp>(0); }},
        DecodingCase{"NullDate", "SELECT NULL AS c", [](const Row& r) { (void)r.get<Timestamp>(0); }},
        DecodingCase{"MissingColumn", "SELECT 1 AS d", [](const Row& r) { (void)r.get<std::int64_t>("c"); }}),
    [](const auto& info) { return info.param.name; });

TEST(Values, DatesAreStoredAsMillisecondTextInUtc) {
  auto access = DatabaseAccess::openInMemory();
  // 2026-03-04 05:06:07.089 UTC and 999 microseconds more, which the stored form drops.
  Timestamp t = fromMillisecondsSinceEpoch(1772600767089) + std::chrono::microseconds(999);
  access->read([&](Database& db) {
    auto statement = db.query("SELECT ? AS c", t);
    ASSERT_TRUE(statement.step());
    // The extra microseconds are cut off, not rounded: 07.089999 is stored as 07.089, where
    // rounding would give 07.090. Code that compares a stored date with its original must cut the
    // original the same way.
    EXPECT_EQ(statement.row().get<std::string>(0), "2026-03-04 05:06:07.089");
    EXPECT_EQ(statement.row().get<Timestamp>(0), fromMillisecondsSinceEpoch(1772600767089));
    EXPECT_NE(statement.row().get<Timestamp>(0), t);
  });
}

TEST(Values, ArgumentCountMustMatchTheParameters) {
  auto access = DatabaseAccess::openInMemory();
  access->read([](Database& db) {
    EXPECT_THROW((void)db.query("SELECT ?, ?", 1), DatabaseError);
    EXPECT_THROW((void)db.query("SELECT ?", 1, 2), DatabaseError);
    // execute shares its arguments out over all statements of the script, so the total has to
    // match: two statements with one parameter each refuse one or three arguments and take two.
    // query accepts a single statement only, as the last line shows.
    EXPECT_THROW(db.execute("SELECT ?; SELECT ?", 1), DatabaseError);
    EXPECT_THROW(db.execute("SELECT ?; SELECT ?", 1, 2, 3), DatabaseError);
    EXPECT_NO_THROW(db.execute("SELECT ?; SELECT ?", 1, 2));
    EXPECT_THROW((void)db.query("SELECT 1; SELECT 2"), DatabaseError);
  });
}

TEST(Values, ABoundValueIsNeverSql) {
  auto access = DatabaseAccess::openInMemory();
  access->write([](Database& db) {
    db.execute("CREATE TABLE t (x TEXT)");
    // Pasted into the SQL, the quote would end the literal and the DROP would run. Bound, the
    // whole string is stored as it is.
    db.execute("INSERT INTO t VALUES (?)", "x'); DROP TABLE t; --");
    EXPECT_EQ(db.query("SELECT x FROM t").scalar<std::string>(), "x'); DROP TABLE t; --");
  });
}

// MARK: Transactions

TEST_P(AccessTest, AWriteIsAllOrNothing) {
  TestDatabase test(GetParam());
  // Boom has no base class, so only the very same exception passes the check; one wrapped in a
  // DatabaseError would not match.
  struct Boom {};
  EXPECT_THROW(test.database->write([](Database& db) {
    insertRepo(db, kRepoA);
    throw Boom{};  // the closure's own exception comes back unchanged
  }),
               Boom);
  try {
    test.database->write([](Database& db) {
      insertRepo(db, kRepoA);
      // The second insert fails after the first has succeeded in the same transaction, so the
      // count of 0 below also proves that the first row was rolled back.
      insertRepo(db, kRepoA);  // primary key
    });
    FAIL() << "expected a constraint failure";
  } catch (const DatabaseError& error) {
    // The extended code holds the primary one in its low byte: 1555 = 6 * 256 + 19, and 19 is
    // SQLITE_CONSTRAINT.
    EXPECT_EQ(error.extendedResultCode(), 1555);  // SQLITE_CONSTRAINT_PRIMARYKEY
    EXPECT_FALSE(error.sql().empty());
  }
  EXPECT_EQ(test.database->read([](Database& db) { return *db.query("SELECT COUNT(*) FROM repos").scalar<std::int64_t>(); }),
            0);
  // The writer is in a clean state afterwards.
  auto changes = test.database->write([](Database& db) {
    insertRepo(db, kRepoA);
    return db.changes();
  });
  EXPECT_EQ(changes, 1);
}

TEST_P(AccessTest, WriteReturnsItsValueAndCountsChanges) {
  TestDatabase test(GetParam());
  auto deleted = test.database->write([](Database& db) {
    insertRepo(db, kRepoA);
    insertRepo(db, kRepoB);
    insertReview(db, "BBBBBBBB-0000-4000-8000-000000000001", kRepoA);
    db.execute("DELETE FROM repos WHERE id = ?", kRepoA);
    // changes() covers the latest statement only, so the inserts before the DELETE do not add to
    // the 1.
    return db.changes();  // the review removed by the cascade is not counted
  });
  EXPECT_EQ(deleted, 1);
}

TEST_P(AccessTest, ConcurrentWritesAreSerialAndNothingIsLost) {
  TestDatabase test(GetParam());
  test.database->write([](Database& db) { db.execute("CREATE TABLE log (thread INTEGER, seq INTEGER, n INTEGER)"); });
  constexpr int kThreads = 8;
  constexpr int kWrites = 40;
  std::vector<std::future<void>> writers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier tasks may still be running.
    // The rest is borrowed, and stays alive until every future has been collected below.
    writers.push_back(BackgroundExecutor::shared().submit([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        test.database->write([&](Database& db) {
          // Read-modify-write: only serial writes give every row its own n.
          auto next = db.query("SELECT COALESCE(MAX(n), 0) + 1 FROM log").scalar<std::int64_t>().value();
          db.execute("INSERT INTO log VALUES (?, ?, ?)", t, i, next);
        });
      }
    }));
  }
  for (auto& writer : writers) writer.get();
  test.database->read([&](Database& db) {
    // 8 threads with 40 writes make 320 rows. Count, distinct count and maximum all being 320
    // means that n runs from 1 to 320 without a gap or a repeat; two overlapping writes would have
    // computed the same n.
    EXPECT_EQ(db.query("SELECT COUNT(*), COUNT(DISTINCT n), MAX(n) FROM log").mapFirst([](const Row& r) {
      return std::tuple(r.get<int>(0), r.get<int>(1), r.get<int>(2));
    }),
              std::tuple(kThreads * kWrites, kThreads * kWrites, kThreads * kWrites));
    // Each thread's writes ran in the order it submitted them.
    std::map<int, int> lastSeq;
    // n grows by one with each write, so ordering by it replays the order in which the writes ran.
    for (const Row& row : db.query("SELECT thread, seq FROM log ORDER BY n")) {
      int thread = row.get<int>(0);
      int seq = row.get<int>(1);
      // A thread's first row only sets the starting value; from then on each seq must be exactly
      // one higher than the last seen for that thread.
      auto [it, fresh] = lastSeq.try_emplace(thread, seq);
      if (!fresh) {
        EXPECT_EQ(seq, it->second + 1);
        it->second = seq;
      }
    }
  });
}

TEST(Snapshots, ReadersSeeCommittedStateWhileAWriteRuns) {
  TemporaryDirectory dir;
  auto db = AppDatabase::open(dir / "app.sqlite");
  db->write([](Database& d) { insertRepo(d, kRepoA); });
  // The two promises fix the interleaving: inserted tells the test that the uncommitted row
  // exists, and mayCommit keeps the write's transaction open until the test releases it.
  std::promise<void> inserted;
  std::promise<void> mayCommit;
  auto writing = BackgroundExecutor::shared().submit([&] {
    db->write([&](Database& d) {
      insertRepo(d, kRepoB);
      inserted.set_value();
      mayCommit.get_future().wait();
    });
  });
  inserted.get_future().wait();
  auto countRepos = [](Database& d) { return *d.query("SELECT COUNT(*) FROM repos").scalar<std::int64_t>(); };
  EXPECT_EQ(db->read(countRepos), 1);
  // One read holds its snapshot across a commit made in the middle of it.
  auto [before, after] = db->read([&](Database& d) {
    // This count must come before the release: a SQLite read transaction takes its snapshot at its
    // first read, so releasing the write first could let the new row in.
    auto first = countRepos(d);
    mayCommit.set_value();
    // Waits for the commit from inside the read. That works only because a WAL reader does not
    // block the writer; with one connection for both, as in memory, the two would wait for each
    // other.
    writing.get();
    return std::pair(first, countRepos(d));
  });
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(db->read(countRepos), 2);
}

INSTANTIATE_TEST_SUITE_P(Variants, AccessTest, ::testing::Values(Variant::onDisk, Variant::inMemory), variantName);

}  // namespace
}  // namespace quorvex
