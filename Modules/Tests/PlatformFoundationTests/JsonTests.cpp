/*
 * Checks the JSON layer from text to typed values and back. Two small structs with codings of
 * their own go through decodeJsonText and encodeJsonText, so one case exercises the parser, the
 * object reader or writer and the error path together. Tables pin number conversion and the text
 * of doubles; single tests cover parsing limits, invalid UTF-8, escaping, member order and pretty
 * printing. The codings specialise templates of the enclosing namespace, so the anonymous
 * namespace is closed before them and opened again for the tests.
 */
#include "PlatformFoundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>

namespace quorvex {
namespace {

// The reader keeps a reference to its object: `JsonObjectReader r(parseJson(text))` would read freed
// memory, so it must not compile.
static_assert(!std::is_constructible_v<JsonObjectReader, Json>);
// The form with a path needs its own check: refusing temporaries in the one-argument form alone
// would leave this one open.
static_assert(!std::is_constructible_v<JsonObjectReader, Json&&, std::string>);
// Named objects must stay accepted, const or not, with or without a path. These two catch a
// deleted overload that takes in too much.
static_assert(std::is_constructible_v<JsonObjectReader, const Json&>);
static_assert(std::is_constructible_v<JsonObjectReader, Json&, std::string>);

// A small document of the shape the application stores: nested objects, an array, an enumeration,
// an optional member and a boolean.
enum class Severity { info, warning, error };

// The coding below fills this aggregate by position, so a member that is added or moved here must
// be added or moved in decode as well.
struct Finding {
  std::string file;
  std::optional<std::int64_t> line;
  Severity severity = Severity::info;
  friend bool operator==(const Finding&, const Finding&) = default;
};

// Also filled by position. Its equality compares the findings through their own operator, which
// the round-trip test relies on.
struct Review {
  std::string id;
  bool blocking = false;
  std::vector<Finding> findings;
  std::optional<std::string> note;
  friend bool operator==(const Review&, const Review&) = default;
};

}  // namespace

template <>
struct JsonEnumNames<Severity> {
  // The names carry no enumerator, so position ties them together: index 1 is both
  // Severity::warning and "warning". An enumerator inserted in the middle without its name here
  // would shift the ones after it.
  static constexpr std::array names{"info", "warning", "error"};
};

template <>
struct JsonCoding<Finding> {
  static Finding decode(const Json& v, std::string_view path) {
    // The path becomes the prefix of the paths in errors: with "findings[0]" a bad line is
    // reported as "findings[0].line".
    JsonObjectReader r(v, std::string(path));
    // A braced list is evaluated from left to right, so when several members are bad the first in
    // this order is the one reported.
    return Finding{r.required<std::string>("file"), r.optional<std::int64_t>("line"), r.required<Severity>("severity")};
  }
  static Json encode(const Finding& f) {
    JsonObjectWriter w;
    // The order of the calls is the order of the members in the text. setOptional leaves the key
    // out when there is no line instead of writing null.
    w.set("file", f.file).setOptional("line", f.line).set("severity", f.severity);
    return w.take();
  }
};

template <>
struct JsonCoding<Review> {
  static Review decode(const Json& v, std::string_view path) {
    JsonObjectReader r(v, std::string(path));
    // Asking for a vector of Finding leads to the coding above for the elements, with the index
    // added to the path.
    return Review{r.required<std::string>("id"), r.required<bool>("blocking"), r.required<std::vector<Finding>>("findings"),
                  r.optional<std::string>("note")};
  }
  static Json encode(const Review& x) {
    JsonObjectWriter w;
    // The round-trip test compares the exact text, so changing the order of these calls breaks it.
    w.set("id", x.id).set("blocking", x.blocking).set("findings", x.findings).setOptional("note", x.note);
    return w.take();
  }
};

namespace {

// ---- Strict decoding failures -------------------------------------------------------------------

struct FailureCase {
  const char* name;
  const char* text;
  JsonError::Kind kind;
  // Leads from the root to the value at fault; empty when the root itself has the wrong type or
  // the text does not parse.
  const char* path;
};

class JsonDecodeFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(JsonDecodeFailureTest, FailsWithKindAndPath) {
  const auto& c = GetParam();
  try {
    (void)decodeJsonText<Review>(c.text);
    // FAIL records the failure and leaves the test without raising a JsonError, so the handler
    // below cannot mistake it for the expected error.
    FAIL() << "decoded " << c.text;
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), c.kind) << e.what();
    EXPECT_EQ(e.path(), c.path) << e.what();
  }
}

