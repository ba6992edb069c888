/*
 * Builds the review tools' errors and maps each kind to its JSON-RPC form. The factories are the
 * way in, since the constructor is private. Each stores the raw text, while what() carries the
 * sentence made from it, and rpcError() sends that sentence to the client. A new kind needs a case
 * in both switches, or it falls through to the plain text and an internal error.
 */
#include "PlatformMCPServer/Write/MCPWriteError.h"

#include <utility>

namespace quorvex {

namespace {

// Kinds whose text is already a full sentence pass it through. The others receive a bare name or
// id and get a prefix, so the tool name "x" gives "Unknown tool: x".
std::string describe(MCPWriteError::Kind kind, const std::string& text) {
  switch (kind) {
    case MCPWriteError::Kind::validation:
    case MCPWriteError::Kind::providerUnconfigured:
    case MCPWriteError::Kind::launcherFailed:
    case MCPWriteError::Kind::reviewLimit:
      return text;
    case MCPWriteError::Kind::unknownTool:
      return "Unknown tool: " + text;
    case MCPWriteError::Kind::reviewNotFound:
      return "Review not found: " + text;
    case MCPWriteError::Kind::repoNotAuthorized:
      return "Repo not authorized for this client: " + text;
  }
  return text;
}

}  // namespace

MCPWriteError::MCPWriteError(Kind kind, std::string field, std::string text)
    : std::runtime_error(describe(kind, text)), kind_(kind), field_(std::move(field)), text_(std::move(text)) {}

// The only factory that fills the field; the others leave it empty.
MCPWriteError MCPWriteError::validation(std::string field, std::string message) {
  return {Kind::validation, std::move(field), std::move(message)};
}
MCPWriteError MCPWriteError::unknownTool(std::string name) { return {Kind::unknownTool, {}, std::move(name)}; }
MCPWriteError MCPWriteError::reviewNotFound(std::string id) { return {Kind::reviewNotFound, {}, std::move(id)}; }
MCPWriteError MCPWriteError::repoNotAuthorized(std::string id) {
  return {Kind::repoNotAuthorized, {}, std::move(id)};
}
MCPWriteError MCPWriteError::providerUnconfigured(std::string reason) {
  return {Kind::providerUnconfigured, {}, std::move(reason)};
}
MCPWriteError MCPWriteError::launcherFailed(std::string message) {
  return {Kind::launcherFailed, {}, std::move(message)};
}
MCPWriteError MCPWriteError::reviewLimit(std::string reason) { return {Kind::reviewLimit, {}, std::move(reason)}; }

MCPRPCError MCPWriteError::rpcError() const {
  switch (kind_) {
    case Kind::validation:
      // Only this kind sends extra data, the offending key under "field", so a client can tell
      // which argument to correct.
      return MCPRPCError::withAppCode(MCPRPCErrorCode::invalidParams, what(), "Quorvex_VALIDATION_FAILED",
                                      {{"field", MCPJSONValue::string(field_)}});
    case Kind::unknownTool:
      // Shares its application code with validation; the JSON-RPC code, method not found, tells
      // the two apart.
      return MCPRPCError::withAppCode(MCPRPCErrorCode::methodNotFound, what(), "Quorvex_VALIDATION_FAILED");
    case Kind::reviewNotFound:
      return MCPRPCError::withAppCode(MCPRPCErrorCode::invalidParams, what(), "Quorvex_REVIEW_NOT_FOUND");
    case Kind::repoNotAuthorized:
      return MCPRPCError::withAppCode(MCPRPCErrorCode::invalidRequest, what(), "Quorvex_REPO_NOT_AUTHORIZED");
    case Kind::providerUnconfigured:
      return MCPRPCError::withAppCode(MCPRPCErrorCode::invalidRequest, what(), "Quorvex_PROVIDER_UNCONFIGURED");
    case Kind::launcherFailed:
      // Goes out as an internal error, with no application code given here.
      return MCPRPCError::internalError(what());
    case Kind::reviewLimit:
      return MCPRPCError::withAppCode(MCPRPCErrorCode::invalidRequest, what(), "Quorvex_REVIEW_LIMIT");
  }
  return MCPRPCError::internalError(what());
}

}  // namespace quorvex
