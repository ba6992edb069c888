/*
 * Builds broker errors that carry a printable message as well as the raw case and payload. The
 * static factories go through one private constructor, which has describe render the message for
 * what().
 */
#include "PlatformAgentFileBroker/AgentFileBroker.h"

#include <utility>

namespace quorvex {

namespace {

// The payload appears in quotes after the case name: pathEscapesRoot with payload ../x reads
// pathEscapesRoot("../x").
std::string describe(AgentFileBrokerError::Case kind, const std::string& text) {
  switch (kind) {
    case AgentFileBrokerError::Case::pathEscapesRoot:
    case AgentFileBrokerError::Case::fileNotFound:
      return std::string(caseName(kind)) + "(\"" + text + "\")";
    case AgentFileBrokerError::Case::readFailed:
      return "readFailed(\"" + text + "\")";
    case AgentFileBrokerError::Case::repoUnavailable:
      return "repoUnavailable";
  }
  // Reached only when kind holds a value that is no enumerator.
  return "AgentFileBrokerError";
}

}  // namespace

const char* caseName(AgentFileBrokerError::Case kind) noexcept {
  switch (kind) {
    case AgentFileBrokerError::Case::pathEscapesRoot: return "pathEscapesRoot";
    case AgentFileBrokerError::Case::fileNotFound: return "fileNotFound";
    case AgentFileBrokerError::Case::readFailed: return "readFailed";
    case AgentFileBrokerError::Case::repoUnavailable: return "repoUnavailable";
  }
  return "unknown";
}

// The base class is initialised before the members, so describe reads text before it is moved into
// text_.
AgentFileBrokerError::AgentFileBrokerError(Case kind, std::string text)
    : std::runtime_error(describe(kind, text)), kind_(kind), text_(std::move(text)) {}

AgentFileBrokerError AgentFileBrokerError::pathEscapesRoot(std::string path) {
  return AgentFileBrokerError(Case::pathEscapesRoot, std::move(path));
}

AgentFileBrokerError AgentFileBrokerError::fileNotFound(std::string path) {
  return AgentFileBrokerError(Case::fileNotFound, std::move(path));
}

AgentFileBrokerError AgentFileBrokerError::readFailed(std::string description) {
  return AgentFileBrokerError(Case::readFailed, std::move(description));
}

// The payload is empty, so two of these errors compare equal.
AgentFileBrokerError AgentFileBrokerError::repoUnavailable() { return AgentFileBrokerError(Case::repoUnavailable, {}); }

}  // namespace quorvex
