// The one error of the database layer: an SQLite failure, a row that cannot be decoded, a record
// that an update expected and did not find, or a database written by a newer version.
//
// Every SQLite result code other than OK/ROW/DONE becomes a DatabaseError at the call that got it, with
// the primary and extended result codes, SQLite's message and the statement text (never its values).
#pragma once

#include "PlatformFoundation/ErrorDescription.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {

class DatabaseError : public std::runtime_error, public UserReadableError {
 public:
  enum class Kind {
    sqlite,          ///< SQLite reported a failure (constraint, I/O, syntax, busy, ...)
    decoding,        ///< a column value does not fit the type it is read as (NULL for a non-optional
                     ///< value, a date column that holds no date text, ...)
    recordNotFound,  ///< an update by key matched no row; `table` and `key` name it
    newerSchema,     ///< the database records migrations this build does not know: a newer version
                     ///< wrote it; `key` lists them, comma-separated
    unrecordedSchema,  ///< the database holds tables but no record of the migrations that made them;
                       ///< `table` is the missing bookkeeping table, `key` lists the tables found
    writesStopped,     ///< the store refuses every write since its files failed or were changed by
                       ///< another program; message() is the sentence saying which and what to do
  };

  /// An SQLite failure. `resultCode` is the primary code (SQLITE_CONSTRAINT = 19, ...), `extendedCode`
  /// the extended one (SQLITE_CONSTRAINT_FOREIGNKEY = 787, ...).
  static DatabaseError sqlite(int resultCode, int extendedCode, std::string message, std::string sql = {});
  /// A value of `column` (its name, or its index as text) that cannot be read as asked.
  static DatabaseError decoding(std::string column, std::string detail, std::string sql = {});
  /// An update of the row of `table` whose primary key is `key` found no such row.
  static DatabaseError recordNotFound(std::string table, std::string key);
  /// A database that records the migrations `unknownMigrations`, which this build does not have.
  static DatabaseError newerSchema(const std::vector<std::string>& unknownMigrations);
  /// A database with the tables `tables` and without the bookkeeping table `bookkeepingTable`.
  static DatabaseError unrecordedSchema(std::string bookkeepingTable, const std::vector<std::string>& tables);
  /// A write refused because the store stopped writing; `sentence` says why and what to do.
  static DatabaseError writesStopped(std::string sentence);
  /// A file SQLite could open only for reading, where it was asked to write (SQLITE_READONLY).
  static DatabaseError readOnlyFile();

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// SQLite's primary result code; 0 for decoding and recordNotFound.
  [[nodiscard]] int resultCode() const noexcept { return resultCode_; }
  /// SQLite's extended result code; 0 for decoding and recordNotFound.
  [[nodiscard]] int extendedResultCode() const noexcept { return extendedCode_; }
  /// SQLite's message (sqlite3_errmsg), or the decoding detail, or a description of the missing record.
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  /// The statement that failed, when there was one.
  [[nodiscard]] const std::string& sql() const noexcept { return sql_; }
  /// The column of a decoding error.
  [[nodiscard]] const std::string& column() const noexcept { return column_; }
  /// The table and key of a recordNotFound error; the unknown migrations of a newerSchema error.
  [[nodiscard]] const std::string& table() const noexcept { return table_; }
  [[nodiscard]] const std::string& key() const noexcept { return key_; }

  /// True for SQLITE_CONSTRAINT and its extended codes.
  [[nodiscard]] bool isConstraintViolation() const noexcept;
  /// True when SQLite found the file damaged or not a database (SQLITE_CORRUPT, SQLITE_NOTADB).
  [[nodiscard]] bool isDamagedFile() const noexcept;
  /// True when the disk or the database is full (SQLITE_FULL).
  [[nodiscard]] bool isDiskFull() const noexcept;
  /// True when the file could not be opened, read or written for want of access (SQLITE_CANTOPEN,
  /// SQLITE_PERM, SQLITE_READONLY, SQLITE_AUTH).
  [[nodiscard]] bool isAccessDenied() const noexcept;
  /// True when the file or its folder may be read but not written (SQLITE_READONLY).
  [[nodiscard]] bool isReadOnly() const noexcept;

  /// What the user reads: that the review database could not be read or written and what to do, with
  /// SQLite's own message where it names the cause; never the statement (what() has it, for the log).
  [[nodiscard]] std::string userMessage() const override;

 private:
  DatabaseError(Kind kind, std::string what);

  Kind kind_;
  int resultCode_ = 0;
  int extendedCode_ = 0;
  std::string message_;
  std::string sql_;
  std::string column_;
  std::string table_;
  std::string key_;
};

}  // namespace quorvex
