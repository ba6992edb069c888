// The values the review engine's parts hand to each other and to the screens: the activity event of a
// running review, a reviewer ready to run, how a reviewer's pass ended, what one pass produced and
// stored, and the outcome of one streamed provider turn.
//
// Plain values, immutable once built and handed between threads freely. Copying a ResolvedReviewer
// copies its references to the provider, the agent connection and the file broker, not the objects.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "CoreReviewEngine/AgentSessionEvent.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "PlatformAgentFileBroker/AgentFileBroker.h"
#include "ProviderKit/ChatTypes.h"
#include "ProviderKit/Provider.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// One event of a running review: the reviewer whose pass produced it (absent for an event of no
/// particular reviewer) and the event. An absent reviewer equals only an absent reviewer.
struct ReviewActivityEvent {
  std::optional<ReviewerID> reviewer;
  AgentSessionEvent event;

  friend bool operator==(const ReviewActivityEvent&, const ReviewActivityEvent&) = default;
};

/// A reviewer of a panel turned into something that can run: a model of a provider (`provider`
/// present) or an external agent (`agentConnection` present), never both.
struct ResolvedReviewer {
  Reviewer reviewer;
  std::string displayName;
  std::shared_ptr<Provider> provider;
  /// Always false for an external agent.
  bool supportsTools = false;
  ReasoningEffort reasoningEffort = ReasoningEffort::medium;
  std::shared_ptr<AgentReviewConnection> agentConnection;
  std::optional<std::filesystem::path> agentWorkingDirectory;
  std::shared_ptr<AgentFileBroker> agentFileBroker;
  std::optional<std::string> agentHostReadTool;

  /// The model-reviewer form: no agent fields.
  [[nodiscard]] static ResolvedReviewer makeProvider(Reviewer reviewer, std::string displayName,
                                                     std::shared_ptr<Provider> provider, bool supportsTools,
                                                     ReasoningEffort reasoningEffort);
  /// The agent form: no provider, no tools.
  [[nodiscard]] static ResolvedReviewer makeAgent(Reviewer reviewer, std::string displayName,
                                                  std::shared_ptr<AgentReviewConnection> agentConnection,
                                                  std::optional<std::filesystem::path> agentWorkingDirectory,
                                                  std::shared_ptr<AgentFileBroker> agentFileBroker,
                                                  std::optional<std::string> agentHostReadTool,
                                                  ReasoningEffort reasoningEffort);

  [[nodiscard]] bool isAgent() const noexcept { return agentConnection != nullptr; }
};

/// How one reviewer's pass ended, as the AI review feature shows it.
struct ReviewerOutcome {
  enum class Case { succeeded, failed, cancelled };

  Case which = Case::succeeded;
  /// The description of the failure; empty unless `failed`.
  std::string reason;

  [[nodiscard]] static ReviewerOutcome succeeded() { return {Case::succeeded, {}}; }
  [[nodiscard]] static ReviewerOutcome failed(std::string reason) { return {Case::failed, std::move(reason)}; }
  [[nodiscard]] static ReviewerOutcome cancelled() { return {Case::cancelled, {}}; }

  friend bool operator==(const ReviewerOutcome& a, const ReviewerOutcome& b) {
    return a.which == b.which && (a.which != Case::failed || a.reason == b.reason);
  }
};

/// A finding as a pass stored it, with the identity of the stored comment or annotation.
struct PersistedFinding {
  RawFinding raw;
  FindingParent id;
};

/// What one reviewer's pass produced.
struct ReviewerPassResult {
  std::optional<Reviewer> reviewer;
  std::optional<std::string> displayName;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<TokenUsage> usage;
  std::optional<ReviewReadiness> readiness;
  /// In the order they were stored.
  std::vector<PersistedFinding> persistedFindings;
  /// Nothing of a review could be read from the reviewer's answer (kept as the runner's diagnostic
  /// annotation for it, see UnreadableAnswerError.h): text without a review, no text, or an answer
  /// cut off at the output limit, as `unreadableCause` says.
  bool unreadable = false;
  UnreadableAnswerCause unreadableCause = UnreadableAnswerCause::unreadable;
};

/// The result of one streamed provider turn.
struct TurnOutcome {
  /// Every text chunk of the turn, in arrival order.
  std::string text;
  /// The complete tool calls, ordered by stream index.
  std::vector<ToolCall> calls;
  /// The last finish reason and usage the stream reported.
  std::optional<FinishReason> finish;
  std::optional<TokenUsage> usage;
};

[[nodiscard]] std::size_t hashValue(const ReviewActivityEvent& value);
[[nodiscard]] std::size_t hashValue(const ReviewerOutcome& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::ReviewActivityEvent> {
  std::size_t operator()(const quorvex::ReviewActivityEvent& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ReviewerOutcome> {
  std::size_t operator()(const quorvex::ReviewerOutcome& v) const { return quorvex::hashValue(v); }
};
