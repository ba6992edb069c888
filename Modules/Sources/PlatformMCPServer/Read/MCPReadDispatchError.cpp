/*
 * Builds the failures of a resource read and maps each one to its JSON-RPC error. A factory hands
 * a kind and its text to the private constructor, which composes the message once through
 * describe(). rpcError() later sends that same message, taken from what(), with the code and app
 * code chosen by kind. A new kind therefore needs a case in both switches.
 */
#include "PlatformMCPServer/Read/MCPReadDispatchError.h"

#include <utility>

namespace quorvex {

namespace {

std::string describe(MCPReadDispatchError::Kind kind, const std::string& text) {
  switch (kind) {
    case MCPReadDispatchError::Kind::unknownURI:
      return "Unknown Quorvex resource URI: " + text;
    case MCPReadDispatchError::Kind::reviewNotFound:
      return "Review not found: " + text;
    case MCPReadDispatchError::Kind::repoNotAuthorized:
      return "Repo not authorized for this client: " + text;
    case MCPReadDispatchError::Kind::fileNotInDiff:
      return "File not present in review diff: " + text;
    case MCPReadDispatchError::Kind::observationEmpty:
      return "Observation stream finished without a value";
    case MCPReadDispatchError::Kind::tooManySubscriptions:
      return "This connection already holds " + text +
             " resource subscriptions, the most one connection may hold. Unsubscribe from one before "
             "subscribing to another.";
  }
  // Each case above returns, so only a value outside the named kinds gets here.
  return text;
}

}  // namespace

// The base class is initialised before the members, so describe() reads `text` while it is still
// whole; the move into text_ comes last.
MCPReadDispatchError::MCPReadDispatchError(Kind kind, std::string text)
    : std::runtime_error(describe(kind, text)), kind_(kind), text_(std::move(text)) {}

MCPReadDispatchError MCPReadDispatchError::unknownURI(std::string uri) { return {Kind::unknownURI, std::move(uri)}; }
MCPReadDispatchError MCPReadDispatchError::reviewNotFound(std::string id) {
  return {Kind::reviewNotFound, std::move(id)};
}
MCPReadDispatchError MCPReadDispatchError::repoNotAuthorized(std::string id) {
  return {Kind::repoNotAuthorized, std::move(id)};
}
MCPReadDispatchError MCPReadDispatchError::fileNotInDiff(std::string path) {
  return {Kind::fileNotInDiff, std::move(path)};
}
MCPReadDispatchError MCPReadDispatchError::observationEmpty() { return {Kind::observationEmpty, {}}; }
MCPReadDispatchError MCPReadDispatchError::tooManySubscriptions(std::size_t limit) {
  // The limit is kept as text like the other cases: a limit of 50 gives text() "50" and a message
  // that begins "This connection already holds 50".
  return {Kind::tooManySubscriptions, std::to_string(limit)};
}

MCPRPCError MCPReadDispatchError::rpcError() const {
  switch (kind_) {
    // These two share an app code, so a client can tell them apart only by the message.
    case Kind::unknownURI:
    case Kind::fileNotInDiff:
      return MCPRPCError::withAppCode(MCPRPCErrorCode::invalidParams, what(), "Quorvex_VALIDATION_FAILED");
    case Kind::reviewNotFound:
      return MCPRPCError::withAppCode(MCPRPCErrorCode::invalidParams, what(), "Quorvex_REVIEW_NOT_FOUND");
    case Kind::repoNotAuthorized:
      return MCPRPCError::withAppCode(MCPRPCErrorCode::invalidRequest, what(), "Quorvex_REPO_NOT_AUTHORIZED");
    case Kind::observationEmpty:
      return MCPRPCError::internalError(what());
    case Kind::tooManySubscriptions:
      return MCPRPCError::withAppCode(MCPRPCErrorCode::invalidRequest, what(), "Quorvex_SUBSCRIPTION_LIMIT");
  }
  return MCPRPCError::internalError(what());
}

}  // namespace quorvex
