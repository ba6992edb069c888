/*
 * Answers resource reads and manages resource subscriptions for MCP connections. A read enters
 * through the provider or a read session, has its address parsed in readWith, and reaches
 * readAddress, which loads the review, checks its repository and builds the payload text. A
 * session passes its own DiffMemo along, so its reads share loaded reviews and diffs; a read
 * outside a session passes null and loads afresh. Subscribing runs the same access checks before
 * the registry is changed.
 */
#include "PlatformMCPServer/Read/MCPReadResourceProvider.h"

#include "PlatformFoundation/Channel.h"
#include "PlatformMCPServer/Read/MCPReadDispatchError.h"
#include "PlatformMCPServer/Read/MCPReadPayloads.h"
#include "PlatformMCPServer/Read/MCPReadReviewDiff.h"

#include <utility>

namespace quorvex {

namespace {

constexpr const char* jsonMimeType = "application/json";
/// The review list of a repository asks the store for at most this many reviews.
constexpr std::int64_t reviewListLimit = 100;

/// The stream's first value; the stream is released with the caller's copy, ending its observation.
template <typename T>
T firstValue(Stream<T> stream, const CancelToken& cancel) {
  auto value = stream.next(cancel);
  // A stream that ends before its first value becomes an error, so the client does not mistake it
  // for an empty list.
  if (!value) throw MCPReadDispatchError::observationEmpty();
  return std::move(*value);
}

}  // namespace

// Holds one DiffMemo and hands it to each read. The provider is kept by reference and must outlive
// the session. The memo is used without a lock, so reads of one session must not overlap.
class MCPReadResourceProvider::ReadSession final : public MCPResourceReadSession {
 public:
  explicit ReadSession(const MCPReadResourceProvider& provider) : provider_(provider) {}
  MCPResourceContent readResource(const MCPResourceRead& read, const MCPConnectionContext& context,
                                  const CancelToken& cancel) override {
    return provider_.readWith(read, context, cancel, &diffs_);
  }

