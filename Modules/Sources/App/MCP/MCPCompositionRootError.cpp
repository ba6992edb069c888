#include "App/MCP/MCPCompositionRootError.h"

#include <utility>

namespace quorvex {

MCPCompositionRootError::MCPCompositionRootError(Kind kind, std::string id)
    : std::runtime_error("repoMissing(\"" + id + "\")"), kind_(kind), id_(std::move(id)) {}

MCPCompositionRootError MCPCompositionRootError::repoMissing(std::string id) {
  return {Kind::repoMissing, std::move(id)};
}

const Logger& mcpLog() {
  static const Logger log("app.quorvex", "MCP");
  return log;
}

}  // namespace quorvex
