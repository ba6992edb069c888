// The failures of a resource read that a client can cause, each with the exact JSON-RPC error the
// client sees: its code, the message and the data {"quorvexCode": …} (none for observationEmpty).
#pragma once

#include "PlatformMCPServer/Protocol/MCPServerError.h"

#include <stdexcept>
#include <string>

namespace quorvex {

class MCPReadDispatchError : public std::runtime_error, public MCPRPCErrorConvertible {
 public:
  enum class Kind {
    unknownURI,         ///< -32602 "Unknown Quorvex resource URI: <text>"
    reviewNotFound,     ///< -32602 "Review not found: <id as in the address>"
    repoNotAuthorized,  ///< -32600 "Repo not authorized for this client: <repository id>"
    fileNotInDiff,      ///< -32602 "File not present in review diff: <path>"
    observationEmpty,   ///< -32603 "Observation stream finished without a value"
    tooManySubscriptions,  ///< -32600 "This connection already holds <n> resource subscriptions, …"
  };

  static MCPReadDispatchError unknownURI(std::string uri);
  static MCPReadDispatchError reviewNotFound(std::string id);
  static MCPReadDispatchError repoNotAuthorized(std::string id);
  static MCPReadDispatchError fileNotInDiff(std::string path);
  static MCPReadDispatchError observationEmpty();
  static MCPReadDispatchError tooManySubscriptions(std::size_t limit);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The case's text as received; empty for observationEmpty.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  [[nodiscard]] MCPRPCError rpcError() const override;

  friend bool operator==(const MCPReadDispatchError& a, const MCPReadDispatchError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  MCPReadDispatchError(Kind kind, std::string text);

  Kind kind_;
  std::string text_;
};

}  // namespace quorvex
