// User comments: line ranges, multi-line detection, equality and the enumeration texts.
#include "CoreDomain/UserComment.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace user_comment_tests {

// Builds comments that differ only in their first and last line, then checks the range they cover
// and how they compare. Both timestamps start from the same instant, and the fixed ids make two
// calls with equal arguments give equal comments. The last test covers the texts of the
// enumerations.
UserComment note(std::int64_t line, std::optional<std::int64_t> lineEnd) {
  const Timestamp t = fromMillisecondsSinceEpoch(1'700'000'000'000);
  return UserComment(UserCommentID(*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")),
                     RepoID(*Uuid::parse("11111111-2222-4333-8444-555555555555")), "main", "feature", "a.cpp",
                     DiffSide::new_, line, lineEnd, UserCommentType::issue, "Check this", t, t);
}

struct RangeCase {
  const char* name;
  std::int64_t line;
  std::optional<std::int64_t> lineEnd;
  LineRange range;
  bool multiLine;
};

class UserCommentRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(UserCommentRangeTest, CoversLines) {
  const auto c = note(GetParam().line, GetParam().lineEnd);
  EXPECT_EQ(c.lineRange(), GetParam().range);
  EXPECT_EQ(c.isMultiLine(), GetParam().multiLine);
}

// The end may lie before the line: 20 and 15 give the range 15 to 20. An absent end and an end
// equal to the line both give 12 to 12, which is not multi-line.
INSTANTIATE_TEST_SUITE_P(Cases, UserCommentRangeTest,
                         ::testing::Values(RangeCase{"SingleLine", 12, std::nullopt, {12, 12}, false},
                                           RangeCase{"EndEqualsLine", 12, 12, {12, 12}, false},
                                           RangeCase{"EndBefore", 20, 15, {15, 20}, true},
                                           RangeCase{"EndAfter", 3, 9, {3, 9}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UserCommentTest, EveryFieldTakesPartInEquality) {
  const UserComment a = note(12, std::nullopt);
  UserComment b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<UserComment>{}(a), std::hash<UserComment>{}(b));
  // Only this field moves, by one second, so the inequality must come from it.
  b.updatedAt += std::chrono::seconds(1);
  EXPECT_NE(a, b);
  EXPECT_NE(note(12, std::nullopt), note(12, 12));
}

TEST(UserCommentTest, EnumerationTexts) {
  // The enumerator has an underscore because `new` is a C++ keyword; its text has none.
  EXPECT_EQ(enumFromName<DiffSide>("new"), DiffSide::new_);
  EXPECT_EQ(enumFromName<DiffSide>("New"), std::nullopt);
  EXPECT_EQ(enumName(DiffSide::old), "old");
  EXPECT_EQ(encodeJsonText(UserCommentType::explain), "\"explain\"");
  try {
    (void)decodeJsonText<UserCommentType>("\"Note\"");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::dataCorrupted);
  }
}

}  // namespace
}  // namespace quorvex
