// Helpers shared by the database tests: opening both variants and waiting on streams.
#pragma once

#include "PersistenceDatabase/AppDatabase.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Uuid.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::testing {

// Opens a migrated database on disk or in memory, seeds it with small valid rows, and bounds waits
// on asynchronous results at 30 seconds. A parameterised test builds a TestDatabase from its
// Variant and calls the insert helpers inside a write. Rows must go in parent first: insertRepo,
// then insertReview, then insertComment, since each child names its parent through a foreign key.
enum class Variant { onDisk, inMemory };

inline std::string variantName(const ::testing::TestParamInfo<Variant>& info) {
  return info.param == Variant::onDisk ? "OnDisk" : "InMemory";
}

/// One migrated AppDatabase of either variant, with the folder of the on-disk one.
struct TestDatabase {
  explicit TestDatabase(Variant variant) {
    if (variant == Variant::onDisk) {
      directory = std::make_unique<TemporaryDirectory>("quorvex-db");
      database = AppDatabase::open(directory->path() / "app.sqlite");
    } else {
      database = AppDatabase::makeInMemory();
    }
  }
  // Declared before database because members are destroyed in reverse order: this object's hold on
  // the database is released before the directory object goes. Stays null for inMemory.
  std::unique_ptr<TemporaryDirectory> directory;
  std::shared_ptr<AppDatabase> database;
};

/// The next value of a stream; fails the test (nullopt) when none comes within 30 seconds.
template <typename T>
std::optional<T> nextValue(Stream<T>& stream) {
  // The two sources work in opposite directions: timeout ends the wait on the stream, answered
  // ends the timer's sleep once the wait is over.
  CancelSource timeout;
  CancelSource answered;
  auto timer = BackgroundExecutor::shared().submit([&] {
    try {
      sleepFor(std::chrono::seconds(30), answered.token());
      timeout.cancel();
    } catch (const CancellationError&) {
    }
  });
  std::optional<T> value;
  try {
    value = stream.next(timeout.token());
  } catch (const CancellationError&) {
    ADD_FAILURE() << "no value within 30 s";
  }
  answered.cancel();
  // The timer task captures both sources by reference, so it must finish before they go out of
  // scope.
  timer.wait();
  return value;
}

/// Polls `condition` for up to 30 seconds.
template <typename F>
bool eventually(F condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last check counts a condition that came true during the final sleep.
  return condition();
}

inline const std::string kRepoA = "AAAAAAAA-0000-4000-8000-000000000001";
inline const std::string kRepoB = "AAAAAAAA-0000-4000-8000-000000000002";

// Migration tests also call this on files stopped at 0017, so the statement may name just columns
// that exist there.
inline void insertRepo(Database& db, const std::string& id, const std::string& name = "repo") {
  db.execute("INSERT INTO repos (id, name, bookmark, default_branch, added_at) VALUES (?, ?, ?, ?, ?)", id, name,
             Blob{1, 2, 3}, "main", "2026-01-01 00:00:00.000");
}

inline void insertReview(Database& db, const std::string& id, const std::string& repoId,
                         const std::string& createdAt = "2026-01-01 10:00:00.000") {
  db.execute(
      "INSERT INTO reviews (id, repo_id, branch_base, branch_head, status, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      id, repoId, "main", "feature", "running", createdAt);
}

inline void insertComment(Database& db, const std::string& id, const std::string& reviewId,
                          std::optional<std::string> respondsTo = std::nullopt) {
  db.execute(
      "INSERT INTO comments (id, review_id, file_path, line, severity, body, created_at, responds_to) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      id, reviewId, "a.cpp", 1, "info", "body", "2026-01-01 10:00:00.000", respondsTo);
}

}  // namespace quorvex::testing
