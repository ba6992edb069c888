/*
 * Turns a missing record or a vanished diff into a typed error whose what() is a full sentence,
 * and creates the logger shared by the MCP parts on first use.
 */
#include "App/MCP/MCPCompositionRootError.h"

#include <utility>

namespace quorvex {

MCPCompositionRootError::MCPCompositionRootError(Kind kind, std::string id, const std::string& sentence)
    : std::runtime_error(sentence), kind_(kind), id_(std::move(id)) {}

MCPCompositionRootError MCPCompositionRootError::repoMissing(std::string id) {
  // Built before id is moved into the error, because the text still needs it.
  const std::string sentence = "The repository or review " + id +
                               " is no longer stored in Quorvex. Add the repository again, or start a new review.";
  return {Kind::repoMissing, std::move(id), sentence};
}

MCPCompositionRootError MCPCompositionRootError::reviewedDiffGone(std::string sentence) {
  return {Kind::reviewedDiffGone, {}, sentence};
}

const Logger& mcpLog() {
  static const Logger log("app.quorvex", "MCP");
  return log;
}

}  // namespace quorvex
