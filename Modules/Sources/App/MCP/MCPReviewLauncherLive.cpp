/*
 * Starts, runs, cancels and finalizes reviews requested by MCP clients. launchReview settles the
 * mode and reviewer, reserves a run slot, stores the review and then hands a self-contained
 * RunInput to a background run, except in external mode, where the client does the reviewing and
 * no run exists. The run enters runReview, which resolves the reviewer again, now with its key or
 * connection, and drives the runner. The review's stored status is what ties the paths together:
 * cancelReview and finalizeReview stop the run and wait for it before they write, so their write
 * comes after the run's own.
 */
#include "App/MCP/MCPReviewLauncherLive.h"

#include "PlatformHTTP/URL.h"
#include "App/MCP/MCPCompositionRootError.h"
#include "App/MCP/MCPReadDiffSourceLive.h"
#include "CoreReviewEngine/ReviewerResolver.h"
#include "FeaturesAIReview/RunFailureWording.h"
#include "FeaturesAIReview/StartReviewUseCase.h"
#include "GitKit/GitError.h"
#include "PlatformAgentFileBroker/AgentFileBrokerLive.h"
#include "PlatformFoundation/ErrorDescription.h"
#include "PlatformFoundation/Memory.h"
#include "PlatformFoundation/Time.h"
#include "PlatformHTTP/URL.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"
#include "ProviderACP/ExternalAgentCatalog.h"
#include "ProviderACP/ExternalAgentStore.h"
#include "ProviderCatalog/ProviderCatalog.h"
#include "ProviderKit/VendorCatalog.h"
#include "ProviderMCPSampling/SamplingProvider.h"
#include "ReviewReportPresentation/ReviewCockpitBuilder.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

namespace quorvex {

namespace {

// The reviewer of a review a client wrote itself when neither the client nor the review names one.
constexpr std::string_view kExternalSummaryModel = "MCP client";

std::string errorText(const std::exception_ptr& error) {
  return errorDescription(error);
}

// Yields nothing without a reviewer or for an ACP agent, so a window is looked up only for a model
// reached through a provider. It takes the settings as a parameter so that the runner's callback
// can use it without holding a launcher.
std::optional<std::int64_t> providerContextWindow(const SettingsStore& settings, const std::string& model,
                                                  const std::optional<Reviewer>& reviewer) {
  if (!reviewer || reviewer->id().isACP()) return std::nullopt;
  return contextWindow(model, reviewer->providerId, settings);
}

[[noreturn]] void refuse(std::string reason) { throw MCPWriteError::providerUnconfigured(std::move(reason)); }

// A base or head that names nothing in the repository is the caller's mistake, answered as one.
void refuseUnknownRevision(const GitError& error, const MCPReviewLaunchRequest& request) {
  // Returning normally means the error is not about a revision the caller named, and the caller
  // must then rethrow it. With base "mian" and head "dev", an error whose text is "mian" is
  // answered as a validation error on the field "base".
  if (error.kind() != GitError::Case::referenceNotFound) return;
  // Base is compared first, so when base and head are the same unknown name the answer blames
  // base.
  const bool base = error.text() == request.base;
  if (!base && error.text() != request.head) return;
  const std::string field = base ? "base" : "head";
  std::string message = field + " \u201C" + error.text() + "\u201D names no branch or commit of the repository \u201C" +
                        request.repo.name + "\u201D";
  // The working-tree marker is a legal head, so a caller who passes it as base is told why it
  // fails there.
  if (base && error.text() == workingTreeHead) message += " (the working tree can only be a review's head)";
  throw MCPWriteError::validation(field, message + ". Pass an existing branch name or commit id.");
}

[[noreturn]] void refuseNoProvider() {
  refuse("No configured API provider found. Call quorvex.reviewers.list and pass a returned providerId, or use "
         "reviewerMode 'external'.");
}

[[noreturn]] void refuseNoKey(const ProviderDescriptor& descriptor) {
  refuse("No " + descriptor.displayName +
         " API key configured. Set one in Quorvex -> Settings -> API Providers, or use reviewerMode 'external'.");
}

/// An agent file broker that keeps the services it reads through alive for as long as it is held.
class RunFileBroker final : public AgentFileBroker {
 public:
  // The initialiser of live_ dereferences the members, not the parameters, because the parameters
  // have already been moved from by then.
  RunFileBroker(const Repo& repo, const std::string& head, std::shared_ptr<const BookmarkStore> bookmarks,
                std::shared_ptr<GitService> git, std::shared_ptr<const RepoSearch> search,
                std::shared_ptr<const FileContentReader> files)
      : bookmarks_(std::move(bookmarks)),
        git_(std::move(git)),
        search_(std::move(search)),
        live_(repo, head, *bookmarks_, *git_, *search_, std::move(files)) {}

