// Identifier values: text form, parsing, equality and hashing, and the {"value": …} JSON form with
// its decoding failures.
#include "CoreDomain/Identifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <unordered_set>

namespace quorvex {
namespace identifiers_tests {

// Drives the UUID-backed id types through one fixed UUID, spelled in both letter cases, and
// through random ones. The fixed id gives exact texts to compare with, while random ids show the
// format and the behaviour in sets. Failing decodes run from a table that checks the error kind,
// and a last test reads the path and detail of one such error. No test changes shared state, so
// they can run in any order.
constexpr const char* upper = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
constexpr const char* lower = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";

// The parse result is dereferenced without a check, so `upper` must stay text that parses.
ReviewID fixedReview() { return ReviewID(*Uuid::parse(upper)); }

TEST(IdentifierTest, TextFormIsCanonicalUpperCase) {
  for (int i = 0; i < 20; ++i) {
    const std::string text = CommentID::random().description();
    ASSERT_EQ(text.size(), 36u);
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23 and give 36 characters
    // in all. A lower-case digit fails the test.
    for (std::size_t p = 0; p < text.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(text[p], '-') << text;
      } else {
        EXPECT_TRUE((text[p] >= '0' && text[p] <= '9') || (text[p] >= 'A' && text[p] <= 'F')) << text;
      }
    }
  }
  EXPECT_EQ(fixedReview().description(), upper);
}

TEST(IdentifierTest, ParsesEitherCaseAndRejectsOtherText) {
  EXPECT_EQ(ReviewID::parse(lower), fixedReview());
  EXPECT_EQ(ReviewID::parse(upper), fixedReview());
  EXPECT_EQ(ReviewID::parse("not a uuid"), std::nullopt);
  EXPECT_EQ(ReviewID::parse(""), std::nullopt);
}

TEST(IdentifierTest, EqualityAndHashingGoByTheUuid) {
  const Uuid uuid = Uuid::random();
  const RepoID a(uuid);
  const RepoID b(uuid);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<RepoID>{}(a), std::hash<RepoID>{}(b));
  EXPECT_NE(RepoID::random(), RepoID::random());

  // `a` and `b` hold the same UUID and merge into one entry; the random id is the second.
  std::unordered_set<RepoID> set{a, b, RepoID::random()};
  EXPECT_EQ(set.size(), 2u);
}

TEST(IdentifierTest, TypesAreDistinct) {
  // These hold at compile time, so breaking one stops the build. Constructibility is checked
  // besides convertibility because an explicit constructor would pass the latter unnoticed.
  static_assert(!std::is_same_v<ReviewID, CommentID>);
  static_assert(!std::is_convertible_v<ReviewID, CommentID>);
  static_assert(!std::is_constructible_v<CommentID, ReviewID>);
  static_assert(!std::is_default_constructible_v<ReviewID>);
  static_assert(!std::is_same_v<AgentReviewSessionID, AgentTranscriptEntryID>);
}

TEST(IdentifierTest, JsonFormIsAnObjectWithValue) {
  EXPECT_EQ(encodeJsonText(fixedReview()), std::string(R"({"value":")") + upper + "\"}");
  EXPECT_EQ(decodeJsonText<ReviewID>(std::string(R"({"value":")") + lower + "\"}"), fixedReview());
  // Further members are ignored.
  EXPECT_EQ(decodeJsonText<ReviewID>(std::string(R"({"other":1,"value":")") + upper + "\"}"), fixedReview());
}

// `name` becomes part of the test name, so it must be unique in the table and hold only characters
// that GoogleTest allows there.
struct BadJson {
  const char* name;
  const char* json;
  JsonError::Kind kind;
};

class IdentifierDecodingFailureTest : public ::testing::TestWithParam<BadJson> {};

TEST_P(IdentifierDecodingFailureTest, Fails) {
  try {
    (void)decodeJsonText<ClientID>(GetParam().json);
    // Reached only when decoding returned a value, which is itself the failure.
    FAIL() << "decoded " << GetParam().json;
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), GetParam().kind) << e.what();
  }
}

// Each way of being wrong has its own kind: no member, a member of another type, null, and a
// string that is no UUID. The bare string holds a valid UUID and still fails, since an object is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifierDecodingFailureTest,
    ::testing::Values(BadJson{"EmptyObject", "{}", JsonError::Kind::keyNotFound},
                      BadJson{"NumberValue", R"({"value":12})", JsonError::Kind::typeMismatch},
                      BadJson{"WordValue", R"({"value":"hello"})", JsonError::Kind::dataCorrupted},
                      BadJson{"NullValue", R"({"value":null})", JsonError::Kind::valueNotFound},
                      BadJson{"BareString", "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"", JsonError::Kind::typeMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdentifierTest, InvalidUuidNamesTheValueMember) {
  try {
    (void)decodeJsonText<ClientID>(R"({"value":"hello"})");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.path(), "value");
    EXPECT_EQ(e.detail(), "Attempted to decode UUID from invalid UUID string.");
  }
}

}  // namespace
}  // namespace quorvex
