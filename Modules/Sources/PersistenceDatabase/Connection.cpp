// The SQLite side of the toolkit: connections, prepared statements, binding and column reading.
#include "PersistenceDatabase/Connection.h"

#include "PlatformFoundation/Time.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace quorvex {
namespace detail {

// Splits a result into its primary code, the low byte, and the extended code that refines it:
// SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff gives 5, SQLITE_BUSY. Without a handle the message
// comes from the code alone.
void throwSqliteError(sqlite3* db, int code, std::string_view sql) {
  int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
  // sqlite3_errmsg describes the most recent failure of the connection, which is this one.
  std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  // An extended code with a different low byte belongs to another result of the connection, so the
  // code passed in replaces it.
  if ((extended & 0xff) != (code & 0xff)) extended = code;
  throw DatabaseError::sqlite(code & 0xff, extended, std::move(message), std::string(sql));
}

// Gives the statement back instead of finalizing it, so the connection must still be alive. The
// reset ends a read left half way, which would otherwise keep its transaction open; clearing the
// bindings frees the copied arguments and keeps them from the next user of a cached statement.
StatementState::~StatementState() {
  if (prepared == nullptr) return;
  sqlite3_reset(prepared->handle.get());
  sqlite3_clear_bindings(prepared->handle.get());
  prepared->inUse = false;
}

Connection::Connection(const std::string& filename, int openFlags, ConnectionRole role)
    : role_(role), database_(*this) {
  sqlite3* raw = nullptr;
  // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the handle, so two threads must not use
  // one connection at the same time.
  int code = sqlite3_open_v2(filename.c_str(), &raw, openFlags | SQLITE_OPEN_NOMUTEX, nullptr);
  db_.reset(raw);  // a handle is returned even when the open fails, and must be closed
  if (code != SQLITE_OK) throwSqliteError(raw, code, {});
  // SQLite falls back to reading a file it may not write; every write would then fail on its own.
  if ((openFlags & SQLITE_OPEN_READWRITE) != 0 && sqlite3_db_readonly(raw, "main") == 1) {
    // The handle is still closed after this throw, because db_ already owns it.
    throw DatabaseError::readOnlyFile();
  }
  sqlite3_extended_result_codes(raw, 1);
  // Set for every role, since readers also need to know which tables a statement reads. The hooks
  // below track changes, so a reader goes without them.
  sqlite3_set_authorizer(raw, &Connection::authorize, this);
  if (role == ConnectionRole::writer || role == ConnectionRole::inMemory) {
    sqlite3_update_hook(raw, &Connection::updated, this);
    sqlite3_commit_hook(raw, &Connection::committing, this);
    sqlite3_rollback_hook(raw, &Connection::rolledBack, this);
  }
  // Replaces the automatic checkpoint, which would copy the log into the file and sync both inside
  // the COMMIT that grew the log, so inside the write that happened to cross the size.
  if (role == ConnectionRole::writer) sqlite3_wal_hook(raw, &Connection::walCommitted, this);
}

Connection::~Connection() {
  // Statements first: closing a connection with live statements would leave it a zombie.
  cache_.clear();
  if (db_) {
    // The callbacks carry this object as their context, so they are detached before its members
    // are destroyed.
    sqlite3_set_authorizer(db_.get(), nullptr, nullptr);
    sqlite3_update_hook(db_.get(), nullptr, nullptr);
    sqlite3_commit_hook(db_.get(), nullptr, nullptr);
    sqlite3_rollback_hook(db_.get(), nullptr, nullptr);
    sqlite3_wal_hook(db_.get(), nullptr, nullptr);
  }
}

// SQLite calls this while it compiles a statement. It records the tables read in the statement
// being prepared and steers how deletes are compiled. When SQLite recompiles a statement during a
// step, preparing_ is null and the recorded tables stay as they are.
int Connection::authorize(void* self, int action, const char* a, const char*, const char*, const char*) {
  auto* connection = static_cast<Connection*>(self);
  if (action == SQLITE_READ && a != nullptr && connection->preparing_ != nullptr) {
    connection->preparing_->insert(a);
  }
  switch (action) {
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_VTABLE:
      // SQLite authorizes the drop before it authorizes deleting the dropped table's rows, so the
      // flag is already set when the SQLITE_DELETE case tests it.
      connection->preparingDrop_ = true;
      return SQLITE_OK;
    case SQLITE_DELETE:
      // SQLite empties a table for an unconditional DELETE without reporting the rows to the update
      // hook. Ignoring the DELETE authorization keeps the statement but makes SQLite delete row by row,
      // so observers learn of it. A DROP asks for the same authorization, and ignoring it there would
      // silently skip the DROP.
      if (connection->preparingDrop_ || a == nullptr || std::strncmp(a, "sqlite_", 7) == 0) return SQLITE_OK;
      return SQLITE_IGNORE;
    default:
      return SQLITE_OK;
  }
}

// Runs once per changed row, but the set keeps one entry per table: 500 inserts into one table
// leave one name. The names stay pending because the transaction may yet roll back.
void Connection::updated(void* self, int, const char*, const char* table, sqlite3_int64) {
  static_cast<Connection*>(self)->pendingTables_.insert(table);
}

int Connection::committing(void* self) {
  auto* connection = static_cast<Connection*>(self);
  connection->committedTables_.merge(connection->pendingTables_);
  // merge moves over only the names that committedTables_ lacks. With {a, b} committed and {b, c}
  // pending, b stays behind and has to be cleared.
  connection->pendingTables_.clear();
  // Zero lets the commit go on; another value would turn it into a rollback.
  return 0;
}

void Connection::rolledBack(void* self) { static_cast<Connection*>(self)->pendingTables_.clear(); }

// SQLite's automatic checkpoint starts at this many frames in the log.
constexpr int kCheckpointFrames = 1000;

// The frame count is the length of the whole log, not what this commit added: 999 leaves
// checkpointDue_ alone, 1000 sets it. The flag only records the need, so that the copying can
// happen outside the COMMIT.
int Connection::walCommitted(void* self, sqlite3*, const char*, int frames) {
  auto* connection = static_cast<Connection*>(self);
  connection->walFrames_ = frames;
  if (frames >= kCheckpointFrames) connection->checkpointDue_ = true;
  return SQLITE_OK;
}

// A passive checkpoint copies what it can without waiting for readers or a writer, so some frames
// may stay in the log. Failure comes back as a result code, not as an exception.
int Connection::checkpoint() noexcept {
  return sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

std::int64_t Connection::pageSize() {
  return database().query("PRAGMA page_size").scalar<std::int64_t>().value_or(4096);
}

// Closing the last connection to a WAL database normally folds the log into the file and deletes
// it. This turns that off for this connection, which leaves the log for a later open.
void Connection::keepLogOnClose() noexcept {
  (void)sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

// Empties the set as it hands it over, so a commit's tables are reported once.
std::set<std::string> Connection::takeCommittedTables() { return std::exchange(committedTables_, {}); }

// Runs SQL without arguments, past the statement cache, and drops any rows. preparing_ is null
// during the call, so the tables read are not recorded and do not reach the region collector.
void Connection::executeRaw(const char* sql) {
  preparingDrop_ = false;
  char* message = nullptr;
  int code = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
  if (code == SQLITE_OK) return;
  // SQLite allocated the message, so it is copied before being freed. It can be null, which
  // sqlite3_free accepts.
  std::string text = message != nullptr ? message : sqlite3_errstr(code);
  sqlite3_free(message);
  int extended = sqlite3_extended_errcode(db_.get());
  if ((extended & 0xff) != (code & 0xff)) extended = code;
  throw DatabaseError::sqlite(code & 0xff, extended, std::move(text), sql);
}

namespace {

/// Skips blanks, semicolons and SQL comments.
std::string_view skipTrivia(std::string_view text) {
  for (;;) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ';' || std::isspace(static_cast<unsigned char>(text[i])) != 0)) ++i;
    text.remove_prefix(i);
    if (text.starts_with("--")) {
      auto end = text.find('\n');
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    } else if (text.starts_with("/*")) {
      auto end = text.find("*/", 2);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    } else {
      return text;
    }
  }
}

// Statements built with a varying number of placeholders must not grow the cache without bound.
constexpr std::size_t kMaximumCachedStatements = 256;

}  // namespace