// An absent member is keyNotFound, a null one valueNotFound. In missingRequired the first finding
// is complete and the second lacks its file, so the path is "findings[1].file". 1e30 is a whole
// number and valid JSON but does not fit the integer, so it is a typeMismatch at the member; text
// that is not one JSON document is dataCorrupted with an empty path.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonDecodeFailureTest,
    ::testing::Values(
        FailureCase{"stringForInt", R"({"id":"r","blocking":true,"findings":[{"file":"a","line":"3","severity":"info"}]})",
                    JsonError::Kind::typeMismatch, "findings[0].line"},
        FailureCase{"fractionForInt", R"({"id":"r","blocking":true,"findings":[{"file":"a","line":1.5,"severity":"info"}]})",
                    JsonError::Kind::typeMismatch, "findings[0].line"},
        FailureCase{"intOutOfRange", R"({"id":"r","blocking":true,"findings":[{"file":"a","line":1e30,"severity":"info"}]})",
                    JsonError::Kind::typeMismatch, "findings[0].line"},
        FailureCase{"numberForBool", R"({"id":"r","blocking":1,"findings":[]})", JsonError::Kind::typeMismatch, "blocking"},
        FailureCase{"stringForBool", R"({"id":"r","blocking":"true","findings":[]})", JsonError::Kind::typeMismatch, "blocking"},
        FailureCase{"numberForString", R"({"id":7,"blocking":true,"findings":[]})", JsonError::Kind::typeMismatch, "id"},
        FailureCase{"nullForRequired", R"({"id":null,"blocking":true,"findings":[]})", JsonError::Kind::valueNotFound, "id"},
        FailureCase{"nullArrayElement", R"({"id":"r","blocking":true,"findings":[null]})", JsonError::Kind::valueNotFound,
                    "findings[0]"},
        FailureCase{"missingRequired", R"({"id":"r","blocking":true,"findings":[{"file":"a","severity":"info"},{"severity":"info"}]})",
                    JsonError::Kind::keyNotFound, "findings[1].file"},
        FailureCase{"missingAtRoot", R"({"blocking":true,"findings":[]})", JsonError::Kind::keyNotFound, "id"},
        FailureCase{"unknownEnumCase", R"({"id":"r","blocking":true,"findings":[{"file":"a","severity":"fatal"}]})",
                    JsonError::Kind::dataCorrupted, "findings[0].severity"},
        FailureCase{"enumCaseIsCaseSensitive", R"({"id":"r","blocking":true,"findings":[{"file":"a","severity":"Info"}]})",
                    JsonError::Kind::dataCorrupted, "findings[0].severity"},
        FailureCase{"objectForArray", R"({"id":"r","blocking":true,"findings":{"file":"a"}})", JsonError::Kind::typeMismatch,
                    "findings"},
        FailureCase{"arrayForObject", R"({"id":"r","blocking":true,"findings":[["a"]]})", JsonError::Kind::typeMismatch,
                    "findings[0]"},
        FailureCase{"arrayAtRoot", R"([])", JsonError::Kind::typeMismatch, ""},
        FailureCase{"notJson", R"({"id":)", JsonError::Kind::dataCorrupted, ""},
        FailureCase{"trailingGarbage", R"({"id":"r","blocking":true,"findings":[]} x)", JsonError::Kind::dataCorrupted, ""},
        FailureCase{"twoDocuments", R"({"id":"r","blocking":true,"findings":[]}{})", JsonError::Kind::dataCorrupted, ""},
        FailureCase{"trailingComma", R"({"id":"r","blocking":true,"findings":[],})", JsonError::Kind::dataCorrupted, ""},
        FailureCase{"comment", R"({"id":"r", /* c */ "blocking":true,"findings":[]})", JsonError::Kind::dataCorrupted, ""},
        FailureCase{"emptyText", "", JsonError::Kind::dataCorrupted, ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(JsonDecodeTest, MessageNamesKindPathAndExpectation) {
  try {
    (void)decodeJsonText<Review>(R"({"id":"r","blocking":true,"findings":[{"file":"a","line":"3","severity":"info"}]})");
    FAIL();
  } catch (const JsonError& e) {
    // The whole sentence is compared: kind, path, the expected type under the name "Int", and what
    // was found.
    EXPECT_STREQ(e.what(), "typeMismatch at findings[0].line: Expected to decode Int but found a string instead.");
  }
  try {
    (void)decodeJsonText<Review>(R"({"id":"r","blocking":true,"findings":[{"severity":"info"}]})");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), R"(keyNotFound at findings[0].file: No value associated with key "file".)");
  }
  try {
    (void)parseJson("[1, 2");
    FAIL();
  } catch (const JsonError& e) {
    // rfind from position 0 can match only at the start, so this is a prefix check and the detail
    // after it stays free. With an empty path the message has no "at" part.
    EXPECT_EQ(std::string(e.what()).rfind("dataCorrupted: The given data was not valid JSON", 0), 0u) << e.what();
  }
}

