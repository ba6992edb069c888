/*
 * Checks a key-value settings store in two rounds: first the typed get, set, remove and observe
 * behaviour shared by the memory and file kinds, then what the file kind adds, such as reopening,
 * moving corrupt files aside, and reporting and retrying failed writes. The file tests work in a
 * temporary directory of their own and clear the process-wide log before and after, since several
 * count logged errors. Some pass in their own writer function, which counts, holds or fails the
 * writes. Writing happens on another thread, so tests that expect saved values first flush, close
 * the store or poll.
 */
#include "PlatformFoundation/SettingsStore.h"

#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Logger.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace settings_store_tests {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Compares representation, not value: == calls 0.0 and -0.0 equal, so a lost sign would go
// unnoticed. It is no use for NaN, whose payload bits may differ, and StaysADoubleAcrossReopen
// checks that with isnan instead.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

enum class Kind { memory, file };

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in the same namespace as Kind.
void PrintTo(Kind kind, std::ostream* os) { *os << (kind == Kind::memory ? "memory" : "file"); }

class SettingsStoreKindTest : public ::testing::TestWithParam<Kind> {
 protected:
  // The file kind opens the same settings.json at each call, so a second call within one test
  // would share the first store's file. The directory belongs to the fixture and therefore
  // outlives a store held in a test body.
  std::unique_ptr<SettingsStore> make() {
    return GetParam() == Kind::memory ? makeSettingsStoreMemory() : makeSettingsStoreFile(dir_ / "settings.json");
  }

  TemporaryDirectory dir_;
};

TEST_P(SettingsStoreKindTest, TypedValuesRoundTripAndOtherTypesReadAsNothing) {
  auto store = make();
  store->setBool("b", true);
  store->setInteger("i", -42);
  store->setDouble("d", 1.5);
  store->setString("s", "text");
  store->setStringArray("a", {"x", "", "y"});
  // The explicit length of 2 keeps the zero byte; built from the bare literal, the string would
  // stop at the \0 and be empty.
  store->setData("data", bytesOf(std::string("\0\xff", 2)));

  EXPECT_EQ(store->boolValue("b"), true);
  EXPECT_EQ(store->integerValue("i"), -42);
  EXPECT_EQ(store->doubleValue("d"), 1.5);
  EXPECT_EQ(store->stringValue("s"), "text");
  EXPECT_EQ(store->stringArrayValue("a"), (std::vector<std::string>{"x", "", "y"}));
  EXPECT_EQ(store->dataValue("data"), bytesOf(std::string("\0\xff", 2)));

  // No conversions, except an integer read as a double.
  EXPECT_EQ(store->integerValue("b"), std::nullopt);
  EXPECT_EQ(store->boolValue("i"), std::nullopt);
  EXPECT_EQ(store->doubleValue("i"), -42.0);
  EXPECT_EQ(store->integerValue("d"), std::nullopt);
  EXPECT_EQ(store->stringValue("a"), std::nullopt);
  EXPECT_EQ(store->stringArrayValue("s"), std::nullopt);
  EXPECT_EQ(store->doubleValue("s"), std::nullopt);
  EXPECT_EQ(store->boolValue("missing"), std::nullopt);
  EXPECT_FALSE(store->contains("missing"));
  EXPECT_TRUE(store->contains("b"));

  // A key changes type when set with another.
  store->setString("i", "now text");
  EXPECT_EQ(store->integerValue("i"), std::nullopt);
  EXPECT_EQ(store->stringValue("i"), "now text");
}

TEST_P(SettingsStoreKindTest, DataAndStringsAreDistinct) {
  auto store = make();
  // These bytes look like Base64 text, so a store that saved data as a plain Base64 string could
  // mix up the two types. The file form avoids that by wrapping data in an object, as
  // FileIsPrivateSortedJson shows.
  store->setData("k", bytesOf("aGVsbG8="));
  EXPECT_EQ(store->stringValue("k"), std::nullopt);
  store->setString("k", "aGVsbG8=");
  EXPECT_EQ(store->dataValue("k"), std::nullopt);
  EXPECT_EQ(store->stringValue("k"), "aGVsbG8=");
}

