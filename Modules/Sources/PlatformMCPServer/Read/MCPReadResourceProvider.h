// The review library as MCP resources: "resources/list", "resources/read", "resources/subscribe" and
// "resources/unsubscribe", and the release of a closed connection's subscriptions.
//
// A read parses the address, applies the calling connection's repository scope, reads the stores
// (change streams for their first value only, released at once), and answers one content of type
// "application/json" whose uri is the request's text exactly as sent. Steps run one after another;
// the first failure ends the read and nothing is kept of it. Failures a client can cause are
// MCPReadDispatchError; store, diff-source and encoder failures pass on unchanged.
//
// Immutable and stateless: every operation asks the services again (a read session keeps the diffs it
// loaded for its own later reads); safe from several sessions at once. Without a registry, subscribe
// and unsubscribe fail as "Method not found".
#pragma once

#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreDomain/DiffSnapshot.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "PlatformMCPServer/Protocol/MCPDispatcher.h"
#include "PlatformMCPServer/Read/MCPReadDiffSource.h"
#include "PlatformMCPServer/Read/MCPReadRepoLookup.h"
#include "PlatformMCPServer/Read/MCPReadResourceURI.h"
#include "PlatformMCPServer/Read/MCPReadSubscriptionRegistry.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvex {

class MCPReadResourceProvider final : public MCPResourceProvider {
 public:
  /// `subscriptionRegistry` may be null: subscriptions are then not supported.
  MCPReadResourceProvider(std::shared_ptr<MCPReadRepoLookup> reposLookup, std::shared_ptr<ReviewsRepository> reviewsRepo,
                          std::shared_ptr<CommentsRepository> commentsRepo,
                          std::shared_ptr<ReviewOverviewRepository> overviewRepo,
                          std::shared_ptr<MCPReadDiffSource> diffSource, std::shared_ptr<MCPAuthorization> authorization,
                          std::shared_ptr<MCPReadSubscriptionRegistry> subscriptionRegistry);

  /// Always the one "quorvex://repos" entry, whatever the scope.
  [[nodiscard]] std::vector<MCPResourceListing> listResources(const MCPConnectionContext& context,
                                                              const CancelToken& cancel) override;
  [[nodiscard]] MCPResourceContent readResource(const MCPResourceRead& read, const MCPConnectionContext& context,
                                                const CancelToken& cancel) override;
  /// Reads as readResource does, but each review (with its scope check) and its diff (with its files'
  /// languages) is loaded at the session's first read that needs it and reused by its later reads,
  /// so that reading many files of one review costs each file once.
  [[nodiscard]] std::unique_ptr<MCPResourceReadSession> openReadSession() override;
  /// A text that is no address is accepted and holds nothing. Refuses an address that names no
  /// resource (an unknown repository or review, a file not in the review's diff) and checks the scope
  /// as a read would, then registers the text as sent for the calling connection; refused too when the
  /// connection holds as many as it may. A refusal registers nothing.
  void subscribe(const std::string& uri, const MCPConnectionContext& context, const CancelToken& cancel) override;
  /// The text is not parsed and not checked; an entry that does not exist is no error.
  void unsubscribe(const std::string& uri, const MCPConnectionContext& context, const CancelToken& cancel) override;
  void releaseSubscriptions(const MCPConnectionID& connection) noexcept override;

 private:
  class ReadSession;
  struct DiffInputs {
    Diff diff;
    DiffSnapshot::LanguagesByPath languages;
    /// The first file of each path in `diff`.
    std::unordered_map<std::string, std::size_t> fileByPath;
  };
  /// What a read session has loaded: the diff inputs and the admitted reviews, by review id text.
  struct DiffMemo {
    std::unordered_map<std::string, std::shared_ptr<const DiffInputs>> diffs;
    std::unordered_map<std::string, Review> reviews;
  };

  /// `memo` is null outside a session.
  [[nodiscard]] MCPResourceContent readWith(const MCPResourceRead& read, const MCPConnectionContext& context,
                                        const CancelToken& cancel, DiffMemo* memo) const;
  [[nodiscard]] std::string readAddress(const MCPReadResourceURI& address, const MCPConnectionContext& context,
                                        const CancelToken& cancel, DiffMemo* memo) const;
  [[nodiscard]] std::shared_ptr<const DiffInputs> diffInputs(const Review& review, const CancelToken& cancel,
                                                             DiffMemo* memo) const;
  [[nodiscard]] std::string readRepos(const MCPConnectionContext& context, const CancelToken& cancel) const;
  [[nodiscard]] std::string readRepoReviews(const std::string& repoId, const MCPConnectionContext& context,
                                            const CancelToken& cancel) const;
  /// The review the id text names, once the scope admits its repository; a session's memo keeps it.
  [[nodiscard]] Review loadReview(const std::string& reviewId, const MCPConnectionContext& context,
                                  const CancelToken& cancel, DiffMemo* memo = nullptr) const;
  void checkRepo(const std::string& repoId, const MCPConnectionContext& context) const;

  std::shared_ptr<MCPReadRepoLookup> reposLookup_;
  std::shared_ptr<ReviewsRepository> reviewsRepo_;
  std::shared_ptr<CommentsRepository> commentsRepo_;
  std::shared_ptr<ReviewOverviewRepository> overviewRepo_;
  std::shared_ptr<MCPReadDiffSource> diffSource_;
  std::shared_ptr<MCPAuthorization> authorization_;
  std::shared_ptr<MCPReadSubscriptionRegistry> subscriptionRegistry_;
};

}  // namespace quorvex
