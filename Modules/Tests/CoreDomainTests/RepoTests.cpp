// The commit encoding and routes: which head/base pairs read back as a single commit, the route of a
// stored review's texts, and equality of routes and repositories.
#include "CoreDomain/Repo.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace quorvex {
namespace repo_tests {

// Follows a head/base pair of texts into a route. The commit rule is first tested alone through
// `commitSha`, with a table of pairs, and then through `fromHeadAndBase`, which gives a commit
// route for a matching pair and a branch comparison otherwise. The head "working tree" is settled
// before the base matters. The remaining tests check that equality and hashing agree, for routes
// by counting the entries of a set and for repositories by comparing values built separately.
const std::string sha40 = "0123456789abcdef0123456789abcdef01234567";
// Full-width "a1b2c3" (U+FF41, U+FF11, U+FF42, U+FF12, U+FF43, U+FF13).
const std::string fullWidth = "\xEF\xBD\x81\xEF\xBC\x91\xEF\xBD\x82\xEF\xBC\x92\xEF\xBD\x83\xEF\xBC\x93";

struct EncodingCase {
  const char* name;
  std::string head;
  std::string base;
  bool isCommit;
};

// Takes the pairs from the table below; a new edge of the commit rule needs only a new row.
class CommitEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(CommitEncodingTest, ReadsBackOnlyTheCommitPair) {
  const auto sha = RepoRoute::commitSha(GetParam().head, GetParam().base);
  if (GetParam().isCommit) {
    // The sha comes back exactly as the head was written, so "ABCDEF1" is not turned into lower
    // case.
    EXPECT_EQ(sha, GetParam().head);
  } else {
    EXPECT_EQ(sha, std::nullopt);
  }
}

// A commit is a head of 6 to 40 hex digits whose base is that same text plus a single "^". The
// rows sit on both sides of each limit: 6 and 40 pass, 5 and 41 do not. The base is compared
// exactly, so another letter case, a trailing space or a second caret makes the pair an ordinary
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommitEncodingTest,
    ::testing::Values(EncodingCase{"SixDigits", "a1b2c3", "a1b2c3^", true},
                      EncodingCase{"FiveDigits", "a1b2c", "a1b2c^", false},
                      EncodingCase{"FortyDigits", sha40, sha40 + "^", true},
                      EncodingCase{"FortyOneDigits", sha40 + "8", sha40 + "8^", false},
                      EncodingCase{"UpperCase", "ABCDEF1", "ABCDEF1^", true},
                      EncodingCase{"LetterBeyondF", "a1b2cg", "a1b2cg^", false},
                      EncodingCase{"TildeOne", "a1b2c3", "a1b2c3~1", false},
                      EncodingCase{"TwoCarets", "a1b2c3", "a1b2c3^^", false},
                      EncodingCase{"BaseEqualsHead", "a1b2c3", "a1b2c3", false},
                      EncodingCase{"BaseCaseDiffers", "abcdef", "ABCDEF^", false},
                      EncodingCase{"BaseTrailingSpace", "abcdef", "abcdef^ ", false},
                      EncodingCase{"FullWidthDigits", fullWidth, fullWidth + "^", true},
                      // Five characters in 15 bytes: the length test counts characters, not bytes.
                      EncodingCase{"FullWidthFiveCharacters", fullWidth.substr(0, 15), fullWidth.substr(0, 15) + "^",
                                   false},
                      // "a" + combining acute is one character that is not a hex digit.
                      EncodingCase{"CombiningMark", "a1b2c3\xCC\x81", "a1b2c3\xCC\x81^", false},
                      EncodingCase{"Empty", "", "^", false},
                      EncodingCase{"WorkingTree", "working tree", "working tree^", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepoRouteTest, WorkingTreeHeadIgnoresBase) {
  // This base would fit a commit pair with head "a1b2c3", yet the head alone decides here.
  EXPECT_EQ(RepoRoute::fromHeadAndBase("working tree", "a1b2c3^"), RepoRoute::workingTree());
  EXPECT_EQ(RepoRoute::fromHeadAndBase("working tree", "").which(), RepoRoute::Case::workingTree);
  // The match is case-sensitive: with a capital W the text is taken as a branch name.
  EXPECT_EQ(RepoRoute::fromHeadAndBase("Working tree", "main"), RepoRoute::branchAgainstBase("Working tree", "main"));
}

TEST(RepoRouteTest, CommitPairGivesBareCommitRoute) {
  const RepoRoute route = RepoRoute::fromHeadAndBase("a1b2c3", "a1b2c3^");
  // Must stop the test on failure, since the lines below dereference the commit payload.
  ASSERT_EQ(route.which(), RepoRoute::Case::commit);
  EXPECT_EQ(route.commitPayload()->sha, "a1b2c3");
  EXPECT_EQ(route.commitPayload()->subject, "");
  EXPECT_EQ(route.commitPayload()->branch, std::nullopt);
  // A pair of texts carries neither subject nor branch, so the route read from it differs from one
  // that has either, even for the same sha.
  EXPECT_NE(route, RepoRoute::commit("a1b2c3", "Fix the thing", std::nullopt));
  EXPECT_NE(route, RepoRoute::commit("a1b2c3", "", std::string("main")));
}

TEST(RepoRouteTest, OtherPairsCompareBranches) {
  // Five digits are one too few for a commit, so both texts are kept as names, the caret included.
  const RepoRoute route = RepoRoute::fromHeadAndBase("a1b2c", "a1b2c^");
  ASSERT_EQ(route.which(), RepoRoute::Case::branchAgainstBase);
  EXPECT_EQ(route.branchAgainstBasePayload()->branch, "a1b2c");
  EXPECT_EQ(route.branchAgainstBasePayload()->base, "a1b2c^");
  EXPECT_EQ(RepoRoute::fromHeadAndBase("a1b2c3", "a1b2c3~1"), RepoRoute::branchAgainstBase("a1b2c3", "a1b2c3~1"));
}

TEST(RepoRouteTest, HashingAgreesWithEquality) {
  // Seven values give five entries: the two working trees merge, "a" against "b" and "b" against
  // "a" stay apart, and the two commits without a branch merge. The commit with an empty branch
  // name remains separate, because an empty text is not an absent one.
  std::unordered_set<RepoRoute> routes{RepoRoute::workingTree(),
                                       RepoRoute::workingTree(),
                                       RepoRoute::branchAgainstBase("a", "b"),
                                       RepoRoute::branchAgainstBase("b", "a"),
                                       RepoRoute::commit("abcdef", "", std::nullopt),
                                       RepoRoute::commit("abcdef", "", std::nullopt),
                                       RepoRoute::commit("abcdef", "", std::string())};
  EXPECT_EQ(routes.size(), 5u);
}

// Fixes everything but the bookmark, so that two samples can differ in nothing else.
Repo sampleRepo(std::vector<std::uint8_t> bookmark) {
  return Repo(RepoID(*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")), "quorvex", std::move(bookmark), "main",
              fromMillisecondsSinceEpoch(1'700'000'000'000), std::string("#FF8800"), std::nullopt);
}

TEST(RepoTest, BookmarkComparesByteByByte) {
  EXPECT_EQ(sampleRepo({1, 2, 3}), sampleRepo({1, 2, 3}));
  EXPECT_EQ(std::hash<Repo>{}(sampleRepo({1, 2, 3})), std::hash<Repo>{}(sampleRepo({1, 2, 3})));
  EXPECT_NE(sampleRepo({1, 2, 3}), sampleRepo({1, 2, 4}));
  // Bytes that are invalid UTF-8 are still told apart.
  EXPECT_NE(sampleRepo({0xFF}), sampleRepo({0xFE}));
  // The sample starts with a tint, so clearing it is a real change while the bookmarks stay equal.
  Repo tinted = sampleRepo({1});
  tinted.tileTint = std::nullopt;
  EXPECT_NE(tinted, sampleRepo({1}));
}

}  // namespace
}  // namespace quorvex
