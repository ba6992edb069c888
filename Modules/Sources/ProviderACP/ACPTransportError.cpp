/*
 * Builds the errors of the agent client and sorts them for the code that reports them. The named
 * factories go through one private constructor, which has describe() write the user's sentence
 * once, so what() is fixed from then on while kind, text and code stay available separately.
 * acpFailureKind() reads those fields back from a caught exception to choose a hint, with the same
 * authentication test that describe() uses, so sentence and hint agree. The last functions copy
 * the protocol's tool calls and permission requests into the contract types.
 */
#include "ProviderACP/ACPTransportError.h"

#include "PlatformFoundation/Text.h"

#include <array>

namespace quorvex {
namespace {

// Picks the largest unit that gives a non-zero whole number and drops the remainder: 1,572,864
// bytes becomes "1 MB", 1,536 becomes "1 KB", and 512 or 0 stay in bytes. The units are binary,
// 1024 to the step.
std::string megabytes(std::int64_t bytes) {
  const auto mebibytes = bytes / (1024 * 1024);
  if (mebibytes > 0) return std::to_string(mebibytes) + " MB";
  const auto kibibytes = bytes / 1024;
  return kibibytes > 0 ? std::to_string(kibibytes) + " KB" : std::to_string(bytes) + " bytes";
}

// The meaning of code depends on kind: an exit status, seconds, a byte count, a rate or an RPC
// error code. A factory that passes the wrong unit still compiles and yields a wrong sentence.
std::string describe(ACPTransportError::Case kind, const std::string& text, std::int64_t code) {
  switch (kind) {
    case ACPTransportError::Case::spawnFailed:
      return "Couldn\u2019t start the agent: " + text;
    case ACPTransportError::Case::subprocessExited:
      // Agents run through /usr/bin/env, which exits with 126 when it finds the command but cannot
      // run it and with 127 when it cannot find it. These two statuses therefore point at the
      // install and not at the agent's own behaviour.
      if (code == 126) return "The agent\u2019s command isn\u2019t executable. Check its install.";
      if (code == 127) {
        return "The agent\u2019s command couldn\u2019t be found \u2014 it may not be installed, or its CLI isn\u2019t on "
               "Quorvex\u2019s PATH.";
      }
      return "The agent exited before responding (code " + std::to_string(code) +
             "). Check that its launch command is correct.";
    case ACPTransportError::Case::timedOut:
      return "The agent stopped responding (no activity for " + std::to_string(code) +
             "s) and was stopped. It may have stalled or lost its connection.";
    case ACPTransportError::Case::rpc:
      // Must come before the general text below. An authentication failure keeps the agent's
      // message but leaves out the numeric code, which would not help the user to log in.
      if (ACPTransportError::isAuthenticationMessage(text)) {
        return "The agent couldn\u2019t authenticate before it could review (" + text + ").";
      }
      return "The agent reported an error (" + std::to_string(code) + "): " + text;
    case ACPTransportError::Case::malformedResponse:
      return "The agent sent an unexpected response: " + text;
    case ACPTransportError::Case::notStarted:
      return "The agent connection wasn\u2019t started.";
    case ACPTransportError::Case::cancelled:
      return "The agent review was cancelled.";
    case ACPTransportError::Case::startTimedOut:
      return "The agent did not start: it gave no answer within " + std::to_string(code) +
             "s and was stopped. Check that its command runs in a terminal, then try again.";
    case ACPTransportError::Case::stoppedReading:
      return "The agent stopped reading what Quorvex sent it (" + megabytes(code) +
             " left unread) and was stopped. Try the review again.";
    case ACPTransportError::Case::outputLimitExceeded:
      // This number is the limit that was passed, not the amount received: a limit of 8,388,608
      // bytes reads as "more than 8 MB".
      return "The agent sent more than " + megabytes(code) +
             " before Quorvex could read it and was stopped. Try the review again, or review a smaller change.";
    case ACPTransportError::Case::unsupportedProtocolVersion:
      return "The agent answered with version " + text + " of the Agent Client Protocol, but Quorvex speaks only version " +
             std::to_string(acpProtocolVersion) + ", so it closed the connection. Update the agent (or its adapter) " +
             "to one that speaks version " + std::to_string(acpProtocolVersion) + ", then try again.";
    case ACPTransportError::Case::tooSlowReader:
      return "The agent read the answers Quorvex sent it slower than " + megabytes(code) +
             " a second and was stopped. Try the review again.";
  }
  // The switch has no default, so a compiler can warn when a new case lacks a sentence. This line
  // is reached for a value outside the enumerators and gives an empty what().
  return {};
}

}  // namespace

// The base class is initialized before the members, so describe() still sees the full text; the
// move into text_ empties the parameter only afterwards.
ACPTransportError::ACPTransportError(Case kind, std::string text, std::int64_t code)
    : std::runtime_error(describe(kind, text, code)), kind_(kind), text_(std::move(text)), code_(code) {}

ACPTransportError ACPTransportError::spawnFailed(std::string description) {
  return ACPTransportError(Case::spawnFailed, std::move(description), 0);
}
// The status goes into code and text stays empty; acpFailureKind() depends on finding 126 and 127
// there.
ACPTransportError ACPTransportError::subprocessExited(std::int32_t code) {
  return ACPTransportError(Case::subprocessExited, {}, code);
}
ACPTransportError ACPTransportError::timedOut(std::int64_t seconds) { return ACPTransportError(Case::timedOut, {}, seconds); }
ACPTransportError ACPTransportError::rpc(std::int64_t code, std::string message) {
  return ACPTransportError(Case::rpc, std::move(message), code);
}
ACPTransportError ACPTransportError::malformedResponse(std::string description) {
  return ACPTransportError(Case::malformedResponse, std::move(description), 0);
}
ACPTransportError ACPTransportError::notStarted() { return ACPTransportError(Case::notStarted, {}, 0); }
ACPTransportError ACPTransportError::cancelled() { return ACPTransportError(Case::cancelled, {}, 0); }
ACPTransportError ACPTransportError::startTimedOut(std::int64_t seconds) {
  return ACPTransportError(Case::startTimedOut, {}, seconds);
}
ACPTransportError ACPTransportError::stoppedReading(std::int64_t unreadBytes) {
  return ACPTransportError(Case::stoppedReading, {}, unreadBytes);
}
ACPTransportError ACPTransportError::outputLimitExceeded(std::int64_t limitBytes) {
  return ACPTransportError(Case::outputLimitExceeded, {}, limitBytes);
}
// The version travels as text because it is the JSON the agent sent, which need not be a number.
ACPTransportError ACPTransportError::unsupportedProtocolVersion(std::string version) {
  return ACPTransportError(Case::unsupportedProtocolVersion, std::move(version), 0);
}
ACPTransportError ACPTransportError::tooSlowReader(std::int64_t bytesPerSecond) {
  return ACPTransportError(Case::tooSlowReader, {}, bytesPerSecond);
}

// Looks for fragments anywhere in the message, not for whole words, because agents word these
// failures freely: "OAuth token expired" matches through "auth", and "Please run /login" through
// "login". The fragments must be written in lower case, since they are compared with the lowered
// message. An empty message matches none.
bool ACPTransportError::isAuthenticationMessage(std::string_view message) {
  const auto lowered = text::lowercased(message);
  for (std::string_view fragment :
       {"auth", "not logged in", "sign in", "sign-in", "unauthorized", "invalid credential", "login"}) {
    if (lowered.find(fragment) != std::string::npos) return true;
  }
  return false;
}

// Returns string literals, so the pointer stays valid for the whole run and callers must not free
// it. A value outside the enumerators gives an empty string, not null.
const char* caseName(ACPTransportError::Case kind) noexcept {
  switch (kind) {
    case ACPTransportError::Case::spawnFailed:
      return "spawnFailed";
    case ACPTransportError::Case::subprocessExited:
      return "subprocessExited";
    case ACPTransportError::Case::timedOut:
      return "timedOut";
    case ACPTransportError::Case::rpc:
      return "rpc";
    case ACPTransportError::Case::malformedResponse:
      return "malformedResponse";
    case ACPTransportError::Case::notStarted:
      return "notStarted";
    case ACPTransportError::Case::cancelled:
      return "cancelled";
    case ACPTransportError::Case::startTimedOut:
      return "startTimedOut";
    case ACPTransportError::Case::stoppedReading:
      return "stoppedReading";
    case ACPTransportError::Case::outputLimitExceeded:
      return "outputLimitExceeded";
    case ACPTransportError::Case::unsupportedProtocolVersion:
      return "unsupportedProtocolVersion";
    case ACPTransportError::Case::tooSlowReader:
      return "tooSlowReader";
  }
  return "";
}

// An exception_ptr cannot be inspected directly, so the error is rethrown and caught here by type.
// A null pointer has to be turned away first, because rethrowing it is undefined behaviour.
std::optional<ACPFailureKind> acpFailureKind(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const ACPTransportError& transport) {
    if (transport.kind() == ACPTransportError::Case::subprocessExited &&
        (transport.code() == 126 || transport.code() == 127)) {
      return ACPFailureKind::agentCommandMissing;
    }
    // Limited to rpc errors: a spawnFailed or malformedResponse whose text happens to hold "login"
    // gets no hint.
    if (transport.kind() == ACPTransportError::Case::rpc && ACPTransportError::isAuthenticationMessage(transport.text())) {
      return ACPFailureKind::authenticationRequired;
    }
  } catch (...) {
  }
  // Reached by transport errors that match neither test and, through the empty catch-all, by
  // foreign exceptions, so the rethrown error does not leave this function.
  return std::nullopt;
}

