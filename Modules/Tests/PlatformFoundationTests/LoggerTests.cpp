/*
 * Checks that log entries come back from LogStore::read as they were written, whether the store
 * holds them in memory or in a file. LogStore is reached through static calls and its state
 * outlives a single test, so the fixture resets it before and after. A test writes entries,
 * directly or through a Logger, and reads them back with readAll; after configure it can also
 * inspect the raw file with linesOf and modeOf. The sink tests run one body on both kinds of
 * storage, while the others cover the memory limit, escaping, rotation and file modes.
 */
#include "PlatformFoundation/Logger.h"

#include "PlatformFoundation/Text.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace logger_tests {

// Together these two bounds make a window that takes in the test entries. The end of a window is
// exclusive, so an entry stamped exactly kLatest would not be read.
constexpr Timestamp kEarliest = Timestamp::min();
constexpr Timestamp kLatest = Timestamp::max();

// Offset 0 is 2025-10-09T08:53:20.000Z, the stamp the file tests spell out, so changing the base
// means changing those strings too.
Timestamp at(std::int64_t ms) { return fromMillisecondsSinceEpoch(1'760'000'000'000 + ms); }

// An empty subsystem matches every subsystem, which is why this is the default.
std::vector<LogEntry> readAll(std::string_view subsystem = {}) { return LogStore::read(subsystem, kEarliest, kLatest); }

unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type that st_mode also carries: a regular file reads as 0600 here, not
  // 0100600.
  return info.st_mode & 07777;
}

std::vector<std::string> linesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  // getline removes the newline but leaves a carriage return in place, and it also yields a last
  // line that has no newline.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

enum class Sink { memory, file };

// GoogleTest finds this by argument-dependent lookup and prints the word instead of a bare number
// when a case fails.
void PrintTo(Sink sink, std::ostream* os) { *os << (sink == Sink::memory ? "memory" : "file"); }

class LogStoreTest : public ::testing::Test {
 protected:
  // Reset on both sides keeps one test's entries and configured folder out of the next. TearDown
  // runs before dir_ is destroyed, so the store is reset while its folder still exists.
  void SetUp() override { LogStore::reset(); }
  void TearDown() override { LogStore::reset(); }

  TemporaryDirectory dir_;
};

class LogStoreSinkTest : public LogStoreTest, public ::testing::WithParamInterface<Sink> {
 protected:
  void SetUp() override {
    LogStoreTest::SetUp();
    // This has to follow the base SetUp, whose reset would undo the configuration and quietly run
    // the file case in memory.
    if (GetParam() == Sink::file) LogStore::configure(dir_ / "Logs");
  }
};

TEST_P(LogStoreSinkTest, EntriesReadBackExactly) {
  // The messages are picked to strain a format with tab-separated fields and one line per entry:
  // line breaks, tabs, backslashes, a literal \n, an empty message, a trailing backslash and a
  // control byte.
  const std::vector<LogEntry> written = {
      {at(0), LogLevel::debug, "app.quorvex", "ReviewEngine.Grep", "grep ok: query.len=3 regex=false"},
      {at(1), LogLevel::info, "app.quorvex", "MCP", "first line\nsecond line\r\nthird"},
      {at(2), LogLevel::notice, "app.quorvex", "ACP", "tab\there, backslash \\ and a literal \\n"},
      {at(3), LogLevel::error, "other.subsystem", "Category with spaces", ""},
      {at(4), LogLevel::info, "app.quorvex", "Text", "trailing backslash \\"},
      {at(5), LogLevel::info, "app.quorvex", "Text", "grüße 🙂 \x01 control"},
  };
  for (const LogEntry& entry : written) LogStore::write(entry);
  EXPECT_EQ(readAll(), written);
}

TEST_P(LogStoreSinkTest, TimesAreKeptToTheMillisecond) {
  // 7 ms plus 999 µs must read back as 7 ms. Rounding would give 8, so this tells truncation from
  // rounding.
  const Timestamp precise = at(7) + std::chrono::microseconds(999);
  LogStore::write({precise, LogLevel::info, "s", "c", "m"});
  auto entries = readAll();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].time, at(7));
}

