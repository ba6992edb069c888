/*
 * Checks the plain functions and value types behind a repository list: shortened paths, the
 * default branch, selection and row equality, review grouping and recent activity. Most rules are
 * tables of cases fed to a parameterised test, where the label becomes the test's name.
 * Repositories and reviews are built in memory and never stored, and their times are offsets from
 * the fixed at(), so the time of the run doesn't matter.
 */
#include "FeaturesRepos/RepoLibraryValues.h"

#include "LibraryFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace repo_library_values_tests {

using testing::at;
using namespace std::chrono_literals;

// An empty home stands for a home folder that is not known.
struct TildeCase {
  const char* label;
  std::string path;
  std::string home;
  std::string expected;
};

class TildeAbbreviated : public ::testing::TestWithParam<TildeCase> {};

TEST_P(TildeAbbreviated, writesTheHomeFolderAsTilde) {
  const TildeCase& c = GetParam();
  EXPECT_EQ(tildeAbbreviated(c.path, c.home), c.expected);
}

// The home folder must match up to a path separator: "/home/me2/app" begins with "/home/me" but
// goes on with "2", so it stays as it is. A trailing slash on the home folder makes no difference,
// and an empty home shortens nothing.
INSTANTIATE_TEST_SUITE_P(Cases, TildeAbbreviated,
                         ::testing::Values(TildeCase{"inside", "/home/me/src/app", "/home/me", "~/src/app"},
                                           TildeCase{"homeItself", "/home/me", "/home/me", "~"},
                                           TildeCase{"homeWithSlash", "/home/me/src", "/home/me/", "~/src"},
                                           TildeCase{"outside", "/srv/repos/app", "/home/me", "/srv/repos/app"},
                                           TildeCase{"sharedPrefixOnly", "/home/me2/app", "/home/me", "/home/me2/app"},
                                           TildeCase{"noHome", "/home/me/app", "", "/home/me/app"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Only the name and the current flag vary, as the cases below turn on these and on the order of
// the list.
BranchRef branch(std::string name, bool current = false) { return BranchRef(std::move(name), "", current, {}); }

struct DefaultBranchCase {
  const char* label;
  std::vector<BranchRef> branches;
  std::string expected;
};

class ChooseDefaultBranch : public ::testing::TestWithParam<DefaultBranchCase> {};

TEST_P(ChooseDefaultBranch, prefersMainThenMasterThenTheCurrentThenTheFirst) {
  EXPECT_EQ(chooseDefaultBranch(GetParam().branches), GetParam().expected);
}

// A name outranks both the current flag and the position: "master" wins over a current "develop",
// and "main" wins over a current "master" listed before it. With no branches the answer is still
// "main". Names are matched by case, so in caseMatters neither "Main" nor "Master" counts as a
// preferred name, and "Master" wins only by being current.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseDefaultBranch,
    ::testing::Values(DefaultBranchCase{"none", {}, "main"},
                      DefaultBranchCase{"developAndMaster", {branch("develop", true), branch("master")}, "master"},
                      DefaultBranchCase{"masterBeforeMain", {branch("master", true), branch("main")}, "main"},
                      DefaultBranchCase{"current", {branch("develop"), branch("feature/x", true)}, "feature/x"},
                      DefaultBranchCase{"detached", {branch("develop"), branch("feature/x")}, "develop"},
                      DefaultBranchCase{"caseMatters", {branch("Main"), branch("Master", true)}, "Master"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SidebarSelection, aRepositoryNeverEqualsAReviewOfTheSameUuid) {
  const RepoID repo = RepoID::random();
  // Both ids hold the same UUID, so only the kind of selection can tell them apart, in equality
  // and in the hash.
  const ReviewID review(repo.value);
  EXPECT_NE(SidebarSelection::repo(repo), SidebarSelection::review(review));
  EXPECT_NE(hashValue(SidebarSelection::repo(repo)), hashValue(SidebarSelection::review(review)));
  EXPECT_EQ(SidebarSelection::repo(repo), SidebarSelection::repo(repo));
}

TEST(ReposListRow, comparesEveryFieldOfTheRepositoryAndThePath) {
  const Repo repo(RepoID::random(), "app", {1}, "main", at(), std::nullopt, std::nullopt);
  Repo tinted = repo;
  // The copy keeps the id, so a comparison by id alone would miss the new tint.
  tinted.tileTint = "#FF0000";
  EXPECT_NE((ReposListRow{repo, "~/app"}), (ReposListRow{tinted, "~/app"}));
  EXPECT_NE((ReposListRow{repo, "~/app"}), (ReposListRow{repo, std::nullopt}));
  EXPECT_EQ((ReposListRow{repo, "~/app"}), (ReposListRow{repo, "~/app"}));
  // A missing path and an empty path are different values and must also hash differently.
  EXPECT_NE(hashValue(ReposListRow{repo, std::nullopt}), hashValue(ReposListRow{repo, std::string()}));
}

// Each call draws a new random id, so reviews made with equal arguments are still distinct.
Review review(const RepoID& repo, ReviewStatus status, Timestamp createdAt) {
  return Review(ReviewID::random(), repo, "main", "feature", std::nullopt, std::nullopt, status, createdAt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
}

// Reduces reviews to their ids in list order, so one comparison checks both which reviews are
// present and how they are ordered.
std::vector<ReviewID> ids(const std::vector<Review>& reviews) {
  std::vector<ReviewID> out;
  for (const Review& r : reviews) out.push_back(r.id);
  return out;
}

// Holds one status, whether the review's id is in the set of reviews with findings, and whether
// grouping should then show it.
struct VisibilityCase {
  const char* label;
  ReviewStatus status;
  bool hasFindings;
  bool visible;
};

class ReviewVisibility : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(ReviewVisibility, showsRunningCompletedAndCancelledAndFailedOnlyWithFindings) {
  const VisibilityCase& c = GetParam();
  const RepoID repo = RepoID::random();
  const Review r = review(repo, c.status, at());
  std::unordered_set<ReviewID> withFindings;
  if (c.hasFindings) withFindings.insert(r.id);
  const GroupedReviews grouped = groupReviews({r}, withFindings);
  // The single review is the only possible source of a key, so a hidden review must leave its
  // repository out of the map altogether, not present with an empty list.
  EXPECT_EQ(grouped.byRepo.contains(repo), c.visible);
  EXPECT_EQ(grouped.recent.size(), c.visible ? 1U : 0U);
  EXPECT_TRUE(grouped.byID.contains(r.id)) << "every status is indexed";
}

// Findings matter only for failed reviews. Drafts and pending reviews stay hidden even with
// findings, while running, completed and cancelled ones show without any.
INSTANTIATE_TEST_SUITE_P(Cases, ReviewVisibility,
                         ::testing::Values(VisibilityCase{"draft", ReviewStatus::draft, true, false},
                                           VisibilityCase{"pending", ReviewStatus::pending, true, false},
                                           VisibilityCase{"running", ReviewStatus::running, false, true},
                                           VisibilityCase{"completed", ReviewStatus::completed, false, true},
                                           VisibilityCase{"failedWithout", ReviewStatus::failed, false, false},
                                           VisibilityCase{"failedWith", ReviewStatus::failed, true, true},
                                           VisibilityCase{"cancelledWithout", ReviewStatus::cancelled, false, true},
                                           VisibilityCase{"cancelledWith", ReviewStatus::cancelled, true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(GroupReviews, keepsTheTenNewestPerRepositoryAndTheFiveNewestOverall) {
  const RepoID busy = RepoID::random();
  const RepoID quiet = RepoID::random();
  std::vector<Review> list;
  // Delivered out of order: grouping sorts by creation time.
  for (int i = 0; i < 12; ++i) list.push_back(review(busy, ReviewStatus::completed, at(std::chrono::minutes(i))));
  list.push_back(review(quiet, ReviewStatus::running, at(std::chrono::minutes(100))));
  const GroupedReviews grouped = groupReviews(list, {});
  ASSERT_EQ(grouped.byRepo.at(busy).size(), 10U);
  // Review i is created at minute i, so of 0 to 11 the ten newest are 11 down to 2, and 0 and 1
  // fall out.
  EXPECT_EQ(grouped.byRepo.at(busy).front().id, list[11].id);
  EXPECT_EQ(grouped.byRepo.at(busy).back().id, list[2].id);
  // The quiet repository's review at minute 100 leads, followed by the busy one's 11, 10, 9 and 8.
  // This list is cut across repositories, not within each one.
  EXPECT_EQ(ids(grouped.recent), (std::vector<ReviewID>{list[12].id, list[11].id, list[10].id, list[9].id, list[8].id}));
}

// The sort has to be stable: the ids are random, so breaking ties by id would shuffle the list.
TEST(GroupReviews, keepsTheDeliveredOrderOfEqualTimes) {
  const RepoID repo = RepoID::random();
  const std::vector<Review> list{review(repo, ReviewStatus::completed, at()), review(repo, ReviewStatus::completed, at()),
                                 review(repo, ReviewStatus::completed, at())};
  EXPECT_EQ(ids(groupReviews(list, {}).recent), ids(list));
}

// A cancelled review does not count as failed, and an empty list gives an empty set.
TEST(FailedReviewIDs, collectsOnlyFailedReviews) {
  const RepoID repo = RepoID::random();
  const std::vector<Review> list{review(repo, ReviewStatus::failed, at()), review(repo, ReviewStatus::completed, at()),
                                 review(repo, ReviewStatus::cancelled, at())};
  EXPECT_EQ(failedReviewIDs(list), (std::unordered_set<ReviewID>{list[0].id}));
  EXPECT_TRUE(failedReviewIDs({}).empty());
}

// Both times are ages counted back from now, so a negative age lies in the future. No activity age
// means that no activity is known.
struct ActivityCase {
  const char* label;
  std::chrono::milliseconds createdBeforeNow;
  std::optional<std::chrono::milliseconds> activityBeforeNow;
  bool active;
};

class RecentActivity : public ::testing::TestWithParam<ActivityCase> {};

TEST_P(RecentActivity, holdsForFiveSecondsAfterCreationOrActivity) {
  const ActivityCase& c = GetParam();
  const Timestamp now = at(1h);
  const Review r = review(RepoID::random(), ReviewStatus::running, now - c.createdBeforeNow);
  std::optional<Timestamp> activity;
  // The optional stays empty when the case has no activity, which leaves the creation time alone
  // to decide.
  if (c.activityBeforeNow) activity = now - *c.activityBeforeNow;
  EXPECT_EQ(isRecentlyActive(r, activity, now), c.active);
}

// The window is open at its end: 4999 ms still counts, exactly 5 s does not. Fresh activity keeps
// an hour-old review active, and a creation time 3 s ahead of now counts as recent.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentActivity,
    ::testing::Values(ActivityCase{"justCreated", 1s, std::nullopt, true},
                      ActivityCase{"createdFiveSecondsAgo", 5s, std::nullopt, false},
                      ActivityCase{"createdInTheFuture", -3s, std::nullopt, true},
                      ActivityCase{"oldWithFreshActivity", 1h, 4999ms, true},
                      ActivityCase{"oldWithActivityFiveSecondsAgo", 1h, 5s, false},
                      ActivityCase{"oldWithoutActivity", 1h, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HasRunningReview, looksAtEveryReviewOfTheList) {
  const RepoID repo = RepoID::random();
  std::vector<Review> list;
  for (int i = 0; i < 4; ++i) list.push_back(review(repo, ReviewStatus::completed, at()));
  EXPECT_FALSE(hasRunningReview(list));
  // The running review comes last, after four completed ones, so a check of just the first few
  // entries would miss it.
  list.push_back(review(repo, ReviewStatus::running, at()));
  EXPECT_TRUE(hasRunningReview(list));
  EXPECT_FALSE(hasRunningReview({}));
}

}  // namespace
}  // namespace quorvex