// Returns a statement marked inUse, taken from the cache when the same text is there and idle,
// otherwise newly compiled. With a null tail, the text must hold exactly one statement; with a
// tail, whatever follows the first statement is handed back so that Database::execute can prepare
// it next.
std::unique_ptr<StatementState> Connection::prepare(std::string_view sql, std::string_view* tail) {
  auto state = std::make_unique<StatementState>();
  state->connection = this;
  // The cache holds single statements only, keyed by their whole text.
  auto found = cache_.find(sql);
  // A statement in use has its own position and bindings, as when a query runs again inside a loop
  // over its own rows. Sharing it would disturb the outer loop, so a second copy is compiled.
  if (found != cache_.end() && !found->second->inUse) {
    state->prepared = found->second.get();
    state->prepared->inUse = true;
    if (tail != nullptr) *tail = {};
    return state;
  }
  auto prepared = std::make_unique<PreparedStatement>();
  sqlite3_stmt* raw = nullptr;
  const char* rest = nullptr;
  // authorize fills this set during the compilation. The pointer is cleared right after the call,
  // before the error check can throw and destroy the set.
  preparing_ = &prepared->tablesRead;
  preparingDrop_ = false;
  int code = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &raw, &rest);
  preparing_ = nullptr;
  prepared->handle.reset(raw);
  if (code != SQLITE_OK) throwSqliteError(db_.get(), code, sql);
  std::string_view remainder = skipTrivia(sql.substr(static_cast<std::size_t>(rest - sql.data())));
  if (tail != nullptr) {
    *tail = remainder;
  } else if (!remainder.empty()) {
    throw DatabaseError::sqlite(SQLITE_MISUSE, SQLITE_MISUSE, "Multiple statements found", std::string(sql));
  }
  if (raw == nullptr) {
    throw DatabaseError::sqlite(SQLITE_MISUSE, SQLITE_MISUSE, "No statement found", std::string(sql));
  }
  prepared->inUse = true;
  state->prepared = prepared.get();
  // Text with more than one statement stays out of the cache: a later hit on "A; B" would return A
  // with an empty tail, and B would be lost. Nothing is evicted, so once 256 texts are stored, a
  // new one is compiled for each use and owned by its state.
  if (remainder.empty() && found == cache_.end() && cache_.size() < kMaximumCachedStatements) {
    cache_.emplace(std::string(sql), std::move(prepared));
  } else {
    state->owned = std::move(prepared);
  }
  return state;
}

