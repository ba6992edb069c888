// The application's side of the MCP review tools: starts, cancels and finalizes reviews for a client.
//
// A launch names who reviews: `external` (the client itself: the review is created and marked running,
// and waits for the client's finalize), or one of the server-driven modes, `apiKey` (a configured
// provider and model), `sampling` (the client's own model through MCP sampling) and `agent` (an enabled
// external agent). The reviewer choice is checked before the review is created, so a refused choice
// leaves nothing behind; a server-driven launch then returns the review's id at once and runs the
// review engine in a background run held by the run registry.
//
//   MCPReviewLauncherLive launcher(repos, reviews, reviewers, comments, overview, git, search, bookmarks,
//                                  reader, keychain, providers, gateResolver, sampling, agents,
//                                  "com.quorvex.app", registry, settings);
//   ReviewID id = launcher.launchReview(request);
//
// A connection runs at most maxSamplingReviewsPerConnection sampling reviews at once, and all
// connections together at most maxSamplingReviews; a launch past either is refused.
//
// What is written when something fails:
//  - a refusal (MCPWriteError::providerUnconfigured, texts below) at launch: nothing;
//  - any other launch failure after the review was created (reading it back, its status, its diff):
//    the review becomes `failed` with the error's text, then the error is thrown;
//  - a failure inside a run that is not a cancellation: logged, and the review becomes `failed` with
//    its finish time and the error's text.
// Cancel leaves completed and failed reviews as they are; a review with a held run has the run
// cancelled and awaited and becomes `failed` with "Cancelled"; any other review becomes `completed`.
// Finalize first cancels and awaits a run still held for the review.
//
// The launcher is an immutable value, copied into each run; every call may come from any thread.
#pragma once

