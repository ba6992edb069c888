// Text forms of points in time, computed with calendar arithmetic in UTC (no locale, no time zone
// database, no timegm) so that every machine writes and reads the same text.
#include "PlatformFoundation/Time.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvex {

namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
/// 2001-01-01 00:00:00 UTC in seconds after the Unix epoch.
constexpr std::int64_t kReferenceDateUnixSeconds = 978'307'200;

std::int64_t nanosSinceEpoch(Timestamp t) { return std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count(); }

/// Whole seconds since the epoch that a Timestamp can hold together with any sub-second part.
constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
constexpr std::int64_t kMinSeconds = std::numeric_limits<std::int64_t>::min() / kNanosPerSecond + 1;

std::optional<Timestamp> makeTimestamp(std::int64_t unixSeconds, std::int64_t nanos) {
  if (unixSeconds < kMinSeconds || unixSeconds > kMaxSeconds) return std::nullopt;
  return Timestamp(std::chrono::duration_cast<Timestamp::duration>(nanoseconds(unixSeconds * kNanosPerSecond + nanos)));
}

/// A UTC date and time of day broken into fields, with the sub-second part in nanoseconds.
struct Civil {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t nanos = 0;
};

Civil civilFromTimestamp(Timestamp t) {
  const std::int64_t ns = nanosSinceEpoch(t);
  // Floor division, so that a time before 1970 falls into the day and second that contain it.
  std::int64_t secs = ns / kNanosPerSecond;
  std::int64_t sub = ns % kNanosPerSecond;
  if (sub < 0) {
    sub += kNanosPerSecond;
    --secs;
  }
  std::int64_t dayNumber = secs / kSecondsPerDay;
  std::int64_t secondOfDay = secs % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --dayNumber;
  }
  const std::chrono::year_month_day ymd{std::chrono::sys_days(days(dayNumber))};
  Civil c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<unsigned>(ymd.month());
  c.day = static_cast<unsigned>(ymd.day());
  c.hour = static_cast<int>(secondOfDay / 3600);
  c.minute = static_cast<int>(secondOfDay / 60 % 60);
  c.second = static_cast<int>(secondOfDay % 60);
  c.nanos = sub;
  return c;
}

/// Reads fixed-width ASCII fields from the front of a text.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  [[nodiscard]] bool atEnd() const { return text_.empty(); }
  [[nodiscard]] bool peek(char c) const { return !text_.empty() && text_.front() == c; }

  bool literal(char c) {
    if (!peek(c)) return false;
    text_.remove_prefix(1);
    return true;
  }

  /// Exactly `count` decimal digits.
  std::optional<int> number(int count) {
    if (text_.size() < static_cast<std::size_t>(count)) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      char c = text_[static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(static_cast<std::size_t>(count));
    return value;
  }

  /// One or more digits after a decimal point, as nanoseconds; digits beyond the ninth are
  /// dropped (truncated). nullopt when there is no digit or more than maxDigits.
  std::optional<std::int64_t> fraction(std::size_t maxDigits) {
    std::size_t count = 0;
    std::int64_t nanos = 0;
    while (count < text_.size() && text_[count] >= '0' && text_[count] <= '9') {
      if (count < 9) nanos = nanos * 10 + (text_[count] - '0');
      ++count;
    }
    if (count == 0 || count > maxDigits) return std::nullopt;
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    text_.remove_prefix(count);
    return nanos;
  }

  /// "yyyy-MM-dd", checked against the calendar; the day number since the epoch.
  std::optional<std::int64_t> date() {
    auto y = number(4);
    if (!y || !literal('-')) return std::nullopt;
    auto m = number(2);
    if (!m || !literal('-')) return std::nullopt;
    auto d = number(2);
    if (!d) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    if (!ymd.ok()) return std::nullopt;
    return std::chrono::sys_days(ymd).time_since_epoch().count();
  }

  /// "HH:mm" as seconds of the day.
  std::optional<std::int64_t> hoursAndMinutes() {
    auto h = number(2);
    if (!h || *h > 23 || !literal(':')) return std::nullopt;
    auto m = number(2);
    if (!m || *m > 59) return std::nullopt;
    return *h * 3600 + *m * 60;
  }

  std::optional<int> secondsField() {
    auto s = number(2);
    if (!s || *s > 59) return std::nullopt;
    return *s;
  }

  /// "Z", "+hh:mm" or "-hh:mm" (and, when allowColonless, "+hhmm"): seconds east of UTC.
  std::optional<std::int64_t> zoneOffset(bool allowColonless) {
    if (literal('Z')) return 0;
    int sign = 0;
    if (literal('+')) sign = 1;
    else if (literal('-')) sign = -1;
    else return std::nullopt;
    auto h = number(2);
    if (!h || *h > 23) return std::nullopt;
    if (!literal(':') && !allowColonless) return std::nullopt;
    auto m = number(2);
    if (!m || *m > 59) return std::nullopt;
    return sign * (*h * 3600 + *m * 60);
  }

 private:
  std::string_view text_;
};

