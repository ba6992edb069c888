// Shared fixture of the repository tests: a migrated database, on disk in a temporary folder or in
// memory, values to store, raw SQL for rows the repositories would never write, and stream probes.
#pragma once

#include "CoreDomain/AgentSession.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/UserComment.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Time.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::testing {

enum class Storage { onDisk, inMemory };

inline std::string storageName(Storage storage) { return storage == Storage::onDisk ? "OnDisk" : "InMemory"; }
inline void PrintTo(Storage storage, std::ostream* out) { *out << storageName(storage); }

/// 2026-03-04 05:06:07 UTC plus `offset`.
inline Timestamp at(std::chrono::milliseconds offset = {}) {
  return fromMillisecondsSinceEpoch(1772600767000) + offset;
}
inline Timestamp atMinute(int minute) { return at(std::chrono::minutes(minute)); }

/// Helpers over one fresh database; a fixture picks its storage by calling useDatabase in SetUp.
class RepositoryFixture : public ::testing::Test {
 protected:
  void useDatabase(Storage kind) { database = openDatabase(kind); }

  // Migrating takes long under the sanitizers, so tests do not migrate their own database: an on-disk
  // test opens a copy of a file migrated once per run (a real file, opened by AppDatabase::open), and
  // the in-memory tests share one database that is emptied before each test.
  std::shared_ptr<AppDatabase> openDatabase(Storage kind);

  // Rows the repositories never write (bad identifiers, unknown case texts) go in with foreign keys
  // off, so that a dangling id can be stored too.
  void executeRaw(std::string_view sql, const StatementArguments& arguments = {}) const {
    database->writer().writeWithoutTransaction([&](Database& db) {
      db.execute("PRAGMA foreign_keys = OFF");
      try {
        db.execute(sql, arguments);
      } catch (...) {
        db.execute("PRAGMA foreign_keys = ON");
        throw;
      }
      db.execute("PRAGMA foreign_keys = ON");
    });
  }

  std::optional<std::string> textColumn(std::string_view sql, const StatementArguments& arguments) const {
    return database->read([&](Database& db) { return db.query(sql, arguments).scalar<std::string>(); });
  }
  std::int64_t count(std::string_view table) const {
    return database->read([&](Database& db) {
      return *db.query("SELECT COUNT(*) FROM " + std::string(table)).scalar<std::int64_t>();
    });
  }

  Repo makeRepo(std::string name = "quorvex", Timestamp addedAt = at()) const {
    return Repo(RepoID::random(), std::move(name), {0x62, 0x00, 0xFF, 0x6B}, "main", addedAt, std::nullopt,
                std::nullopt);
  }
  Review makeReview(const RepoID& repoId, Timestamp createdAt = at(), std::string head = "feature",
                    std::string base = "main") const {
    return Review(ReviewID::random(), repoId, std::move(base), std::move(head), std::nullopt, std::nullopt,
                  ReviewStatus::pending, createdAt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  ReviewMode::sequential);
  }
  Comment makeComment(const ReviewID& reviewId, std::string path = "src/a.cpp", std::int64_t line = 1,
                      Timestamp createdAt = at()) const {
    return Comment(CommentID::random(), reviewId, std::move(path), line, CommentSeverity::warning, CommentKind::bug,
                   "Title", "Body", std::nullopt, std::nullopt, ReviewerID("openai/gpt-5"), std::nullopt, createdAt);
  }
  ReviewAnnotation makeAnnotation(const ReviewID& reviewId, std::string title = "Note",
                                  Timestamp createdAt = at()) const {
    return ReviewAnnotation(ReviewAnnotationID::random(), reviewId, AnnotationKind::tradeoff, std::move(title),
                            "Body", std::nullopt, std::nullopt, ReviewerID("openai/gpt-5"), createdAt);
  }

  /// A stored repository with one stored review.
  struct Seed {
    Repo repo;
    Review review;
  };
  Seed seed(std::string head = "feature", std::string base = "main") const;

  std::unique_ptr<TemporaryDirectory> directory;
  std::shared_ptr<AppDatabase> database;
};

/// Waits up to `timeout` for the stream's next value; nullopt when none came.
template <typename T>
std::optional<T> nextWithin(Stream<T>& stream, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto value = stream.tryNext()) return value;
    sleepFor(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

/// True when nothing arrives within `quiet`.
template <typename T>
bool staysQuiet(Stream<T>& stream, std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
  return !nextWithin(stream, quiet).has_value();
}

/// A fixture run once per storage kind.
class RepositoryTest : public RepositoryFixture, public ::testing::WithParamInterface<Storage> {
 protected:
  void SetUp() override { useDatabase(GetParam()); }
};

inline auto storageNames = [](const ::testing::TestParamInfo<Storage>& info) { return storageName(info.param); };

}  // namespace quorvex::testing

#define QUORVEX_INSTANTIATE_STORAGE(Suite)                                                                  \
  INSTANTIATE_TEST_SUITE_P(Storage, Suite,                                                                 \
                           ::testing::Values(::quorvex::testing::Storage::onDisk,                          \
                                             ::quorvex::testing::Storage::inMemory),                       \
                           ::quorvex::testing::storageNames)