TEST(JsonDecodeTest, OptionalMissingOrNullIsAbsentAndUnknownMembersAreIgnored) {
  // The three findings have no line, a null line and a line of 12. "extra" and "column" are
  // members that the codings never ask for, one at the root and one in a nested object.
  auto review = decodeJsonText<Review>(R"({
    "id": "r1", "blocking": false, "note": null, "extra": {"deep": [1, 2, {"x": null}]},
    "findings": [{"file": "a.swift", "severity": "warning", "column": 4},
                 {"file": "b.swift", "line": null, "severity": "error"},
                 {"file": "c.swift", "line": 12, "severity": "info"}]})");
  EXPECT_EQ(review.id, "r1");
  EXPECT_FALSE(review.note.has_value());
  ASSERT_EQ(review.findings.size(), 3u);
  EXPECT_FALSE(review.findings[0].line.has_value());
  EXPECT_FALSE(review.findings[1].line.has_value());
  // Comparing the optional with 12 also fails when it is empty, so no separate has_value check is
  // needed.
  EXPECT_EQ(review.findings[2].line, 12);
  EXPECT_EQ(review.findings[1].severity, Severity::error);
}

// Optional excuses absence and null only. Were a wrong type taken as absent, the 5 would be lost
// without a word.
TEST(JsonDecodeTest, OptionalOfWrongTypeStillFails) {
  try {
    (void)decodeJsonText<Review>(R"({"id":"r","blocking":true,"findings":[],"note":5})");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::typeMismatch);
    EXPECT_EQ(e.path(), "note");
  }
}

TEST(JsonDecodeTest, ReaderHelpers) {
  // Kept in a variable because the reader refers to it for as long as it is used.
  Json j = parseJson(R"({"a": null, "b": 2, "nested": {"c": "x"}, "n": null})");
  JsonObjectReader r(j, "root");
  EXPECT_TRUE(r.contains("a"));
  // "a" is there but null: contains sees the key, hasValue asks for something other than null.
  EXPECT_FALSE(r.hasValue("a"));
  EXPECT_TRUE(r.hasValue("b"));
  EXPECT_EQ(r.find("zzz"), nullptr);
  // The fallback stands in for null here and for a missing key on the next line; a real value wins
  // over it, as "b" shows.
  EXPECT_EQ(r.value<std::int64_t>("a", 7), 7);
  EXPECT_EQ(r.value<std::int64_t>("missing", 7), 7);
  EXPECT_EQ(r.value<std::int64_t>("b", 7), 2);
  EXPECT_EQ(r.object("nested").required<std::string>("c"), "x");
  // A nested reader carries on its parent's path, so "root", "nested" and "c" are joined with
  // dots.
  EXPECT_EQ(r.object("nested").pathOf("c"), "root.nested.c");
  try {
    (void)r.object("n");
    FAIL();
  } catch (const JsonError& e) {
    // object tells null from a wrong type just as required does: null is valueNotFound, the number
    // 2 below is typeMismatch.
    EXPECT_EQ(e.kind(), JsonError::Kind::valueNotFound);
    EXPECT_EQ(e.path(), "root.n");
  }
  try {
    (void)r.object("b");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::typeMismatch);
    EXPECT_EQ(e.path(), "root.b");
  }
}

