/*
 * Builds the error values of the database layer and turns them into text for two audiences. Each
 * static factory composes the long what() text first, hands it to the private constructor together
 * with the kind, and then fills in the fields that belong to that kind, leaving the others at zero
 * or empty. The predicates and userMessage() work only from those stored fields, so they never
 * parse text or call SQLite. A new kind therefore needs a factory here and a case in
 * userMessage().
 */
#include "PersistenceDatabase/DatabaseError.h"

#include <sqlite3.h>

#include <utility>

namespace quorvex {

DatabaseError::DatabaseError(Kind kind, std::string what) : std::runtime_error(std::move(what)), kind_(kind) {}

// For example, codes 19 and 787 with message "FOREIGN KEY constraint failed" and no statement give
// what() "SQLite error 19: FOREIGN KEY constraint failed". The extended code is stored but does
// not appear in the text.
DatabaseError DatabaseError::sqlite(int resultCode, int extendedCode, std::string message, std::string sql) {
  // The text must be composed before `message` and `sql` are moved into the fields below.
  std::string what = "SQLite error " + std::to_string(resultCode) + ": " + message;
  if (!sql.empty()) what += " - while executing `" + sql + "`";
  DatabaseError error(Kind::sqlite, std::move(what));
  error.resultCode_ = resultCode;
  error.extendedCode_ = extendedCode;
  error.message_ = std::move(message);
  error.sql_ = std::move(sql);
  return error;
}

DatabaseError DatabaseError::decoding(std::string column, std::string detail, std::string sql) {
  std::string what = "could not decode column " + column + ": " + detail;
  if (!sql.empty()) what += " - while executing `" + sql + "`";
  DatabaseError error(Kind::decoding, std::move(what));
  // Only the detail is kept as message(); the column name is in column() and in what().
  error.message_ = std::move(detail);
  error.column_ = std::move(column);
  error.sql_ = std::move(sql);
  return error;
}

DatabaseError DatabaseError::recordNotFound(std::string table, std::string key) {
  std::string message = "Key not found in table " + table + ": " + key;
  // Copied here, not moved, because the same text becomes message() on the next line.
  DatabaseError error(Kind::recordNotFound, message);
  error.message_ = std::move(message);
  error.table_ = std::move(table);
  error.key_ = std::move(key);
  return error;
}

DatabaseError DatabaseError::newerSchema(const std::vector<std::string>& unknownMigrations) {
  std::string list;
  for (const auto& identifier : unknownMigrations) {
    // The separator goes before every entry but the first, so "a" and "b" give "a, b" and an empty
    // vector gives an empty list.
    if (!list.empty()) list += ", ";
    list += identifier;
  }
  std::string message = "The database was written by a newer version: unknown migrations " + list;
  DatabaseError error(Kind::newerSchema, message);
  error.message_ = std::move(message);
  error.key_ = std::move(list);
  return error;
}

DatabaseError DatabaseError::unrecordedSchema(std::string bookkeepingTable, const std::vector<std::string>& tables) {
  std::string list;
  for (const auto& table : tables) {
    if (!list.empty()) list += ", ";
    list += table;
  }
  std::string message = "The database holds tables (" + list + ") but no bookkeeping table " + bookkeepingTable +
                        " recording the migrations that made them";
  DatabaseError error(Kind::unrecordedSchema, message);
  error.message_ = std::move(message);
  // table() names the bookkeeping table that is absent, while key() lists the tables that were
  // found.
  error.table_ = std::move(bookkeepingTable);
  error.key_ = std::move(list);
  return error;
}

DatabaseError DatabaseError::writesStopped(std::string sentence) {
  DatabaseError error(Kind::writesStopped, sentence);
  error.message_ = std::move(sentence);
  return error;
}

DatabaseError DatabaseError::readOnlyFile() {
  // The primary code also serves as the extended one, so isReadOnly() and isAccessDenied() both
  // hold for this error. With no statement passed, what() ends after the message.
  return sqlite(SQLITE_READONLY, SQLITE_READONLY, "the database file can be read but not written");
}

bool DatabaseError::isConstraintViolation() const noexcept {
  // Compares the primary code, so sqlite() must be given 19 and not 787 as its `resultCode` for a
  // foreign-key failure to match.
  return kind_ == Kind::sqlite && resultCode_ == SQLITE_CONSTRAINT;
}

namespace {

// The sentence for an SQLite result code; `message` is SQLite's own text.
std::string sqliteUserMessage(int resultCode, const std::string& message) {
  // The cases are primary codes; an extended code passed here would fall to the default sentence.
  switch (resultCode) {
    case SQLITE_FULL:
      return "The review database could not be saved because the disk is full. Free some space and try again.";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return "The review database in the data folder cannot be written. Check the folder's permissions and try "
             "again.";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "The review database is busy. Try again in a moment.";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "The review database in the data folder is damaged. Quit Quorvex and move the file aside to start "
             "afresh.";
    // SQLite's own message names the rule that refused the change; the statement stays in the log.
    case SQLITE_CONSTRAINT:
      return "The change could not be saved (" + message + "). Reload and try again.";
    default:
      return "The review database could not be read or written (" + message +
             "). Try again; if it keeps failing, restart Quorvex.";
  }
}

}  // namespace

std::string DatabaseError::userMessage() const {
  // Without a default label, compilers can warn when a new Kind has no case; the return after the
  // switch covers a value outside the enumerators.
  switch (kind_) {
    case Kind::sqlite:
      return sqliteUserMessage(resultCode_, message_);
    case Kind::decoding:
      return "Stored data in the review database could not be read. Try again; if it keeps failing, restart "
             "Quorvex.";
    case Kind::recordNotFound:
      return "The item to update no longer exists. Reload and try again.";
    case Kind::newerSchema:
      return "The review database was written by a newer version of Quorvex. Install that version to open it.";
    case Kind::unrecordedSchema:
      return "The review database holds tables but no record of the version that made them, so Quorvex cannot "
             "update it. Move the file aside to start afresh.";
    case Kind::writesStopped:
      // The sentence given to writesStopped() reaches the user word for word, so it must already
      // be fit to show.
      return message_;
  }
  return "The review database could not be read or written. Try again.";
}

bool DatabaseError::isDamagedFile() const noexcept {
  return kind_ == Kind::sqlite && (resultCode_ == SQLITE_CORRUPT || resultCode_ == SQLITE_NOTADB);
}

bool DatabaseError::isReadOnly() const noexcept { return kind_ == Kind::sqlite && resultCode_ == SQLITE_READONLY; }

bool DatabaseError::isDiskFull() const noexcept { return kind_ == Kind::sqlite && resultCode_ == SQLITE_FULL; }

// Overlaps with isReadOnly(): SQLITE_READONLY satisfies both, so a caller that treats the two
// differently must test isReadOnly() first.
bool DatabaseError::isAccessDenied() const noexcept {
  return kind_ == Kind::sqlite && (resultCode_ == SQLITE_CANTOPEN || resultCode_ == SQLITE_PERM ||
                                   resultCode_ == SQLITE_READONLY || resultCode_ == SQLITE_AUTH);
}

}  // namespace quorvex
