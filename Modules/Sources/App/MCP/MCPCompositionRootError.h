// The failure of the application's MCP side, and the log its parts write to.
#pragma once

#include "PlatformFoundation/Logger.h"

#include <stdexcept>
#include <string>

namespace quorvex {

class MCPCompositionRootError : public std::runtime_error {
 public:
  enum class Kind {
    repoMissing,  ///< a review's repository, or a review just created, is not in the store
  };

  /// `id` is the UUID text of the record that was not found.
  static MCPCompositionRootError repoMissing(std::string id);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& id() const noexcept { return id_; }

  friend bool operator==(const MCPCompositionRootError& a, const MCPCompositionRootError& b) {
    return a.kind_ == b.kind_ && a.id_ == b.id_;
  }

 private:
  MCPCompositionRootError(Kind kind, std::string id);

  Kind kind_;
  std::string id_;
};

/// The "MCP" category of the application's log.
[[nodiscard]] const Logger& mcpLog();

}  // namespace quorvex
