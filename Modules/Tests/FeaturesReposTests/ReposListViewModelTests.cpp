/*
 * Checks ReposListViewModel against real stores and git folders from LibraryFixture, without a
 * view on top. A test typically stores its data, builds a model, calls observe() and polls with
 * waitUntil, because values reach the model asynchronously. Repositories, reviews, findings and
 * branches do not arrive together, so seeing one value says nothing about another and each has to
 * be awaited. Where a test shows that something does not happen, it lets a fixed time pass before
 * it looks.
 */
#include "FeaturesRepos/ReposListViewModel.h"

#include "LibraryFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace quorvex {
namespace repos_list_view_model_tests {

using testing::at;
using testing::mainQueue;
using testing::waitUntil;
using namespace std::chrono_literals;

class ReposListViewModelTest : public testing::LibraryFixture {
 protected:
  // The model is returned before it observes, so a test can still change the pause or store more
  // rows first. The 50 ms pause makes the branch poll repeat quickly enough for a checkout to show
  // up within a wait.
  std::unique_ptr<ReposListViewModel> makeModel() {
    auto model = std::make_unique<ReposListViewModel>(*repos, *reviews, *comments, bookmarks, git, mainQueue());
    model->setBranchRefreshPause(50ms);
    return model;
  }

  static std::vector<std::string> names(const ReposListViewModel& model) {
    std::vector<std::string> out;
    for (const auto& row : model.rows()) out.push_back(row.repo.name);
    return out;
  }
};

TEST_F(ReposListViewModelTest, listsRepositoriesNewestFirstWithTheirFolders) {
  GitRepoBuilder first;
  storeRepo("older", at(), first.path());
  // Stored without a folder, so there is nothing for its bookmark to resolve to. The row must
  // still appear in its place by date, only without a path.
  storeRepo("gone", at(1min));
  storeRepo("newer", at(2min), first.path());
  auto model = makeModel();
  model->observe();
  ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 3; }));
  EXPECT_EQ(names(*model), (std::vector<std::string>{"newer", "gone", "older"}));
  // canonical() resolves symlinks, so the row is expected to show the real folder even where the
  // builder's path leads through a link.
  EXPECT_EQ(model->rows()[0].displayPath, tildeAbbreviated(std::filesystem::canonical(first.path())));
  EXPECT_EQ(model->rows()[1].displayPath, std::nullopt) << "a bookmark that does not resolve keeps its row";
}

TEST_F(ReposListViewModelTest, anEmissionThatChangesNothingNotifiesNobody) {
  const Repo repo = storeRepo("app", at());
  auto model = makeModel();
  // Replaces the 50 ms of makeModel(). With an hour between polls, the branch refresh stays out of
  // the period in which signals are counted.
  model->setBranchRefreshPause(1h);
  model->observe();
  ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 1; }));
  // Lets work left over from the start settle before the spy is attached, so that its signals are
  // not counted.
  QTest::qWait(100);
  QSignalSpy spy(model.get(), &ReposListViewModel::changed);
  repos->update(repo);  // the stream delivers the same list again
  QTest::qWait(300);
  EXPECT_EQ(spy.count(), 0);
  Repo tinted = repo;
  tinted.tileTint = "#112233";
  repos->update(tinted);
  ASSERT_TRUE(waitUntil([&] { return model->rows()[0].repo.tileTint == tinted.tileTint; }));
  // The count covers both updates: the unchanged one added nothing and the new tint added exactly
  // one.
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(ReposListViewModelTest, followsTheCheckedOutBranchOfEachRepository) {
  GitRepoBuilder onFeature;
  onFeature.commitEmpty("first");
  onFeature.checkoutNewBranch("feature");
  GitRepoBuilder detached;
  detached.commitEmpty("first");
  detached.commitEmpty("second");
  // HEAD~1 needs a parent commit, which is why this folder gets two commits.
  detached.detach("HEAD~1");
  const Repo feature = storeRepo("feature", at(), onFeature.path());
  const Repo headless = storeRepo("detached", at(1min), detached.path());
  const Repo missing = storeRepo("missing", at(2min));
  auto model = makeModel();
  model->observe();
  ASSERT_TRUE(waitUntil([&] { return model->currentBranchByRepo().contains(feature.id); }));
  EXPECT_EQ(model->currentBranchByRepo().size(), 1U) << "no entry for a detached HEAD or a folder that is gone";
  EXPECT_EQ(model->currentBranch(feature), "feature");
  EXPECT_EQ(model->currentBranch(headless), "main") << "the default branch stands in";
  EXPECT_EQ(model->currentBranch(missing), "main");

  onFeature.checkout("main");
  ASSERT_TRUE(waitUntil([&] { return model->currentBranch(feature) == "main"; })) << "the poll picks up a checkout";

  // The two repositories left never had an entry of their own, so the map becomes empty while
  // rows() still holds two.
  repos->deleteRepo(feature.id);
  ASSERT_TRUE(waitUntil([&] { return model->currentBranchByRepo().empty(); })) << "the next refresh starts afresh";
  EXPECT_EQ(model->rows().size(), 2U);
}