// ---- Numbers ------------------------------------------------------------------------------------

struct NumberCase {
  const char* name;
  const char* text;
  // Hides the target type, so that one table can hold rows for integers of several widths and for
  // floating point.
  std::function<std::string(const Json&)> decode;
  const char* expected;  // nullptr: a typeMismatch
};

template <typename T>
std::function<std::string(const Json&)> as() {
  // std::to_string widens an 8-bit integer to int, so it gives digits and not a character, and it
  // prints a double with six decimals, hence "3.000000". "n" is the path that the failing rows
  // expect in the error.
  return [](const Json& j) { return std::to_string(decodeJson<T>(j, "n")); };
}

class JsonNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumberTest, DecodesStrictly) {
  const auto& c = GetParam();
  // Parsed outside the try block: a row whose text does not parse fails the test instead of
  // passing for a refused conversion.
  Json j = parseJson(c.text);
  if (c.expected == nullptr) {
    try {
      std::string got = c.decode(j);
      FAIL() << "decoded as " << got;
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kind(), JsonError::Kind::typeMismatch) << e.what();
      EXPECT_EQ(e.path(), "n");
    }
  } else {
    EXPECT_EQ(c.decode(j), c.expected);
  }
}

// What counts is the value and not its spelling: 2.0 and 1e2 are integers. 1.0000000000000002 is
// the next double after 1, so a check that tolerates rounding would wrongly accept it.
// 9.223372036854775807e18 rounds to 2^63, one more than the largest int64, and is refused, while
// -2^63 is exact and fits. 1.5e19 is too large for int64 but within uint64.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonNumberTest,
    ::testing::Values(NumberCase{"wholeDouble", "2.0", as<std::int64_t>(), "2"},
                    NumberCase{"exponent", "1e2", as<std::int32_t>(), "100"},
                    NumberCase{"negativeZero", "-0.0", as<std::int64_t>(), "0"},
                    NumberCase{"negativeZeroUnsigned", "-0.0", as<std::uint32_t>(), "0"},
                    NumberCase{"fraction", "2.5", as<std::int64_t>(), nullptr},
                    NumberCase{"tinyFraction", "1.0000000000000002", as<std::int64_t>(), nullptr},
                    NumberCase{"int32Max", "2147483647", as<std::int32_t>(), "2147483647"},
                    NumberCase{"int32Overflow", "2147483648", as<std::int32_t>(), nullptr},
                    NumberCase{"int32Min", "-2147483648", as<std::int32_t>(), "-2147483648"},
                    NumberCase{"int32Underflow", "-2147483649", as<std::int32_t>(), nullptr},
                    NumberCase{"int32OverflowAsDouble", "2147483648.0", as<std::int32_t>(), nullptr},
                    NumberCase{"uint8Overflow", "256", as<std::uint8_t>(), nullptr},
                    NumberCase{"negativeForUnsigned", "-1", as<std::uint64_t>(), nullptr},
                    NumberCase{"negativeDoubleForUnsigned", "-1.0", as<std::uint64_t>(), nullptr},
                    NumberCase{"uint64Max", "18446744073709551615", as<std::uint64_t>(), "18446744073709551615"},
                    NumberCase{"uint64Overflow", "18446744073709551616", as<std::uint64_t>(), nullptr},
                    NumberCase{"int64Max", "9223372036854775807", as<std::int64_t>(), "9223372036854775807"},
                    NumberCase{"int64OverflowUnsigned", "9223372036854775808", as<std::int64_t>(), nullptr},
                    NumberCase{"int64OverflowDouble", "9.223372036854775807e18", as<std::int64_t>(), nullptr},
                    NumberCase{"int64MinDouble", "-9.223372036854775808e18", as<std::int64_t>(), "-9223372036854775808"},
                    NumberCase{"bigDoubleForUnsigned", "1.5e19", as<std::uint64_t>(), "15000000000000000000"},
                    NumberCase{"intForDouble", "3", as<double>(), "3.000000"},
                    NumberCase{"hugeForFloat", "1e300", as<float>(), nullptr},
                    NumberCase{"boolForInt", "true", as<std::int64_t>(), nullptr},
                    NumberCase{"stringForDouble", "\"1.5\"", as<double>(), nullptr}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST(JsonNumberBuiltTest, NaNAndInfinityAreNotIntegers) {
  // Built in memory because JSON text cannot spell these values. Converting NaN or infinity to an
  // integer is undefined in C++, so they must be refused before the cast.
  EXPECT_THROW((void)decodeJson<std::int64_t>(Json(std::nan(""))), JsonError);
  EXPECT_THROW((void)decodeJson<std::int64_t>(Json(INFINITY)), JsonError);
}

// ---- Parsing ------------------------------------------------------------------------------------

TEST(JsonParseTest, AcceptsFragmentsAndSurroundingWhitespace) {
  EXPECT_EQ(parseJson(" \n\t3 \r\n"), Json(3));
  EXPECT_EQ(parseJson("\"x\""), Json("x"));
  EXPECT_EQ(parseJson("null"), Json(nullptr));
  // tryParseJson gives an empty optional for text on which parseJson throws.
  EXPECT_FALSE(tryParseJson("nul").has_value());
  EXPECT_FALSE(tryParseJson("[1] [2]").has_value());
  EXPECT_TRUE(tryParseJson("[1]").has_value());
}

TEST(JsonParseTest, KeepsMemberOrderAndBigNumbers) {
  // "m" is the largest uint64 and "n" the smallest int64. Held as doubles they could not keep all
  // their digits and the text would not come back the same.
  Json j = parseJson(R"({"z":1,"a":2,"m":18446744073709551615,"n":-9223372036854775808,"f":1.5})");
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "n", "f"}));
  // Above the int64 range the number has to be held as unsigned.
  EXPECT_TRUE(j["m"].is_number_unsigned());
  EXPECT_EQ(writeJson(j), R"({"z":1,"a":2,"m":18446744073709551615,"n":-9223372036854775808,"f":1.5})");
}

