// The read side's test fixture: live repositories over a fresh, migrated SQLite database, values to
// store, and a notification sink that records what it is told.
#pragma once

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformMCPServer/Read/MCPReadNotificationSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::testing {

/// 2025-01-31T09:30:00Z plus `offset`.
inline Timestamp readAt(std::chrono::milliseconds offset = {}) {
  // An offset in minutes converts by itself: readAt(std::chrono::minutes(1)) is 09:31:00Z.
  return fromMillisecondsSinceEpoch(1738315800000) + offset;
}

// Equality compares both the address and the subscriber, so a matcher also fails when the right
// URI is reported to the wrong connection.
struct ReadNotice {
  std::string uri;
  Uuid subscriber;
  friend bool operator==(const ReadNotice&, const ReadNotice&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadNotice. Failed matchers then print readable text instead of raw bytes.
inline void PrintTo(const ReadNotice& notice, std::ostream* out) {
  *out << notice.uri << " -> " << notice.subscriber.string();
}

/// Records every notice in a channel, in arrival order.
class RecordingSink final : public MCPReadNotificationSink {
 public:
  void resourceUpdated(const std::string& uri, const Uuid& subscriberID) override {
    // Only queues the notice. The test takes it out later by polling, so the registry is not held
    // up by a slow test.
    channel_.feed.push(ReadNotice{uri, subscriberID});
  }

  /// The notices that arrive within `window` (waiting the whole window).
  std::vector<ReadNotice> noticesWithin(std::chrono::milliseconds window = std::chrono::milliseconds(300)) {
    // The steady clock keeps the window right even if the system time is changed during a test.
    const auto deadline = std::chrono::steady_clock::now() + window;
    std::vector<ReadNotice> notices;
    // Each pass empties the channel and then sleeps 2 ms. Notices are taken out for good, so a
    // later call sees only those that came after.
    while (std::chrono::steady_clock::now() < deadline) {
      while (auto notice = channel_.stream.tryNext()) notices.push_back(std::move(*notice));
      sleepFor(std::chrono::milliseconds(2));
    }
    return notices;
  }

  /// Waits up to `timeout` for `count` notices, then returns those that came (no extra wait).
  std::vector<ReadNotice> awaitNotices(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<ReadNotice> notices;
    // Takes one notice per pass and stops at the count, so surplus notices stay in the channel for
    // the next noticesWithin to find.
    while (notices.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (auto notice = channel_.stream.tryNext()) notices.push_back(std::move(*notice));
      else sleepFor(std::chrono::milliseconds(2));
    }
    // After a time-out this holds fewer than count notices. Nothing fails here, so the caller has
    // to check the size or the contents.
    return notices;
  }

 private:
  ChannelPair<ReadNotice> channel_ = makeChannel<ReadNotice>();
};

/// Live repositories over one fresh in-memory database.
struct ReadStores {
  // Must stay the first member, since the initialisers below use it. All four repositories share
  // this one database, so a comment stored through one can belong to a review created through
  // another.
  std::shared_ptr<AppDatabase> database = AppDatabase::makeInMemory();
  std::shared_ptr<ReposRepositoryLive> repos = std::make_shared<ReposRepositoryLive>(database);
  std::shared_ptr<ReviewsRepositoryLive> reviews = std::make_shared<ReviewsRepositoryLive>(database);
  std::shared_ptr<CommentsRepositoryLive> comments = std::make_shared<CommentsRepositoryLive>(database);
  std::shared_ptr<ReviewOverviewRepositoryLive> overview = std::make_shared<ReviewOverviewRepositoryLive>(database);

  Repo storeRepo(std::string name = "quorvex", Timestamp addedAt = readAt()) {
    // The id is random, so repeated calls store separate repos even under the same name.
    Repo repo(RepoID::random(), std::move(name), {0x62, 0x6B}, "main", addedAt, std::nullopt, std::nullopt);
    repos->insert(repo);
    return repo;
  }

  /// A stored review with file rows of the given paths and languages.
  Review storeReview(const RepoID& repoId, Timestamp createdAt = readAt(), ReviewStatus status = ReviewStatus::pending,
                     const std::vector<std::pair<std::string, std::optional<std::string>>>& files = {}) {
    Review review(ReviewID::random(), repoId, "main", "feature/x", std::nullopt, std::nullopt, status, createdAt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
    // The rows carry the review's id and are handed over together with it in one create call. With
    // the default empty list the review is stored without files.
    std::vector<ReviewFile> rows;
    for (const auto& [path, language] : files)
      rows.emplace_back(ReviewFileID::random(), review.id, path, language, DiffFile::Status::modified);
    reviews->create(review, rows);
    return review;
  }

  Comment storeComment(const ReviewID& reviewId, std::string path = "src/a.c", std::int64_t line = 1,
                       Timestamp createdAt = readAt()) {
    Comment comment(CommentID::random(), reviewId, std::move(path), line, CommentSeverity::warning, CommentKind::bug,
                    "Title", "Body", std::nullopt, std::nullopt, ReviewerID("openai/gpt-5"), std::nullopt, createdAt);
    // The repository takes a list, so a single comment is wrapped in one. Each call is its own
    // insert, which the subscription tests rely on to get one change per call.
    comments->insert({comment});
    return comment;
  }

  ReviewAnnotation storeAnnotation(const ReviewID& reviewId, std::string title = "Layering",
                                   Timestamp createdAt = readAt()) {
    ReviewAnnotation annotation(ReviewAnnotationID::random(), reviewId, AnnotationKind::tradeoff, std::move(title),
                                "Body", std::nullopt, std::nullopt, std::nullopt, createdAt);
    // Adds to the review's annotations, so calling this again for the same review stores a further
    // one under a new random id.
    overview->appendAnnotation(annotation);
    return annotation;
  }
};

}  // namespace quorvex::testing
