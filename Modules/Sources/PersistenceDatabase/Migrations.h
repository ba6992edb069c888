// Private to PersistenceDatabase: the application's schema as its ordered list of migrations.
#pragma once

#include "PersistenceDatabase/DatabaseMigrator.h"

#include <vector>

namespace quorvex::detail {

/// The bookkeeping table of applied migrations.
inline constexpr const char* kMigrationsTableName = "grdb_migrations";

/// The migrations in run order. A recorded migration's statements never change; a schema change
/// is a new migration appended at the end.
[[nodiscard]] std::vector<Migration> appMigrations();

}  // namespace quorvex::detail