// Recorded at use and not at compilation, because a cache hit compiles nothing but still carries
// the tables found when it was first prepared.
void Connection::noteStatementUse(const PreparedStatement& prepared) {
  if (regionCollector_ != nullptr) regionCollector_->insert(prepared.tablesRead.begin(), prepared.tablesRead.end());
}

namespace {

void bindArguments(StatementState& state, const DatabaseValue* arguments, std::size_t count) {
  sqlite3_stmt* statement = state.handle();
  for (std::size_t i = 0; i < count; ++i) {
    // SQLite numbers parameters from 1.
    int index = static_cast<int>(i) + 1;
    int code = std::visit(
        [&](const auto& value) -> int {
          using V = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            return sqlite3_bind_null(statement, index);
          } else if constexpr (std::is_same_v<V, std::int64_t>) {
            return sqlite3_bind_int64(statement, index, value);
          } else if constexpr (std::is_same_v<V, double>) {
            return sqlite3_bind_double(statement, index, value);
          } else if constexpr (std::is_same_v<V, std::string>) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since the Statement that
            // Database::query returns can outlive its arguments. data() of an empty string is not
            // null, so it binds as empty text and not as NULL.
            return sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          } else {
            // An empty blob is bytes, not NULL: sqlite3_bind_blob with no data would bind NULL.
            if (value.empty()) return sqlite3_bind_zeroblob(statement, index, 0);
            return sqlite3_bind_blob64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT);
          }
        },
        arguments[i].storage());
    if (code != SQLITE_OK) throwSqliteError(state.connection->handle(), code, sqlite3_sql(statement));
  }
}

// SQLite treats a parameter without a value as NULL and would run the statement anyway, so a
// mismatch is raised here.
void checkArgumentCount(const StatementState& state, std::size_t expected, std::size_t given) {
  if (expected == given) return;
  throw DatabaseError::sqlite(SQLITE_MISUSE, SQLITE_MISUSE,
                              "wrong number of statement arguments: " + std::to_string(given) + " given, " +
                                  std::to_string(expected) + " expected",
                              sqlite3_sql(state.handle()));
}

}  // namespace
}  // namespace detail

// MARK: DatabaseValue

DatabaseValue::DatabaseValue(Timestamp value) : storage_(formatDatabaseDate(value)) {}

