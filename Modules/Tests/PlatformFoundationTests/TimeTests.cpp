/*
 * Pins down how timestamps convert to and from database text, ISO 8601 text, epoch milliseconds
 * and seconds counted from 2001. Expected values are nanoseconds since the Unix epoch, and small
 * helpers turn them into Timestamps and back so that comparisons are exact integers. Tables of
 * named cases drive the formatter and the two parsers, while plain tests cover round trips,
 * rounding and range limits. Two rules recur: sub-millisecond parts floor towards the past, also
 * before 1970, and malformed text gives an empty optional instead of a guess.
 */
#include "PlatformFoundation/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace quorvex {
namespace time_tests {

using std::chrono::nanoseconds;

// The cast allows for a Timestamp tick that differs from nanoseconds. The nineDigits parse case
// still expects single nanoseconds to survive, so a coarser tick would fail there.
Timestamp atNanos(std::int64_t ns) { return Timestamp(std::chrono::duration_cast<Timestamp::duration>(nanoseconds(ns))); }
Timestamp atMillis(std::int64_t ms) { return fromMillisecondsSinceEpoch(ms); }
std::int64_t nanosOf(Timestamp t) { return std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count(); }

// ---- Database form ------------------------------------------------------------------------------

struct FormatCase {
  // Becomes the suffix of the generated test name, so it must be unique within its table and hold
  // only letters, digits or underscores.
  const char* name;
  // Nanoseconds since the Unix epoch; negative values lie before 1970.
  std::int64_t nanos;
  const char* text;
};

class DatabaseDateFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DatabaseDateFormatTest, FormatsUtcTruncatedToMilliseconds) {
  const auto& c = GetParam();
  EXPECT_EQ(formatDatabaseDate(atNanos(c.nanos)), c.text);
}

