// The review tools' failures, each with the exact JSON-RPC error a client sees for it.
#pragma once

#include "PlatformMCPServer/Protocol/MCPServerError.h"

#include <stdexcept>
#include <string>

namespace quorvex {

class MCPWriteError : public std::runtime_error, public MCPRPCErrorConvertible {
 public:
  enum class Kind {
    validation,            ///< an argument failed a check; `field` names it
    unknownTool,           ///< no tool has the name
    reviewNotFound,        ///< the id is no UUID or names no review
    repoNotAuthorized,     ///< the repository is outside the connection's scope
    providerUnconfigured,  ///< the reviewer cannot run as asked
    launcherFailed,        ///< a launcher failure without a JSON-RPC form of its own
    reviewLimit,           ///< as many reviews of the kind run as may run at once
  };

  static MCPWriteError validation(std::string field, std::string message);
  static MCPWriteError unknownTool(std::string name);
  static MCPWriteError reviewNotFound(std::string id);
  static MCPWriteError repoNotAuthorized(std::string id);
  static MCPWriteError providerUnconfigured(std::string reason);
  static MCPWriteError launcherFailed(std::string message);
  static MCPWriteError reviewLimit(std::string reason);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The argument's key for validation; empty otherwise.
  [[nodiscard]] const std::string& field() const noexcept { return field_; }
  /// The associated text: the message, tool name, id text or reason as received.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  [[nodiscard]] MCPRPCError rpcError() const override;

  friend bool operator==(const MCPWriteError& a, const MCPWriteError& b) {
    return a.kind_ == b.kind_ && a.field_ == b.field_ && a.text_ == b.text_;
  }

 private:
  MCPWriteError(Kind kind, std::string field, std::string text);

  Kind kind_;
  std::string field_;
  std::string text_;
};

/// The JSON text of a tool result could not be produced. No JSON-RPC form of its own.
class MCPWriteJSONError : public std::runtime_error {
 public:
  MCPWriteJSONError() : std::runtime_error("The tool result could not be encoded as JSON.") {}
  friend bool operator==(const MCPWriteJSONError&, const MCPWriteJSONError&) { return true; }
};

}  // namespace quorvex