// MARK: Row

int Row::columnCount() const { return sqlite3_column_count(state_->handle()); }

std::string Row::columnName(int index) const {
  const char* name = sqlite3_column_name(state_->handle(), index);
  return name != nullptr ? name : std::string();
}

// Names must match exactly, including case. When two columns share a name, as after a join, the
// first one wins.
int Row::columnIndex(std::string_view name) const {
  sqlite3_stmt* statement = state_->handle();
  int count = sqlite3_column_count(statement);
  for (int i = 0; i < count; ++i) {
    const char* candidate = sqlite3_column_name(statement, i);
    if (candidate != nullptr && name == candidate) return i;
  }
  throw DatabaseError::decoding(std::string(name), "no such column in the row", sqlite3_sql(statement));
}

bool Row::isNull(int index) const { return sqlite3_column_type(state_->handle(), index) == SQLITE_NULL; }

namespace {

std::string describeColumn(sqlite3_stmt* statement, int index) {
  const char* name = sqlite3_column_name(statement, index);
  return name != nullptr ? std::string(name) : std::to_string(index);
}

const char* storageName(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

[[noreturn]] void throwUnexpected(sqlite3_stmt* statement, int index, const char* wanted) {
  int type = sqlite3_column_type(statement, index);
  std::string detail = type == SQLITE_NULL ? std::string("NULL where ") + wanted + " was expected"
                                           : std::string(storageName(type)) + " value where " + wanted +
                                                 " was expected";
  throw DatabaseError::decoding(describeColumn(statement, index), std::move(detail), sqlite3_sql(statement));
}

// SQLite leaves access to a column outside the row undefined. With three columns, 0 to 2 pass
// while -1 and 3 throw.
void checkIndex(sqlite3_stmt* statement, int index) {
  if (index < 0 || index >= sqlite3_column_count(statement)) {
    throw DatabaseError::decoding(std::to_string(index), "column index out of range", sqlite3_sql(statement));
  }
}

}  // namespace

DatabaseValue Row::value(int index) const {
  sqlite3_stmt* statement = state_->handle();
  checkIndex(statement, index);
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER: return DatabaseValue(static_cast<std::int64_t>(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT: return DatabaseValue(sqlite3_column_double(statement, index));
    case SQLITE_TEXT: return DatabaseValue(readText(index));
    case SQLITE_BLOB: return DatabaseValue(readBlob(index));
    default: return DatabaseValue();
  }
}

// Stricter than SQLite, which would convert: a stored 3.0 reads as 3, but 3.5, the text '3' and
// NULL throw.
std::int64_t Row::readInt64(int index) const {
  sqlite3_stmt* statement = state_->handle();
  checkIndex(statement, index);
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(statement, index);
    case SQLITE_FLOAT: {
      double value = sqlite3_column_double(statement, index);
      // Only whole numbers within range read as integers; 2^63 itself is out of range.
      if (std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        return static_cast<std::int64_t>(value);
      }
      throwUnexpected(statement, index, "an integer");
    }
    default: throwUnexpected(statement, index, "an integer");
  }
}

// Integers are accepted and converted; beyond 2^53 they may be rounded. Text that looks like a
// number throws.
double Row::readDouble(int index) const {
  sqlite3_stmt* statement = state_->handle();
  checkIndex(statement, index);
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_column_double(statement, index);
    default: throwUnexpected(statement, index, "a number");
  }
}

std::string Row::readText(int index) const {
  sqlite3_stmt* statement = state_->handle();
  checkIndex(statement, index);
  int type = sqlite3_column_type(statement, index);
  if (type == SQLITE_TEXT) {
    // The pointer is fetched before the byte count, because fetching the text may convert it and
    // change its size. Using the count, not a terminator, keeps embedded zero bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return std::string(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
  }
  if (type == SQLITE_BLOB) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
    return std::string(bytes != nullptr ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
  }
  throwUnexpected(statement, index, "text");
}

Blob Row::readBlob(int index) const {
  sqlite3_stmt* statement = state_->handle();
  checkIndex(statement, index);
  int type = sqlite3_column_type(statement, index);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) throwUnexpected(statement, index, "bytes");
  const auto* bytes = static_cast<const std::uint8_t*>(type == SQLITE_BLOB ? sqlite3_column_blob(statement, index)
                                                                           : sqlite3_column_text(statement, index));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
  // SQLite gives a null pointer for a blob of length zero, so this is an empty value; NULL has
  // already thrown above.
  if (bytes == nullptr) return {};
  return Blob(bytes, bytes + size);
}

