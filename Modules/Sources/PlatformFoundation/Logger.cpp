// The process-wide log sink: an in-memory ring until a folder is configured, then a rotating file.
//
// One entry is one line: time, level, subsystem, category and message separated by tabs, each field
// escaped ("\\", "\n", "\r", "\t", "\xHH") so that any text reads back exactly.
#include "PlatformFoundation/Logger.h"

#include "PlatformFoundation/DataFile.h"

#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace quorvex {

namespace {

constexpr std::size_t kMemoryCapacity = 10'000;
constexpr const char* kFileName = "quorvex.log";

// Reading a line back looks its level up here, so a level left out would make its stored lines
// unparseable.
constexpr std::array<LogLevel, 4> kLevels = {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error};

std::optional<LogLevel> levelFromName(std::string_view name) {
  for (LogLevel level : kLevels) {
    if (logLevelName(level) == name) return level;
  }
  return std::nullopt;
}

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

void appendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kUpperHexDigits[byte >> 4];
  out += kUpperHexDigits[byte & 0xF];
}

// Model-supplied text reaches log messages, so nothing in a field may act on a terminal or a viewer:
// C0 controls, DEL and the bytes of invalid UTF-8 become "\xHH"; valid UTF-8 stays as it is.
void appendEscaped(std::string& out, std::string_view field) {
  // The loop advances inside its branches: by a whole sequence for bytes from 0x80 up, by one for
  // ASCII.
  for (std::size_t i = 0; i < field.size();) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte >= 0x80) {
      const text::DecodedScalar decoded = text::decodeScalar(field, i);
      if (decoded.wellFormed) {
        out.append(field.substr(i, decoded.length));
      } else {
        for (std::size_t k = 0; k < decoded.length; ++k) appendHexEscape(out, static_cast<unsigned char>(field[i + k]));
      }
      i += decoded.length;
      continue;
    }
    switch (byte) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // For example, the escape byte 0x1B comes out as the four characters \x1B and cannot start
        // a terminal sequence.
        if (byte < 0x20 || byte == 0x7F) {
          appendHexEscape(out, byte);
        } else {
          out += static_cast<char>(byte);
        }
        break;
    }
    ++i;
  }
}

// Accepts upper case only, matching what appendHexEscape writes.
std::optional<unsigned char> hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return std::nullopt;
}

// The strict inverse of appendEscaped: an unknown, incomplete or trailing escape gives nullopt
// rather than a guess, which makes parseLine reject the whole line.
std::optional<std::string> unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Here i stands on the x, so three characters must remain. In a field holding just \x1B
        // the size is 4 and i is 1, leaving 3; with \x1 only 2 are left.
        if (field.size() - i < 3) return std::nullopt;
        auto high = hexDigitValue(field[i + 1]);
        auto low = hexDigitValue(field[i + 2]);
        if (!high || !low) return std::nullopt;
        out += static_cast<char>((*high << 4) | *low);
        // Skips the two digits; the loop's own increment then steps past the last one.
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// Tabs and line feeds inside the three text fields are escaped, so a raw tab always separates
// fields and a raw line feed always ends the entry. parseLine and readFileLocked split on exactly
// that.
std::string formatLine(const LogEntry& entry) {
  std::string line = formatISO8601(entry.time, true);
  line += '\t';
  line += logLevelName(entry.level);
  line += '\t';
  appendEscaped(line, entry.subsystem);
  line += '\t';
  appendEscaped(line, entry.category);
  line += '\t';
  appendEscaped(line, entry.message);
  line += '\n';
  return line;
}

/// Reads one line written by formatLine (without its line feed); nullopt for anything else, such as a
/// line cut short by a crash.
std::optional<LogEntry> parseLine(std::string_view line) {
  std::array<std::string_view, 5> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t tab = line.find('\t');
    // The first four fields each end at a tab, while the fifth takes the rest and must contain
    // none. Too few or too many fields therefore both reject the line.
    if (i + 1 < fields.size()) {
      if (tab == std::string_view::npos) return std::nullopt;
      fields[i] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    } else {
      if (tab != std::string_view::npos) return std::nullopt;
      fields[i] = line;
    }
  }
  auto time = parseISO8601(fields[0]);
  auto level = levelFromName(fields[1]);
  auto subsystem = unescape(fields[2]);
  auto category = unescape(fields[3]);
  auto message = unescape(fields[4]);
  if (!time || !level || !subsystem || !category || !message) return std::nullopt;
  return LogEntry{*time, *level, std::move(*subsystem), std::move(*category), std::move(*message)};
}

