// The settings store (the system's user defaults): typed values under string keys, with change
// notification per key.
//
// SettingsStoreFile keeps them in one JSON file (mode 0600, keys sorted) written atomically after
// changes. The values in memory change at once; the file is written on the store's own writer thread,
// so a set never waits on the disk. Writes keep the order of the changes and coalesce: a burst of
// changes made while a write is queued or running ends in one more write of the latest values. A
// change is acknowledged once flush() has returned after it (the destructor flushes too): a crash
// after that loses nothing of it; a change not yet flushed may be lost with the process.
// Data values are written as {"$data": "<base64>"} and doubles that would read back as
// integers (or have no JSON form) as {"$double": "<text>"}, so every value reads back with its type.
// A file that cannot be parsed is moved aside ("<name>.corrupt-<stamp>"), logged as an error under
// "app.quorvex"/"Settings", and the store starts empty; the next change writes a fresh file. A file
// that exists but cannot be read is left alone and the store keeps its changes in memory only: it is
// never silently overwritten. A failed write is logged (once per cause) and the values kept in
// memory; writeProblem() then says why, the problem's observers are told, and the write is tried
// again: at the next change, at every flush(), and on its own every retryInterval until it succeeds.
// Values whose file would be larger than kSettingsFileMaximumBytes, which the store refuses to read,
// are never written: the write fails with a sentence that says so, and it is tried again at the next
// change or flush only (the same values would be refused again).
// SettingsStoreMemory is for tests and previews.
//
// Both are thread-safe.
//
// Reads of a key stored with another type return nullopt (no conversions). Observers run on the
// thread that made the change, after the value is stored, outside the store's lock, and only when the
// value really changed: a set to the value already held, or a remove of a missing key, announces
// nothing. They must not call back into set/remove of the same key. A handle destroyed on another
// thread while a change is being announced may still see that one call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  [[nodiscard]] virtual std::optional<bool> boolValue(std::string_view key) const = 0;
  [[nodiscard]] virtual std::optional<std::int64_t> integerValue(std::string_view key) const = 0;
  /// Also reads an integer value as a double.
  [[nodiscard]] virtual std::optional<double> doubleValue(std::string_view key) const = 0;
  [[nodiscard]] virtual std::optional<std::string> stringValue(std::string_view key) const = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::string>> stringArrayValue(std::string_view key) const = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> dataValue(std::string_view key) const = 0;
  [[nodiscard]] virtual bool contains(std::string_view key) const = 0;

  virtual void setBool(std::string_view key, bool value) = 0;
  virtual void setInteger(std::string_view key, std::int64_t value) = 0;
  virtual void setDouble(std::string_view key, double value) = 0;
  virtual void setString(std::string_view key, std::string_view value) = 0;
  virtual void setStringArray(std::string_view key, const std::vector<std::string>& value) = 0;
  virtual void setData(std::string_view key, const std::vector<std::uint8_t>& value) = 0;
  virtual void remove(std::string_view key) = 0;

  /// An observation lives as long as the returned handle.
  class Observation {
   public:
    virtual ~Observation() = default;
  };
  /// Calls `onChange` after every set or remove that changes the value of `key`.
  [[nodiscard]] virtual std::unique_ptr<Observation> observe(std::string_view key, std::function<void()> onChange) = 0;

  /// Blocks until every change made before the call has been written, or its write has failed; a
  /// write that failed earlier is tried once more first. True when those changes are on disk (always
  /// for a store without a file). Not to be called from an observer.
  [[nodiscard]] virtual bool flush() { return true; }

  /// Why changes are not reaching the disk, worded for the user: the last write failed (none again
  /// once one succeeds), or the file there could not be read and is never replaced (from the start).
  [[nodiscard]] virtual std::optional<std::string> writeProblem() const { return std::nullopt; }
  /// Calls `onChange` whenever writeProblem() changes, on the thread that found the change (the
  /// store's writer, or the one making the change). Lives as long as the handle.
  [[nodiscard]] virtual std::unique_ptr<Observation> observeWriteProblem(std::function<void()> onChange);
};

/// Settings kept in memory.
[[nodiscard]] std::unique_ptr<SettingsStore> makeSettingsStoreMemory();
/// Settings kept in a JSON file (e.g. applicationDataDirectory() / "settings.json").
[[nodiscard]] std::unique_ptr<SettingsStore> makeSettingsStoreFile(const std::filesystem::path& file);
/// Writes the file's text to a path, atomically, with mode 0600; throws on failure.
using SettingsFileWriter = std::function<void(const std::filesystem::path& file, const std::string& text)>;
/// The most a settings file may hold: a larger file is not read (and so never written).
inline constexpr std::size_t kSettingsFileMaximumBytes = std::size_t{16} * 1024 * 1024;
/// How long a store waits after a failed write before it tries again on its own.
inline constexpr std::chrono::milliseconds kSettingsRetryInterval{5000};
/// As above, writing through `writer` on the store's writer thread (tests hold or count writes, or
/// fail them), and trying a failed write again after `retryInterval`.
[[nodiscard]] std::unique_ptr<SettingsStore> makeSettingsStoreFile(const std::filesystem::path& file,
                                                                   SettingsFileWriter writer,
                                                                   std::chrono::milliseconds retryInterval =
                                                                       kSettingsRetryInterval);

}  // namespace quorvex