Timestamp Row::readDate(int index) const {
  sqlite3_stmt* statement = state_->handle();
  checkIndex(statement, index);
  // Tested here because readText would accept a blob too.
  if (sqlite3_column_type(statement, index) != SQLITE_TEXT) throwUnexpected(statement, index, "a date text");
  std::string text = readText(index);
  if (auto date = parseDatabaseDate(text)) return *date;
  throw DatabaseError::decoding(describeColumn(statement, index), "not a date: \"" + text + "\"",
                                sqlite3_sql(statement));
}

void Row::throwOutOfRange(int index) const {
  sqlite3_stmt* statement = state_->handle();
  throw DatabaseError::decoding(describeColumn(statement, index), "integer out of range", sqlite3_sql(statement));
}

// MARK: Statement

Statement::Statement(std::unique_ptr<detail::StatementState> state) : state_(std::move(state)), row_(state_.get()) {}

// row_ is built from the state that has just moved in. The source is left without one, and step on
// it returns false.
Statement::Statement(Statement&& other) noexcept : state_(std::move(other.state_)), row_(state_.get()) {}

Statement::~Statement() = default;

bool Statement::step() {
  if (!state_ || state_->done) return false;
  sqlite3_stmt* statement = state_->handle();
  int code = sqlite3_step(statement);
  if (code == SQLITE_ROW) return true;
  // Set on failure as well as at the end, because a further sqlite3_step could start the statement
  // over and repeat an INSERT.
  state_->done = true;
  if (code == SQLITE_DONE) return false;
  detail::throwSqliteError(state_->connection->handle(), code, sqlite3_sql(statement));
}

void Statement::execute() {
  while (step()) {
  }
}

// MARK: Database

Statement Database::query(std::string_view sql, const StatementArguments& arguments) {
  // Only compiles and binds; the SQL starts to run at the first step of the returned Statement.
  auto state = connection_.prepare(sql, nullptr);
  detail::checkArgumentCount(*state, static_cast<std::size_t>(sqlite3_bind_parameter_count(state->handle())),
                             arguments.size());
  detail::bindArguments(*state, arguments.data(), arguments.size());
  connection_.noteStatementUse(*state->prepared);
  return Statement(std::move(state));
}

// Runs the statements of the text in order, dealing one argument list out among them: with
// placeholders in groups of two and one, three arguments go as the first two, then the third.
void Database::execute(std::string_view sql, const StatementArguments& arguments) {
  std::size_t used = 0;
  std::string_view rest = sql;
  do {
    std::string_view tail;
    auto state = connection_.prepare(rest, &tail);
    auto count = static_cast<std::size_t>(sqlite3_bind_parameter_count(state->handle()));
    // With 3 arguments, 2 of them used, a statement wanting 2 fails as 1 given, 2 expected. The
    // statements before it have already run.
    if (used + count > arguments.size()) detail::checkArgumentCount(*state, count, arguments.size() - used);
    detail::bindArguments(*state, arguments.data() + used, count);
    used += count;
    connection_.noteStatementUse(*state->prepared);
    // Each statement finishes before the next is compiled, since a later one may name a table that
    // an earlier one creates.
    Statement(std::move(state)).execute();
    rest = tail;
  } while (!rest.empty());
  // Leftover arguments show only now, because a statement's placeholders are counted once it is
  // compiled.
  if (used != arguments.size()) {
    throw DatabaseError::sqlite(SQLITE_MISUSE, SQLITE_MISUSE,
                                "wrong number of statement arguments: " + std::to_string(arguments.size()) +
                                    " given, " + std::to_string(used) + " expected",
                                std::string(sql));
  }
}

std::int64_t Database::changes() const { return sqlite3_changes64(connection_.handle()); }
std::int64_t Database::totalChanges() const { return sqlite3_total_changes64(connection_.handle()); }
std::int64_t Database::lastInsertRowid() const { return sqlite3_last_insert_rowid(connection_.handle()); }
// Autocommit is off from BEGIN until the COMMIT or ROLLBACK, so zero means a transaction is open.
bool Database::isInsideTransaction() const { return sqlite3_get_autocommit(connection_.handle()) == 0; }

}  // namespace quorvex