// Negative inputs show flooring: -1 ns belongs to the millisecond that began at -1,000,000 ns,
// hence 23:59:59.999 on the previous day. The notLeap1900 input is exactly 25,509 days before the
// epoch; counting 1900 as a leap year would print February 29 instead of 28.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseDateFormatTest,
    ::testing::Values(FormatCase{"epoch", 0, "1970-01-01 00:00:00.000"},
                    FormatCase{"subMillisecondTruncated", 123'999'999, "1970-01-01 00:00:00.123"},
                    FormatCase{"oneNanosecondBefore", -1, "1969-12-31 23:59:59.999"},
                    FormatCase{"oneMillisecondBefore", -1'000'000, "1969-12-31 23:59:59.999"},
                    FormatCase{"dayAndAMillisecondBefore", -86'400'001'000'000, "1969-12-30 23:59:59.999"},
                    FormatCase{"moonLanding", -14'182'940'000'000'000, "1969-07-20 20:17:40.000"},
                    FormatCase{"leapDayPre1970", -310'498'185'000'000'000, "1960-02-29 06:30:15.000"},
                    FormatCase{"leapDay", 1'709'251'199'999'000'000, "2024-02-29 23:59:59.999"},
                    FormatCase{"leapDay2000", 951'825'600'000'000'000, "2000-02-29 12:00:00.000"},
                    FormatCase{"notLeap1900", -2'203'977'600'000'000'000, "1900-02-28 00:00:00.000"},
                    FormatCase{"example", 1'797'362'400'123'000'000, "2026-12-15 19:20:00.123"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

struct ParseCase {
  const char* name;
  const char* text;
  std::optional<std::int64_t> nanos;  // nullopt: rejected
};

class DatabaseDateParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DatabaseDateParseTest, ReadsTheFormsSQLiteAndGRDBWrite) {
  const auto& c = GetParam();
  auto parsed = parseDatabaseDate(c.text);
  // An empty expectation means the text must be refused, so one table holds both accepted and
  // rejected forms.
  if (!c.nanos) {
    // GoogleTest evaluates the streamed message only when the check fails, which here means a
    // value exists, so the dereference is never reached on an empty optional.
    EXPECT_FALSE(parsed.has_value()) << nanosOf(*parsed);
  } else {
    // ASSERT rather than EXPECT, because it leaves the test before the next line would dereference
    // an empty optional.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(nanosOf(*parsed), *c.nanos);
  }
}

constexpr std::int64_t kExample = 1'797'362'400'000'000'000;  // 2026-12-15 19:20:00 UTC

// Text without a zone reads as UTC, and an offset is taken off to reach UTC: 20:20 at +01:00 and
// 14:20 at -05:00 are both 19:20. A bare date means midnight, 69,600 seconds before kExample. Time
// needs at least hours and minutes, a fraction has one to nine digits, and a date too late for
// Timestamp is refused rather than clamped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseDateParseTest,
    ::testing::Values(ParseCase{"milliseconds", "2026-12-15 19:20:00.123", kExample + 123'000'000},
                    ParseCase{"noFraction", "2026-12-15 19:20:00", kExample},
                    ParseCase{"minutesOnly", "2026-12-15 19:20", kExample},
                    ParseCase{"dateOnly", "2026-12-15", kExample - (19 * 3600 + 20 * 60) * 1'000'000'000LL},
                    ParseCase{"tSeparator", "2026-12-15T19:20:00.5", kExample + 500'000'000},
                    ParseCase{"oneDigit", "2026-12-15 19:20:00.1", kExample + 100'000'000},
                    ParseCase{"nineDigits", "2026-12-15 19:20:00.123456789", kExample + 123'456'789},
                    ParseCase{"zulu", "2026-12-15 19:20:00.123Z", kExample + 123'000'000},
                    ParseCase{"positiveOffset", "2026-12-15 20:20:00+01:00", kExample},
                    ParseCase{"negativeOffset", "2026-12-15T14:20-05:00", kExample},
                    ParseCase{"pre1970", "1969-12-31 23:59:59.999", -1'000'000},
                    ParseCase{"leapDay", "2024-02-29 23:59:59.999", 1'709'251'199'999'000'000},
                    ParseCase{"notALeapYear", "2023-02-29 00:00:00", std::nullopt},
                    ParseCase{"century", "1900-02-29", std::nullopt},
                    ParseCase{"dayOutOfMonth", "2024-04-31", std::nullopt},
                    ParseCase{"month13", "2024-13-01", std::nullopt},
                    ParseCase{"hour24", "2024-01-01 24:00:00", std::nullopt},
                    ParseCase{"second60", "2024-01-01 10:00:60", std::nullopt},
                    ParseCase{"shortMonth", "2024-1-01", std::nullopt},
                    ParseCase{"hourOnly", "2024-01-01 10", std::nullopt},
                    ParseCase{"emptyFraction", "2024-01-01 10:00:00.", std::nullopt},
                    ParseCase{"tenDigits", "2024-01-01 10:00:00.1234567890", std::nullopt},
                    ParseCase{"otherSeparator", "2024-01-01x10:00", std::nullopt},
                    ParseCase{"trailingSpace", "2024-01-01 10:00:00 ", std::nullopt},
                    ParseCase{"zoneOnDate", "2024-01-01Z", std::nullopt},
                    ParseCase{"colonlessOffset", "2024-01-01 10:00:00+0100", std::nullopt},
                    ParseCase{"lowercaseT", "2024-01-01t10:00:00", std::nullopt},
                    ParseCase{"empty", "", std::nullopt},
                    ParseCase{"beyondTimestampRange", "9999-12-31 00:00:00", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The inputs carry sub-millisecond parts on both sides of 1970, so formatter, parser and
// truncation must all floor the same way. For example, -1 ns is written as .999 and reads back as
// -1,000,000 ns.
TEST(DatabaseDateTest, RoundTripsAtMillisecondPrecision) {
  for (std::int64_t ns : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-999'999'999'999}, std::int64_t{1'709'251'199'999'654'321},
                          std::int64_t{-310'498'185'123'456'789}, std::int64_t{4'102'444'800'000'000'000}}) {
    Timestamp t = atNanos(ns);
    auto back = parseDatabaseDate(formatDatabaseDate(t));
    ASSERT_TRUE(back.has_value()) << formatDatabaseDate(t);
    EXPECT_EQ(*back, truncatedToMilliseconds(t)) << formatDatabaseDate(t);
  }
}

// ---- ISO 8601 -----------------------------------------------------------------------------------

TEST(ISO8601Test, FormatsWholeOrFractionalSecondsInUtc) {
  // The fraction is cut, not rounded: .123999999 prints as .123, or vanishes in the whole-second
  // form. One nanosecond before the epoch likewise stays in 1969 instead of rounding up to 1970.
  Timestamp t = atNanos(kExample + 123'999'999);
  EXPECT_EQ(formatISO8601(t), "2026-12-15T19:20:00Z");
  EXPECT_EQ(formatISO8601(t, true), "2026-12-15T19:20:00.123Z");
  EXPECT_EQ(formatISO8601(atNanos(-1)), "1969-12-31T23:59:59Z");
  EXPECT_EQ(formatISO8601(atNanos(-1), true), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(formatFileNameStamp(t), "20261215T192000Z");
}

// A separate fixture lets this parser reuse ParseCase while running only its own table.
class ISO8601ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ISO8601ParseTest, ReadsInternetDateTimes) {
  const auto& c = GetParam();
  auto parsed = parseISO8601(c.text);
  if (!c.nanos) {
    EXPECT_FALSE(parsed.has_value()) << nanosOf(*parsed);
  } else {
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(nanosOf(*parsed), *c.nanos);
  }
}

// Stricter than the database form in needing the T, seconds and a zone, yet looser elsewhere: an
// offset may omit its colon, and digits past the ninth are dropped instead of rejected. 00:50 on
// the 16th at +05:30 crosses midnight back to 19:20 on the 15th.
INSTANTIATE_TEST_SUITE_P(
    Cases, ISO8601ParseTest,
    ::testing::Values(ParseCase{"zulu", "2026-12-15T19:20:00Z", kExample},
                    ParseCase{"milliseconds", "2026-12-15T19:20:00.123Z", kExample + 123'000'000},
                    ParseCase{"oneDigit", "2026-12-15T19:20:00.5Z", kExample + 500'000'000},
                    ParseCase{"microseconds", "2026-12-15T19:20:00.123456Z", kExample + 123'456'000},
                    ParseCase{"twelveDigitsTruncated", "2026-12-15T19:20:00.123456789999Z", kExample + 123'456'789},
                    ParseCase{"positiveOffset", "2026-12-16T00:50:00+05:30", kExample},
                    ParseCase{"negativeOffset", "2026-12-15T11:20:00.250-08:00", kExample + 250'000'000},
                    ParseCase{"colonlessOffset", "2026-12-16T00:50:00+0530", kExample},
                    ParseCase{"pre1970", "1969-12-31T23:59:59.999Z", -1'000'000},
                    ParseCase{"leapDay", "2024-02-29T23:59:59Z", 1'709'251'199'000'000'000},
                    ParseCase{"noZone", "2026-12-15T19:20:00", std::nullopt},
                    ParseCase{"noSeconds", "2026-12-15T19:20Z", std::nullopt},
                    ParseCase{"spaceSeparator", "2026-12-15 19:20:00Z", std::nullopt},
                    ParseCase{"emptyFraction", "2026-12-15T19:20:00.Z", std::nullopt},
                    ParseCase{"hourOnlyOffset", "2026-12-15T19:20:00+05", std::nullopt},
                    ParseCase{"badDate", "2025-02-29T00:00:00Z", std::nullopt},
                    ParseCase{"trailing", "2026-12-15T19:20:00Zx", std::nullopt},
                    ParseCase{"dateOnly", "2026-12-15", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// ---- Numeric forms ------------------------------------------------------------------------------

TEST(TimeNumbersTest, MillisecondsFloorTowardNegativeInfinity) {
  EXPECT_EQ(millisecondsSinceEpoch(atNanos(1'999'999)), 1);
  // Plain integer division would truncate towards zero and give 0 here; flooring gives -1, and
  // -1,000,001 ns gives -2.
  EXPECT_EQ(millisecondsSinceEpoch(atNanos(-1)), -1);
  EXPECT_EQ(millisecondsSinceEpoch(atNanos(-1'000'000)), -1);
  EXPECT_EQ(millisecondsSinceEpoch(atNanos(-1'000'001)), -2);
  EXPECT_EQ(nanosOf(fromMillisecondsSinceEpoch(-5)), -5'000'000);
  EXPECT_EQ(nanosOf(truncatedToMilliseconds(atNanos(-1))), -1'000'000);
  EXPECT_EQ(nanosOf(truncatedToMilliseconds(atNanos(2'500'000))), 2'000'000);
}

TEST(TimeNumbersTest, ReferenceDateIs2001) {
  EXPECT_EQ(secondsSinceReferenceDate(atNanos(0)), -978'307'200.0);
  EXPECT_EQ(formatDatabaseDate(fromSecondsSinceReferenceDate(0)), "2001-01-01 00:00:00.000");
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(atNanos(kExample + 250'000'000)), 1'797'362'400.25 - 978'307'200.0);
  // Half seconds are exact in binary, so exact equality is sound here, and the negative result
  // shows that instants before 2001 keep their fraction.
  EXPECT_EQ(secondsSinceReferenceDate(atNanos(978'307'199'500'000'000)), -0.5);
  EXPECT_EQ(formatDatabaseDate(fromSecondsSinceReferenceDate(-0.5)), "2000-12-31 23:59:59.500");
}

TEST(TimeNumbersTest, SwiftDatesReadBackAtTheirMillisecond) {
  // 790000000.123 is not exact as a double; it must not read back as ...122.
  Timestamp t = fromSecondsSinceReferenceDate(790'000'000.123);
  // Doubles of this size are about 119 ns apart, so the stored value can fall just short of .123,
  // and flooring it directly would lose a millisecond. The expected total is 1,768,307,200,123.
  EXPECT_EQ(millisecondsSinceEpoch(t), (790'000'000LL + 978'307'200LL) * 1000 + 123);
  for (std::int64_t ms : {std::int64_t{1'709'251'199'999}, std::int64_t{-310'498'185'001}, std::int64_t{1}}) {
    // Compares whole Timestamps, so even a few nanoseconds of floating-point error left after the
    // round trip would fail.
    EXPECT_EQ(fromSecondsSinceReferenceDate(secondsSinceReferenceDate(atMillis(ms))), atMillis(ms));
  }
}

// Numeric conversions saturate where the database parser refuses. The limits must be tested before
// converting, since casting an infinite or oversized double to an integer is undefined, and
// scaling INT64_MAX milliseconds up to nanoseconds would overflow 64 bits.
TEST(TimeNumbersTest, OutOfRangeClamps) {
  EXPECT_EQ(fromSecondsSinceReferenceDate(63'113'904'000.0), Timestamp::max());  // Swift's distantFuture
  EXPECT_EQ(fromSecondsSinceReferenceDate(-63'114'076'800.0), Timestamp::min());  // distantPast
  EXPECT_EQ(fromSecondsSinceReferenceDate(INFINITY), Timestamp::max());
  EXPECT_EQ(fromMillisecondsSinceEpoch(INT64_MAX), Timestamp::max());
  EXPECT_EQ(fromMillisecondsSinceEpoch(INT64_MIN), Timestamp::min());
}

}  // namespace
}  // namespace quorvex
