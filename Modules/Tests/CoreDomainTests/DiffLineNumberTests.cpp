// The compact line number of a DiffLine: within its range it answers as std::optional<std::int64_t>
// does, and a DiffLine carrying it codes to and from JSON and a snapshot unchanged.
#include "CoreDomain/DiffLineNumber.h"
#include "CoreDomain/DiffModel.h"
#include "CoreDomain/DiffSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace diff_line_number_tests {

// Holds DiffLineNumber to the behaviour of std::optional<std::int64_t> by running the same
// operation on both and comparing the answers. One table of cases drives three parameterized
// tests: reading and hashing, ordering, and the trip of a DiffLine through JSON and a snapshot.
// Plain tests then cover numbers beyond kSmallest and kLargest, where the two types part: the
// compact number cannot hold them, yet comparisons with them still come out right and decoding
// them fails.
struct Case {
  const char* name;
  std::optional<std::int64_t> value;
};

class DiffLineNumberTest : public ::testing::TestWithParam<Case> {};

TEST_P(DiffLineNumberTest, AnswersAsTheOptionalItWasMadeFrom) {
  const std::optional<std::int64_t> expected = GetParam().value;
  // Copy-initialization compiles only while the conversion from the optional stays implicit.
  const DiffLineNumber number = expected;
  EXPECT_EQ(number.has_value(), expected.has_value());
  EXPECT_EQ(static_cast<bool>(number), expected.has_value());
  EXPECT_EQ(number.asOptional(), expected);
  EXPECT_EQ(std::optional<std::int64_t>(number), expected);
  // An absent number must give the fallback -7, and a present one must ignore it.
  EXPECT_EQ(number.value_or(-7), expected.value_or(-7));
  EXPECT_EQ(number == std::nullopt, !expected.has_value());
  EXPECT_EQ(number != std::nullopt, expected.has_value());
  EXPECT_TRUE(number == expected);
  // The hash has to equal the optional's own, not merely agree among compact numbers.
  EXPECT_EQ(std::hash<DiffLineNumber>{}(number), std::hash<std::optional<std::int64_t>>{}(expected));
  if (expected) {
    EXPECT_EQ(*number, *expected);
    EXPECT_EQ(number.value(), *expected);
    EXPECT_TRUE(number == *expected);
    // Both operand orders are tried, so a plain integer may stand on either side.
    EXPECT_TRUE(*expected == number);
    EXPECT_EQ(DiffLineNumber(*expected), number);
  } else {
    EXPECT_THROW((void)number.value(), std::bad_optional_access);
    EXPECT_EQ(number, DiffLineNumber());
    EXPECT_EQ(number, DiffLineNumber(std::nullopt));
  }
  // Resetting a present number must make it absent, and resetting an absent one must leave it so.
  DiffLineNumber reset = number;
  reset.reset();
  EXPECT_FALSE(reset.has_value());
}

TEST_P(DiffLineNumberTest, ComparesWithTheOtherCasesAsOptionalsDo) {
  const std::optional<std::int64_t> a = GetParam().value;
  // The optionals' own answers serve as the reference. An absent optional equals another absent
  // one and sorts before each number, so absent < -1 holds just as absent < 0 does.
  for (const std::optional<std::int64_t> b :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(1),
        std::optional<std::int64_t>(DiffLineNumber::kLargest)}) {
    const DiffLineNumber x = a;
    const DiffLineNumber y = b;
    EXPECT_EQ(x == y, a == b);
    EXPECT_EQ(x != y, a != b);
    EXPECT_EQ(x < y, a < b);
    EXPECT_EQ(x <= y, a <= b);
    EXPECT_EQ(x > y, a > b);
    EXPECT_EQ(x >= y, a >= b);
    // Comparing with a plain integer uses separate operands, and *b may be read only when b is
    // present.
    if (b) {
      EXPECT_EQ(x == *b, a == *b);
      EXPECT_EQ(x < *b, a < *b);
    }
  }
}

