// The database toolkit over SQLite: values, rows, statements, and the access object through which all
// reads, writes and change observations run.
//
//   auto access = DatabaseAccess::openPool(path, {.prepareDatabase = prepare});
//   access->write([&](Database& db) {
//     db.execute("INSERT INTO repos (id, name) VALUES (?, ?)", id.description(), name);
//   });                                                     // committed on return, rolled back on throw
//   auto names = access->read([](Database& db) {
//     return db.query("SELECT name FROM repos ORDER BY name").map([](const Row& r) {
//       return r.get<std::string>("name");
//     });
//   });
//   Stream<std::int64_t> counts = access->observe([](Database& db) {
//     return *db.query("SELECT COUNT(*) FROM repos").scalar<std::int64_t>();
//   });
//
// Guarantees of DatabaseAccess (on disk: one writer connection and up to `maximumReaderCount`
// read-only reader connections in WAL mode; in memory: one connection serving both in turn):
//  - write(): closures run one at a time, in the order they were submitted from any thread, on the
//    writer connection's own thread, each inside one immediate transaction: committed when the closure
//    returns, rolled back when it throws (the closure's exception is rethrown unchanged). The caller
//    blocks until then and gets the closure's value. On disk, the checkpoint SQLite would run inside
//    the commit that grew the log past 1,000 pages runs beside the writer on a connection of its own.
//    On disk, before a transaction commits, the file at the path must still be the one the writer
//    opened and the log no shorter than its commits left it. Once that fails, or any connection meets
//    an I/O error, every later write fails with DatabaseError(writesStopped), whose sentence says what
//    happened and what to do, and after an I/O error or a cut log no connection copies the log into
//    the file as it closes.
//  - read(): the closure runs on the calling thread (in memory: on the connection's thread) with a
//    reader connection inside a deferred transaction, so every statement sees one committed state;
//    reads run concurrently with each other and with the writer. Writing statements fail.
//  - observe(): returns at once a stream of the fetch's results. The fetch runs on a reader in the
//    background once at start (its value is the first one delivered) and again after every committed
//    write transaction that changed a table the latest fetch read. Several commits close together may
//    give one new value; a value equal to the previous one is delivered too. The buffer is unbounded.
//    When the fetch throws, the stream ends without the error. When the consumer cancels or drops the
//    stream, the observation stops. Values are produced on a background thread.
//    The tables a fetch read are recorded by SQLite's authorizer while its statements are prepared,
//    so a fetch needs no declaration of its region; a table changed by a foreign-key action (ON DELETE
//    CASCADE / SET NULL) counts as changed.
//
// All SQL takes values only through bound parameters ("?"); never build SQL text from values.
// Database, Statement and Row are valid only inside the closure they were handed to.
#pragma once

#include "PersistenceDatabase/DatabaseError.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Time.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvex {

/// Bytes of a BLOB column.
using Blob = std::vector<std::uint8_t>;

namespace detail {
class Connection;
struct StatementState;
struct AccessCore;
struct Observer;

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename>
inline constexpr bool alwaysFalse = false;
}  // namespace detail

/// One value as SQLite stores it: NULL, a signed 64-bit integer, a double, UTF-8 text or bytes.
/// Conversions: bool -> 0/1; integers -> INTEGER (std::out_of_range beyond signed 64 bits);
/// Timestamp -> the date text "yyyy-MM-dd HH:mm:ss.SSS" (UTC); std::optional -> NULL when empty.
class DatabaseValue {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

  /// NULL.
  DatabaseValue() = default;
  DatabaseValue(std::nullptr_t) {}
  DatabaseValue(std::nullopt_t) {}
  DatabaseValue(bool value) : storage_(std::int64_t{value ? 1 : 0}) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  DatabaseValue(I value) : storage_(checkedInt64(value)) {}
  DatabaseValue(double value) : storage_(value) {}
  DatabaseValue(float value) : storage_(static_cast<double>(value)) {}
  DatabaseValue(std::string value) : storage_(std::move(value)) {}
  DatabaseValue(std::string_view value) : storage_(std::string(value)) {}
  DatabaseValue(const char* value) : storage_(std::string(value)) {}
  DatabaseValue(Blob value) : storage_(std::move(value)) {}
  DatabaseValue(Timestamp value);
  template <typename T>
  DatabaseValue(const std::optional<T>& value) {
    if (value) *this = DatabaseValue(*value);
  }

  [[nodiscard]] bool isNull() const noexcept { return std::holds_alternative<std::monostate>(storage_); }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  friend bool operator==(const DatabaseValue&, const DatabaseValue&) = default;

 private:
  template <typename I>
  static std::int64_t checkedInt64(I value) {
    if (!std::in_range<std::int64_t>(value)) throw std::out_of_range("integer does not fit a database INTEGER");
    return static_cast<std::int64_t>(value);
  }

  Storage storage_;
};

/// Arguments bound to the "?" parameters of a statement, in order.
using StatementArguments = std::vector<DatabaseValue>;