TEST_F(ReposListViewModelTest, groupsTheStoredReviewsAndFindsFailedOnesWithFindings) {
  const Repo repo = storeRepo("app", at());
  const Review draft = storeReview(repo.id, ReviewStatus::draft, at(1min));
  const Review failedBare = storeReview(repo.id, ReviewStatus::failed, at(2min));
  const Review failedWithFinding = storeReview(repo.id, ReviewStatus::failed, at(3min));
  comments->insert({makeComment(failedWithFinding.id)});
  const Review running = storeReview(repo.id, ReviewStatus::running, at(4min));
  auto model = makeModel();
  model->observe();
  // All four stored reviews can be looked up by id, but reviews() lists two of them: the draft is
  // left out, and a failed review counts only if it has a finding. The shorter list is therefore
  // awaited separately.
  ASSERT_TRUE(waitUntil([&] { return model->reviewsByID().size() == 4; }));
  ASSERT_TRUE(waitUntil([&] { return model->reviews(repo.id).size() == 2; }));
  // The repositories arrive on a stream of their own.
  ASSERT_TRUE(waitUntil([&] { return model->repoName(repo.id).has_value(); }));
  // Newest first: the running review from minute 4 comes before the failed one from minute 3.
  EXPECT_EQ(model->reviews(repo.id)[0].id, running.id);
  EXPECT_EQ(model->reviews(repo.id)[1].id, failedWithFinding.id);
  EXPECT_TRUE(model->review(draft.id).has_value()) << "hidden reviews can still be looked up";
  EXPECT_TRUE(model->review(failedBare.id).has_value());
  EXPECT_EQ(model->repoName(repo.id), "app");
  EXPECT_EQ(model->repoName(RepoID::random()), std::nullopt);

  // A new status does not move the review. It remains the newest, so the same index can be polled
  // for the change.
  reviews->updateStatus(ReviewStatus::completed, at(5min), std::nullopt, running.id);
  ASSERT_TRUE(waitUntil([&] { return model->reviews(repo.id)[0].status == ReviewStatus::completed; }));
}

// A run cancelled before it found anything stays listed, so it can be opened and run again; a new
// model over the same store (the next start) lists it too.
TEST_F(ReposListViewModelTest, aCancelledReviewWithoutFindingsStaysListedAlsoForTheNextModel) {
  const Repo repo = storeRepo("app", at());
  const Review rerun = storeReview(repo.id, ReviewStatus::running, at(1min));
  auto model = makeModel();
  model->observe();
  ASSERT_TRUE(waitUntil([&] { return model->reviews(repo.id).size() == 1; }));
  reviews->updateStatus(ReviewStatus::cancelled, at(2min), std::nullopt, rerun.id);
  // The optional is dereferenced without a check, which relies on the wait above having already
  // seen this review.
  ASSERT_TRUE(waitUntil([&] { return model->review(rerun.id)->status == ReviewStatus::cancelled; }));
  ASSERT_EQ(model->reviews(repo.id).size(), 1U);
  EXPECT_EQ(model->reviews(repo.id)[0].id, rerun.id);
  EXPECT_EQ(model->recentReviews().size(), 1U);

  // The first model is gone before the second one starts, so the second can know the review only
  // from the store.
  model.reset();
  auto next = makeModel();
  next->observe();
  ASSERT_TRUE(waitUntil([&] { return next->reviews(repo.id).size() == 1; }));
  EXPECT_EQ(next->reviews(repo.id)[0].status, ReviewStatus::cancelled);
}

