/*
 * Builds the two forms of ResolvedReviewer and hashes the values that need a std::hash. Each
 * factory leaves the other form's fields empty, which is what isAgent() relies on. The hashes must
 * follow the equality operators in the header, or equal values would land in different buckets.
 */
#include "CoreReviewEngine/ReviewEngineValues.h"

#include "PlatformFoundation/ValueHashing.h"

#include <utility>

namespace quorvex {

ResolvedReviewer ResolvedReviewer::makeProvider(Reviewer reviewer, std::string displayName,
                                                std::shared_ptr<Provider> provider, bool supportsTools,
                                                ReasoningEffort reasoningEffort) {
  // Aggregate initialisation goes by position, so a field added to the struct has to be placed in
  // this list and in makeAgent's.
  return ResolvedReviewer{std::move(reviewer), std::move(displayName), std::move(provider), supportsTools,
                          reasoningEffort, nullptr, std::nullopt, nullptr, std::nullopt};
}

ResolvedReviewer ResolvedReviewer::makeAgent(Reviewer reviewer, std::string displayName,
                                             std::shared_ptr<AgentReviewConnection> agentConnection,
                                             std::optional<std::filesystem::path> agentWorkingDirectory,
                                             std::shared_ptr<AgentFileBroker> agentFileBroker,
                                             std::optional<std::string> agentHostReadTool,
                                             ReasoningEffort reasoningEffort) {
  return ResolvedReviewer{std::move(reviewer),
                          std::move(displayName),
                          nullptr,
                          false,
                          reasoningEffort,
                          std::move(agentConnection),
                          std::move(agentWorkingDirectory),
                          std::move(agentFileBroker),
                          std::move(agentHostReadTool)};
}

std::size_t hashValue(const ReviewActivityEvent& value) {
  return Hasher().add(value.reviewer).add(value.event).finish();
}

std::size_t hashValue(const ReviewerOutcome& value) {
  Hasher h;
  h.addRaw(static_cast<std::size_t>(value.which));
  // Equality ignores the reason unless the case is failed, so two succeeded outcomes with
  // different reasons must hash alike.
  if (value.which == ReviewerOutcome::Case::failed) h.addText(value.reason);
  return h.finish();
}

}  // namespace quorvex