/// The current row of a statement.
///
/// get<T>(column) reads one column, by index (0-based) or by name (exact, first match). T is one of
/// std::int64_t and the other integer types (checked range), bool (non-zero), double, std::string
/// (TEXT; BLOB bytes as they are), Blob (BLOB; TEXT bytes), Timestamp (the date text; the forms
/// parseDatabaseDate reads), DatabaseValue, or std::optional of one of these (NULL gives absent).
/// A NULL read as a non-optional type, or a value of a storage class the type does not take, throws
/// DatabaseError(decoding) naming the column.
class Row {
 public:
  [[nodiscard]] int columnCount() const;
  [[nodiscard]] std::string columnName(int index) const;
  /// Throws DatabaseError(decoding) when no column has the name.
  [[nodiscard]] int columnIndex(std::string_view name) const;
  [[nodiscard]] bool isNull(int index) const;
  [[nodiscard]] DatabaseValue value(int index) const;

  template <typename T>
  [[nodiscard]] T get(int index) const;
  template <typename T>
  [[nodiscard]] T get(std::string_view column) const {
    return get<T>(columnIndex(column));
  }

 private:
  friend class Statement;
  explicit Row(detail::StatementState* state) : state_(state) {}

  [[nodiscard]] std::int64_t readInt64(int index) const;
  [[nodiscard]] double readDouble(int index) const;
  [[nodiscard]] std::string readText(int index) const;
  [[nodiscard]] Blob readBlob(int index) const;
  [[nodiscard]] Timestamp readDate(int index) const;
  [[noreturn]] void throwOutOfRange(int index) const;

  detail::StatementState* state_;
};

template <typename T>
T Row::get(int index) const {
  if constexpr (detail::IsOptional<T>::value) {
    if (isNull(index)) return std::nullopt;
    return get<typename T::value_type>(index);
  } else if constexpr (std::same_as<T, bool>) {
    return readInt64(index) != 0;
  } else if constexpr (std::integral<T>) {
    auto value = readInt64(index);
    if (!std::in_range<T>(value)) throwOutOfRange(index);
    return static_cast<T>(value);
  } else if constexpr (std::floating_point<T>) {
    return static_cast<T>(readDouble(index));
  } else if constexpr (std::same_as<T, std::string>) {
    return readText(index);
  } else if constexpr (std::same_as<T, Blob>) {
    return readBlob(index);
  } else if constexpr (std::same_as<T, Timestamp>) {
    return readDate(index);
  } else if constexpr (std::same_as<T, DatabaseValue>) {
    return value(index);
  } else {
    static_assert(detail::alwaysFalse<T>, "Row::get: unsupported column type");
  }
}

/// A prepared statement with its arguments bound, positioned before its first row. Iterate it for
/// the result rows, or call execute() to run it to the end. Move-only; valid only inside the closure
/// whose Database made it.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  /// Moves to the next row; false when there is none. Throws DatabaseError.
  bool step();
  /// The current row (after step() returned true).
  [[nodiscard]] const Row& row() const noexcept { return row_; }
  /// Steps to the end, discarding rows.
  void execute();

  /// The rows mapped through `f`, in order.
  template <typename F>
  auto map(F&& f) -> std::vector<std::invoke_result_t<F&, const Row&>> {
    std::vector<std::invoke_result_t<F&, const Row&>> out;
    while (step()) out.push_back(f(row_));
    return out;
  }
  /// The first row mapped through `f`; nullopt when there is no row.
  template <typename F>
  auto mapFirst(F&& f) -> std::optional<std::invoke_result_t<F&, const Row&>> {
    if (!step()) return std::nullopt;
    return f(row_);
  }
  /// The first column of the first row; nullopt when there is no row or that value is NULL.
  template <typename T>
  std::optional<T> scalar() {
    if (!step() || row_.isNull(0)) return std::nullopt;
    return row_.get<T>(0);
  }

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = const Row*;
    using reference = const Row&;

    iterator() = default;
    reference operator*() const { return statement_->row_; }
    pointer operator->() const { return &statement_->row_; }
    iterator& operator++() {
      if (!statement_->step()) statement_ = nullptr;
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& a, const iterator& b) { return a.statement_ == b.statement_; }

   private:
    friend class Statement;
    explicit iterator(Statement* statement) : statement_(statement) {}
    Statement* statement_ = nullptr;
  };
  /// Steps to the first row.
  iterator begin() { return step() ? iterator(this) : iterator(); }
  iterator end() { return iterator(); }

 private:
  friend class Database;
  explicit Statement(std::unique_ptr<detail::StatementState> state);

  std::unique_ptr<detail::StatementState> state_;
  Row row_;
};

/// One connection, as handed to a read or write closure.
class Database {
 public:
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  /// Prepares one statement (its text may end with a semicolon and blanks) and binds `arguments`.
  /// Statements are cached per connection by their text. Throws DatabaseError, also when the
  /// number of arguments differs from the number of parameters.
  [[nodiscard]] Statement query(std::string_view sql, const StatementArguments& arguments);
  template <typename... Args>
  [[nodiscard]] Statement query(std::string_view sql, const Args&... arguments) {
    return query(sql, StatementArguments{DatabaseValue(arguments)...});
  }