#include "App/MCP/MCPReviewRunRegistry.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "CoreReviewEngine/DiffReviewRunner.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "GitKit/GitService.h"
#include "GitKit/RepoSearch.h"
#include "PersistenceRepositories/ReposRepository.h"
#include "PersistenceRepositories/ReviewersRepository.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformBookmarks/FileContentReader.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformKeychain/KeychainStore.h"
#include "PlatformMCPServer/Write/MCPReviewOptions.h"
#include "ProviderKit/Provider.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ProviderMCPSampling/MCPSamplingChannel.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class MCPReviewLauncherLive final : public MCPWriteReviewLauncher {
 public:
  /// The finding gate of one run, asked once per server-driven launch; an empty gate keeps every
  /// finding. An empty resolver means no gate at all.
  using PrecisionGateResolver = std::function<DiffReviewRunner::PrecisionGate()>;

  /// The user-defaults key of the enabled external agents (reviewer ids).
  static constexpr std::string_view enabledAgentsKey = "agents.external.enabledIDs";
  /// The provider id and default model of a sampling reviewer.
  static constexpr std::string_view samplingProviderId = "mcp-sampling";
  /// How many sampling reviews one client connection may have running at once.
  static constexpr std::size_t maxSamplingReviewsPerConnection = 4;
  /// How many sampling reviews all client connections together may have running at once: each holds
  /// a thread waiting for its client's answer and the diff it reviews.
  static constexpr std::size_t maxSamplingReviews = 8;

  /// `agentConnectionFactory` may be null (agent reviews then cannot run); the rest must be set.
  /// `settings` are the user defaults the provider catalogue and the enabled agents are read from.
  MCPReviewLauncherLive(std::shared_ptr<ReposRepository> reposRepo, std::shared_ptr<ReviewsRepository> reviewsRepo,
                        std::shared_ptr<ReviewersRepository> reviewersRepo,
                        std::shared_ptr<CommentsRepository> commentsRepo,
                        std::shared_ptr<ReviewOverviewRepository> overviewRepo, std::shared_ptr<GitService> git,
                        std::shared_ptr<const RepoSearch> repoSearch, std::shared_ptr<const BookmarkStore> bookmarks,
                        std::shared_ptr<const FileContentReader> fileReader,
                        std::shared_ptr<const KeychainStore> keychain, std::shared_ptr<const ProviderFactory> providers,
                        PrecisionGateResolver precisionGateResolver,
                        std::shared_ptr<MCPSamplingChannel> samplingChannel,
                        std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory, std::string bundleID,
                        std::shared_ptr<MCPReviewRunRegistry> runs, std::shared_ptr<const SettingsStore> settings);

  /// Creates the review and returns its id; a server-driven run goes on in the background. Throws
  /// MCPWriteError::providerUnconfigured for a refused reviewer choice, MCPCompositionRootError::
  /// repoMissing when the created review cannot be read back, and the services' errors unchanged.
  [[nodiscard]] ReviewID launchReview(const MCPReviewLaunchRequest& request) override;
  /// Never fails; blocks until a held run has ended.
  void cancelReview(const ReviewID& id) noexcept override;
  /// Title (when given), summary (when not empty; model "MCP client" when none is given), then the
  /// completed status; the first failing write's error is thrown, earlier writes stay.
  void finalizeReview(const ReviewID& id, const std::optional<std::string>& summary,
                      const std::optional<std::string>& model, const std::optional<std::string>& title,
                      const MCPConnectionID& connection) override;

  // The steps of a launch and a run, each usable on its own.

  /// The mode asked for, after the checks that can be made before anything is written; without one,
  /// `agent` with an agent id, else `apiKey` with a provider id, else `external`, unchecked.
  [[nodiscard]] MCPReviewerMode resolveReviewerMode(const MCPReviewLaunchRequest& request) const;
  /// The reviewer of the review for a decided mode (none for `external`).
  [[nodiscard]] std::vector<Reviewer> reviewersFor(MCPReviewerMode mode, const MCPReviewLaunchRequest& request) const;
  /// The provider named, or without a name the first with a key (else the first); refused when none
  /// is found or it has no key.
  [[nodiscard]] ProviderDescriptor selectProvider(const std::optional<std::string>& providerId) const;
  /// True when the keyring holds a non-empty key for the provider; a read error counts as none.
  [[nodiscard]] bool hasAPIKey(const ProviderDescriptor& descriptor) const;
  /// The model given (when the provider lists none, or lists it), else the provider's first.
  [[nodiscard]] static std::string selectModel(const std::optional<std::string>& model,
                                               const ProviderDescriptor& descriptor);
  /// The display name of an enabled, known agent; refused otherwise.
  [[nodiscard]] std::string enabledAgentName(const std::string& agentId) const;
  /// The agent checks of a launch: given, an "acp/…" id, enabled and known. Returns its display name.
  std::string checkAgent(const std::optional<std::string>& agentId) const;
  /// The context window of a provider model from the user defaults; none for agents and unknowns.
  [[nodiscard]] std::optional<std::int64_t> contextWindowTokens(const std::string& model,
                                                                const std::optional<Reviewer>& reviewer) const;
  /// The runner of one server-driven run (asks the precision-gate resolver once).
  [[nodiscard]] DiffReviewRunner makeRunner() const;
  [[nodiscard]] ResolvedReviewer resolveProviderReviewer(const std::optional<std::string>& model,
                                                         const std::optional<std::string>& providerId) const;
  [[nodiscard]] ResolvedReviewer resolveAgentReviewer(const std::optional<std::string>& agentId, const Repo& repo,
                                                      const std::string& head, const CancelToken& token) const;

  /// What one run works on, copied at launch.
  struct RunInput {
    MCPReviewerMode mode;
    std::optional<std::string> model;
    std::optional<std::string> providerId;
    std::optional<std::string> agentId;
    Repo repo;
    std::string head;
    DiffReviewRunner runner;
    Review review;
    Diff diff;
    BookmarkData bookmark;
    std::optional<std::string> prompt;
    MCPConnectionID connection;
    bool clientSupportsSampling;
    ReviewID reviewId;
    std::string clientName{};
  };
  /// The body of a run: resolves the reviewer and runs the engine; a failure that is not a
  /// cancellation is logged and marks the review failed, worded as the repository screen words it; a
  /// cancellation (cancel, finalize or quitting) marks it cancelled. Never throws.
  void runReview(const RunInput& input, const CancelToken& token) const noexcept;

  [[nodiscard]] const std::shared_ptr<MCPReviewRunRegistry>& runs() const noexcept { return runs_; }
  [[nodiscard]] const std::string& bundleID() const noexcept { return bundleID_; }

 private:
  /// Best effort: the review becomes failed now with the sentence for the error (an agent of
  /// `roster` may word it).
  void markFailed(const ReviewID& id, const std::exception_ptr& error,
                  const std::vector<Reviewer>& roster = {}) const noexcept;
  /// Best effort: the review becomes cancelled now.
  void markCancelled(const ReviewID& id) const noexcept;

  std::shared_ptr<ReposRepository> reposRepo_;
  std::shared_ptr<ReviewsRepository> reviewsRepo_;
  std::shared_ptr<ReviewersRepository> reviewersRepo_;
  std::shared_ptr<CommentsRepository> commentsRepo_;
  std::shared_ptr<ReviewOverviewRepository> overviewRepo_;
  std::shared_ptr<GitService> git_;
  std::shared_ptr<const RepoSearch> repoSearch_;
  std::shared_ptr<const BookmarkStore> bookmarks_;
  std::shared_ptr<const FileContentReader> fileReader_;
  std::shared_ptr<const KeychainStore> keychain_;
  std::shared_ptr<const ProviderFactory> providers_;
  PrecisionGateResolver precisionGateResolver_;
  std::shared_ptr<MCPSamplingChannel> samplingChannel_;
  std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory_;
  std::string bundleID_;
  std::shared_ptr<MCPReviewRunRegistry> runs_;
  std::shared_ptr<const SettingsStore> settings_;
};

}  // namespace quorvex