TEST_F(ReposListViewModelTest, aReviewIsActiveOnlyWhenItsOwnFindingsChange) {
  const Repo repo = storeRepo("app", at());
  const Review watched = storeReview(repo.id, ReviewStatus::running, at());
  const Review other = storeReview(repo.id, ReviewStatus::completed, at(1min));
  comments->insert({makeComment(watched.id, 1)});
  auto model = makeModel();
  model->observe();
  ASSERT_TRUE(waitUntil([&] { return model->recentReviews().size() == 2; }));
  // The first list of each watch is its baseline. A finding inserted before that list arrived
  // would be part of it and would not count as activity, so the inserts below must wait for both
  // watches.
  ASSERT_TRUE(waitUntil([&] { return model->watchedListsReceived() == 2; })) << "the watches read their first lists";
  EXPECT_TRUE(model->lastActivity().empty()) << "opening does not count as activity";
  EXPECT_FALSE(model->hasRecentActivity(now()));

  QSignalSpy activity(model.get(), &ReposListViewModel::activityChanged);
  comments->insert({makeComment(other.id, 2)});
  ASSERT_TRUE(waitUntil([&] { return model->lastActivity().contains(other.id); }));
  // Leaves time for a wrong entry for the watched review, or for a second signal, to turn up
  // before the checks.
  QTest::qWait(300);
  EXPECT_FALSE(model->lastActivity().contains(watched.id)) << "another review's finding leaves this one alone";
  EXPECT_EQ(activity.count(), 1);

  const Timestamp before = now();
  comments->insert({makeComment(watched.id, 3)});
  ASSERT_TRUE(waitUntil([&] { return model->lastActivity().contains(watched.id); }));
  const Timestamp recorded = model->lastActivity().at(watched.id);
  EXPECT_GE(recorded, before);
  // The active period lasts five seconds and excludes its end: 4999 ms after the recorded time
  // still counts, 5000 ms does not.
  EXPECT_TRUE(model->isRecentlyActive(watched, recorded + 4999ms));
  EXPECT_FALSE(model->isRecentlyActive(watched, recorded + 5s));
  EXPECT_TRUE(model->hasRecentActivity(recorded + 1s));
}

TEST_F(ReposListViewModelTest, aReviewLeavingTheNewestFiveKeepsItsActivityButIsNoLongerWatched) {
  const Repo repo = storeRepo("app", at());
  const Review oldest = storeReview(repo.id, ReviewStatus::completed, at());
  auto model = makeModel();
  model->observe();
  ASSERT_TRUE(waitUntil([&] { return model->recentReviews().size() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return model->watchedListsReceived() == 1; })) << "the watch read its first list";
  comments->insert({makeComment(oldest.id, 1)});
  ASSERT_TRUE(waitUntil([&] { return model->lastActivity().contains(oldest.id); }));
  const Timestamp first = model->lastActivity().at(oldest.id);
  // Minutes 1 to 5 are all later than the first review's time, so these five fill the recent list
  // and push it out.
  for (int i = 1; i <= 5; ++i) storeReview(repo.id, ReviewStatus::completed, at(std::chrono::minutes(i)));
  // The size alone would be reached too early: after four of the five inserts the list already has
  // five entries, with the oldest still at the back.
  ASSERT_TRUE(waitUntil([&] {
    return model->recentReviews().size() == 5 && model->recentReviews().back().id != oldest.id;
  }));
  comments->insert({makeComment(oldest.id, 2)});
  QTest::qWait(300);
  // The time of the first finding is kept, and the second finding does not move it, because the
  // review is no longer watched.
  EXPECT_EQ(model->lastActivity().at(oldest.id), first);
}