  /// Runs one statement, or several separated by semicolons (each takes as many arguments from the
  /// front of `arguments` as it has parameters; all must be used). Result rows are discarded.
  void execute(std::string_view sql, const StatementArguments& arguments);
  template <typename... Args>
  void execute(std::string_view sql, const Args&... arguments) {
    execute(sql, StatementArguments{DatabaseValue(arguments)...});
  }

  /// Rows inserted, updated or deleted by the last completed statement, not counting rows changed by
  /// foreign-key actions or triggers.
  [[nodiscard]] std::int64_t changes() const;
  [[nodiscard]] std::int64_t totalChanges() const;
  [[nodiscard]] std::int64_t lastInsertRowid() const;
  [[nodiscard]] bool isInsideTransaction() const;

 private:
  friend class detail::Connection;
  explicit Database(detail::Connection& connection) : connection_(connection) {}

  detail::Connection& connection_;
};

struct DatabaseConfiguration {
  /// Runs on every connection as it opens (the writer and each reader), before anything else uses it.
  /// A throw fails that open with the thrown error.
  std::function<void(Database&)> prepareDatabase;
  /// Most reader connections open at a time (on-disk pool only).
  int maximumReaderCount = 5;
};

/// Stops one observation; used by DatabaseAccess::observe. Copyable, safe from any thread, idempotent.
class DatabaseObservation {
 public:
  DatabaseObservation() = default;
  void stop() const;

 private:
  friend class DatabaseAccess;
  DatabaseObservation(std::weak_ptr<detail::AccessCore> core, std::weak_ptr<detail::Observer> observer)
      : core_(std::move(core)), observer_(std::move(observer)) {}
  std::weak_ptr<detail::AccessCore> core_;
  std::weak_ptr<detail::Observer> observer_;
};

/// The access object: see the file comment for its guarantees. May be used from any thread.
/// Destroying it ends every open observation stream; it waits for the writes already submitted.
class DatabaseAccess {
 public:
  /// Opens (creating when absent) the file at `path`: the writer connection now, switched to WAL with
  /// synchronous NORMAL; reader connections, read-only, when reads need them. The parent directory
  /// must exist. Throws DatabaseError.
  [[nodiscard]] static std::unique_ptr<DatabaseAccess> openPool(const std::filesystem::path& path,
                                                                DatabaseConfiguration configuration = {});
  /// A fresh private in-memory database on one connection. Throws DatabaseError.
  [[nodiscard]] static std::unique_ptr<DatabaseAccess> openInMemory(DatabaseConfiguration configuration = {});

  ~DatabaseAccess();
  DatabaseAccess(const DatabaseAccess&) = delete;
  DatabaseAccess& operator=(const DatabaseAccess&) = delete;

  template <typename F>
  auto read(F&& body) const -> std::invoke_result_t<F&, Database&> {
    return runErased<std::invoke_result_t<F&, Database&>>(body, Mode::read);
  }
  template <typename F>
  auto write(F&& body) const -> std::invoke_result_t<F&, Database&> {
    return runErased<std::invoke_result_t<F&, Database&>>(body, Mode::write);
  }
  /// A write outside any transaction (each statement commits on its own); for schema work that
  /// cannot run in a transaction, such as "PRAGMA foreign_keys". Serialised with the other writes.
  template <typename F>
  auto writeWithoutTransaction(F&& body) const -> std::invoke_result_t<F&, Database&> {
    return runErased<std::invoke_result_t<F&, Database&>>(body, Mode::writeWithoutTransaction);
  }

  template <typename F>
  auto observe(F fetch) const -> Stream<std::invoke_result_t<F&, Database&>> {
    using T = std::invoke_result_t<F&, Database&>;
    auto channel = makeChannel<T>();
    ChannelFeed<T> feed = channel.feed;
    DatabaseObservation observation = startObservation(
        [fetch = std::move(fetch), feed](Database& db) mutable { return feed.push(fetch(db)); },
        [feed] { feed.finish(); });
    feed.onTermination([observation](ChannelTermination) { observation.stop(); });
    return std::move(channel.stream);
  }

  [[nodiscard]] bool isInMemory() const noexcept;

 private:
  enum class Mode { read, write, writeWithoutTransaction };

  explicit DatabaseAccess(std::shared_ptr<detail::AccessCore> core);

  template <typename R, typename F>
  R runErased(F& body, Mode mode) const {
    if constexpr (std::is_void_v<R>) {
      run(mode, [&](Database& db) { body(db); });
    } else {
      std::optional<R> result;
      run(mode, [&](Database& db) { result.emplace(body(db)); });
      return std::move(*result);
    }
  }
  void run(Mode mode, const std::function<void(Database&)>& body) const;
  DatabaseObservation startObservation(std::function<bool(Database&)> fetchAndDeliver,
                                       std::function<void()> finish) const;

  std::shared_ptr<detail::AccessCore> core_;
};

}  // namespace quorvex