  [[nodiscard]] std::string readFile(const std::string& path, std::optional<std::int64_t> line,
                                     std::optional<std::int64_t> limit) const override {
    return live_.readFile(path, line, limit);
  }

 private:
  std::shared_ptr<const BookmarkStore> bookmarks_;
  std::shared_ptr<GitService> git_;
  std::shared_ptr<const RepoSearch> search_;
  // Must stay the last member: members are constructed in declaration order and destroyed in
  // reverse, so live_ is built after the services it is given by reference and goes away before
  // them.
  AgentFileBrokerLive live_;
};

}  // namespace

MCPReviewLauncherLive::MCPReviewLauncherLive(
    std::shared_ptr<ReposRepository> reposRepo, std::shared_ptr<ReviewsRepository> reviewsRepo,
    std::shared_ptr<ReviewersRepository> reviewersRepo, std::shared_ptr<CommentsRepository> commentsRepo,
    std::shared_ptr<ReviewOverviewRepository> overviewRepo, std::shared_ptr<GitService> git,
    std::shared_ptr<const RepoSearch> repoSearch, std::shared_ptr<const BookmarkStore> bookmarks,
    std::shared_ptr<const FileContentReader> fileReader, std::shared_ptr<const KeychainStore> keychain,
    std::shared_ptr<const ProviderFactory> providers, PrecisionGateResolver precisionGateResolver,
    std::shared_ptr<MCPSamplingChannel> samplingChannel,
    std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory, std::string bundleID,
    std::shared_ptr<MCPReviewRunRegistry> runs, std::shared_ptr<const SettingsStore> settings)
    : reposRepo_(std::move(reposRepo)),
      reviewsRepo_(std::move(reviewsRepo)),
      reviewersRepo_(std::move(reviewersRepo)),
      commentsRepo_(std::move(commentsRepo)),
      overviewRepo_(std::move(overviewRepo)),
      git_(std::move(git)),
      repoSearch_(std::move(repoSearch)),
      bookmarks_(std::move(bookmarks)),
      fileReader_(std::move(fileReader)),
      keychain_(std::move(keychain)),
      providers_(std::move(providers)),
      precisionGateResolver_(std::move(precisionGateResolver)),
      samplingChannel_(std::move(samplingChannel)),
      agentConnectionFactory_(std::move(agentConnectionFactory)),
      bundleID_(std::move(bundleID)),
      runs_(std::move(runs)),
      settings_(std::move(settings)) {}

// MARK: - Launch

ReviewID MCPReviewLauncherLive::launchReview(const MCPReviewLaunchRequest& request) {
  // Mode and reviewers are settled before anything is stored, so a request refused here leaves no
  // review behind.
  const MCPReviewerMode mode = resolveReviewerMode(request);
  const std::vector<Reviewer> reviewers = reviewersFor(mode, request);
  // Held by the run until it ends; given back at once when the launch fails.
  std::shared_ptr<void> runSlot;
  if (mode != MCPReviewerMode::external) {
    using Kind = MCPReviewRunRegistry::RunKind;
    // Picks the limits and the word for the messages by mode. The final branch stands for agent
    // mode, since external mode never gets here.
    const auto [kind, perConnection, total, what] =
        mode == MCPReviewerMode::sampling ? std::tuple(Kind::sampling, maxSamplingReviewsPerConnection, maxSamplingReviews, "sampling")
        : mode == MCPReviewerMode::apiKey ? std::tuple(Kind::apiKey, maxAPIKeyReviewsPerConnection, maxAPIKeyReviews, "API-key")
                                          : std::tuple(Kind::agent, maxAgentReviewsPerConnection, maxAgentReviews, "agent");
    auto refusal = MCPReviewRunRegistry::SamplingRefusal::connectionFull;
    // The slot is taken before the review is created, so a launch over the limit stores nothing. A
    // null slot means refusal, and only then is the refusal value read, to tell this client's own
    // limit from the total over all clients.
    runSlot = runs_->reserveSlot(kind, request.connection, perConnection, total, &refusal);
    if (!runSlot && refusal == MCPReviewRunRegistry::SamplingRefusal::connectionFull) {
      throw MCPWriteError::reviewLimit(
          "This client already has " + std::to_string(perConnection) + " " + what +
          " reviews running, the most one connection may run at once. Wait for one to finish, or cancel one with "
          "quorvex.review.cancel, then start the review again.");
    }
    if (!runSlot) {
      throw MCPWriteError::reviewLimit(
          "Quorvex already runs " + std::to_string(total) + " " + what +
          " reviews for its MCP clients, the most it runs at once. Wait for one to finish, or cancel one with "
          "quorvex.review.cancel, then start the review again.");
    }
  }

  const StartReviewUseCase start(bookmarks_, git_, fileReader_, reviewsRepo_, reviewersRepo_);
  // Kept outside the try block below because no id exists yet that could be marked as failed.
  const ReviewID id = [&] {
    try {
      return start.startLoadingDiff(request.repo, request.base, request.head, ReviewMode::sequential, reviewers,
                                    request.prompt);
    } catch (const GitError& error) {
      // Throws a validation error if the caller named an unknown base or head; otherwise it
      // returns and the Git error goes on unchanged.
      refuseUnknownRevision(error, request);
      throw;
    }
  }();

  // From here on the review is stored, so an exception must also mark it failed before it reaches
  // the caller; otherwise the record would stay behind without an outcome.
  try {
    // Read back from the store because the steps below need the whole record, including the
    // commits that the diff source rebuilds a branch diff from.
    const auto review = reviewsRepo_->review(id);
    if (!review) throw MCPCompositionRootError::repoMissing(id.description());
    if (request.title) {
      try {
        // A title that cannot be stored is only logged, as the review can go on without it.
        reviewsRepo_->updateTitle(request.title, id);
      } catch (const std::exception& error) {
        mcpLog().error("MCP review {} title not stored: {}", id.description(), error.what());
      }
    }
    // The client writes this review itself: it is set to running without a run, and stays so until
    // finalizeReview or cancelReview closes it.
    if (mode == MCPReviewerMode::external) {
      reviewsRepo_->updateStatus(ReviewStatus::running, std::nullopt, id);
      return id;
    }

    // Loaded before the run starts, so a missing snapshot or commit fails the launch and reaches
    // the caller directly.
    Diff diff = MCPReadDiffSourceLive(git_, bookmarks_, reposRepo_, reviewsRepo_).diff(*review);
    // The values are positional and must follow the declaration order of RunInput. The model,
    // provider id and agent id are all optional strings, so swapping them would still compile.
    RunInput input{mode,          request.model,  request.options.providerId, request.options.agentId,
                   request.repo,  request.head,   makeRunner(),               *review,
                   std::move(diff), request.repo.bookmark, request.prompt,    request.connection,
                   request.clientSupportsSampling, id, request.clientName};
    // The closure owns a copy of the launcher, whose shared pointers keep the services alive,
    // along with the input and the slot. The run therefore depends on neither this object nor the
    // request.
    auto run = MCPReviewRun::start(
        [self = *this, input = std::move(input), runSlot = std::move(runSlot)](const CancelToken& token) {
          // runReview is noexcept, so the memory release after it is reached for failed and
          // cancelled runs too.
          self.runReview(input, token);
          // The run's diff and answers go back to the system once the run has let them go.
          releaseFreedMemorySoon();
        });
    runs_->registerRun(std::move(run), id, request.repo.id);
    return id;
  } catch (...) {
    // The exception is kept in a variable so that the same one can be worded for the store and
    // then thrown on to the caller.
    const auto error = std::current_exception();
    markFailed(id, error);
    std::rethrow_exception(error);
  }
}

MCPReviewerMode MCPReviewLauncherLive::resolveReviewerMode(const MCPReviewLaunchRequest& request) const {
  // Without an explicit mode the options decide, and an agent id wins over a provider id: a
  // request with both becomes an agent review, one with neither is external. Nothing is checked on
  // this path; reviewersFor does that next.
  if (!request.mode) {
    if (request.options.agentId) return MCPReviewerMode::agent;
    if (request.options.providerId) return MCPReviewerMode::apiKey;
    return MCPReviewerMode::external;
  }
  // An explicit mode is checked for what it needs, and a failed check throws. The results are
  // dropped, because reviewersFor works them out again for inferred modes as well.
  switch (*request.mode) {
    case MCPReviewerMode::apiKey:
      (void)selectProvider(request.options.providerId);
      break;
    case MCPReviewerMode::sampling:
      if (!request.clientSupportsSampling) {
        refuse("Client did not advertise the 'sampling' capability in its initialize handshake. Use reviewerMode "
               "'external' or 'apiKey'.");
      }
      break;
    case MCPReviewerMode::agent:
      (void)checkAgent(request.options.agentId);
      break;
    case MCPReviewerMode::external:
      break;
  }
  return *request.mode;
}

std::vector<Reviewer> MCPReviewLauncherLive::reviewersFor(MCPReviewerMode mode,
                                                          const MCPReviewLaunchRequest& request) const {
  // Gives the review's roster: a single reviewer, or an empty list in external mode. The provider,
  // model and agent are validated here whether the mode was explicit or inferred.
  switch (mode) {
    case MCPReviewerMode::external:
      return {};
    case MCPReviewerMode::agent: {
      (void)checkAgent(request.options.agentId);
      // Dereferencing the id relies on checkAgent, which has already thrown if it is absent.
      const ReviewerID agent(*request.options.agentId);
      const std::string model = agent.model();
      return {Reviewer(agent.providerId(), model, VendorResolver::resolve(agent.providerId(), model))};
    }
    case MCPReviewerMode::sampling: {
      // When the request names no model, the sampling provider's id doubles as the model name.
      // runReview uses the same fallback, so the stored reviewer and the running one agree.
      const std::string model = request.model.value_or(std::string(samplingProviderId));
      return {Reviewer(std::string(samplingProviderId), model, VendorResolver::resolve(std::nullopt, model))};
    }
    case MCPReviewerMode::apiKey: {
      const ProviderDescriptor descriptor = selectProvider(request.options.providerId);
      const std::string model = selectModel(request.model, descriptor);
      return {Reviewer(descriptor.id.rawValue, model, VendorResolver::resolve(descriptor.id.rawValue, model))};
    }
  }
  return {};
}

ProviderDescriptor MCPReviewLauncherLive::selectProvider(const std::optional<std::string>& providerId) const {
  // A given id must match a catalog entry and is never replaced by another provider. Without one,
  // the first entry with a key wins: if A has no key and B has one, B is chosen.
  const std::vector<ProviderDescriptor> catalog = loadProviderCatalog(*settings_);
  std::optional<ProviderDescriptor> chosen;
  if (providerId) {
    const auto found = std::find_if(catalog.begin(), catalog.end(),
                                    [&](const ProviderDescriptor& d) { return d.id.rawValue == *providerId; });
    if (found != catalog.end()) chosen = *found;
  } else {
    const auto keyed =
        std::find_if(catalog.begin(), catalog.end(), [&](const ProviderDescriptor& d) { return hasAPIKey(d); });
    if (keyed != catalog.end()) {
      chosen = *keyed;
    } else if (!catalog.empty()) {
      // With no key anywhere the first entry is taken all the same, so the refusal below can name
      // a provider to set a key for. The general "no provider" refusal is left for an unknown id
      // or an empty catalog.
      chosen = catalog.front();
    }
  }
  if (!chosen) refuseNoProvider();
  if (!hasAPIKey(*chosen)) refuseNoKey(*chosen);
  return *chosen;
}

bool MCPReviewLauncherLive::hasAPIKey(const ProviderDescriptor& descriptor) const {
  // A keychain read that throws counts as no key, so one unreadable entry does not stop
  // selectProvider from trying the next provider.
  try {
    const auto key = keychain_->readString(bundleID_, descriptor.keychainAccount);
    return key && !key->empty();
  } catch (const std::exception&) {
    return false;
  }
}

std::string MCPReviewLauncherLive::selectModel(const std::optional<std::string>& model,
                                               const ProviderDescriptor& descriptor) {
  if (model) {
    const bool listed = std::any_of(descriptor.models.begin(), descriptor.models.end(),
                                    [&](const ModelInfo& m) { return m.id == *model; });
    // A provider that lists no models accepts whatever name the caller gives, as there is nothing
    // to compare it with. With a list of "a" and "b", "b" is accepted and "c" is refused.
    if (descriptor.models.empty() || listed) return *model;
    refuse("Model " + *model + " is not configured for provider " + descriptor.id.rawValue +
           ". Call quorvex.reviewers.list and pass a returned model id.");
  }
  if (descriptor.models.empty()) {
    refuse("No models configured for provider " + descriptor.id.rawValue +
           ". Set one in Quorvex -> Settings -> API Providers or pass model explicitly.");
  }
  // The first listed model is the default, so the order of the provider's list matters.
  return descriptor.models.front().id;
}

std::string MCPReviewLauncherLive::checkAgent(const std::optional<std::string>& agentId) const {
  // The checks run from the request to the settings: the id must be present, then be an ACP id,
  // then name an enabled and known agent. Returns that agent's display name.
  if (!agentId) {
    refuse("agentId is required for reviewerMode 'agent'. Call quorvex.reviewers.list and pass a returned agentId.");
  }
  if (!ReviewerID(*agentId).isACP()) refuse("agentId must be an ACP reviewer id such as acp/opencode.");
  return enabledAgentName(*agentId);
}

std::string MCPReviewLauncherLive::enabledAgentName(const std::string& agentId) const {
  // A setting that was never stored counts as an empty list, so no agent is enabled by default.
  const auto enabled = settings_->stringArrayValue(enabledAgentsKey).value_or(std::vector<std::string>{});
  if (std::find(enabled.begin(), enabled.end(), agentId) == enabled.end()) {
    refuse("Agent " + agentId +
           " is not enabled. Enable it in Quorvex -> Settings -> External Agents or choose another agentId from "
           "quorvex.reviewers.list.");
  }
  std::filesystem::path file;
  try {
    // Finding the registry's location can throw; the caller then gets a refusal it can read, not
    // the underlying error.
    file = ExternalAgentStore::defaultFileURL(bundleID_);
  } catch (const std::exception&) {
    refuse("External agent registry is unavailable.");
  }
  ExternalAgentStore store(file, ExternalAgentCatalog::builtin());
  // The snapshot is reloaded for each lookup, and readProblem is asked only after that reload has
  // failed to produce the agent.
  for (const auto& descriptor : store.reloadedSnapshot().descriptors) {
    if (descriptor.reviewerId.rawValue == agentId) return descriptor.displayName;
  }
  // A file that was not read (a link, a named pipe, too large) is why the agent is not found: its own
  // sentence, as the External Agents pane shows it, says so.
  if (auto problem = store.readProblem()) refuse(*problem);
  // refuse does not return, so a path without a matching descriptor needs no return value.
  refuse("Unknown agentId " + agentId + ". Call quorvex.reviewers.list and pass a returned agentId.");
}

std::optional<std::int64_t> MCPReviewLauncherLive::contextWindowTokens(const std::string& model,
                                                                      const std::optional<Reviewer>& reviewer) const {
  return providerContextWindow(*settings_, model, reviewer);
}

DiffReviewRunner MCPReviewLauncherLive::makeRunner() const {
  // Builds a fresh runner for each launch. The context-window callback captures the settings
  // pointer, not the launcher, so it stays valid wherever the runner goes. The precision gate is
  // resolved at this moment, and an empty resolver yields a default-constructed gate.
  return DiffReviewRunner({.reviewsRepo = reviewsRepo_,
                           .commentsRepo = commentsRepo_,
                           .overviewRepo = overviewRepo_,
                           .bookmarks = bookmarks_,
                           .git = git_,
                           .repoSearch = repoSearch_,
                           .fileReader = fileReader_,
                           .contextWindowTokens =
                               [settings = settings_](const std::string& model, const std::optional<Reviewer>& reviewer)
                               { return providerContextWindow(*settings, model, reviewer); },
                           .adaptiveContextForTools = true,
                           .activitySink = {},
                           .skeletonCompression = true,
                           .codeIntelligenceToolsEnabled = true,
                           .findingPrecisionGate =
                               precisionGateResolver_ ? precisionGateResolver_() : DiffReviewRunner::PrecisionGate{}});
}

// MARK: - Run

void MCPReviewLauncherLive::runReview(const RunInput& input, const CancelToken& token) const noexcept {
  // Nothing may escape, since the method is noexcept and an exception leaving it would end the
  // process. Failures and cancellations are turned into a stored status in the catch block below.
  try {
    switch (input.mode) {
      case MCPReviewerMode::sampling: {
        // Bound to the connection that asked for the review, so the model requests go to that
        // client and not to another one on the same channel.
        auto provider =
            std::make_shared<SamplingProvider>(samplingChannel_, input.connection, input.clientSupportsSampling);
        const std::string model = input.model.value_or(std::string(samplingProviderId));
        // Named in a failure after the client whose model it is, which is where another model is
        // chosen; a client without a name as the review's screen names its reviewer.
        const std::vector<Reviewer> roster{
            Reviewer(std::string(samplingProviderId), model, VendorResolver::resolve(std::nullopt, model))};
        const bool named = !input.clientName.empty();
        // The roster has one reviewer, so front() is its name. The same test on the client's name
        // also selects the kind of answerer passed to the runner, which keeps the two consistent.
        const std::string name =
            named ? input.clientName
                  : sentenceReviewerNames(reviewerSlots(roster, loadProviderCatalog(*settings_))).front();
        input.runner.runSinglePass(provider, input.review, input.diff, input.bookmark, input.prompt, {}, model, false,
                                   ReasoningEffort::medium,
                                   [](const std::exception_ptr& error) { return storedFailureMessage(error); }, token,
                                   name, named ? UnreadableAnswerer::clientModel : UnreadableAnswerer::model);
        break;
      }
      case MCPReviewerMode::apiKey:
      case MCPReviewerMode::agent: {
        // Resolved here and not carried over from the launch: only now is the key itself read or
        // the agent connection opened, and a provider or agent disabled in the meantime is
        // refused.
        const ResolvedReviewer reviewer = input.mode == MCPReviewerMode::apiKey
                                              ? resolveProviderReviewer(input.model, input.providerId)
                                              : resolveAgentReviewer(input.agentId, input.repo, input.head, token);
        // Captures the factory and a one-reviewer roster by value, so the callback does not depend
        // on this launcher. It passes on the blamed reviewer, which the single-pass callback above
        // does not have.
        const DiffReviewRunner::DescribePanelFailure describeFailure =
            [factory = agentConnectionFactory_, roster = std::vector<Reviewer>{reviewer.reviewer}](
                const std::optional<ReviewerID>& blamed, const std::exception_ptr& error) {
              return storedFailureMessage(error, blamed, factory, roster);
            };
        // A single API or agent reviewer runs as a panel of one.
        input.runner.runPanel({reviewer}, ReviewMode::sequential, input.review, input.diff, input.bookmark,
                              input.prompt, {}, describeFailure, {}, token);
        break;
      }
      // Present to cover the enumeration; launchReview returns before it starts a run in this
      // mode.
      case MCPReviewerMode::external:
        break;
    }
  } catch (...) {
    const auto error = std::current_exception();
    // Cancelled by quorvex.review.cancel, by finalize or by quitting: stored as cancelled here, since
    // a quit ends the process before anyone else could write it.
    if (isCancellation(error) || token.isCancelled()) {
      // The token is tested as well as the error, because a run that is being stopped may end with
      // some other exception, and that must not be stored as a failure.
      markCancelled(input.reviewId);
      return;
    }
    mcpLog().error("MCP review {} failed: {}", input.reviewId.description(), errorText(error));
    // The agent's entry is rebuilt from its id alone, because the failure may have come before
    // resolveAgentReviewer returned a reviewer. For the other modes the roster stays empty.
    std::vector<Reviewer> roster;
    if (input.mode == MCPReviewerMode::agent && input.agentId) {
      const ReviewerID agent(*input.agentId);
      roster.emplace_back(agent.providerId(), agent.model(), VendorResolver::resolve(agent.providerId(), agent.model()));
    }
    markFailed(input.reviewId, error, roster);
  }
}

ResolvedReviewer MCPReviewLauncherLive::resolveProviderReviewer(const std::optional<std::string>& model,
                                                                const std::optional<std::string>& providerId) const {
  // Applies the same selection rules as the launch, then turns the result into a live provider.
  // Each missing piece ends in a refusal that runReview stores as the reason for the failure.
  const ProviderDescriptor descriptor = selectProvider(providerId);
  const std::string chosen = selectModel(model, descriptor);
  // Checked before the provider is made, so a mistyped address is reported as a settings problem.
  // A provider without a base URL skips the check and hands the empty optional to the factory.
  if (descriptor.baseURL && !URLComponents::parse(*descriptor.baseURL)) {
    refuse("The base URL \u201C" + *descriptor.baseURL + "\u201D of " + descriptor.displayName +
           " is not a valid address, so no review was sent. Correct it in Quorvex's settings under API Providers.");
  }
  // Unlike hasAPIKey, this read lets a keychain error through. The key is tested again because it
  // may have been removed since selectProvider looked.
  const auto key = keychain_->readString(bundleID_, descriptor.keychainAccount);
  if (!key || key->empty()) refuseNoKey(descriptor);
  auto provider = providers_->makeProvider(descriptor.id.rawValue, *key, descriptor.baseURL);
  if (!provider) refuse("Unknown configured provider: " + descriptor.id.rawValue);
  Reviewer reviewer(descriptor.id.rawValue, chosen, VendorResolver::resolve(descriptor.id.rawValue, chosen));
  // Tool support is asked for the chosen model, not for the provider as a whole.
  return ResolvedReviewer::makeProvider(std::move(reviewer), displayLabel(descriptor, chosen), std::move(provider),
                                        descriptor.supportsTools(chosen), ReasoningEffort::medium);
}

ResolvedReviewer MCPReviewLauncherLive::resolveAgentReviewer(const std::optional<std::string>& agentId,
                                                             const Repo& repo, const std::string& head,
                                                             const CancelToken& token) const {
  (void)checkAgent(agentId);
  // The factory is optional, and without it no agent can be reached, so this is tested before its
  // first use below.
  if (!agentConnectionFactory_) {
    refuse("External agents are not available in this build. Use reviewerMode 'external', 'apiKey', or 'sampling'.");
  }
  const std::string displayName = enabledAgentName(*agentId);
  const ReviewerID agent(*agentId);
  // The token goes along so that a cancellation can also reach the opening of the connection.
  auto connection = agentConnectionFactory_->connection(agent, token);
  std::filesystem::path folder;
  try {
    folder = bookmarks_->resolve(repo.bookmark).url;
  } catch (...) {
    // The connection has not been handed to a reviewer yet, so nothing else would close it if the
    // bookmark cannot be resolved.
    connection->close();
    throw;
  }
  const std::string model = agent.model();
  Reviewer reviewer(agent.providerId(), model, VendorResolver::resolve(agent.providerId(), model));
  // Created for the review's own head, and shared so that the reviewer can hold it, with the
  // services it reads through, beyond this call.
  auto broker = std::make_shared<RunFileBroker>(repo, head, bookmarks_, git_, repoSearch_, fileReader_);
  return ResolvedReviewer::makeAgent(std::move(reviewer), displayName, std::move(connection), folder,
                                     std::move(broker), agentConnectionFactory_->hostReadToolName(agent),
                                     ReasoningEffort::medium);
}

// MARK: - Cancel and finalize

void MCPReviewLauncherLive::cancelReview(const ReviewID& id) noexcept {
  // Stops the run first, then looks at the stored status to decide what is left to write. Errors
  // are logged and not thrown, as the method is noexcept.
  try {
    const auto run = runs_->cancel(id);
    // Without the wait, the run could write its own outcome after the status has been read here.
    if (run) run->wait();
    const auto review = reviewsRepo_->review(id);
    // An outcome already stored is kept: a review that completed just before the cancel stays
    // completed, and one that runReview marked cancelled is not written twice.
    if (review && (review->status == ReviewStatus::completed || review->status == ReviewStatus::failed ||
                   review->status == ReviewStatus::cancelled)) {
      return;
    }
    if (run) {
      mcpLog().notice("MCP review {} cancelled", id.description());
      reviewsRepo_->updateStatus(ReviewStatus::cancelled, now(), std::nullopt, id);
    } else {
      // With no registered run, as in external mode, the review is closed as completed and not as
      // cancelled.
      reviewsRepo_->updateStatus(ReviewStatus::completed, now(), id);
    }
  } catch (const std::exception& error) {
    mcpLog().error("MCP review {} cancel not stored: {}", id.description(), error.what());
  } catch (...) {
    mcpLog().error("MCP review {} cancel not stored", id.description());
  }
}

void MCPReviewLauncherLive::finalizeReview(const ReviewID& id, const std::optional<std::string>& summary,
                                           const std::optional<std::string>& model,
                                           const std::optional<std::string>& title, const MCPConnectionID& connection) {
  (void)connection;
  // The run has to end before anything is written, or its last status could replace the completed
  // one set below.
  if (const auto run = runs_->cancel(id)) run->wait();
  if (title) reviewsRepo_->updateTitle(title, id);
  // An absent or empty summary leaves the overview store untouched.
  if (summary && !summary->empty()) {
    overviewRepo_->saveSummary(ReviewSummary(id, *summary, model.value_or(std::string(kExternalSummaryModel)),
                                             std::nullopt, std::nullopt, std::nullopt, now()));
  }
  // Written last and without looking at the current status, so it also replaces the "cancelled"
  // that a run stopped above has just stored. If storing the title or summary throws, this line is
  // not reached and the caller gets the error.
  reviewsRepo_->updateStatus(ReviewStatus::completed, now(), id);
}

void MCPReviewLauncherLive::markCancelled(const ReviewID& id) const noexcept {
  // Called from the run's catch block, where a second exception would have nowhere to go, so a
  // failed write is logged at most.
  try {
    mcpLog().notice("MCP review {} cancelled", id.description());
    reviewsRepo_->updateStatus(ReviewStatus::cancelled, now(), std::nullopt, id);
  } catch (const std::exception& writeError) {
    mcpLog().error("MCP review {} cancel not stored: {}", id.description(), writeError.what());
  } catch (...) {
  }
}

void MCPReviewLauncherLive::markFailed(const ReviewID& id, const std::exception_ptr& error,
                                       const std::vector<Reviewer>& roster) const noexcept {
  try {
    // Worded as the repository screen words a run's failure.
    const std::string reason = storedFailureMessage(error, std::nullopt, agentConnectionFactory_, roster)
                                   .value_or("The review stopped because of an unexpected error. Try again.");
    // The log gets both the worded reason and the raw error text, while the review stores only the
    // reason.
    mcpLog().error("MCP review {} failed: {} ({})", id.description(), reason, errorText(error));
    reviewsRepo_->updateStatus(ReviewStatus::failed, now(), reason, id);
  } catch (const std::exception& writeError) {
    // A failed write ends here, so launchReview can still rethrow the error that made the launch
    // fail.
    mcpLog().error("MCP review {} failure not stored: {}", id.description(), writeError.what());
  } catch (...) {
  }
}

}  // namespace quorvex
