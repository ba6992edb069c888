// Points in time and their text forms: the database form "yyyy-MM-dd HH:mm:ss.SSS" (UTC) and ISO 8601.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

/// A point in time (Swift Date). Wall-clock; for intervals and timeouts use std::chrono::steady_clock.
using Timestamp = std::chrono::system_clock::time_point;

[[nodiscard]] inline Timestamp now() { return std::chrono::system_clock::now(); }

/// Whole milliseconds since the Unix epoch (truncated toward negative infinity) and back.
[[nodiscard]] std::int64_t millisecondsSinceEpoch(Timestamp t);
[[nodiscard]] Timestamp fromMillisecondsSinceEpoch(std::int64_t ms);
/// Seconds since 2001-01-01 00:00:00 UTC (Swift's reference date, the default JSON form of a Date).
[[nodiscard]] double secondsSinceReferenceDate(Timestamp t);
/// Rounded to the microsecond (all a double carries for present-day dates); beyond the range of
/// Timestamp (about 1678 to 2262) clamped to its ends.
[[nodiscard]] Timestamp fromSecondsSinceReferenceDate(double seconds);
/// Truncates to whole milliseconds, the precision of every stored form.
[[nodiscard]] Timestamp truncatedToMilliseconds(Timestamp t);

/// "2026-12-15 19:20:00.123", UTC, millisecond precision (truncated).
[[nodiscard]] std::string formatDatabaseDate(Timestamp t);
/// Reads the database form as SQLite date functions and GRDB write it: "yyyy-MM-dd", or that with
/// " " or "T" and "HH:mm", "HH:mm:ss" or "HH:mm:ss" plus 1-9 fraction digits, optionally followed
/// by "Z" or a "+hh:mm"/"-hh:mm" offset (without one the text is UTC); nullopt for anything else,
/// impossible dates ("2025-02-29") included.
[[nodiscard]] std::optional<Timestamp> parseDatabaseDate(std::string_view text);

/// "2026-12-15T19:20:00Z", or with fractionalSeconds "2026-12-15T19:20:00.123Z"; UTC.
[[nodiscard]] std::string formatISO8601(Timestamp t, bool fractionalSeconds = false);
/// Reads ISO 8601 internet date-times ("yyyy-MM-ddTHH:mm:ss"), with or without fractional seconds
/// (any number of digits; beyond nanoseconds truncated), with "Z" or a "+hh:mm", "-hh:mm", "+hhmm"
/// or "-hhmm" offset; nullopt for anything else.
[[nodiscard]] std::optional<Timestamp> parseISO8601(std::string_view text);

/// A compact UTC stamp for file names: "20261215T192000Z".
[[nodiscard]] std::string formatFileNameStamp(Timestamp t);

}  // namespace quorvex
