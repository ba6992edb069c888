/*
 * Builds the error texts of the agent contracts and defines equality and hashing for the values
 * they exchange. Each hash starts from what equality distinguishes first, usually the case, and
 * adds a payload only in cases where equality looks at it. A new case or payload therefore has to
 * be handled in both places.
 */
#include "CoreReviewEngine/AgentContracts.h"

#include "PlatformFoundation/ValueHashing.h"

#include <string>
#include <utility>

namespace quorvex {

// The base class is initialised before the members, so the message is built while `reviewer` still
// holds its text; only afterwards is it moved into `reviewer_`.
AgentReviewConnectionFactoryError::AgentReviewConnectionFactoryError(Case kind, ReviewerID reviewer)
    : std::runtime_error("unknownReviewer(" + reviewer.rawValue + ")"), kind_(kind), reviewer_(std::move(reviewer)) {}

namespace {

std::string replyTooLongSentence(const char* whose, std::size_t limitBytes) {
  // Integer division drops any fraction: 8388608 bytes reads as 8 MB, and a limit below 1048576
  // bytes would read as 0 MB.
  return std::string(whose) + " reply grew past " + std::to_string(limitBytes / (1024 * 1024)) +
         " MB, so Quorvex stopped it. Try again with a smaller change, or ask for fewer findings.";
}

}  // namespace

AgentReplyTooLongError::AgentReplyTooLongError(std::size_t limitBytes)
    : std::runtime_error(replyTooLongSentence("The agent\u2019s", limitBytes)), limitBytes_(limitBytes) {}

ModelReplyTooLongError::ModelReplyTooLongError(std::size_t limitBytes)
    : std::runtime_error(replyTooLongSentence("The model\u2019s", limitBytes)), limitBytes_(limitBytes) {}

AgentReviewConnectionFactoryError AgentReviewConnectionFactoryError::unknownReviewer(ReviewerID reviewer) {
  return AgentReviewConnectionFactoryError(Case::unknownReviewer, std::move(reviewer));
}

bool operator==(const ExternalAgentAvailability& a, const ExternalAgentAvailability& b) {
  if (a.which != b.which) return false;
  switch (a.which) {
    case ExternalAgentAvailability::Case::notLoggedIn:
      return textEqual(a.message, b.message);
    case ExternalAgentAvailability::Case::error:
      // An absent error message counts as an empty one here, whereas the notLoggedIn case above
      // passes the optionals on as they are.
      return textEqual(a.message.value_or(""), b.message.value_or(""));
    case ExternalAgentAvailability::Case::checking:
    case ExternalAgentAvailability::Case::available:
    case ExternalAgentAvailability::Case::notInstalled:
      return true;
  }
  // Reached only if `which` holds a value outside the enumeration, as the switch returns for every
  // named case.
  return false;
}

std::size_t hashValue(const AgentPermissionOutcome& value) {
  Hasher h;
  h.addRaw(static_cast<std::size_t>(value.which));
  // Equality ignores `optionId` unless an option was selected, so hashing it in other cases could
  // give equal outcomes different hashes.
  if (value.which == AgentPermissionOutcome::Case::selected) h.addText(value.optionId);
  return h.finish();
}

std::size_t hashValue(const AgentReviewConnectionFactoryError& value) {
  return Hasher().addRaw(static_cast<std::size_t>(value.kind())).add(value.reviewer()).finish();
}

std::size_t hashValue(const ExternalAgentDescriptor& value) {
  return Hasher().add(value.reviewerId).addText(value.displayName).finish();
}

std::size_t hashValue(const ExternalAgentCatalogSnapshot& value) {
  // The set's elements in no particular order: their hashes are summed.
  std::size_t ids = 0;
  // Equal sets may iterate in different orders, and a sum does not depend on order. Overflow is
  // harmless, since unsigned arithmetic wraps.
  for (const auto& id : value.removableIDs) ids += std::hash<ReviewerID>{}(id);
  return Hasher().addAll(value.descriptors).addRaw(value.removableIDs.size()).addRaw(ids).finish();
}

std::size_t hashValue(const ExternalAgentAvailability& value) {
  Hasher h;
  h.addRaw(static_cast<std::size_t>(value.which));
  switch (value.which) {
    case ExternalAgentAvailability::Case::notLoggedIn:
      h.addText(value.message);
      break;
    case ExternalAgentAvailability::Case::error:
      // Uses the same empty fallback as equality, so an absent and an empty error message hash
      // alike.
      h.addText(value.message.value_or(""));
      break;
    case ExternalAgentAvailability::Case::checking:
    case ExternalAgentAvailability::Case::available:
    case ExternalAgentAvailability::Case::notInstalled:
      break;
  }
  return h.finish();
}

}  // namespace quorvex