 private:
  const MCPReadResourceProvider& provider_;
  DiffMemo diffs_;
};

// The registry may be null: reads still work, while subscribe and unsubscribe throw
// handlerNotInstalled. The other parts are used without a test and must not be null.
MCPReadResourceProvider::MCPReadResourceProvider(std::shared_ptr<MCPReadRepoLookup> reposLookup,
                                                 std::shared_ptr<ReviewsRepository> reviewsRepo,
                                                 std::shared_ptr<CommentsRepository> commentsRepo,
                                                 std::shared_ptr<ReviewOverviewRepository> overviewRepo,
                                                 std::shared_ptr<MCPReadDiffSource> diffSource,
                                                 std::shared_ptr<MCPAuthorization> authorization,
                                                 std::shared_ptr<MCPReadSubscriptionRegistry> subscriptionRegistry)
    : reposLookup_(std::move(reposLookup)),
      reviewsRepo_(std::move(reviewsRepo)),
      commentsRepo_(std::move(commentsRepo)),
      overviewRepo_(std::move(overviewRepo)),
      diffSource_(std::move(diffSource)),
      authorization_(std::move(authorization)),
      subscriptionRegistry_(std::move(subscriptionRegistry)) {}

// Lists just the one fixed address. It needs no authorization here, because readRepos filters by
// client when the address is read.
std::vector<MCPResourceListing> MCPReadResourceProvider::listResources(const MCPConnectionContext&,
                                                                       const CancelToken&) {
  return {MCPResourceListing{MCPReadResourceURI::repos().string(), "Quorvex repos",
                             "Repositories visible to the calling client.", jsonMimeType}};
}

MCPResourceContent MCPReadResourceProvider::readResource(const MCPResourceRead& read, const MCPConnectionContext& context,
                                                         const CancelToken& cancel) {
  return readWith(read, context, cancel, nullptr);
}

std::unique_ptr<MCPResourceReadSession> MCPReadResourceProvider::openReadSession() {
  return std::make_unique<ReadSession>(*this);
}

MCPResourceContent MCPReadResourceProvider::readWith(const MCPResourceRead& read, const MCPConnectionContext& context,
                                                     const CancelToken& cancel, DiffMemo* memo) const {
  const auto address = MCPReadResourceURI::parse(read.uri);
  if (!address) throw MCPReadDispatchError::unknownURI(read.uri);
  // The content carries the address as the client sent it, not one rebuilt from the parsed form.
  return MCPResourceContent{read.uri, jsonMimeType, readAddress(*address, context, cancel, memo)};
}

// Gathers a review's diff, the language of each path and an index from path to position in
// diff.files. Callers get a pointer to const, so an entry kept in the memo is shared without
// copying the diff.
std::shared_ptr<const MCPReadResourceProvider::DiffInputs> MCPReadResourceProvider::diffInputs(
    const Review& review, const CancelToken& cancel, DiffMemo* memo) const {
  // The key is the text of the parsed id, not of the address, so addresses that spell one id
  // differently share a diff.
  const std::string key = review.id.description();
  if (memo != nullptr) {
    if (const auto kept = memo->diffs.find(key); kept != memo->diffs.end()) return kept->second;
  }
  // The diff first: when it fails, the file rows are not read.
  auto inputs = std::make_shared<DiffInputs>(DiffInputs{diffSource_->diff(review), {}, {}});
  // diff() takes no token, so a cancel that came while git ran first takes effect here, before the
  // store is asked.
  cancel.throwIfCancelled();
  for (const auto& row : reviewsRepo_->files(review.id))
    if (row.language) inputs->languages.insert_or_assign(row.path, *row.language);
  inputs->fileByPath.reserve(inputs->diff.files.size());
  // emplace keeps the first entry for a path: files a, b, a give a the position 0 and b the
  // position 1.
  for (std::size_t i = 0; i < inputs->diff.files.size(); ++i) inputs->fileByPath.emplace(inputs->diff.files[i].path, i);
  // Kept only once complete. If a step above throws, the memo has no entry and the next read of
  // the session tries again.
  if (memo != nullptr) memo->diffs.insert_or_assign(key, inputs);
  return inputs;
}

std::string MCPReadResourceProvider::readAddress(const MCPReadResourceURI& address, const MCPConnectionContext& context,
                                                 const CancelToken& cancel, DiffMemo* memo) const {
  using Kind = MCPReadResourceURI::Kind;
  // These two kinds have no review to load, so they must leave before loadReview.
  if (address.kind() == Kind::repos) return readRepos(context, cancel);
  if (address.kind() == Kind::repoReviews) return readRepoReviews(address.repoId(), context, cancel);

  // loadReview also checks the repository, so it must stay ahead of the switch: the cases below do
  // no check of their own.
  const Review review = loadReview(address.reviewId(), context, cancel, memo);
  switch (address.kind()) {
    case Kind::review: {
      auto snapshot = firstValue(overviewRepo_->observeOverview(review.id), cancel);
      ReviewOverviewPayload payload{makeReviewPayload(review), std::nullopt, {}};
      if (snapshot.summary) payload.summary = makeSummaryPayload(*snapshot.summary);
      for (const auto& annotation : snapshot.annotations) payload.annotations.push_back(makeAnnotationPayload(annotation));
      return encodePayloadJSON(payload);
    }
    case Kind::reviewDiff: {
      const auto inputs = diffInputs(review, cancel, memo);
      // The byte cap applies to the diff of the whole review; the single-file case below passes
      // none.
      return reviewDiffJSON(inputs->diff, inputs->languages, mcpReadReviewDiffMaxBytes);
    }
    case Kind::reviewFileDiff: {
      const auto inputs = diffInputs(review, cancel, memo);
      // The index gives a position in diff.files, so the files are not scanned. The path has to
      // match exactly.
      const auto file = inputs->fileByPath.find(address.filePath());
      if (file == inputs->fileByPath.end()) throw MCPReadDispatchError::fileNotInDiff(address.filePath());
      return fileDiffJSON(inputs->diff.files[file->second], inputs->languages);
    }
    case Kind::reviewComments: {
      CommentListPayload payload;
      for (const auto& comment : commentsRepo_->comments(review.id)) payload.comments.push_back(makeCommentPayload(comment));
      return encodePayloadJSON(payload);
    }
    case Kind::reviewAnnotations: {
      auto snapshot = firstValue(overviewRepo_->observeOverview(review.id), cancel);
      AnnotationListPayload payload;
      for (const auto& annotation : snapshot.annotations) payload.annotations.push_back(makeAnnotationPayload(annotation));
      return encodePayloadJSON(payload);
    }
    // Both were answered before the switch.
    case Kind::repos:
    case Kind::repoReviews:
      break;
  }
  return {};
}

std::string MCPReadResourceProvider::readRepos(const MCPConnectionContext& context, const CancelToken& cancel) const {
  RepoListPayload payload;
  for (const auto& repo : reposLookup_->allRepos()) {
    cancel.throwIfCancelled();
    // A repository the client may not see is left out without an error, so a client with access to
    // none reads {"repos":[]}.
    if (authorization_->isAuthorized(repo.id.description(), context)) payload.repos.push_back(makeRepoPayload(repo));
  }
  return encodePayloadJSON(payload);
}

std::string MCPReadResourceProvider::readRepoReviews(const std::string& repoId, const MCPConnectionContext& context,
                                                     const CancelToken& cancel) const {
  // The scope sees the id exactly as it stood in the address, before it is known to be a UUID.
  checkRepo(repoId, context);
  const auto repoID = RepoID::parse(repoId);
  // Reached only by text that passed the check but is no UUID; the address in the error is rebuilt
  // from that text.
  if (!repoID) throw MCPReadDispatchError::unknownURI(MCPReadResourceURI::repoReviews(repoId).string());
  ReviewListPayload payload;
  // firstValue returns the list by value, so it lives until the loop ends although the stream is
  // already released.
  for (const auto& review : firstValue(reviewsRepo_->observeReviews(*repoID, reviewListLimit), cancel))
    payload.reviews.push_back(makeReviewPayload(review));
  return encodePayloadJSON(payload);
}

// Finds a review by its id text and returns it once its repository is known to be open to the
// connection. Malformed and unknown ids both end as reviewNotFound.
Review MCPReadResourceProvider::loadReview(const std::string& reviewId, const MCPConnectionContext& context,
                                           const CancelToken& cancel, DiffMemo* memo) const {
  if (memo != nullptr) {
    // A kept review passed the check when it was first loaded and is not checked again, so one
    // memo must serve one connection only.
    if (const auto kept = memo->reviews.find(reviewId); kept != memo->reviews.end()) return kept->second;
  }
  const auto reviewID = ReviewID::parse(reviewId);
  if (!reviewID) throw MCPReadDispatchError::reviewNotFound(reviewId);
  auto review = reviewsRepo_->review(*reviewID);
  if (!review) throw MCPReadDispatchError::reviewNotFound(reviewId);
  cancel.throwIfCancelled();
  checkRepo(review->repoId.description(), context);
  // This comes after checkRepo, so a refused review does not enter the memo.
  if (memo != nullptr) memo->reviews.insert_or_assign(reviewId, *review);
  return std::move(*review);
}

// The id may be raw address text or the text of a stored id, depending on the caller.
void MCPReadResourceProvider::checkRepo(const std::string& repoId, const MCPConnectionContext& context) const {
  if (!authorization_->isAuthorized(repoId, context)) throw MCPReadDispatchError::repoNotAuthorized(repoId);
}

// Checks that the address can be read now, then registers the connection for it. With the checks
// first, a refused address takes no place under the limit.
void MCPReadResourceProvider::subscribe(const std::string& uri, const MCPConnectionContext& context,
                                        const CancelToken& cancel) {
  if (!subscriptionRegistry_) throw MCPServerError::handlerNotInstalled("resources/subscribe");
  // Only an address that names a resource the connection may read is held; a text that is no
  // address names nothing that could change, so it is dropped without an error.
  const auto address = MCPReadResourceURI::parse(uri);
  if (!address) return;
  using Kind = MCPReadResourceURI::Kind;
  if (address->kind() == Kind::repoReviews) {
    checkRepo(address->repoId(), context);
    // The lookup finds nothing for a malformed id as well as for an unknown one, so both end as
    // unknownURI.
    if (!reposLookup_->repo(address->repoId())) throw MCPReadDispatchError::unknownURI(uri);
  } else if (address->kind() != Kind::repos) {
    // For the other review kinds the load alone is the check: it proves that the review exists and
    // that its repository is allowed.
    const Review review = loadReview(address->reviewId(), context, cancel);
    if (address->kind() == Kind::reviewFileDiff) {
      const auto diff = diffSource_->diff(review);
      // Used only to test that the path is in the diff. The text is dropped, so the empty
      // languages do not matter.
      if (!fileDiffJSON(diff.files, address->filePath(), {})) throw MCPReadDispatchError::fileNotInDiff(address->filePath());
    }
  }
  // The last test before the registry changes: a request cancelled by now leaves no subscription
  // behind.
  cancel.throwIfCancelled();
  // Held under the address as sent and the connection id, the same pair that unsubscribe passes.
  if (subscriptionRegistry_->subscribe(uri, context.connectionID.rawValue) ==
      MCPReadSubscriptionRegistry::Outcome::limitReached)
    throw MCPReadDispatchError::tooManySubscriptions(subscriptionRegistry_->maxPerSubscriber());
}

void MCPReadResourceProvider::unsubscribe(const std::string& uri, const MCPConnectionContext& context,
                                          const CancelToken&) {
  if (!subscriptionRegistry_) throw MCPServerError::handlerNotInstalled("resources/unsubscribe");
  // The address is neither parsed nor checked, so a client can still drop a subscription after the
  // review is gone or its access has ended.
  subscriptionRegistry_->unsubscribe(uri, context.connectionID.rawValue);
}

// Drops what one connection holds. An exception leaving a noexcept function would end the process,
// so the registry call is wrapped.
void MCPReadResourceProvider::releaseSubscriptions(const MCPConnectionID& connection) noexcept {
  if (!subscriptionRegistry_) return;
  try {
    subscriptionRegistry_->unsubscribeAll(connection.rawValue);
  } catch (...) {
    // Only a registry being destroyed refuses work, and it cancels every job itself.
  }
}

}  // namespace quorvex