std::string formatCivil(const Civil& c, std::string_view pattern) {
  return fmt::format(fmt::runtime(pattern), c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanos / 1'000'000);
}

}  // namespace

std::int64_t millisecondsSinceEpoch(Timestamp t) {
  return std::chrono::floor<milliseconds>(t.time_since_epoch()).count();
}

Timestamp fromMillisecondsSinceEpoch(std::int64_t ms) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  if (ms > kLimit) return Timestamp::max();
  if (ms < -kLimit) return Timestamp::min();
  return Timestamp(std::chrono::duration_cast<Timestamp::duration>(milliseconds(ms)));
}

double secondsSinceReferenceDate(Timestamp t) {
  const std::int64_t ns = nanosSinceEpoch(t);
  std::int64_t secs = ns / kNanosPerSecond;
  std::int64_t sub = ns % kNanosPerSecond;
  if (sub < 0) {
    sub += kNanosPerSecond;
    --secs;
  }
  return static_cast<double>(secs - kReferenceDateUnixSeconds) + static_cast<double>(sub) / 1e9;
}

Timestamp fromSecondsSinceReferenceDate(double seconds) {
  if (std::isnan(seconds)) return Timestamp(std::chrono::duration_cast<Timestamp::duration>(std::chrono::seconds(kReferenceDateUnixSeconds)));
  const double whole = std::floor(seconds);
  const double unixSeconds = whole + static_cast<double>(kReferenceDateUnixSeconds);
  if (unixSeconds > static_cast<double>(kMaxSeconds)) return Timestamp::max();
  if (unixSeconds < static_cast<double>(kMinSeconds)) return Timestamp::min();
  // A double of seconds since 2001 resolves about a tenth of a microsecond today, so digits below
  // the microsecond are noise: rounding to it makes 790000000.123 read back as .123 exactly
  // rather than as .122999966, which the millisecond truncation of every stored form would turn
  // into .122.
  const std::int64_t micros = std::llround((seconds - whole) * 1e6);
  return *makeTimestamp(static_cast<std::int64_t>(unixSeconds), micros * 1000);
}

Timestamp truncatedToMilliseconds(Timestamp t) {
  return Timestamp(std::chrono::duration_cast<Timestamp::duration>(std::chrono::floor<milliseconds>(t.time_since_epoch())));
}

std::string formatDatabaseDate(Timestamp t) {
  return formatCivil(civilFromTimestamp(t), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}");
}

std::optional<Timestamp> parseDatabaseDate(std::string_view text) {
  Cursor c(text);
  auto day = c.date();
  if (!day) return std::nullopt;
  if (c.atEnd()) return makeTimestamp(*day * kSecondsPerDay, 0);
  if (!c.literal(' ') && !c.literal('T')) return std::nullopt;
  auto secondOfDay = c.hoursAndMinutes();
  if (!secondOfDay) return std::nullopt;
  std::int64_t nanos = 0;
  if (c.literal(':')) {
    auto s = c.secondsField();
    if (!s) return std::nullopt;
    *secondOfDay += *s;
    if (c.literal('.')) {
      auto f = c.fraction(9);
      if (!f) return std::nullopt;
      nanos = *f;
    }
  }
  std::int64_t offset = 0;
  if (!c.atEnd()) {
    auto o = c.zoneOffset(/*allowColonless=*/false);
    if (!o || !c.atEnd()) return std::nullopt;
    offset = *o;
  }
  return makeTimestamp(*day * kSecondsPerDay + *secondOfDay - offset, nanos);
}

std::string formatISO8601(Timestamp t, bool fractionalSeconds) {
  return formatCivil(civilFromTimestamp(t), fractionalSeconds ? "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z"
                                                              : "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z");
}

std::optional<Timestamp> parseISO8601(std::string_view text) {
  Cursor c(text);
  auto day = c.date();
  if (!day || !c.literal('T')) return std::nullopt;
  auto secondOfDay = c.hoursAndMinutes();
  if (!secondOfDay || !c.literal(':')) return std::nullopt;
  auto s = c.secondsField();
  if (!s) return std::nullopt;
  std::int64_t nanos = 0;
  if (c.literal('.')) {
    auto f = c.fraction(std::numeric_limits<std::size_t>::max());
    if (!f) return std::nullopt;
    nanos = *f;
  }
  auto offset = c.zoneOffset(/*allowColonless=*/true);
  if (!offset || !c.atEnd()) return std::nullopt;
  return makeTimestamp(*day * kSecondsPerDay + *secondOfDay + *s - *offset, nanos);
}

std::string formatFileNameStamp(Timestamp t) {
  return formatCivil(civilFromTimestamp(t), "{:04}{:02}{:02}T{:02}{:02}{:02}Z");
}

}  // namespace quorvex