// A DiffLine with the number on either side, encoded, decoded and kept in a snapshot.
TEST_P(DiffLineNumberTest, DiffLinesKeepItThroughJsonAndSnapshots) {
  const std::optional<std::int64_t> value = GetParam().value;
  const DiffLine oldSide(DiffLine::Kind::removed, "x", value, std::nullopt);
  const DiffLine newSide(DiffLine::Kind::added, "y", std::nullopt, value);
  // The empty string is not used for an absent value: the whole member is left out then. For 2,
  // the old side ends in "oldLine":2}.
  const std::string number = value ? std::to_string(*value) : "";
  EXPECT_EQ(encodeJsonText(oldSide), value ? R"({"kind":"removed","text":"x","oldLine":)" + number + "}"
                                           : std::string(R"({"kind":"removed","text":"x"})"));
  EXPECT_EQ(encodeJsonText(newSide), value ? R"({"kind":"added","text":"y","newLine":)" + number + "}"
                                           : std::string(R"({"kind":"added","text":"y"})"));
  for (const DiffLine& line : {oldSide, newSide}) {
    const DiffLine decoded = decodeJsonText<DiffLine>(encodeJsonText(line));
    EXPECT_EQ(decoded, line);
    EXPECT_EQ(decoded.oldLine.asOptional(), line.oldLine.asOptional());
    EXPECT_EQ(decoded.newLine.asOptional(), line.newLine.asOptional());
    EXPECT_EQ(hashValue(decoded), hashValue(line));
  }

  const Diff diff({DiffFile("a", std::nullopt, {Hunk(1, 1, {oldSide, newSide})}, DiffFile::Status::modified, false)});
  const DiffSnapshot snapshot(diff.files, {}, {});
  const auto& lines = snapshot.files.at(0).hunks.at(0).lines;
  // The removed line is first in the hunk and the added one second, so the number is looked for on
  // the old side of one and the new side of the other.
  EXPECT_EQ(lines.at(0).oldLine, value);
  EXPECT_EQ(lines.at(1).newLine, value);
  EXPECT_EQ(Diff(snapshot), diff);
}

// The two constants are the ends of the held range. Each name becomes part of a test name, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DiffLineNumberTest,
                         ::testing::Values(Case{"Absent", std::nullopt}, Case{"Zero", 0}, Case{"First", 1},
                                           Case{"Second", 2}, Case{"Negative", -1},
                                           Case{"Largest", DiffLineNumber::kLargest},
                                           Case{"SmallestHeld", DiffLineNumber::kSmallest}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A plain TEST, which runs once on the default fixture; the parameterized class of the same name
// plays no part in it.
TEST(DiffLineNumberTest, NumbersOutsideItsRangeReadAsAbsentButCompareAsTheyAre) {
  const std::int64_t past = DiffLineNumber::kLargest + 1;
  const std::int64_t below = DiffLineNumber::kSmallest - 1;
  for (const std::int64_t outside : {past, below, std::numeric_limits<std::int64_t>::max()}) {
    // A number that does not fit becomes absent; it is neither clamped to the nearest end nor
    // wrapped round.
    EXPECT_FALSE(DiffLineNumber(outside).has_value()) << outside;
    EXPECT_FALSE(DiffLineNumber(std::optional<std::int64_t>(outside)).has_value()) << outside;
  }
  const DiffLineNumber largest = DiffLineNumber::kLargest;
  const DiffLineNumber absent;
  // The plain integer must be compared at full width. Converting it first would turn it into an
  // absent number, which sorts below largest and would reverse the next two answers.
  EXPECT_FALSE(largest == past);
  EXPECT_TRUE(largest < past);
  EXPECT_TRUE(past > largest);
  // Converting the right side would make both sides absent, and so equal.
  EXPECT_FALSE(absent == std::optional<std::int64_t>(past));
  EXPECT_TRUE(absent < below);
}

// A number past the range fails to decode rather than being lost.
TEST(DiffLineNumberTest, DecodingALineNumberPastTheRangeFails) {
  // One above the largest is the closest number that must be refused; it is tried on the old side
  // and on the new.
  const std::string past = std::to_string(DiffLineNumber::kLargest + 1);
  for (const std::string& json : {R"({"kind":"removed","text":"x","oldLine":)" + past + "}",
                                  R"({"kind":"added","text":"x","newLine":)" + past + "}"}) {
    EXPECT_THROW((void)decodeJsonText<DiffLine>(json), JsonError) << json;
  }
}

}  // namespace
}  // namespace quorvex
