// The review the repository screen looks at (RepoDetailModel, see its header): following its stored
// record, findings, notes and reviewers, reading them again once its run ends, its agent transcript,
// opening a requested review and finishing one that runs elsewhere.
#include "RepoDetailScreen/RepoDetailModel.h"

#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "FeaturesAIReview/StartReviewUseCase.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/AgentReviewRun.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "PersistenceRepositories/AgentReviewSessionsRepository.h"
#include "PersistenceRepositories/ReviewersRepository.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Logger.h"
#include "RepoDetailScreen/ReviewRunKeeper.h"

#include <algorithm>
#include <utility>

namespace quorvex {

namespace {

const Logger& transcriptLog() {
  static const Logger log("app.quorvex", "RepoDetail.AgentTranscript");
  return log;
}

/// Follows a change stream on the blocking pool and applies each value on the main thread until the
/// token is cancelled or the stream ends.
/// `ended`, when given, runs on the main thread when the stream ends without being cancelled.
template <typename T, typename Apply>
void follow(Stream<T> stream, CancelToken token, MainQueue& mainQueue, Apply apply, std::function<void()> ended = {}) {
  auto owned = std::make_shared<Stream<T>>(std::move(stream));
  BackgroundExecutor::shared().post([owned, token, &mainQueue, apply = std::move(apply),
                                     ended = std::move(ended)]() mutable {
    try {
      while (!token.isCancelled()) {
        std::optional<T> value = owned->next(token);
        if (!value) break;
        while (auto newer = owned->tryNext()) value = std::move(newer);
        auto shared = std::make_shared<T>(std::move(*value));
        mainQueue.post([token, apply, shared] {
          if (!token.isCancelled()) apply(std::move(*shared));
        });
      }
    } catch (...) {
      // A failed or cancelled stream only ends the following.
    }
    owned.reset();
    if (ended && !token.isCancelled()) {
      mainQueue.post([token, ended] {
        if (!token.isCancelled()) ended();
      });
    }
  });
}

/// A review of the route's comparison: the same branches, the working tree, or the same commit (a
/// review names it by its abbreviated id).
[[nodiscard]] bool reviewsRoute(const Review& review, const RepoRoute& route) {
  const RepoRoute reviewed = RepoRoute::fromHeadAndBase(review.branchHead, review.branchBase);
  if (reviewed.which() != route.which()) return false;
  const auto* commit = route.commitPayload();
  if (!commit) return reviewed == route;
  const std::string& shown = commit->sha;
  const std::string& named = reviewed.commitPayload()->sha;
  const std::size_t common = std::min(shown.size(), named.size());
  return shown.compare(0, common, named, 0, common) == 0;
}

}  // namespace

// MARK: - The review being looked at

void RepoDetailModel::followReview(const std::optional<ReviewID>& reviewId, Completion rosterLoaded) {
  if (following_) following_->cancel();
  following_ = std::make_unique<CancelSource>(token());
  if (reviewId) adoptKeptRun(*reviewId);
  restoreAgentTranscript(reviewId);
  followedReviewId_ = reviewId;
  phaseComplete_.reset();
  if (!reviewId) {
    followingFindings_.reset();
    commentsRead_ = true;
    overviewRead_ = true;
    store(reviewComments_, {});
    store(reviewOverview_, ReviewOverviewSnapshot(std::nullopt, {}));
    store(activeReview_, {});
    store(reviewerRoster_, {});
    if (rosterLoaded) rosterLoaded();
    return;
  }
  const CancelToken following = following_->token();
  followFindings(*reviewId);
  follow(services_.reviewsRepo->observeReview(*reviewId), following, mainQueue_, [this](std::optional<Review> review) {
    if (activeReview_ == review) return;
    activeReview_ = std::move(review);
    // Before the screen hears of the end: it must not show the report from findings read before it.
    rereadFindingsOnFinish();
    notify();
  });
  if (!services_.reviewersRepo) {
    store(reviewerRoster_, {});
    if (rosterLoaded) rosterLoaded();
    return;
  }
  postAndReply(
      BackgroundExecutor::shared(), [repo = services_.reviewersRepo, id = *reviewId] { return repo->reviewers(id); },
      mainQueue_, following, [this, rosterLoaded = std::move(rosterLoaded)](JobResult<std::vector<Reviewer>> result) {
        store(reviewerRoster_, result ? std::move(result).value() : std::vector<Reviewer>{});
        if (rosterLoaded) rosterLoaded();
      });
}

void RepoDetailModel::followFindings(const ReviewID& reviewId) {
  if (followingFindings_) followingFindings_->cancel();
  followingFindings_ = std::make_unique<CancelSource>(following_->token());
  commentsRead_ = false;
  overviewRead_ = false;
  // A read (or a stream that ended without one) marks its half read; the screen hears of it once.
  const auto markRead = [](bool& read) {
    const bool first = !read;
    read = true;
    return first;
  };
  const CancelToken token = followingFindings_->token();
  follow(
      services_.commentsRepo->observeComments(reviewId), token, mainQueue_,
      [this, markRead](std::vector<Comment> comments) {
        const bool first = markRead(commentsRead_);
        if (reviewComments_ == comments && !first) return;
        reviewComments_ = std::move(comments);
        notify();
      },
      [this, markRead] {
        if (markRead(commentsRead_)) notify();
      });
  follow(
      services_.overviewRepo->observeOverview(reviewId), token, mainQueue_,
      [this, markRead](ReviewOverviewSnapshot overview) {
        const bool first = markRead(overviewRead_);
        if (reviewOverview_ == overview && !first) return;
        reviewOverview_ = std::move(overview);
        notify();
      },
      [this, markRead] {
        if (markRead(overviewRead_)) notify();
      });
}

void RepoDetailModel::rereadFindingsOnFinish() {
  const bool complete = aiReviewPhase().which == AIReviewPhase::Case::complete;
  const bool finished = phaseComplete_.has_value() && !*phaseComplete_ && complete;
  phaseComplete_ = complete;
  // The findings' last values may have been read before the run stored its last ones; a new
  // observation's first read comes after the end was seen.
  if (finished && followedReviewId_ && following_) followFindings(*followedReviewId_);
}

std::optional<ReviewID> RepoDetailModel::keptRunOfRoute() const {
  const auto& route = controller_.initialRoute();
  if (!services_.runKeeper || !route) return std::nullopt;
  return services_.runKeeper->latest(controller_.repo().id,
                                     [&route](const Review& review) { return reviewsRoute(review, *route); });
}

void RepoDetailModel::restoreAgentTranscript(const std::optional<ReviewID>& reviewId, Completion done) {
  if (restoring_) restoring_->cancel();
  restoring_ = std::make_unique<CancelSource>(token());
  auto finish = [done] {
    if (done) done();
  };
  auto clear = [this] { clearAgentProgress(); };
  if (!reviewId) {
    clear();
    return finish();
  }
  if (agentRunController_ && agentRunController_->review().id == *reviewId) {
    agentProgress_ = runProgress_.get();
    restoredProgress_.reset();
    agentProgressReviewId_ = reviewId;
    notify();
    return finish();
  }
  if (agentProgressReviewId_ == reviewId) return finish();
  if (!services_.agentSessionsRepo) {
    clear();
    return finish();
  }
  struct Restored {
    bool usable = false;
    std::vector<AgentTranscriptEntry> entries;
    std::optional<AgentStopReason> stopReason;
  };
  postAndReply(
      BackgroundExecutor::shared(),
      [sessions = services_.agentSessionsRepo, id = *reviewId] {
        std::vector<AgentReviewSession> stored;
        try {
          stored = sessions->sessions(id);
        } catch (const std::exception& error) {
          transcriptLog().error("session fetch failed for review {}: {}", id.description(), error.what());
          throw;
        }
        Restored restored;
        if (stored.empty() || !stored.back().stopReason) return restored;
        const auto& last = stored.back();
        try {
          restored.entries = sessions->transcriptEntries(last.id);
        } catch (const std::exception& error) {
          transcriptLog().error("transcript fetch failed for session {}: {}", last.id.description(), error.what());
          throw;
        }
        restored.usable = true;
        restored.stopReason = last.stopReason;
        return restored;
      },
      mainQueue_, restoring_->token(), [this, id = *reviewId, finish, clear](JobResult<Restored> result) {
        // A run of the review started meanwhile shows its own live progress.
        if (agentRunController_ && agentRunController_->review().id == id) return finish();
        if (!result) return finish();
        if (!result.value().usable) {
          clear();
          return finish();
        }
        restoredProgress_ = AgentReviewRun::loadTranscript(result.value().entries, result.value().stopReason, mainQueue_);
        agentProgress_ = restoredProgress_.get();
        agentProgressReviewId_ = id;
        notify();
        finish();
      });
}

void RepoDetailModel::showReviewedDiff(const Review& review, Completion done) {
  auto showSnapshot = [this, review, done](bool thenCheck) {
    postAndReply(
        BackgroundExecutor::shared(), [reviews = services_.reviewsRepo, id = review.id] { return reviews->loadDiffSnapshot(id); },
        mainQueue_, token(), [this, review, done, thenCheck](JobResult<std::optional<DiffSnapshot>> result) {
          if (!result || !result.value()) {
            if (done) done();
            return;
          }
          controller_.showHistoricalSnapshot(*result.value());
          if (thenCheck) return controller_.checkHistoricalWorkingTreeDiff(review, done);
          if (done) done();
        });
  };
  if (review.branchHead == StartReviewUseCase::workingTreeHead) return showSnapshot(true);
  if (const auto sha = Review::commitSha(review.branchBase, review.branchHead)) {
    return controller_.showReviewedCommit(*sha, std::move(done));
  }
  if (review.baseSha && review.headSha) return controller_.showReviewedRange(*review.baseSha, *review.headSha, std::move(done));
  showSnapshot(false);
}

void RepoDetailModel::openRequestedReview(const std::optional<ReviewID>& reviewId,
                                          const std::function<void(const ReviewID&)>& activate,
                                          std::function<bool(const ReviewID&)> stillRequested,
                                          std::function<void(const ReviewID&)> consume, Completion done) {
  auto loadBranches = [this, done] { controller_.loadBranches(done); };
  if (!reviewId) return loadBranches();
  if (activate) activate(*reviewId);
  auto requested = [stillRequested = std::move(stillRequested)](const ReviewID& id) {
    return !stillRequested || stillRequested(id);
  };
  // A newer request that arrived meanwhile is neither shown over nor cleared here: its own call does both.
  auto finish = [id = *reviewId, requested, consume = std::move(consume), loadBranches] {
    if (requested(id) && consume) consume(id);
    loadBranches();
  };
  postAndReply(
      BackgroundExecutor::shared(), [reviews = services_.reviewsRepo, id = *reviewId] { return reviews->review(id); },
      mainQueue_, token(), [this, id = *reviewId, requested, finish](JobResult<std::optional<Review>> result) {
        std::optional<Review> review = result ? std::move(result).value() : std::nullopt;
        if (review && requested(id)) return showReviewedDiff(*review, finish);
        finish();
      });
}

void RepoDetailModel::finishExternalReview(Completion done) {
  if (runController_ || !activeReview_ || activeReview_->status != ReviewStatus::running) {
    if (done) done();
    return;
  }
  // Held here after all: stopped here; the run then records its own outcome.
  if (agentRunController_ && agentRunController_->review().id == activeReview_->id) agentRunController_->cancel();
  if (services_.runKeeper) (void)services_.runKeeper->cancel(activeReview_->id);
  const Timestamp finishedAt = now();
  Review shown = *activeReview_;
  shown.status = ReviewStatus::cancelled;
  shown.finishedAt = finishedAt;
  shown.failureMessage.reset();
  store(activeReview_, std::optional<Review>(shown));
  postAndReply(
      BackgroundExecutor::shared(),
      [reviews = services_.reviewsRepo, cancelRun = services_.cancelExternalRun, id = shown.id, finishedAt] {
        if (cancelRun) cancelRun(id);
        // A run that ended meanwhile recorded its own outcome.
        const auto stored = reviews->review(id);
        if (stored && (stored->status == ReviewStatus::completed || stored->status == ReviewStatus::failed ||
                       stored->status == ReviewStatus::cancelled)) {
          return;
        }
        reviews->updateStatus(ReviewStatus::cancelled, finishedAt, std::nullopt, id);
      },
      mainQueue_, token(), [done](JobResult<void>) {
        if (done) done();
      });
}

}  // namespace quorvex