// An empty subsystem matches every entry. The time range is half-open, so adjacent ranges neither
// repeat nor lose an entry on their shared boundary.
bool matches(const LogEntry& entry, std::string_view subsystem, Timestamp since, Timestamp until) {
  return (subsystem.empty() || entry.subsystem == subsystem) && entry.time >= since && entry.time < until;
}

// Holds the log in one of two modes: without directory_ entries go to memory_, with it they go to
// the file behind fd_. Public methods take mutex_, and those named Locked expect it to be held
// already. The mutex is not recursive, so a Locked method must not call a public one or log
// through Logger.
class Sink {
 public:
  void configure(const std::filesystem::path& directory, std::size_t maxFileBytes, std::size_t keepFiles) {
    std::lock_guard lock(mutex_);
    closeFileLocked();
    // Cleared before the folder is created, so that if creation throws, the sink is back in memory
    // mode with its buffered entries intact.
    directory_.reset();
    createPrivateDirectories(directory);
    directory_ = directory;
    maxFileBytes_ = maxFileBytes;
    keepFiles_ = keepFiles;
    try {
      openFileLocked();
    } catch (...) {
      // Without this, later entries would be sent towards a file that never opened instead of
      // being kept in memory.
      directory_.reset();
      throw;
    }
    // Whatever was logged before the folder was known belongs in the file too.
    for (const LogEntry& entry : memory_) appendLocked(formatLine(entry));
    memory_.clear();
  }

  // Returns to memory mode and forgets buffered entries; log files already on disk are left alone.
  void reset() {
    std::lock_guard lock(mutex_);
    closeFileLocked();
    directory_.reset();
    memory_.clear();
  }

  void write(LogEntry entry) {
    // Stored forms keep milliseconds; truncating here makes memory and file read back alike.
    entry.time = truncatedToMilliseconds(entry.time);
    // Formatting happens before the lock is taken, so other threads wait only for the output
    // itself.
    std::string line = formatLine(entry);
    std::lock_guard lock(mutex_);
    if (echo_) std::fwrite(line.data(), 1, line.size(), stderr);
    if (directory_) {
      appendLocked(line);
      return;
    }
    // At 10,000 entries the oldest is dropped before the new one is added, so the buffer never
    // grows past its capacity.
    if (memory_.size() == kMemoryCapacity) memory_.pop_front();
    memory_.push_back(std::move(entry));
  }

  std::vector<LogEntry> read(std::string_view subsystem, Timestamp since, Timestamp until) {
    std::vector<LogEntry> out;
    std::lock_guard lock(mutex_);
    if (!directory_) {
      for (const LogEntry& entry : memory_) {
        if (matches(entry, subsystem, since, until)) out.push_back(entry);
      }
      return out;
    }
    // The highest number is the oldest file, so counting down to the live file returns entries in
    // the order they were appended. With keepFiles_ at 2 that is .2, .1, then the unnumbered file.
    // Holding the lock throughout keeps this process from rotating files between two reads.
    for (std::size_t index = keepFiles_; index > 0; --index) readFileLocked(pathLocked(index), subsystem, since, until, out);
    readFileLocked(pathLocked(0), subsystem, since, until, out);
    return out;
  }

  std::optional<std::filesystem::path> currentFile() {
    std::lock_guard lock(mutex_);
    if (!directory_) return std::nullopt;
    return pathLocked(0);
  }

 private:
  std::filesystem::path pathLocked(std::size_t index) const {
    if (index == 0) return *directory_ / kFileName;
    return *directory_ / (std::string(kFileName) + "." + std::to_string(index));
  }

  void openFileLocked() {
    const std::filesystem::path path = pathLocked(0);
    // The mode gives only the owner access, and applies just when the file is created. O_CLOEXEC
    // keeps the descriptor out of programs started later.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::filesystem::filesystem_error("cannot open log file", path, std::error_code(errno, std::system_category()));
    struct stat info {};
    // Starts from the existing length, so what an earlier run left in the file counts towards the
    // rotation limit.
    size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
  }