TEST_P(SettingsStoreKindTest, RemoveForgetsTheKeyOnly) {
  auto store = make();
  store->setInteger("a", 1);
  store->setInteger("b", 2);
  store->remove("a");
  // Removing a key that was never set must neither throw nor disturb the keys that are there.
  store->remove("never set");
  EXPECT_FALSE(store->contains("a"));
  EXPECT_EQ(store->integerValue("a"), std::nullopt);
  EXPECT_EQ(store->integerValue("b"), 2);
}

TEST_P(SettingsStoreKindTest, ObserversFireForTheirKeyUntilTheHandleGoes) {
  auto store = make();
  int aCalls = 0;
  int bCalls = 0;
  // Overwritten at each call of the observer, so the nullopt after the remove means that the
  // observer already read the key as gone.
  std::optional<std::int64_t> seen;
  auto a = store->observe("a", [&] {
    ++aCalls;
    // The value is stored before observers run, and reading from inside does not deadlock.
    seen = store->integerValue("a");
  });
  auto b = store->observe("b", [&] { ++bCalls; });

  store->setInteger("a", 1);
  EXPECT_EQ(aCalls, 1);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(bCalls, 0);
  store->setInteger("a", 1);  // the same value again changes nothing
  EXPECT_EQ(aCalls, 1);
  store->remove("a");
  EXPECT_EQ(aCalls, 2);
  EXPECT_EQ(seen, std::nullopt);
  store->setString("other", "x");
  EXPECT_EQ(aCalls, 2);
  EXPECT_EQ(bCalls, 0);

  // Destroying the handle is what ends the observation. The set that follows is a real change,
  // since a was removed before, so a count still at 2 shows that nobody is listening.
  a.reset();
  store->setInteger("a", 2);
  EXPECT_EQ(aCalls, 2);
  store->setBool("b", true);
  EXPECT_EQ(bCalls, 1);
}

TEST_P(SettingsStoreKindTest, ObserverMayDropItsOwnHandleAndOthersOfTheKey) {
  auto store = make();
  int first = 0;
  int second = 0;
  std::unique_ptr<SettingsStore::Observation> secondHandle;
  // The callback destroys its own handle and then still uses its captures to reach secondHandle,
  // so the store has to keep a running callback alive until it returns.
  std::unique_ptr<SettingsStore::Observation> firstHandle = store->observe("k", [&] {
    ++first;
    firstHandle.reset();
    secondHandle.reset();
  });
  // Registered second and expected to run second: were it called before the first observer, it
  // would count 1 before its handle could be dropped.
  secondHandle = store->observe("k", [&] { ++second; });
  store->setBool("k", true);
  store->setBool("k", false);
  // The second set was a change as well, so a count of 1 also shows that the observer did not come
  // back for it.
  EXPECT_EQ(first, 1);
  // Dropped while the change was being announced: not called afterwards.
  EXPECT_EQ(second, 0);
}

TEST_P(SettingsStoreKindTest, HandleMayOutliveTheStore) {
  auto store = make();
  int calls = 0;
  auto handle = store->observe("k", [&] { ++calls; });
  // The store goes first here, so the handle is later destroyed with nothing left to unsubscribe
  // from and must not touch the freed store.
  store.reset();
  handle.reset();
  EXPECT_EQ(calls, 0);
}

TEST_P(SettingsStoreKindTest, ConcurrentWritersKeepEveryKey) {
  auto store = make();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      // Each thread writes 25 keys of its own, t0.0 to t3.24 over all four, so the expected values
      // do not depend on how the threads interleave and a missing key means a lost write.
      for (int i = 0; i < 25; ++i) store->setInteger("t" + std::to_string(t) + "." + std::to_string(i), i);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 25; ++i) EXPECT_EQ(store->integerValue("t" + std::to_string(t) + "." + std::to_string(i)), i);
  }
}

// The text returned by the lambda becomes part of the test name, which GoogleTest requires to be
// unique and made of ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, SettingsStoreKindTest, ::testing::Values(Kind::memory, Kind::file),
                         [](const auto& info) { return info.param == Kind::memory ? "memory" : "file"; });

// ---- The file ------------------------------------------------------------------------------------

class SettingsStoreFileTest : public ::testing::Test {
 protected:
  // The log outlives each test, so it is emptied on both sides: errors left by an earlier test
  // would upset the counts taken through settingsErrors.
  void SetUp() override { LogStore::reset(); }
  void TearDown() override { LogStore::reset(); }

