// Reviews: the derived kind and commit id, lenient and exact readiness parsing, readiness order, and
// equality of the records.
#include "CoreDomain/Review.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvex {
namespace review_tests {

// Checks what a review derives from its base and head, how readiness texts are read, and which
// fields count in equality. This helper fixes the ids, the date, the status and the mode and
// leaves the optional fields empty, so two calls with the same texts give equal reviews and a test
// can alter one field at a time. The base comes before the head, here and in `Review::commitSha`,
// which is the reverse of `RepoRoute::commitSha`; both are plain strings, so the compiler would
// not notice a swap.
Review review(std::string base, std::string head) {
  return Review(ReviewID(*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")),
                RepoID(*Uuid::parse("11111111-2222-4333-8444-555555555555")), std::move(base), std::move(head),
                std::nullopt, std::nullopt, ReviewStatus::completed, fromMillisecondsSinceEpoch(1'700'000'000'000),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
}

// `base` precedes `head`, in the order of the helper's parameters.
struct KindCase {
  const char* name;
  std::string base;
  std::string head;
  ReviewKind kind;
};

class ReviewKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ReviewKindTest, DerivesKind) {
  const auto& c = GetParam();
  const Review r = review(c.base, c.head);
  EXPECT_EQ(r.kind(), c.kind);
  // Ties `kind()` to `commitSha()`: a commit review yields its head and a branch review yields
  // nothing. For a working tree only the kind is checked.
  if (c.kind == ReviewKind::commit) {
    EXPECT_EQ(Review::commitSha(c.base, c.head), c.head);
  } else if (c.kind == ReviewKind::branch) {
    EXPECT_EQ(Review::commitSha(c.base, c.head), std::nullopt);
  }
}

const std::string sha40 = "0123456789abcdef0123456789abcdef01234567";

// The first row has a base that looks like a commit's parent, and the working-tree head still
// wins. The others follow the commit rule: "a1b2c3^" with "a1b2c3" is a commit, while five digits,
// 41 digits, "~1" or a base without the caret make it a branch.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewKindTest,
    ::testing::Values(KindCase{"WorkingTreeOverCommitBase", "a1b2c3^", "working tree", ReviewKind::workingTree},
                      KindCase{"SixDigitCommit", "a1b2c3^", "a1b2c3", ReviewKind::commit},
                      KindCase{"FiveDigits", "a1b2c^", "a1b2c", ReviewKind::branch},
                      KindCase{"FortyDigits", sha40 + "^", sha40, ReviewKind::commit},
                      KindCase{"FortyOneDigits", sha40 + "0^", sha40 + "0", ReviewKind::branch},
                      KindCase{"TildeBase", "a1b2c3~1", "a1b2c3", ReviewKind::branch},
                      KindCase{"SameBase", "a1b2c3", "a1b2c3", ReviewKind::branch},
                      KindCase{"LetterBeyondF", "a1b2cg^", "a1b2cg", ReviewKind::branch},
                      KindCase{"UpperCase", "ABCDEF^", "ABCDEF", ReviewKind::commit},
                      KindCase{"Branches", "main", "feature", ReviewKind::branch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewTest, CommitShaKeepsLetterCase) { EXPECT_EQ(Review::commitSha("ABCDEF^", "ABCDEF"), "ABCDEF"); }

struct ReadinessCase {
  const char* name;
  // Absent text and empty text are separate inputs, though both are expected to give no readiness.
  std::optional<std::string> text;
  std::optional<ReviewReadiness> expected;
};

class LenientReadinessTest : public ::testing::TestWithParam<ReadinessCase> {};

TEST_P(LenientReadinessTest, Parses) {
  const auto& text = GetParam().text;
  // The view points into the string held by the test parameter, which outlives the call. An absent
  // text is passed on as an empty optional, not as an empty view.
  const auto result =
      reviewReadinessFromLenient(text ? std::optional<std::string_view>(*text) : std::optional<std::string_view>());
  EXPECT_EQ(result, GetParam().expected);
}

// Leniency covers surrounding whitespace and letter case only: "  NeedsChanges\n" is read as
// needsChanges, but "ready to merge" is not, because separators inside the text are not removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientReadinessTest,
    ::testing::Values(ReadinessCase{"PaddedMixedCase", "  NeedsChanges\n", ReviewReadiness::needsChanges},
                      ReadinessCase{"Capitals", "READYTOMERGE", ReviewReadiness::readyToMerge},
                      ReadinessCase{"Exact", "majorRework", ReviewReadiness::majorRework},
                      ReadinessCase{"LowerCase", "minorcomments", ReviewReadiness::minorComments},
                      ReadinessCase{"Spaces", "ready to merge", std::nullopt},
                      ReadinessCase{"Underscores", "ready_to_merge", std::nullopt},
                      ReadinessCase{"Hyphens", "needs-changes", std::nullopt},
                      ReadinessCase{"Empty", "", std::nullopt},
                      ReadinessCase{"WhitespaceOnly", " \t\n", std::nullopt},
                      ReadinessCase{"Absent", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewReadinessTest, ExactTextAndOrder) {
  EXPECT_EQ(enumFromName<ReviewReadiness>("needsChanges"), ReviewReadiness::needsChanges);
  // Unlike the lenient reading, lookup by name is case-sensitive, and JSON decoding follows the
  // same rule.
  EXPECT_EQ(enumFromName<ReviewReadiness>("needschanges"), std::nullopt);
  EXPECT_THROW((void)decodeJsonText<ReviewReadiness>("\"needschanges\""), JsonError);

  // Starts out of order, so the sort has work to do. The result must equal `allReviewReadinesses`,
  // which ties the listing to the order of `<`; a value added there has to be added here too.
  std::vector<ReviewReadiness> values{ReviewReadiness::majorRework, ReviewReadiness::readyToMerge,
                                      ReviewReadiness::needsChanges, ReviewReadiness::minorComments};
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, std::vector<ReviewReadiness>(allReviewReadinesses.begin(), allReviewReadinesses.end()));
  EXPECT_LT(ReviewReadiness::minorComments, ReviewReadiness::needsChanges);
}

// These texts are the JSON and name forms, so renaming an enumerator's text would make values
// written earlier unreadable.
TEST(ReviewEnumTest, StoredTexts) {
  EXPECT_EQ(encodeJsonText(ReviewMode::parallel), "\"parallel\"");
  EXPECT_EQ(decodeJsonText<ReviewMode>("\"sequential\""), ReviewMode::sequential);
  EXPECT_THROW((void)decodeJsonText<ReviewMode>("\"Parallel\""), JsonError);
  EXPECT_EQ(enumName(ReviewStatus::failed), "failed");
  EXPECT_EQ(enumFromName<ReviewStatus>("running"), ReviewStatus::running);
}

TEST(ReviewTest, OptionalsTakePartInEquality) {
  const Review a = review("main", "feature");
  Review finished = a;
  // The field starts empty, so any time makes the copy differ; `createdAt` is simply at hand.
  finished.finishedAt = a.createdAt;
  EXPECT_NE(a, finished);
  EXPECT_EQ(a, review("main", "feature"));
  EXPECT_EQ(std::hash<Review>{}(a), std::hash<Review>{}(review("main", "feature")));

  const ReviewSummary s(a.id, "Looks fine", "gpt", 10, std::nullopt, ReviewReadiness::readyToMerge, a.createdAt);
  ReviewSummary other = s;
  // The count goes from 10 to 11 and then to absent, so both another value and a missing one must
  // break equality.
  other.promptTokens = 11;
  EXPECT_NE(s, other);
  other.promptTokens = std::nullopt;
  EXPECT_NE(s, other);

  const ReviewFile f(ReviewFileID::random(), a.id, "a.cpp", std::nullopt, DiffFile::Status::added);
  // Copied rather than built again, since a second random id would make the two unequal from the
  // start.
  ReviewFile g = f;
  EXPECT_EQ(f, g);
  g.changeType = DiffFile::Status::modified;
  EXPECT_NE(f, g);
}

}  // namespace
}  // namespace quorvex