// The comparison is exact and case-sensitive. "allow_once" has no test of its own because it
// shares the final return.
AgentPermissionKind agentPermissionKind(std::string_view acpKind) noexcept {
  if (acpKind == "allow_always") return AgentPermissionKind::allowAlways;
  if (acpKind == "reject_once") return AgentPermissionKind::rejectOnce;
  if (acpKind == "reject_always") return AgentPermissionKind::rejectAlways;
  return AgentPermissionKind::allowOnce;
}

AgentToolStatus agentToolStatus(ACPToolCallStatus status) noexcept {
  switch (status) {
    case ACPToolCallStatus::pending:
      return AgentToolStatus::pending;
    case ACPToolCallStatus::inProgress:
      return AgentToolStatus::inProgress;
    case ACPToolCallStatus::completed:
      return AgentToolStatus::completed;
    case ACPToolCallStatus::failed:
      return AgentToolStatus::failed;
  }
  return AgentToolStatus::pending;
}

// Copies field by field, so the result does not depend on the activity afterwards. Locations keep
// their order, and an empty list stays empty.
AgentToolActivity agentToolActivity(const ACPToolCallActivity& activity) {
  AgentToolActivity converted;
  converted.id = activity.toolCallId;
  converted.title = activity.title;
  converted.kind = activity.kind;
  // An update may leave the status out; the converted value then keeps the default its own type
  // gives it.
  if (activity.status) converted.status = agentToolStatus(*activity.status);
  for (const auto& location : activity.locations) converted.locations.emplace_back(location.path, location.line);
  converted.failureDetail = activity.failureDetail;
  return converted;
}

// Options keep the agent's order and its own option ids. A request without a tool call leaves
// toolActivity untouched.
AgentPermissionRequest agentPermissionRequest(const ACPPermissionRequest& request) {
  AgentPermissionRequest converted;
  if (request.toolCall) converted.toolActivity = agentToolActivity(*request.toolCall);
  for (const auto& option : request.options) {
    converted.options.push_back(AgentPermissionOption{option.optionId, option.name, agentPermissionKind(option.kind)});
  }
  return converted;
}

}  // namespace quorvex