// A replacement stands for a broken sequence, not always for one byte: the stray 0x80 gives one,
// the cut-off pair e2 82 also gives one, and c0 af gives two because c0 can never begin a
// sequence.
TEST(JsonParseTest, InvalidUTF8IsReplacedNotRejected) {
  // A stray continuation byte, a truncated sequence and an overlong encoding.
  Json j = parseJson("{\"k\xff\":\"a\x80" "b\xe2\x82\",\"o\":\"\xc0\xaf\"}");
  JsonObjectReader r(j);
  // Keys are repaired as well, so the member is found under its repaired name. The literal is
  // split before "b" because b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(r.required<std::string>("k\xEF\xBF\xBD"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(r.required<std::string>("o"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(JsonParseTest, EscapesAreDecoded) {
  // The pair d83d de00 is joined into one code point, which takes four bytes in UTF-8; e9 takes
  // two.
  EXPECT_EQ(parseJson(R"("a\/b\u00e9\ud83d\ude00\n")").get<std::string>(), "a/b\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_FALSE(tryParseJson(R"("\ud800")").has_value());   // lone surrogate
  EXPECT_FALSE(tryParseJson("\"a\tb\"").has_value());      // raw control character
}

TEST(JsonParseTest, NestingIsLimited) {
  // 512 levels must be accepted and 100000 refused. The tests do not fix where between them the
  // limit lies.
  std::string ok = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(tryParseJson(ok).has_value());
  // Deep enough that a parser recursing without a limit could run out of stack; the refusal must
  // arrive as an ordinary JsonError.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  try {
    (void)parseJson(deep);
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::dataCorrupted);
  }
  // Brackets inside strings do not count.
  EXPECT_TRUE(tryParseJson("\"" + std::string(1000, '[') + "\"").has_value());
}

