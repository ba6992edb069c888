// Private to PersistenceDatabase: one SQLite connection with its statement cache, its authorizer and,
// on the writer, the hooks that collect the tables a transaction changed.
#pragma once

#include "PersistenceDatabase/DatabaseAccess.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quorvex::detail {

struct SqliteCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

/// One prepared statement and the tables its preparation read.
struct PreparedStatement {
  StatementHandle handle;
  std::set<std::string> tablesRead;
  bool inUse = false;
};

/// The state behind a public Statement: the prepared statement it leases (cached or its own).
struct StatementState {
  Connection* connection = nullptr;
  PreparedStatement* prepared = nullptr;
  std::unique_ptr<PreparedStatement> owned;  // set when the cached one was busy or not cacheable
  bool done = false;

  [[nodiscard]] sqlite3_stmt* handle() const noexcept { return prepared->handle.get(); }
  ~StatementState();
};

enum class ConnectionRole {
  writer,    ///< the pool's writer: hooks collect changed tables; deletes bypass the truncate shortcut
  reader,    ///< read-only
  inMemory,  ///< reads and writes on one connection: as the writer
  checkpointer,  ///< copies the pool's log into the database file, nothing else: no hooks
};

/// [[noreturn]] helper: the connection's last error as a DatabaseError.
[[noreturn]] void throwSqliteError(sqlite3* db, int code, std::string_view sql);

class Connection {
 public:
  /// Opens the connection with extended result codes, its authorizer and (writer roles) its hooks.
  /// Throws DatabaseError, DatabaseError::readOnlyFile() when asked to write a file SQLite could
  /// open only for reading.
  Connection(const std::string& filename, int openFlags, ConnectionRole role);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] sqlite3* handle() const noexcept { return db_.get(); }
  [[nodiscard]] Database& database() noexcept { return database_; }
  [[nodiscard]] ConnectionRole role() const noexcept { return role_; }

  /// Runs SQL without arguments or result (transaction control, pragmas). Throws DatabaseError.
  void executeRaw(const char* sql);

  /// One prepared statement for the first statement of `sql`; `tail` receives the rest of the text.
  std::unique_ptr<StatementState> prepare(std::string_view sql, std::string_view* tail);

  /// While set, the tables read by every statement run are added here (observation regions).
  void setRegionCollector(std::set<std::string>* collector) noexcept { regionCollector_ = collector; }
  void noteStatementUse(const PreparedStatement& prepared);

  /// Tables changed by transactions committed since the last call (writer roles only).
  [[nodiscard]] std::set<std::string> takeCommittedTables();

  /// True once since a commit left the write-ahead log at the size SQLite's automatic checkpoint
  /// starts at (pool writer only). The writer does not run that checkpoint inside the commit; the
  /// checkpointer's checkpoint() does it beside the writer.
  [[nodiscard]] bool takeCheckpointDue() noexcept { return std::exchange(checkpointDue_, false); }
  /// Copies the log into the database file as far as no reader needs it (PASSIVE, as the automatic
  /// checkpoint does); a checkpoint that cannot finish is tried again after a later commit.
  /// Returns SQLite's result code.
  int checkpoint() noexcept;

  /// Frames in the write-ahead log after the latest commit on this connection (pool writer only).
  [[nodiscard]] int walFrames() const noexcept { return walFrames_; }
  /// The database's page size, as SQLite reports it.
  [[nodiscard]] std::int64_t pageSize();
  /// Closing will not copy the log into the database file (nor remove the log): for a log or a file
  /// that can no longer be trusted, whose copy could write over what the file holds.
  void keepLogOnClose() noexcept;

 private:
  static int authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);
  static void updated(void* self, int op, const char* database, const char* table, sqlite3_int64 rowid);
  static int committing(void* self);
  static void rolledBack(void* self);
  static int walCommitted(void* self, sqlite3* db, const char* database, int frames);

  SqliteHandle db_;
  ConnectionRole role_;
  Database database_;
  std::map<std::string, std::unique_ptr<PreparedStatement>, std::less<>> cache_;
  std::set<std::string>* preparing_ = nullptr;
  bool preparingDrop_ = false;
  std::set<std::string>* regionCollector_ = nullptr;
  std::set<std::string> pendingTables_;
  std::set<std::string> committedTables_;
  bool checkpointDue_ = false;
  int walFrames_ = 0;
};

}  // namespace quorvex::detail
