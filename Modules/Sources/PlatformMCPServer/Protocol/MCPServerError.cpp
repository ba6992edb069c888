/*
 * Builds the server's exceptions, one factory per failure kind. Each factory composes the readable
 * text that the runtime_error base holds and passes the kind, path and detail separately, so a
 * handler can branch on them without parsing the text. Parts that do not apply to a kind stay
 * empty.
 */
#include "PlatformMCPServer/Protocol/MCPServerError.h"

#include <utility>

namespace quorvex {

MCPServerError::MCPServerError(Kind kind, std::filesystem::path path, std::string detail, const std::string& message)
    : std::runtime_error(message), kind_(kind), path_(std::move(path)), detail_(std::move(detail)) {}

MCPServerError MCPServerError::socketBusy(std::filesystem::path path) {
  // The text is composed first because the braces below evaluate left to right, and path has been
  // moved from by the time the last argument is reached.
  auto message = "MCP socket " + path.string() + " is in use by another server";
  return {Kind::socketBusy, std::move(path), {}, message};
}

MCPServerError MCPServerError::socketBindFailed(std::filesystem::path path, std::string underlying) {
  auto message = "MCP socket " + path.string() + " could not be bound: " + underlying;
  return {Kind::socketBindFailed, std::move(path), std::move(underlying), message};
}

MCPServerError MCPServerError::socketModeFailed(std::filesystem::path path, std::string underlying) {
  auto message = "MCP socket " + path.string() + " mode could not be set: " + underlying;
  return {Kind::socketModeFailed, std::move(path), std::move(underlying), message};
}

MCPServerError MCPServerError::alreadyRunning() { return {Kind::alreadyRunning, {}, {}, "MCP server is already running"}; }

MCPServerError MCPServerError::handlerNotInstalled(std::string method) {
  auto message = "No handler installed for " + method;
  // The method name travels in the detail slot, with no path.
  return {Kind::handlerNotInstalled, {}, std::move(method), message};
}

MCPServerError MCPServerError::samplingRemote(std::int64_t code, std::string message) {
  auto text = "MCP client answered sampling with error " + std::to_string(code) + ": " + message;
  MCPServerError error{Kind::samplingRemote, {}, std::move(message), text};
  // The constructor takes no code, so the client's error code is set afterwards. The detail keeps
  // the client's own message, while the exception text wraps it.
  error.code_ = code;
  return error;
}

MCPServerError MCPServerError::connectionNotFound() {
  return {Kind::connectionNotFound, {}, {}, "No MCP client connection with that id"};
}

MCPServerError MCPServerError::malformedResponse() {
  return {Kind::malformedResponse, {}, {}, "MCP client sent no usable sampling result"};
}

MCPServerError MCPServerError::samplingTimedOut(std::chrono::milliseconds waited) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(waited).count();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  // Minutes are used only for a whole number of them, so no remainder is hidden: 120000 ms reads
  // "2 minutes", 60000 ms "1 minute" and 90000 ms "90 seconds". Seconds are cut, not rounded, so
  // 1500 ms reads "1 second" and anything under 1000 ms "0 seconds".
  const std::string span = minutes >= 1 && waited % std::chrono::minutes(1) == std::chrono::milliseconds(0)
                               ? std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes")
                               : std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  return {Kind::samplingTimedOut, {}, {},
          "The MCP client did not answer the sampling request within " + span +
              ". Check that the client supports sampling and approves its requests, then start the review again."};
}

MCPServerError MCPServerError::connectionLost() {
  return {Kind::connectionLost, {}, {}, "MCP client connection closed while sampling"};
}

}  // namespace quorvex