// The largest double is about 1.8e308. Such a number is refused while parsing and does not become
// infinity, unlike 1e30 above, which parses and fails only when an integer is asked for.
TEST(JsonParseTest, NumberBeyondDoubleIsCorrupt) {
  try {
    (void)parseJson("1e400");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::dataCorrupted);
  }
}

// ---- Writing ------------------------------------------------------------------------------------

TEST(JsonWriteTest, RoundTripLeavesAbsentOptionalsOutAndKeepsOrder) {
  // The second finding has no line and the review no note, so both keys must be missing from the
  // text and come back as empty optionals.
  Review review{"r/1", true, {{"src/a.swift", 3, Severity::warning}, {"b", std::nullopt, Severity::info}}, std::nullopt};
  std::string text = encodeJsonText(review);
  EXPECT_EQ(text,
            R"({"id":"r/1","blocking":true,"findings":[{"file":"src/a.swift","line":3,"severity":"warning"},)"
            R"({"file":"b","severity":"info"}]})");
  EXPECT_EQ(decodeJsonText<Review>(text), review);
}

TEST(JsonWriteTest, SortKeysSortsEveryObjectByBytes) {
  // Byte order puts "B" (0x42) before "a" (0x61), "a" before its extension "ab", and the accented
  // key last, since its first byte is 0xC3. The object inside the array is sorted too, while
  // arrays keep their order.
  Json j = parseJson(R"({"b":{"y":1,"x":[{"d":1,"c":2}]},"a":0,"\u00e9":1,"B":2,"ab":3})");
  EXPECT_EQ(writeJson(j, {.sortKeys = true}),
            "{\"B\":2,\"a\":0,\"ab\":3,\"b\":{\"x\":[{\"c\":2,\"d\":1}],\"y\":1},\"\xC3\xA9\":1}");
  // The value itself is untouched.
  EXPECT_EQ(j.begin().key(), "b");
}

TEST(JsonWriteTest, EscapeSlashesOnlyWhenAsked) {
  Json j = parseJson(R"({"a/b":"http://x/y"})");
  EXPECT_EQ(writeJson(j), R"({"a/b":"http://x/y"})");
  // Slashes are escaped in keys as well as in values.
  EXPECT_EQ(writeJson(j, {.escapeSlashes = true}), R"({"a\/b":"http:\/\/x\/y"})");
}

TEST(JsonWriteTest, StringEscapingMatchesSwift) {
  Json j = std::string("q\" b\\ \b\f\n\r\t \x01\x1f\x7f \xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(writeJson(j), "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f \xC3\xA9 \xF0\x9F\x98\x80\"");
  EXPECT_EQ(writeJson(Json(std::string("a\0b", 3))), "\"a\\u0000b\"");
}

TEST(JsonWriteTest, InvalidUTF8IsReplaced) {
  Json j = Json::object();
  // A string set in memory has not been through the parser's repair, so the writer has to do its
  // own: one replacement for e2 82 and one for the c3 at the end.
  j["k\xff"] = std::string("a\xe2\x82" "b\xc3");
  EXPECT_EQ(writeJson(j), "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}");
}

struct DoubleCase {
  const char* name;
  double value;
  const char* text;
};

class JsonDoubleWriteTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(JsonDoubleWriteTest, WritesSwiftsShortestForm) {
  const auto& c = GetParam();
  // This comparison alone guards the sign of negative zero, because -0.0 equals 0.0 in the next
  // one.
  EXPECT_EQ(writeJson(Json(c.value)), c.text);
  // The short text must still give back the same double. Whole values such as "3" are written
  // without a fraction and converted on reading.
  EXPECT_EQ(parseJson(c.text).get<double>(), c.value);
}

// The rows stand on both sides of the switch to an exponent: 0.0001 is written out but 0.00001 is
// "1e-05", and 2^53 is written out but 1e16 is "1e+16". The exponent has a sign and at least two
// digits. A third needs 16 digits to read back unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, JsonDoubleWriteTest,
                         ::testing::Values(DoubleCase{"whole", 3.0, "3"}, DoubleCase{"zero", 0.0, "0"},
                                         DoubleCase{"negativeZero", -0.0, "-0"}, DoubleCase{"tenth", 0.1, "0.1"},
                                         DoubleCase{"negative", -2.5, "-2.5"}, DoubleCase{"third", 1.0 / 3, "0.3333333333333333"},
                                         DoubleCase{"smallDecimal", 0.0001, "0.0001"}, DoubleCase{"smallExponent", 0.00001, "1e-05"},
                                         DoubleCase{"large", 1e15, "1000000000000000"},
                                         DoubleCase{"twoTo53", 9007199254740992.0, "9007199254740992"},
                                         DoubleCase{"beyondTwoTo53", 1e16, "1e+16"},
                                         DoubleCase{"hugeWithDigits", 1.5e300, "1.5e+300"},
                                         DoubleCase{"tinyWithDigits", -1.25e-10, "-1.25e-10"},
                                         DoubleCase{"pointInside", 123456.789, "123456.789"}),
                         [](const ::testing::TestParamInfo<DoubleCase>& info) { return std::string(info.param.name); });

TEST(JsonWriteTest, NonFiniteNumberCannotBeWritten) {
  Json j = Json::object();
  j["list"] = Json::array({1, std::nan("")});
  try {
    (void)writeJson(j);
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::dataCorrupted);
    // The writer keeps track of where it is: the 1 is at index 0 of "list" and the NaN at index 1.
    EXPECT_EQ(e.path(), "list[1]");
  }
}