TEST_P(LogStoreSinkTest, FiltersBySubsystemAndHalfOpenTimeWindow) {
  // Entries land at 0, 10, 20, 30, 40 and 50 ms, the even numbers in subsystem "a" and the odd
  // ones in "b".
  for (int i = 0; i < 6; ++i) LogStore::write({at(i * 10), LogLevel::info, i % 2 == 0 ? "a" : "b", "c", std::to_string(i)});
  auto messages = [](const std::vector<LogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.message);
    return out;
  };
  EXPECT_EQ(messages(LogStore::read("a", kEarliest, kLatest)), (std::vector<std::string>{"0", "2", "4"}));
  EXPECT_EQ(messages(LogStore::read("b", kEarliest, kLatest)), (std::vector<std::string>{"1", "3", "5"}));
  // The start is included and the end is not: 10 to 40 gives entries 1, 2 and 3, while entry 4, at
  // exactly 40, stays out.
  EXPECT_EQ(messages(LogStore::read("", at(10), at(40))), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(messages(LogStore::read("a", at(20), at(21))), (std::vector<std::string>{"2"}));
  // Entry 3 at 30 belongs to "b" and entry 4 at 40 falls on the excluded end, so nothing is left
  // for "a".
  EXPECT_TRUE(LogStore::read("a", at(30), at(40)).empty());
  EXPECT_TRUE(LogStore::read("c", kEarliest, kLatest).empty());
}

TEST_P(LogStoreSinkTest, LoggerFormatsAndStampsNow) {
  // The stored time loses its microseconds, so an untruncated lower bound could be later than the
  // entry. The upper bound needs no such care, since truncation only moves a time back.
  const Timestamp before = truncatedToMilliseconds(now());
  const Logger log(std::string(kLogSubsystem), "Tests");
  log.notice("event: count={} ok={} name={}", 3, true, "x y");
  const Timestamp after = now();
  auto entries = readAll();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "event: count=3 ok=true name=x y");
  EXPECT_EQ(entries[0].level, LogLevel::notice);
  EXPECT_EQ(entries[0].subsystem, "app.quorvex");
  EXPECT_EQ(entries[0].category, "Tests");
  EXPECT_GE(entries[0].time, before);
  EXPECT_LE(entries[0].time, after);
}

TEST_P(LogStoreSinkTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const Logger log("app.quorvex", "Thread" + std::to_string(t));
      // The newline inside the message makes each entry span two lines of text, so entries mixed
      // up between threads would show as wrong messages or a wrong count.
      for (int i = 0; i < kEach; ++i) log.info("line {}\nof thread {}", i, t);
    });
  }
  // All writers must be finished before the read, or the count of 1200 would depend on timing.
  for (auto& thread : threads) thread.join();
  auto entries = readAll();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    // Each writer's lines appear in the order it wrote them.
    int next = 0;
    for (const auto& e : entries) {
      if (e.category != "Thread" + std::to_string(t)) continue;
      EXPECT_EQ(e.message, "line " + std::to_string(next) + "\nof thread " + std::to_string(t));
      ++next;
    }
    EXPECT_EQ(next, kEach);
  }
}

// Each sink test runs once per value, and the lambda supplies the suffix that names the run.
INSTANTIATE_TEST_SUITE_P(Sinks, LogStoreSinkTest, ::testing::Values(Sink::memory, Sink::file),
                         [](const auto& info) { return info.param == Sink::memory ? "memory" : "file"; });

