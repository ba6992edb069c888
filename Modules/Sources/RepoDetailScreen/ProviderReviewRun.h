// The AI review feature's run controller as the repository screen drives it, and the notes it reads.
//
//   services.makeRun = providerRunFactory(ProviderRunServices{...}, mainQueue);
#pragma once

#include "FeaturesAIReview/RunDiffReviewController.h"
#include "PersistenceRepositories/UserCommentsRepository.h"
#include "RepoDetailScreen/RepoDetailModel.h"

#include <memory>
#include <string>
#include <utility>

namespace quorvex {

/// The user's notes of a review's diff: the notes asked for under the review's own refs are read
/// under the refs the diff screen stores them with; every other call passes through.
class ReviewNotesRepository final : public UserCommentsRepository {
 public:
  ReviewNotesRepository(std::shared_ptr<UserCommentsRepository> inner, std::pair<std::string, std::string> reviewRefs,
                        std::optional<std::pair<std::string, std::string>> notesRefs);

  void insert(const UserComment& comment) override { inner_->insert(comment); }
  void update(const UserComment& comment) override { inner_->update(comment); }
  bool deleteComment(const UserCommentID& id) override { return inner_->deleteComment(id); }
  [[nodiscard]] std::vector<UserComment> comments(const RepoID& repoId, const std::string& baseRef,
                                                  const std::string& headRef) override;
  [[nodiscard]] Stream<std::vector<UserComment>> observeComments(const RepoID& repoId, const std::string& baseRef,
                                                                 const std::string& headRef) override {
    return inner_->observeComments(repoId, baseRef, headRef);
  }

 private:
  std::shared_ptr<UserCommentsRepository> inner_;
  std::pair<std::string, std::string> reviewRefs_;
  std::optional<std::pair<std::string, std::string>> notesRefs_;
};

/// What a provider run needs beyond the request.
struct ProviderRunServices {
  std::shared_ptr<ReviewsRepository> reviewsRepo;
  std::shared_ptr<CommentsRepository> commentsRepo;
  std::shared_ptr<UserCommentsRepository> userCommentsRepo;
  std::shared_ptr<ReviewOverviewRepository> overviewRepo;
  std::shared_ptr<const BookmarkStore> bookmarks;
  BookmarkData bookmark;
  std::shared_ptr<GitService> git;
  std::shared_ptr<const RepoSearch> repoSearch;
  std::shared_ptr<const FileContentReader> fileReader;
  std::shared_ptr<const KeychainStore> keychain;
  std::shared_ptr<const ProviderFactory> providers;
  RunDiffReviewController::PrecisionGateResolver precisionGateResolver;
  std::string bundleID;
  std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory;
};

/// A RunDiffReviewController seen as the screen's provider run.
class ProviderReviewRun final : public DiffReviewRun {
 public:
  ProviderReviewRun(RunDiffReviewController::Dependencies dependencies, MainQueue& mainQueue);

  [[nodiscard]] const Review& review() const override { return controller_.review(); }
  [[nodiscard]] Status status() const override;
  [[nodiscard]] bool isPartialSuccess() const override { return controller_.isPartialSuccess(); }
  void start(std::shared_ptr<const Diff> diff, std::optional<std::string> commitMessage) override;
  void cancel() override { controller_.cancel(); }
  [[nodiscard]] ReviewActivityModel* activity() override { return &controller_.activity(); }
  [[nodiscard]] std::vector<ReviewerOutcome> reviewerOutcomes() const override {
    return controller_.reviewerOutcomes();
  }

  [[nodiscard]] RunDiffReviewController& controller() noexcept { return controller_; }

 private:
  RunDiffReviewController controller_;
};

/// Builds the screen's provider runs over the services.
[[nodiscard]] RepoDetailModel::RunFactory providerRunFactory(ProviderRunServices services, MainQueue& mainQueue);

}  // namespace quorvex