  std::filesystem::path file() const { return dir_ / "settings.json"; }
  // Directory iteration has no defined order; sorting makes it possible to compare the whole list.
  std::vector<std::string> namesInDir() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<LogEntry> settingsErrors() const {
    std::vector<LogEntry> out;
    for (auto& e : LogStore::read("app.quorvex", Timestamp::min(), Timestamp::max())) {
      if (e.category == "Settings" && e.level == LogLevel::error) out.push_back(e);
    }
    return out;
  }

  TemporaryDirectory dir_;
};

// ---- Announcing only changes ----------------------------------------------------------------------

struct AnnounceCase {
  const char* name;
  // Brings the store to its starting state. The test flushes it before counting, so the writes
  // made here are left out.
  std::function<void(SettingsStore&)> before;
  std::function<void(SettingsStore&)> write;
  // True if the write step must lead to one observer call and one file write, false if it must
  // lead to neither.
  bool announces;
};

void PrintTo(const AnnounceCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class SettingsStoreAnnounceTest : public SettingsStoreFileTest, public ::testing::WithParamInterface<AnnounceCase> {};

TEST_P(SettingsStoreAnnounceTest, OnlyARealChangeIsAnnouncedAndWritten) {
  std::atomic<int> writes{0};
  // Counts the call and then really writes, so that flush can succeed. The counter is atomic
  // because the store calls this from another thread.
  auto store = makeSettingsStoreFile(file(), [&](const std::filesystem::path& path, const std::string& text) {
    ++writes;
    writeFileAtomically(path, text, 0600);
  });
  GetParam().before(*store);
  // Waits for the writes of the first step; without this, a late one could be counted against the
  // step under test.
  EXPECT_TRUE(store->flush());
  const int writesBefore = writes;
  int calls = 0;
  auto handle = store->observe("k", [&] { ++calls; });
  GetParam().write(*store);
  EXPECT_TRUE(store->flush());
  EXPECT_EQ(calls, GetParam().announces ? 1 : 0);
  EXPECT_EQ(writes - writesBefore, GetParam().announces ? 1 : 0);
}

// At namespace scope, so the captureless lambdas in the table can use it.
const auto kNaN = std::numeric_limits<double>::quiet_NaN();
// What counts as a change is decided by type and exact bits. Setting NaN over the same NaN is no
// change although NaN != NaN, while 0.0 to -0.0 is one although == calls them equal. Integer 2 to
// double 2.0 changes the type, and removing an absent key changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsStoreAnnounceTest,
    ::testing::Values(
        AnnounceCase{"sameBool", [](SettingsStore& s) { s.setBool("k", true); }, [](SettingsStore& s) { s.setBool("k", true); }, false},
        AnnounceCase{"otherBool", [](SettingsStore& s) { s.setBool("k", true); }, [](SettingsStore& s) { s.setBool("k", false); }, true},
        AnnounceCase{"sameString", [](SettingsStore& s) { s.setString("k", "sk-1"); }, [](SettingsStore& s) { s.setString("k", "sk-1"); }, false},
        AnnounceCase{"otherString", [](SettingsStore& s) { s.setString("k", "sk-1"); }, [](SettingsStore& s) { s.setString("k", "sk-12"); }, true},
        AnnounceCase{"sameArray", [](SettingsStore& s) { s.setStringArray("k", {"a", "b"}); }, [](SettingsStore& s) { s.setStringArray("k", {"a", "b"}); }, false},
        AnnounceCase{"sameData", [](SettingsStore& s) { s.setData("k", {1, 2}); }, [](SettingsStore& s) { s.setData("k", {1, 2}); }, false},
        AnnounceCase{"sameNaN", [](SettingsStore& s) { s.setDouble("k", kNaN); }, [](SettingsStore& s) { s.setDouble("k", kNaN); }, false},
        AnnounceCase{"negativeZero", [](SettingsStore& s) { s.setDouble("k", 0.0); }, [](SettingsStore& s) { s.setDouble("k", -0.0); }, true},
        AnnounceCase{"otherType", [](SettingsStore& s) { s.setInteger("k", 2); }, [](SettingsStore& s) { s.setDouble("k", 2.0); }, true},
        AnnounceCase{"newKey", [](SettingsStore& s) { s.setInteger("other", 1); }, [](SettingsStore& s) { s.setInteger("k", 1); }, true},
        AnnounceCase{"removeMissing", [](SettingsStore& s) { s.setInteger("other", 1); }, [](SettingsStore& s) { s.remove("k"); }, false},
        AnnounceCase{"removePresent", [](SettingsStore& s) { s.setInteger("k", 1); }, [](SettingsStore& s) { s.remove("k"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Writing off the caller's thread -------------------------------------------------------------

TEST_F(SettingsStoreFileTest, ABurstWhileAWriteIsHeldEndsInOneWriteOfTheLatestValuesInOrder) {
  // Two promises fix the timing: entered tells the test that the first write has begun, and
  // release lets that write finish once the burst is over. All that the writer refers to is
  // declared before the store, so it is still there when the store's destructor runs.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<std::int64_t> written;  // the value of "k" in each write, in the order written
  std::vector<std::thread::id> writerThreads;
  auto store = makeSettingsStoreFile(file(), [&](const std::filesystem::path& path, const std::string& text) {
    bool first = false;
    {
      // Held for the bookkeeping only; the scope ends before the wait below, so the lists are not
      // locked while the first write stands still.
      std::lock_guard lock(mutex);
      first = written.empty();
      // The writer gets the full text of the settings file, so the value of k in it tells which
      // state of the store this write captured.
      written.push_back(parseJson(text)["k"].get<std::int64_t>());
      writerThreads.push_back(std::this_thread::get_id());
    }
    if (first) {
      // Must happen in the first write only, as setting the same promise twice throws
      // std::future_error.
      entered.set_value();
      released.wait();  // the disk is slow: every set below happens while this write runs
    }
    writeFileAtomically(path, text, 0600);
  });

  store->setInteger("k", 0);
  // Without this wait the burst could begin before the first write had taken its text, and 0 might
  // never be written.
  entered.get_future().wait();
  for (int i = 1; i <= 100; ++i) store->setInteger("k", i);  // none of these waits for the held write
  EXPECT_EQ(store->integerValue("k"), 100);
  release.set_value();
  EXPECT_TRUE(store->flush());

  std::lock_guard lock(mutex);
  // The 100 sets made during the held write are merged: only the last value goes out, so there are
  // two writes and not 101.
  EXPECT_EQ(written, (std::vector<std::int64_t>{0, 100}));
  for (const auto& id : writerThreads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(SettingsStoreFileTest, AFlushedChangeIsOnDiskBeforeTheStoreGoes) {
  auto store = makeSettingsStoreFile(file());
  // The lengths run from 0 to 19, so the last value is 19 letters long. Intermediate ones may or
  // may not reach the disk, but that one must.
  for (int i = 0; i < 20; ++i) store->setString("providers.apiKey.draft", std::string(static_cast<std::size_t>(i), 'k'));
  store->setBool("mcp.serverEnabled", true);
  // This store is still open when the reader below loads the file, so it is flush, not the
  // destructor, that must have saved the values.
  EXPECT_TRUE(store->flush());
  // What another process (or this one after a crash) reads now.
  auto reader = makeSettingsStoreFile(file());
  EXPECT_EQ(reader->stringValue("providers.apiKey.draft"), std::string(19, 'k'));
  EXPECT_EQ(reader->boolValue("mcp.serverEnabled"), true);
}

struct DoubleCase {
  const char* name;
  double value;
};

void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.name; }

class SettingsStoreDoubleTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(SettingsStoreDoubleTest, StaysADoubleAcrossReopen) {
  TemporaryDirectory dir;
  const double value = GetParam().value;
  // The store is a temporary and is destroyed at the end of this statement; its destructor has to
  // finish the write before the next line opens the file.
  makeSettingsStoreFile(dir / "s.json")->setDouble("d", value);
  auto reopened = makeSettingsStoreFile(dir / "s.json");
  ASSERT_TRUE(reopened->doubleValue("d").has_value()) << readFile(dir / "s.json");
  if (std::isnan(value)) EXPECT_TRUE(std::isnan(*reopened->doubleValue("d")));
  else EXPECT_TRUE(sameBits(*reopened->doubleValue("d"), value)) << *reopened->doubleValue("d");
  // doubleValue accepts integers too, so only this check shows that a whole value such as 2.0 was
  // not saved as a bare 2 and read back as an integer.
  EXPECT_EQ(reopened->integerValue("d"), std::nullopt);
}

// The values sit at the edges: 5e-324 is the smallest positive double, 1e19 is whole but above the
// int64 maximum of about 9.22e18, and JSON has no number for infinity or NaN, so the file must
// hold those in some other form.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsStoreDoubleTest,
    ::testing::Values(DoubleCase{"fraction", 0.1}, DoubleCase{"whole", 2.0}, DoubleCase{"zero", 0.0},
                    DoubleCase{"negativeZero", -0.0}, DoubleCase{"large", 1e300}, DoubleCase{"wholeBeyondInt64", 1e19},
                    DoubleCase{"tiny", 5e-324}, DoubleCase{"negativeWhole", -7.0},
                    DoubleCase{"infinity", std::numeric_limits<double>::infinity()},
                    DoubleCase{"negativeInfinity", -std::numeric_limits<double>::infinity()},
                    DoubleCase{"nan", std::numeric_limits<double>::quiet_NaN()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreFileTest, EveryTypePersistsAcrossReopen) {
  // All 256 byte values, among them the zero byte, quotes and bytes that are not valid UTF-8,
  // which JSON text cannot carry as they are.
  Bytes everyByte;
  for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<std::uint8_t>(i));
  {
    // No flush is called in this scope, so the values reach the second store only if the
    // destructor saves them.
    auto store = makeSettingsStoreFile(file());
    store->setBool("app.sidebarCollapsed", false);
    // The two extremes would show any detour through double, which holds whole numbers exactly
    // only up to 2^53.
    store->setInteger("max", std::numeric_limits<std::int64_t>::max());
    store->setInteger("min", std::numeric_limits<std::int64_t>::min());
    store->setString("appearance", "dark \"quoted\" ✓\n");
    store->setString("empty", "");
    store->setStringArray("agents.external.enabledIDs", {"b", "a"});
    store->setStringArray("none", {});
    store->setData("reviewers.defaultSelection", everyByte);
    store->setData("emptyData", {});
    store->setInteger("removed", 1);
    store->remove("removed");
  }
  auto store = makeSettingsStoreFile(file());
  EXPECT_EQ(store->boolValue("app.sidebarCollapsed"), false);
  EXPECT_EQ(store->integerValue("max"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(store->integerValue("min"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(store->stringValue("appearance"), "dark \"quoted\" ✓\n");
  // Empty is kept apart from missing: an optional that holds an empty string, array or byte list
  // is not equal to nullopt.
  EXPECT_EQ(store->stringValue("empty"), "");
  EXPECT_EQ(store->stringArrayValue("agents.external.enabledIDs"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(store->stringArrayValue("none"), std::vector<std::string>{});
  EXPECT_EQ(store->dataValue("reviewers.defaultSelection"), everyByte);
  EXPECT_EQ(store->dataValue("emptyData"), Bytes{});
  EXPECT_EQ(store->stringValue("reviewers.defaultSelection"), std::nullopt);
  EXPECT_FALSE(store->contains("removed"));
  EXPECT_TRUE(settingsErrors().empty());
}

TEST_F(SettingsStoreFileTest, FileIsPrivateSortedJson) {
  {
    // The folder sub does not exist yet, so saving has to create it.
    auto store = makeSettingsStoreFile(dir_ / "sub" / "settings.json");
    store->setString("zeta", "z");
    store->setInteger("alpha", 1);
    store->setData("mid", bytesOf("hi"));
  }
  const auto path = dir_ / "sub" / "settings.json";
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask 07777 drops the file type and keeps the permission bits with setuid, setgid and
  // sticky, so the file must be readable and writable by its owner and closed to everyone else.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  Json json = parseJson(readFile(path));
  ASSERT_TRUE(json.is_object());
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  // The keys were set in the order zeta, alpha, mid, so this order cannot come from insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "mid", "zeta"}));
  EXPECT_EQ(json["alpha"], Json(1));
  // Data is saved as an object whose $data key holds Base64; the two bytes of "hi" become aGk=.
  EXPECT_EQ(json["mid"], parseJson(R"({"$data":"aGk="})"));
  EXPECT_EQ(json["zeta"], Json("z"));
}

TEST_F(SettingsStoreFileTest, ReadsWhatAnotherWriterLeftAndKeepsUnknownForms) {
  // The keys from mixedList to badData hold valid JSON in forms the store does not understand:
  // huge is 2^64 - 1, beyond int64, and the $data of badData is not Base64.
  writeFile(file(), R"({
    "int": 3, "float": 2.5, "wholeFloat": 4.0, "text": "t", "list": ["a"],
    "mixedList": [1, "a"], "object": {"nested": true}, "huge": 18446744073709551615, "null": null,
    "badData": {"$data": "***"}
  })");
  auto store = makeSettingsStoreFile(file());
  EXPECT_EQ(store->integerValue("int"), 3);
  EXPECT_EQ(store->doubleValue("float"), 2.5);
  EXPECT_EQ(store->doubleValue("wholeFloat"), 4.0);
  EXPECT_EQ(store->stringValue("text"), "t");
  EXPECT_EQ(store->stringArrayValue("list"), std::vector<std::string>{"a"});
  for (const char* key : {"mixedList", "object", "huge", "null", "badData"}) {
    // A value that these getters cannot read still counts as set, so contains and the getters may
    // disagree.
    EXPECT_TRUE(store->contains(key)) << key;
    EXPECT_EQ(store->stringArrayValue(key), std::nullopt) << key;
    EXPECT_EQ(store->integerValue(key), std::nullopt) << key;
    EXPECT_EQ(store->dataValue(key), std::nullopt) << key;
  }

  // A change writes the values it does not understand back as they were.
  store->setBool("new", true);
  EXPECT_TRUE(store->flush());
  Json json = parseJson(readFile(file()));
  // Compared as parsed JSON, so the value has to survive but not the spacing of the original text.
  EXPECT_EQ(json["mixedList"], parseJson(R"([1, "a"])"));
  EXPECT_EQ(json["object"], parseJson(R"({"nested": true})"));
  EXPECT_EQ(json["huge"], parseJson("18446744073709551615"));
  EXPECT_TRUE(json["null"].is_null());
  EXPECT_EQ(json["badData"], parseJson(R"({"$data": "***"})"));
  EXPECT_EQ(json["new"], Json(true));
}

struct CorruptCase {
  const char* name;
  const char* content;
};

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class SettingsStoreCorruptTest : public SettingsStoreFileTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(SettingsStoreCorruptTest, IsMovedAsideReportedAndNeverOverwritten) {
  const std::string content = GetParam().content;
  writeFile(file(), content);

  auto store = makeSettingsStoreFile(file());
  // The truncated case does begin with a complete entry for a, so nothing is salvaged from a file
  // that fails to parse.
  EXPECT_FALSE(store->contains("a"));
  EXPECT_FALSE(std::filesystem::exists(file()));
  auto names = namesInDir();
  // The one name left must be the moved copy, with no temporary file beside it. The test stops
  // here otherwise, because names[0] is used below.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("settings.json.corrupt-")) << names[0];
  // "settings.json.corrupt-" then a stamp such as 20261215T192000Z.
  EXPECT_EQ(names[0].size(), std::string("settings.json.corrupt-20261215T192000Z").size());
  EXPECT_EQ(readFile(dir_ / names[0]), content);

  auto errors = settingsErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find(file().string()), std::string::npos) << errors[0].message;
  EXPECT_NE(errors[0].message.find(names[0]), std::string::npos) << errors[0].message;

  // The next change makes a fresh file; the moved copy stays as it was.
  store->setInteger("b", 2);
  EXPECT_TRUE(store->flush());
  EXPECT_EQ(makeSettingsStoreFile(file())->integerValue("b"), 2);
  EXPECT_EQ(readFile(dir_ / names[0]), content);
}

// The last two cases are valid JSON, but the top level is not an object, and that counts as
// corrupt too. So does an empty file, whereas a missing one is an ordinary first start that logs
// no error.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsStoreCorruptTest,
                         ::testing::Values(CorruptCase{"truncated", R"({"a": 1, "b": )"},
                                         CorruptCase{"notJson", "garbage"}, CorruptCase{"empty", ""},
                                         CorruptCase{"array", R"(["a", 1])"}, CorruptCase{"string", R"("a")"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreFileTest, SecondCorruptionKeepsTheFirstCopy) {
  writeFile(file(), "one");
  (void)makeSettingsStoreFile(file());
  // Both opens can fall within one second and so get the same stamp; the second copy still needs a
  // name of its own, or it would replace the first.
  writeFile(file(), "two");
  (void)makeSettingsStoreFile(file());
  auto names = namesInDir();
  ASSERT_EQ(names.size(), 2u);
  std::vector<std::string> contents{readFile(dir_ / names[0]), readFile(dir_ / names[1])};
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"one", "two"}));
}

TEST_F(SettingsStoreFileTest, UnreadablePathIsLeftAloneAndValuesStayInMemory) {
  // A folder in the file's place cannot be read nor replaced.
  std::filesystem::create_directories(file() / "inside");
  auto store = makeSettingsStoreFile(file());
  store->setString("k", "v");
  EXPECT_EQ(store->stringValue("k"), "v");
  // With inside still there and settings.json the only name, the folder was neither deleted nor
  // moved aside the way a corrupt file is.
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
  EXPECT_EQ(namesInDir(), std::vector<std::string>{"settings.json"});
  EXPECT_FALSE(settingsErrors().empty());
}

TEST_F(SettingsStoreFileTest, FailedWriteIsLoggedAndTheValueKept) {
  auto store = makeSettingsStoreFile(dir_ / "blocked" / "settings.json");
  // A regular file now stands where the parent folder belongs, so the folder cannot be created and
  // the write fails. The store was opened before that, when the path simply did not exist.
  writeFile(dir_ / "blocked", "a file where the folder should be");
  store->setInteger("k", 1);
  EXPECT_EQ(store->integerValue("k"), 1);
  EXPECT_FALSE(store->flush());
  auto errors = settingsErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].message.starts_with("settings write failed:")) << errors[0].message;
}

/// A disk that is full until `full` is cleared; counts the writes it was asked for.
struct FillableDisk {
  // Atomic because the test clears it while the writer may be reading it on the store's thread.
  std::atomic<bool> full{true};
  std::atomic<int> attempts{0};

  // The returned function holds a pointer to this object, so the disk must be declared before the
  // store that uses it and outlive it.
  SettingsFileWriter writer() {
    return [this](const std::filesystem::path& path, const std::string& text) {
      ++attempts;
      if (full) {
        // The store is expected to turn this error code into the words "the disk is full" in
        // writeProblem.
        throw std::filesystem::filesystem_error("cannot write file", path,
                                                std::make_error_code(std::errc::no_space_on_device));
      }
      writeFileAtomically(path, text, 0600);
    };
  }
};

struct RetryCase {
  const char* name;
  // The pause before the store repeats a failed write by itself. At an hour the timer cannot fire
  // during the test, so the write has to come from afterRoom.
  std::chrono::milliseconds retryInterval;
  /// After the disk has room again: what makes the held values reach it.
  std::function<void(SettingsStore&)> afterRoom;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class SettingsStoreRetryTest : public SettingsStoreFileTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SettingsStoreRetryTest, AFailedWriteIsReportedAndTriedAgainUntilItSucceeds) {
  FillableDisk disk;
  auto store = makeSettingsStoreFile(file(), disk.writer(), GetParam().retryInterval);
  std::atomic<int> problemChanges{0};
  auto observation = store->observeWriteProblem([&] { ++problemChanges; });
  EXPECT_EQ(store->writeProblem(), std::nullopt);

  store->setString("providers.models", "gpt-5.4");
  EXPECT_FALSE(store->flush()) << "a flush acknowledged a change that is not on disk";
  const auto problem = store->writeProblem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("were not saved to \u201C" + file().string() + "\u201D (the disk is full)"), std::string::npos)
      << *problem;
  // At a 5 ms interval several attempts may have failed by now, yet the count is 1: observers hear
  // of a change in the problem, not of each failure.
  EXPECT_EQ(problemChanges.load(), 1);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(store->stringValue("providers.models"), "gpt-5.4");

  disk.full = false;
  GetParam().afterRoom(*store);
  // The cases that flush have the file by now; for onItsOwn only the retry timer can create it.
  ASSERT_TRUE(::quorvex::testing::eventually([&] { return std::filesystem::exists(file()); }));
  EXPECT_EQ(makeSettingsStoreFile(file())->stringValue("providers.models"), "gpt-5.4");
  // The observers hear of the cleared problem only after it reads as cleared: wait for them.
  ASSERT_TRUE(::quorvex::testing::eventually([&] { return problemChanges.load() >= 2; }));
  EXPECT_EQ(store->writeProblem(), std::nullopt);
  EXPECT_EQ(problemChanges.load(), 2);
  EXPECT_TRUE(store->flush());
  // One line in the log however often the same cause came back.
  EXPECT_EQ(settingsErrors().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsStoreRetryTest,
    ::testing::Values(
        // Nobody touches the store again: it tries on its own.
        RetryCase{"onItsOwn", std::chrono::milliseconds(5), [](SettingsStore&) {}},
        // A flush tries at once instead of waiting for the next retry.
        RetryCase{"atTheNextFlush", std::chrono::hours(1), [](SettingsStore& s) { EXPECT_TRUE(s.flush()); }},
        // A later change writes the earlier one with it.
        RetryCase{"withTheNextChange", std::chrono::hours(1),
                  [](SettingsStore& s) {
                    s.setBool("other", true);
                    EXPECT_TRUE(s.flush());
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreFileTest, AStoreThatCannotReplaceItsFileSaysSoAndItsFlushesFail) {
  std::filesystem::create_directories(file() / "inside");
  auto store = makeSettingsStoreFile(file());
  // The problem is known from opening the store, before any write has been tried.
  const auto problem = store->writeProblem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("could not be read"), std::string::npos) << *problem;
  // flush answers whether the changes made are on disk, not whether the store is in order: with no
  // change it succeeds despite the problem, and after the set below it fails.
  EXPECT_TRUE(store->flush()) << "nothing was changed yet";
  store->setString("k", "v");
  EXPECT_FALSE(store->flush());
}

TEST_F(SettingsStoreFileTest, ValuesTooLargeToReadBackAreNeverWrittenAndTheStoreSaysSo) {
  // The value alone is as long as the limit, so with its key, quotes and braces the file is bound
  // to exceed it.
  const std::string tooLong(kSettingsFileMaximumBytes, 'x');
  {
    auto store = makeSettingsStoreFile(file());
    store->setString("providers.openAICompatible.configurations", "kept");
    // Leaves a good file on disk first, which the refused writes must not damage.
    ASSERT_TRUE(store->flush());
    store->setString("providers.openAICompatible.availableModelsCache", tooLong);
    EXPECT_FALSE(store->flush());
    const auto problem = store->writeProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("larger than the 16 MB Quorvex can read back"), std::string::npos) << *problem;
    EXPECT_EQ(store->stringValue("providers.openAICompatible.availableModelsCache"), tooLong) << "kept in memory";
    // Once the values fit again they are written and the problem is gone.
    store->remove("providers.openAICompatible.availableModelsCache");
    EXPECT_TRUE(store->flush());
    EXPECT_FALSE(store->writeProblem());
    // The oversized value is still unsaved when the scope ends, so the destructor has to refuse it
    // as well, and the next store finds only the kept value.
    store->setString("providers.openAICompatible.availableModelsCache", tooLong);  // and the store goes with it
  }
  EXPECT_LT(std::filesystem::file_size(file()), kSettingsFileMaximumBytes);
  auto next = makeSettingsStoreFile(file());
  EXPECT_FALSE(next->writeProblem());
  EXPECT_EQ(next->stringValue("providers.openAICompatible.configurations"), "kept");
  EXPECT_FALSE(next->contains("providers.openAICompatible.availableModelsCache"));
}

TEST_F(SettingsStoreFileTest, AStoreGoingAwayWhileItsDiskIsFullDoesNotWaitForTheRetry) {
  FillableDisk disk;
  auto store = makeSettingsStoreFile(file(), disk.writer(), std::chrono::hours(1));
  store->setInteger("k", 1);
  EXPECT_FALSE(store->flush());
  store.reset();  // the retry an hour away is dropped: this returns
  // The value is given up rather than forced out, as the disk is still full when the store goes.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace quorvex