TEST_F(ReposListViewModelTest, stopsFollowingWhenObservationStops) {
  storeRepo("app", at());
  auto model = makeModel();
  model->observe();
  ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 1; }));
  model->stopObserving();
  storeRepo("later", at(1min));
  QTest::qWait(300);
  EXPECT_EQ(model->rows().size(), 1U) << "the values keep their last state";
  // Observing again picks up the present state of the store, including the repository that was
  // added in between.
  model->observe();
  ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 2; }));
}

TEST_F(ReposListViewModelTest, aFailedEditIsReported) {
  auto model = makeModel();
  const Repo neverStored(RepoID::random(), "ghost", {1}, "main", at(), std::nullopt, std::nullopt);
  bool done = false;
  // The callback runs after a failure too, so it marks only the end of the edit. Success or
  // failure has to be read from errorMessage().
  model->update(neverStored, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  ASSERT_TRUE(model->errorMessage().has_value());
  EXPECT_TRUE(model->errorMessage()->starts_with("Could not save repository settings: ")) << *model->errorMessage();
  // Cleared so that the empty message checked at the end belongs to the second edit.
  model->setErrorMessage(std::nullopt);

  const Repo stored = storeRepo("app", at());
  Repo renamed = stored;
  renamed.name = "renamed";
  done = false;
  model->update(renamed, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  // Read from the store itself, since this model never observes and has no rows to look at.
  EXPECT_EQ(repos->repo(stored.id)->name, "renamed");
}

// Looks the repository up at the moment of the call. This lets the test prove the order
// afterwards: runs are cancelled while the repository is still stored, and only then is it
// deleted.
class RecordingCanceller final : public ReviewRunCanceller {
 public:
  explicit RecordingCanceller(ReposRepository& repos) : repos_(repos) {}
  void cancelRunningReviews(const RepoID& repoId) override {
    cancelled.push_back(repoId);
    stillStoredWhenCancelled = repos_.repo(repoId).has_value();
  }
  std::vector<RepoID> cancelled;
  bool stillStoredWhenCancelled = false;

 private:
  ReposRepository& repos_;
};

TEST_F(ReposListViewModelTest, removalNamesWhatGoesAndStopsRunningReviewsFirst) {
  const Repo repo = storeRepo("app", at());
  const Repo kept = storeRepo("kept", at(1min));
  // Three completed reviews and the running one give the count of 4 expected below. The review of
  // the other repository must not be included.
  for (int i = 0; i < 3; ++i) storeReview(repo.id, ReviewStatus::completed, at(std::chrono::minutes(i)));
  storeReview(repo.id, ReviewStatus::running, at(10min));
  storeReview(kept.id, ReviewStatus::completed, at());
  auto model = makeModel();
  model->observe();
  ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 2; }));

  std::optional<RepoRemovalSummary> summary;
  model->removalSummary(repo.id, [&](RepoRemovalSummary s) { summary = s; });
  ASSERT_TRUE(waitUntil([&] { return summary.has_value(); }));
  EXPECT_EQ(summary->repoName, "app");
  EXPECT_EQ(summary->reviewCount, 4);

  RecordingCanceller canceller(*repos);
  // The model gets a plain pointer, so the canceller has to stay alive until the removal is done.
  model->setRunCanceller(&canceller);
  bool done = false;
  model->remove(repo.id, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(canceller.cancelled, std::vector<RepoID>{repo.id});
  EXPECT_TRUE(canceller.stillStoredWhenCancelled);
  // The callback reports the end of the removal, while the rows follow through the stream and are
  // awaited separately.
  ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 1; }));
  EXPECT_EQ(model->rows()[0].repo.id, kept.id);
  ASSERT_TRUE(waitUntil([&] { return model->reviewsByID().size() == 1; })) << "its reviews went with it";
}

}  // namespace
}  // namespace quorvex
