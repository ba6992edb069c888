/*
 * Turns the values of an agent session into the words and symbol names that the agent views draw.
 * The functions keep no state and depend on their arguments alone. Text that comes from the agent
 * is read with fallbacks, because its optional fields may be absent or empty. The enum functions
 * hand out views of string literals, so their results stay valid for as long as the program runs.
 */
#include "FeaturesAgentReview/AgentTranscriptPresentation.h"

#include <cctype>

namespace quorvex {

namespace {

// A fixed ASCII set, so the result does not depend on the locale and a negative `char` from UTF-8
// text needs no cast.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string capitalisedWords(std::string_view text) {
  std::string out(text);
  bool startOfWord = true;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (isBlank(c)) {
      startOfWord = true;
      continue;
    }
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and stay as they are, yet they
    // still end the start of a word: "rEAD éTAT" becomes "Read état". Only blanks separate words,
    // so "a_b" becomes "A_b".
    if (byte < 0x80) c = static_cast<char>(startOfWord ? std::toupper(byte) : std::tolower(byte));
    startOfWord = false;
  }
  return out;
}

std::string transcriptToolDisplayTitle(const AgentToolActivity& activity) {
  // An empty title or kind counts as absent, so the row does not end up without text while a later
  // fallback has some.
  if (activity.title && !activity.title->empty()) return *activity.title;
  if (activity.kind && !activity.kind->empty()) return capitalisedWords(*activity.kind);
  if (!activity.locations.empty()) return activity.locations.front().path;
  return activity.id;
}

std::optional<std::string> toolLocationText(const AgentToolActivity& activity) {
  if (activity.locations.empty()) return std::nullopt;
  const AgentToolLocation& first = activity.locations.front();
  if (!first.line) return first.path;
  return first.path + ":" + std::to_string(*first.line);
}

std::string_view planStatusSymbol(AgentPlanStatus status) noexcept {
  switch (status) {
    case AgentPlanStatus::pending:
      return "circle";
    case AgentPlanStatus::inProgress:
      return "circle.dotted";
    case AgentPlanStatus::completed:
      return "checkmark.circle";
  }
  // Reached only by a value outside the enumerators.
  return "circle";
}

std::string_view toolStatusSymbol(std::optional<AgentToolStatus> status) noexcept {
  if (!status) return "circle";
  switch (*status) {
    case AgentToolStatus::pending:
      return "circle";
    case AgentToolStatus::inProgress:
      return "circle.dotted";
    case AgentToolStatus::completed:
      return "checkmark.circle";
    case AgentToolStatus::failed:
      return "exclamationmark.triangle";
  }
  return "circle";
}

StopBanner stopBanner(AgentStopReason reason) noexcept {
  switch (reason) {
    case AgentStopReason::endTurn:
      return {"checkmark.circle", "Review complete"};
    case AgentStopReason::maxTokens:
      return {"exclamationmark.triangle", "Output limit reached before finishing"};
    case AgentStopReason::maxTurnRequests:
      return {"exclamationmark.triangle", "Step limit reached before finishing"};
    case AgentStopReason::refusal:
      return {"exclamationmark.triangle", "The agent declined to complete this review"};
    case AgentStopReason::cancelled:
      return {"xmark.circle", "Review cancelled"};
  }
  return {"checkmark.circle", "Review complete"};
}

std::string thoughtsLabel(std::size_t burstCount) { return "Thoughts (" + std::to_string(burstCount) + ")"; }

std::string thoughtsText(const std::vector<std::string>& bursts) {
  std::string joined;
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    if (i > 0) joined += "\n\n";
    joined += bursts[i];
  }
  // Only the outer ends of the joined text are trimmed: " a" and "b " give "a\n\nb". For wholly
  // blank text `begin` reaches the size, `end` stops there too, and the result is empty.
  std::size_t begin = 0;
  while (begin < joined.size() && isBlank(joined[begin])) ++begin;
  std::size_t end = joined.size();
  while (end > begin && isBlank(joined[end - 1])) --end;
  return joined.substr(begin, end - begin);
}

std::string_view permissionKindLabel(AgentPermissionKind kind) noexcept {
  switch (kind) {
    case AgentPermissionKind::allowOnce:
      return "Once";
    case AgentPermissionKind::allowAlways:
      return "Always";
    case AgentPermissionKind::rejectOnce:
      return "Reject";
    case AgentPermissionKind::rejectAlways:
      return "Reject always";
  }
  return "Once";
}

}  // namespace quorvex
