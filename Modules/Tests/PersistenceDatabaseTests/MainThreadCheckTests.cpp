// Reads and writes of the database refuse the main thread in debug builds.
#include "PersistenceDatabase/AppDatabase.h"
#include "TestSupport/MainThreadChecks.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace main_thread_check_tests {

TEST(AppDatabaseMainThreadTest, ReadAndWriteAbortOnTheMainThreadOnly) {
  auto db = AppDatabase::makeInMemory();
  testing::expectRefusedOnMainThread([&] { db->read([](Database& d) { d.execute("SELECT 1"); }); },
                                     "AppDatabase.read");
  testing::expectRefusedOnMainThread([&] { db->write([](Database& d) { d.execute("SELECT 1"); }); },
                                     "AppDatabase.write");
}

}  // namespace
}  // namespace quorvex