TEST_F(LogStoreTest, MemoryKeepsTheLastTenThousand) {
  EXPECT_EQ(LogStore::currentFile(), std::nullopt);
  // Five more than the limit: 0 to 4 are dropped from the old end, so the first entry left is "5"
  // and the last is "10004".
  for (int i = 0; i < 10'005; ++i) LogStore::write({at(i), LogLevel::debug, "s", "c", std::to_string(i)});
  auto entries = readAll();
  ASSERT_EQ(entries.size(), 10'000u);
  EXPECT_EQ(entries.front().message, "5");
  EXPECT_EQ(entries.back().message, "10004");
}

TEST_F(LogStoreTest, FileHasOneLinePerEntryAndPrivateModes) {
  const auto folder = dir_ / "a" / "Logs";
  // Neither "a" nor "Logs" exists yet. configure creates both, and the parent must come out as
  // private as the log folder itself.
  LogStore::configure(folder);
  ASSERT_EQ(LogStore::currentFile(), folder / "quorvex.log");
  LogStore::write({at(0), LogLevel::info, "app.quorvex", "C", "one\ntwo\nthree"});
  LogStore::write({at(1), LogLevel::error, "app.quorvex", "C", "four"});

  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(dir_ / "a"), 0700u);
  EXPECT_EQ(modeOf(folder / "quorvex.log"), 0600u);
  auto lines = linesOf(folder / "quorvex.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2025-10-09T08:53:20.000Z\tinfo\tapp.quorvex\tC\tone\\ntwo\\nthree");
  EXPECT_EQ(lines[1], "2025-10-09T08:53:20.001Z\terror\tapp.quorvex\tC\tfour");
}

// Messages carry text a model or a server wrote: in the file it must not hold a control character,
// a NUL or invalid UTF-8, and must still read back as it was.
struct EscapeCase {
  // Becomes part of the test name, so it must be unique among the cases and hold only letters,
  // digits and underscores.
  std::string name;
  std::string message;
  // The message field as it should stand in the file, after the last tab.
  std::string written;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class LogFileEscapeTest : public LogStoreTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(LogFileEscapeTest, FileLineIsEscapedAndReadsBack) {
  const EscapeCase& c = GetParam();
  LogStore::configure(dir_.path());
  const LogEntry entry{at(0), LogLevel::info, "app.quorvex", "OpenAI", c.message};
  LogStore::write(entry);

  const auto lines = linesOf(dir_ / "quorvex.log");
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = "2025-10-09T08:53:20.000Z\tinfo\tapp.quorvex\tOpenAI\t";
  // An assertion, not an expectation, because substr below throws if the line is shorter than the
  // prefix.
  ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
  const std::string field = lines[0].substr(prefix.size());
  EXPECT_EQ(field, c.written);
  // The byte is unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they would be
  // negative and fail the first comparison.
  for (unsigned char byte : field) EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << static_cast<int>(byte);
  EXPECT_TRUE(text::isValidUTF8(field));
  EXPECT_EQ(readAll(), std::vector<LogEntry>{entry});
}

// The NUL case passes its length, 12, because a plain literal would end at the NUL. A backslash in
// the message is doubled, so the text \x41 is not read back as "A". Invalid UTF-8 is escaped byte
// by byte: the surrogate ED A0 80 becomes three escapes. "a\xFF" and "b\xC3" are separate literals
// because the hex escape would otherwise take in the b.
INSTANTIATE_TEST_SUITE_P(
    Messages, LogFileEscapeTest,
    ::testing::Values(
        EscapeCase{"nul", std::string("before\0after", 12), "before\\x00after"},
        EscapeCase{"terminalEscape", "\x1B[2J\x1B]0;owned\x07title", "\\x1B[2J\\x1B]0;owned\\x07title"},
        EscapeCase{"everyOtherC0AndDel", "\x01\x08\x0B\x0C\x1F\x7F", "\\x01\\x08\\x0B\\x0C\\x1F\\x7F"},
        EscapeCase{"shortForms", "a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
        EscapeCase{"literalEscapesStayText", "\\x41 and \\n", "\\\\x41 and \\\\n"},
        EscapeCase{"validUTF8AsItIs", "gr\u00fc\u00dfe \U0001F642 \u00a0\u2028 \u65e5\u672c", "gr\u00fc\u00dfe \U0001F642 \u00a0\u2028 \u65e5\u672c"},
        EscapeCase{"invalidBytes", "a\xFF" "b\xC3", "a\\xFFb\\xC3"},
        EscapeCase{"surrogateAndOverlong", "\xED\xA0\x80|\xC0\xAF", "\\xED\\xA0\\x80|\\xC0\\xAF"}),
    [](const auto& info) { return info.param.name; });

TEST_F(LogStoreTest, ReadsLinesWrittenBeforeControlsWereEscaped) {
  LogStore::configure(dir_.path());
  // Written past LogStore, since its own write would escape the 0x01. The reader has to accept the
  // raw byte.
  std::ofstream(dir_ / "quorvex.log", std::ios::app | std::ios::binary)
      << "2025-10-09T08:53:20.000Z\tinfo\ts\tc\traw \x01 control\n";
  EXPECT_EQ(readAll(), (std::vector<LogEntry>{{at(0), LogLevel::info, "s", "c", "raw \x01 control"}}));
}

TEST_F(LogStoreTest, ConfigureMovesEarlierEntriesIntoTheFileAndAppends) {
  LogStore::write({at(0), LogLevel::info, "s", "c", "before"});
  LogStore::configure(dir_.path());
  LogStore::write({at(1), LogLevel::info, "s", "c", "after"});
  // Reset empties what can be read but leaves the file on disk, which is how the test imitates the
  // end of a launch.
  LogStore::reset();
  EXPECT_TRUE(readAll().empty());

  // A second launch appends to what the first wrote.
  LogStore::configure(dir_.path());
  LogStore::write({at(2), LogLevel::info, "s", "c", "relaunch"});
  auto entries = readAll();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].message, "before");
  EXPECT_EQ(entries[1].message, "after");
  EXPECT_EQ(entries[2].message, "relaunch");
}

TEST_F(LogStoreTest, RotationKeepsNFilesAndReadSpansThemOldestFirst) {
  // A line here takes 66 or 67 bytes with its newline, so at most four fit in 300 and three files
  // hold at most 12 of the 40 entries.
  constexpr std::size_t kMax = 300;
  LogStore::configure(dir_.path(), kMax, 2);
  std::vector<LogEntry> written;
  for (int i = 0; i < 40; ++i) {
    written.push_back({at(i), LogLevel::info, "app.quorvex", "Rotation", "entry number " + std::to_string(i)});
    LogStore::write(written.back());
  }

  EXPECT_TRUE(std::filesystem::exists(dir_ / "quorvex.log"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "quorvex.log.1"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "quorvex.log.2"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "quorvex.log.3"));
  std::size_t lines = 0;
  for (const char* name : {"quorvex.log", "quorvex.log.1", "quorvex.log.2"}) {
    EXPECT_LE(std::filesystem::file_size(dir_ / name), kMax) << name;
    EXPECT_EQ(modeOf(dir_ / name), 0600u) << name;
    lines += linesOf(dir_ / name).size();
  }
  const std::size_t current = linesOf(dir_ / "quorvex.log").size();

  // What is left is the newest entries, in order, across all three files.
  auto entries = readAll();
  ASSERT_EQ(entries.size(), lines);
  ASSERT_GT(entries.size(), current);
  ASSERT_LT(entries.size(), written.size());
  // The entries that remain must equal the tail of what was written, which rules out gaps, repeats
  // and files read in the wrong order.
  EXPECT_TRUE(std::equal(entries.begin(), entries.end(), written.end() - static_cast<std::ptrdiff_t>(entries.size())));
  EXPECT_EQ(LogStore::read("", at(39), kLatest).size(), 1u);
}

TEST_F(LogStoreTest, RotationWithoutKeptFilesStartsOver) {
  // With lines of 49 bytes, two fit in 100. No older file is kept, so only the newest entry is
  // certain to remain.
  LogStore::configure(dir_.path(), 100, 0);
  for (int i = 0; i < 10; ++i) LogStore::write({at(i), LogLevel::info, "s", "c", "entry number " + std::to_string(i)});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "quorvex.log.1"));
  auto entries = readAll();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().message, "entry number 9");
}

