// The MCP server's error, and the contract through which an error chooses the JSON-RPC error a
// client sees for it.
#pragma once

#include "PlatformMCPServer/Protocol/MCPMessages.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quorvex {

/// An error that knows the exact JSON-RPC error (code, message, data) under which it reaches a client.
class MCPRPCErrorConvertible {
 public:
  virtual ~MCPRPCErrorConvertible() = default;
  [[nodiscard]] virtual MCPRPCError rpcError() const = 0;

 protected:
  MCPRPCErrorConvertible() = default;
  MCPRPCErrorConvertible(const MCPRPCErrorConvertible&) = default;
  MCPRPCErrorConvertible& operator=(const MCPRPCErrorConvertible&) = default;
};

class MCPServerError : public std::runtime_error {
 public:
  enum class Kind {
    socketBusy,           ///< another live server answers on the socket file
    socketBindFailed,     ///< the socket could not be made, bound or listened on
    socketModeFailed,     ///< the socket file's mode could not be restricted
    alreadyRunning,       ///< the listener is already listening
    handlerNotInstalled,  ///< a service has no handler for the method
    samplingRemote,       ///< the client answered a sampling request with a JSON-RPC error
    connectionNotFound,   ///< no writer is registered for the connection
    malformedResponse,    ///< the client's answer holds no usable sampling result
    connectionLost,       ///< the connection went away while a request waited
    samplingTimedOut,     ///< the client did not answer a sampling request in time
  };

  static MCPServerError socketBusy(std::filesystem::path path);
  static MCPServerError socketBindFailed(std::filesystem::path path, std::string underlying);
  static MCPServerError socketModeFailed(std::filesystem::path path, std::string underlying);
  static MCPServerError alreadyRunning();
  /// `method` is the JSON-RPC method that is not served, e.g. "resources/subscribe".
  static MCPServerError handlerNotInstalled(std::string method);
  /// The client's error code and message; its data is dropped.
  static MCPServerError samplingRemote(std::int64_t code, std::string message);
  static MCPServerError connectionNotFound();
  static MCPServerError malformedResponse();
  static MCPServerError connectionLost();
  static MCPServerError samplingTimedOut(std::chrono::milliseconds waited);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  /// The client's error code for samplingRemote.
  [[nodiscard]] std::int64_t code() const noexcept { return code_; }
  /// The failure's text for the socket cases; the method for handlerNotInstalled; the client's
  /// message for samplingRemote.
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }

  friend bool operator==(const MCPServerError& a, const MCPServerError& b) {
    return a.kind_ == b.kind_ && a.path_ == b.path_ && a.detail_ == b.detail_ && a.code_ == b.code_;
  }

 private:
  MCPServerError(Kind kind, std::filesystem::path path, std::string detail, const std::string& message);

  Kind kind_;
  std::filesystem::path path_;
  std::string detail_;
  std::int64_t code_ = 0;
};

}  // namespace quorvex