  // Can be called with nothing open. Setting fd_ to -1 is what tells appendLocked to open the file
  // again.
  void closeFileLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
  }

  // Makes room for a fresh live file. With keepFiles_ at 2, .2 is deleted, .1 becomes .2, the live
  // file becomes .1 and a new one is opened. With 0 the live file is simply deleted.
  void rotateLocked() {
    closeFileLocked();
    std::error_code ignored;
    if (keepFiles_ == 0) {
      std::filesystem::remove(pathLocked(0), ignored);
    } else {
      std::filesystem::remove(pathLocked(keepFiles_), ignored);
      // Runs from the highest number down so that each target name is already vacated; going
      // upwards would overwrite files not yet moved. Errors are ignored because early on some
      // numbers do not exist yet.
      for (std::size_t index = keepFiles_; index > 1; --index) std::filesystem::rename(pathLocked(index - 1), pathLocked(index), ignored);
      std::filesystem::rename(pathLocked(0), pathLocked(1), ignored);
    }
    try {
      openFileLocked();
    } catch (const std::filesystem::filesystem_error& error) {
      // Logging never throws; the next write tries to open the file again.
      std::fprintf(stderr, "quorvex: %s\n", error.what());
    }
  }

  void appendLocked(const std::string& line) {
    // With a limit of 100 and 90 bytes present, a 10-byte line still fits but an 11-byte one
    // rotates first. The size_ > 0 test lets a line longer than the limit go into an empty file
    // instead of rotating for nothing.
    if (fd_ >= 0 && size_ > 0 && size_ + line.size() > maxFileBytes_) rotateLocked();
    // Reached with no descriptor when an earlier reopening failed. If this attempt fails too, the
    // line is dropped and the caller is not told.
    if (fd_ < 0) {
      try {
        openFileLocked();
      } catch (const std::filesystem::filesystem_error&) {
        return;
      }
    }
    // One write per line: with O_APPEND a line never interleaves with another writer's.
    std::size_t written = 0;
    while (written < line.size()) {
      ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
      if (n < 0) {
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (errno == EINTR) continue;
        return;
      }
      written += static_cast<std::size_t>(n);
    }
    size_ += written;
  }

  void readFileLocked(const std::filesystem::path& path, std::string_view subsystem, Timestamp since,
                      Timestamp until, std::vector<LogEntry>& out) const {
    std::optional<std::string> text;
    try {
      // A file rotates before it passes maxFileBytes_; one line may take it past once.
      text = readDataFile(path, std::max(2 * maxFileBytes_, kMaxDataFileBytes));
    } catch (const DataFileError& error) {
      // Reported on stderr, since logging here would wait on the mutex this thread holds. Only
      // this file is skipped; the others are still read.
      std::fprintf(stderr, "quorvex: %s\n", error.what());
      return;
    }
    if (!text) return;
    std::string_view rest(*text);
    // A last line without its line feed was cut short by a crash or is being written right now.
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      // A line that does not parse is passed over, so one damaged entry does not hide those after
      // it.
      auto entry = parseLine(rest.substr(0, end));
      if (entry && matches(*entry, subsystem, since, until)) out.push_back(std::move(*entry));
      rest.remove_prefix(end + 1);
    }
  }

  std::mutex mutex_;
  std::deque<LogEntry> memory_;
  std::optional<std::filesystem::path> directory_;
  std::size_t maxFileBytes_ = 0;
  std::size_t keepFiles_ = 0;
  int fd_ = -1;
  // Tracked in memory to avoid a stat call for every line; bytes appended by another process are
  // not counted until the file is reopened.
  std::size_t size_ = 0;
  // Read once, when the sink is created. The variable only has to exist; its value is not looked
  // at.
  const bool echo_ = std::getenv("QUORVEX_LOG_STDERR") != nullptr;
};

Sink& sink() {
  // Never destroyed: loggers of static objects may still write while the process exits.
  static Sink* instance = new Sink();
  return *instance;
}

}  // namespace

// These names are stored in the file and matched again by levelFromName, so renaming one makes
// older lines with that level unreadable.
std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
  }
  return "info";
}

void LogStore::configure(const std::filesystem::path& directory, std::size_t maxFileBytes, std::size_t keepFiles) {
  sink().configure(directory, maxFileBytes, keepFiles);
}

void LogStore::reset() { sink().reset(); }

// The sink takes its entry by value, so it can truncate the time and move the strings without
// touching the caller's entry.
void LogStore::write(const LogEntry& entry) { sink().write(entry); }

std::vector<LogEntry> LogStore::read(std::string_view subsystem, Timestamp since, Timestamp until) {
  return sink().read(subsystem, since, until);
}

std::optional<std::filesystem::path> LogStore::currentFile() { return sink().currentFile(); }

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

// The time is taken before the sink's lock, so entries from competing threads may be stored
// slightly out of time order.
void Logger::log(LogLevel level, std::string message) const {
  LogStore::write(LogEntry{now(), level, subsystem_, category_, std::move(message)});
}

}  // namespace quorvex