TEST_F(LogStoreTest, SkipsLinesItCannotRead) {
  LogStore::configure(dir_.path());
  LogStore::write({at(0), LogLevel::info, "s", "c", "kept"});
  {
    // The inner block closes the stream, and so flushes it, before the store reads the file.
    std::ofstream out(dir_ / "quorvex.log", std::ios::app | std::ios::binary);
    out << "not a log line\n";
    out << "2025-10-09T08:53:20.000Z\tloud\ts\tc\tunknown level\n";
    out << "2025-10-09T08:53:20.000Z\tinfo\ts\tc\tbad escape \\q\n";
    out << "2025-10-09T08:53:20.000Z\tinfo\ts\tc\tbad hex \\x4G\n";
    out << "2025-10-09T08:53:20.000Z\tinfo\ts\tc\tshort hex \\x4\n";
    // This line is well formed but for the missing newline, as after an interrupted write, and
    // must be skipped for that alone.
    out << "2025-10-09T08:53:20.000Z\tinfo\ts\tc\tcut sho";
  }
  auto entries = readAll();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "kept");
}

TEST_F(LogStoreTest, ConfigureFailureStaysInMemory) {
  writeFile(dir_ / "file", "x");
  // "file" is a regular file, so no folder can be made beneath it. The failed call must leave the
  // store usable in memory and not half configured.
  EXPECT_THROW(LogStore::configure(dir_ / "file" / "Logs"), std::filesystem::filesystem_error);
  EXPECT_EQ(LogStore::currentFile(), std::nullopt);
  LogStore::write({at(0), LogLevel::info, "s", "c", "still here"});
  EXPECT_EQ(readAll().size(), 1u);
}

}  // namespace
}  // namespace quorvex
