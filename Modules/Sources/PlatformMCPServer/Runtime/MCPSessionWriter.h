// The contract through which other parts of the server write to one client connection.
#pragma once

#include "PlatformMCPServer/Protocol/MCPMessages.h"

#include <vector>

namespace quorvex {

/// Where server-to-client messages of one connection go.
class MCPSessionWriter {
 public:
  virtual ~MCPSessionWriter() = default;
  /// Writes each message as its own line, in order; dropped silently once the session is closed.
  virtual void send(const std::vector<MCPOutbound>& messages) = 0;

 protected:
  MCPSessionWriter() = default;
  MCPSessionWriter(const MCPSessionWriter&) = default;
  MCPSessionWriter& operator=(const MCPSessionWriter&) = default;
};

}  // namespace quorvex
