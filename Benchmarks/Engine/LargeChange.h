// The large change the engine benchmarks review (LargeChangeStream.h), a scripted model that answers
// at once with 50 findings, and everything a single-pass review of it needs (an in-memory database
// with the review's repository and review, live Git, search, bookmark and file services).
#pragma once

#include "LargeChangeStream.h"

#include "CoreReviewEngine/DiffReviewRunner.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/Json.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quorvex::largechange {

// Sets up a review in which the model costs no time, so that what gets timed is the engine's own
// work. answer() builds one JSON envelope whose findings point at rewritten lines of the change,
// and InstantProvider streams that text in small pieces for each request. ReviewSetup joins the
// provider with a fresh in-memory database, live services and the loaded diff; callers take a
// runner() from it and hand that to runSinglePass(). Repeated runs on one setup share its database
// and its review row.
inline constexpr int kFindings = 50;

// Answers every request at once with the same envelope.
class InstantProvider final : public Provider {
 public:
  explicit InstantProvider(std::string answer) : answer_(std::move(answer)) {}
  std::string_view id() const noexcept override { return "instant"; }
  std::string displayName() const override { return "Instant"; }
  std::vector<ModelInfo> listModels(const CancelToken&) const override { return {}; }
  // Queues every chunk and finishes the feed before the stream is returned, so a reader finds the
  // complete answer waiting. The request is ignored, so each call gives the same text.
  ChatStream stream(const ChatRequest&) const override {
    auto channel = makeChannel<ChatChunk>();
    // substr shortens the last piece by itself: an answer of 150 bytes goes out as 64, 64 and 22.
    for (std::size_t i = 0; i < answer_.size(); i += 64) channel.feed.push(ChatChunk::text(answer_.substr(i, 64)));
    channel.feed.push(ChatChunk::usage(TokenUsage{1000000, 5000, 1005000, std::nullopt, std::nullopt, std::nullopt}));
    channel.feed.push(ChatChunk::finish(FinishReason::stop));
    channel.feed.finish();
    // The stream is a member of the local channel, which a plain return would not move, hence the
    // explicit move.
    return std::move(channel.stream);
  }

 private:
  std::string answer_;
};

inline std::string answer() {
  Json findings = Json::array();
  for (int i = 0; i < kFindings; ++i) {
    // Files whose diff fits the prompt's diff budget (the others are anchored nowhere).
    const int file = i % 5;
    const int line = 2 * (1 + i);  // a rewritten line
    Json f = Json::object();
    f["kind"] = "bug";
    f["path"] = filePath(file);
    f["line"] = line;
    f["severity"] = i % 3 == 0 ? "warning" : "suggestion";
    f["title"] = "Finding " + std::to_string(i);
    f["body"] = "The computed value changes its label, which callers compare against.";
    if (i % 3 == 0) f["impact"] = "Lookups by label miss.";
    // Taken from lineText rather than a literal, so the quoted code follows the file and line
    // chosen above.
    f["targetCode"] = lineText(file, line, true);
    findings.push_back(f);
  }
  Json envelope = Json::object();
  envelope["title"] = "Relabel computed values";
  envelope["summary"] = "Every second value gets a new label.";
  envelope["findings"] = findings;
  envelope["readiness"] = "needsChanges";
  return writeJson(envelope);
}

/// Everything a review of the change in `folder` needs, with the change's diff loaded.
struct ReviewSetup {
  // `folder` must be a repository with the refs base and head. The review's ids are random, and
  // the bookmark and diff are filled in the body because they need the services made before them.
  explicit ReviewSetup(const std::filesystem::path& folder)
      : database(AppDatabase::makeInMemory()),
        reviews(std::make_shared<ReviewsRepositoryLive>(database)),
        comments(std::make_shared<CommentsRepositoryLive>(database)),
        overview(std::make_shared<ReviewOverviewRepositoryLive>(database)),
        bookmarks(std::make_shared<BookmarkStoreLive>()),
        git(std::make_shared<GitServiceLibgit2>()),
        search(std::make_shared<RepoSearchLibgit2>("/usr/bin/git")),
        reader(std::make_shared<FileContentReaderLive>()),
        provider(std::make_shared<InstantProvider>(answer())),
        review(ReviewID::random(), RepoID::random(), "base", "head", std::nullopt, std::nullopt, ReviewStatus::pending,
               now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential) {
    bookmark = bookmarks->makeBookmark(folder);
    diff = git->diff(git->open(folder), "base", "head", 3);
    // The repository goes in under review.repoId before the review that refers to it, and takes
    // the bookmark made above.
    ReposRepositoryLive(database).insert(
        Repo(review.repoId, "bench", bookmark, "base", now(), std::nullopt, std::nullopt));
    reviews->create(review, {});
  }

  // Builds a new runner over the same shared services on each call; the benchmarks call it outside
  // the timed part.
  [[nodiscard]] DiffReviewRunner runner() const {
    return DiffReviewRunner({.reviewsRepo = reviews,
                             .commentsRepo = comments,
                             .overviewRepo = overview,
                             .bookmarks = bookmarks,
                             .git = git,
                             .repoSearch = search,
                             .fileReader = reader});
  }

  // The const covers only this struct's members: a run still writes to the database through the
  // shared repositories.
  void runSinglePass(const DiffReviewRunner& runner) const {
    runner.runSinglePass(provider, review, diff, bookmark, std::nullopt, {}, "instant-model", false,
                         ReasoningEffort::medium, {}, {});
  }

  // Must stay above the repositories: members are initialised in declaration order, and their
  // constructors take the database.
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<ReviewsRepository> reviews;
  std::shared_ptr<CommentsRepository> comments;
  std::shared_ptr<ReviewOverviewRepository> overview;
  std::shared_ptr<BookmarkStoreLive> bookmarks;
  std::shared_ptr<GitServiceLibgit2> git;
  std::shared_ptr<RepoSearchLibgit2> search;
  std::shared_ptr<FileContentReaderLive> reader;
  std::shared_ptr<InstantProvider> provider;
  BookmarkData bookmark;
  Review review;
  Diff diff;
};

}  // namespace quorvex::largechange
