// A migrated review database in a temporary folder for each test: migrating is slow under the
// sanitizers, so one database is migrated per test binary and copied.
#pragma once

#include "PersistenceDatabase/AppDatabase.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <memory>

namespace quorvex::testing {

inline std::shared_ptr<AppDatabase> freshDatabase(const std::filesystem::path& into) {
  static const TemporaryDirectory migrated("quorvex-repo-detail-template");
  static const bool ready = [] {
    (void)AppDatabase::open(migrated.path() / "app.sqlite");
    return true;
  }();
  (void)ready;
  std::filesystem::create_directories(into);
  for (const auto& entry : std::filesystem::directory_iterator(migrated.path())) {
    std::filesystem::copy_file(entry.path(), into / entry.path().filename());
  }
  return AppDatabase::open(into / "app.sqlite");
}

}  // namespace quorvex::testing
