// One immediate transaction with foreign-key enforcement off, for work that keeps the keys by itself
// (a schema change checked as a whole before it commits, a bulk delete that unlinks its answers).
// SQLite ignores the switch inside a transaction, so it runs on a connection outside one:
//
//   access.writeWithoutTransaction([&](Database& db) {
//     inTransactionWithoutForeignKeys(db, [&] { db.execute(...); });
//   });
#pragma once

#include "PersistenceDatabase/DatabaseAccess.h"

namespace quorvex {

/// Commits what `body` did when it returns and rolls it back when it throws (the error goes on); the
/// checks are on again afterwards either way.
template <typename Body>
void inTransactionWithoutForeignKeys(Database& db, Body&& body) {
  db.execute("PRAGMA foreign_keys = OFF");
  try {
    db.execute("BEGIN IMMEDIATE TRANSACTION");
    try {
      body();
      db.execute("COMMIT TRANSACTION");
    } catch (...) {
      if (db.isInsideTransaction()) db.execute("ROLLBACK TRANSACTION");
      throw;
    }
  } catch (...) {
    db.execute("PRAGMA foreign_keys = ON");
    throw;
  }
  db.execute("PRAGMA foreign_keys = ON");
}

}  // namespace quorvex