TEST(JsonWriteTest, PrettyIsSwiftsPrettyPrinted) {
  Json j = parseJson(R"({"name":"x","list":[1,{"a":true}],"empty":[],"none":{},"n":null})");
  // Two spaces per level and a space on both sides of the colon. An empty array or object still
  // takes three lines, the middle one blank.
  EXPECT_EQ(writeJson(j, {.pretty = true}),
            "{\n"
            "  \"name\" : \"x\",\n"
            "  \"list\" : [\n"
            "    1,\n"
            "    {\n"
            "      \"a\" : true\n"
            "    }\n"
            "  ],\n"
            "  \"empty\" : [\n"
            "\n"
            "  ],\n"
            "  \"none\" : {\n"
            "\n"
            "  },\n"
            "  \"n\" : null\n"
            "}");
  // The options work together: "a" moves before "b", its slash is escaped and the empty array
  // keeps its blank line.
  EXPECT_EQ(writeJson(parseJson(R"({"b":[],"a":"/"})"), {.sortKeys = true, .escapeSlashes = true, .pretty = true}),
            "{\n  \"a\" : \"\\/\",\n  \"b\" : [\n\n  ]\n}");
  // A value at the root that is no container gets neither indentation nor a line break.
  EXPECT_EQ(writeJson(Json(5), {.pretty = true}), "5");
}

TEST(JsonWriteTest, WriterHelpers) {
  JsonObjectWriter w;
  // The empty optional leaves no "gone" member behind, and setJson puts in a value that is already
  // Json.
  w.set("kind", "file").set("count", 2).setOptional("gone", std::optional<int>()).setJson("raw", Json::array());
  EXPECT_EQ(writeJson(w.take()), R"({"kind":"file","count":2,"raw":[]})");
  std::map<std::string, std::int64_t> m{{"b", 1}, {"a", 2}};
  // std::map holds its keys in order, so "a" comes first without sortKeys although "b" was listed
  // first.
  EXPECT_EQ(encodeJsonText(m), R"({"a":2,"b":1})");
  // Reading back does not depend on the order of the members in the text.
  EXPECT_EQ(decodeJsonText<decltype(m)>(R"({"b":1,"a":2})"), m);
}

}  // namespace
}  // namespace quorvex
