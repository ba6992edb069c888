// Our stand-in for the unified log: subsystem/category loggers writing "event: key=value" lines to a
// rotating log file in the application's data folder, readable back by subsystem and time window.
//
//   static const Logger log("app.quorvex", "ReviewEngine.Grep");
//   log.info("grep ok: query.len={} regex={} shown={}", query.size(), isRegex, shown);
//
// Messages are formatted with fmt ("{}"), bools print true/false. Never pass secrets. Until a log file
// is configured (LogStore::configure), lines are kept in memory only (the last 10,000), so tests can
// read them back too. Every line is also echoed to stderr when QUORVEX_LOG_STDERR is set.
//
// The file holds one line per entry: ISO 8601 UTC time with milliseconds, level, subsystem, category
// and message, separated by tabs. Each field is escaped so that every entry stays on one line, holds
// no control character (messages carry text a model or a server wrote) and reads back exactly:
//  - backslash, line feed, carriage return and tab as "\\", "\n", "\r" and "\t";
//  - every other C0 control (NUL included) and DEL as "\x" and two upper-case hex digits ("\x00",
//    "\x1B", "\x7F"), and so is each byte of an invalid UTF-8 sequence ("\xFF");
//  - everything else, valid UTF-8 of any script, as it is.
// A backslash of the text is always written doubled, so an escape in the file is never the text's own.
// Lines written to stderr (QUORVEX_LOG_STDERR) have the same form. Entry times are kept to the
// millisecond. All functions are thread-safe; writing never throws.
#pragma once

#include "PlatformFoundation/Time.h"

#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

enum class LogLevel { debug, info, notice, error };

[[nodiscard]] std::string_view logLevelName(LogLevel level);

struct LogEntry {
  Timestamp time;
  LogLevel level = LogLevel::info;
  std::string subsystem;
  std::string category;
  std::string message;
  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

/// The process-wide log sink.
class LogStore {
 public:
  /// Starts writing to `directory`/quorvex.log (folder created 0700, file 0600), rotating before a line
  /// would take it past `maxFileBytes` and keeping `keepFiles` older files (quorvex.log.1, the newest,
  /// … quorvex.log.N). Entries kept in memory so far are written to the file first. Throws
  /// std::filesystem::filesystem_error when the folder or file cannot be made (the store stays in memory).
  static void configure(const std::filesystem::path& directory, std::size_t maxFileBytes = 5 * 1024 * 1024,
                        std::size_t keepFiles = 3);
  /// Back to memory only, with the memory emptied (tests).
  static void reset();
  static void write(const LogEntry& entry);
  /// Entries of one subsystem (all when empty) with since <= time < until, oldest first, read from the
  /// log files (or memory when none is configured).
  [[nodiscard]] static std::vector<LogEntry> read(std::string_view subsystem, Timestamp since, Timestamp until);
  [[nodiscard]] static std::optional<std::filesystem::path> currentFile();
};

class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  template <typename... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::debug, fmt::format(format, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::info, fmt::format(format, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void notice(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::notice, fmt::format(format, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::error, fmt::format(format, std::forward<Args>(args)...));
  }

  void log(LogLevel level, std::string message) const;
  [[nodiscard]] const std::string& subsystem() const noexcept { return subsystem_; }
  [[nodiscard]] const std::string& category() const noexcept { return category_; }

 private:
  std::string subsystem_;
  std::string category_;
};

/// The subsystem every logger of the application uses.
inline constexpr std::string_view kLogSubsystem = "app.quorvex";

}  // namespace quorvex
