#include "PersistenceDatabase/AppDatabase.h"

#include "PersistenceDatabase/Migrations.h"
#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Logger.h"

#include <utility>

namespace quorvex {

namespace {

const Logger& logger() {
  static const Logger instance("app.quorvex", "PersistenceDatabase");
  return instance;
}

DatabaseConfiguration configuration() {
  DatabaseConfiguration config;
  config.prepareDatabase = &AppDatabase::prepareConnection;
  config.maximumReaderCount = 5;
  return config;
}

std::shared_ptr<AppDatabase> migrated(std::unique_ptr<DatabaseAccess> access) {
  auto ran = AppDatabase::migrator().migrate(*access);
  if (!ran.empty()) {
    logger().info("migrated: count={} first={} last={}", ran.size(), ran.front(), ran.back());
  }
  return std::make_shared<AppDatabase>(std::move(access));
}

}  // namespace

AppDatabase::AppDatabase(std::unique_ptr<DatabaseAccess> writer) : writer_(std::move(writer)) {}

std::filesystem::path AppDatabase::defaultURL(const std::string& directoryName) {
  return applicationDataDirectory(directoryName) / "app.sqlite";
}

std::shared_ptr<AppDatabase> AppDatabase::open(const std::filesystem::path& path) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  return migrated(DatabaseAccess::openPool(path, configuration()));
}

std::shared_ptr<AppDatabase> AppDatabase::makeInMemory() { return migrated(DatabaseAccess::openInMemory(configuration())); }

std::shared_ptr<AppDatabase> AppDatabase::live() { return open(defaultURL(bundleIdentifier())); }

void AppDatabase::prepareConnection(Database& db) { db.execute("PRAGMA foreign_keys = ON"); }

const DatabaseMigrator& AppDatabase::migrator() {
  static const DatabaseMigrator instance(detail::kMigrationsTableName, detail::appMigrations());
  return instance;
}

}  // namespace quorvex
