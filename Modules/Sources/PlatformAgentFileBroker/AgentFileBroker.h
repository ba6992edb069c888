// The contract through which the agent client serves an external agent's file-read requests, and its
// error type.
//
// The agent client calls readFile once per request, with the path exactly as the agent sent it, and
// answers the agent with the returned text; an agent run without a broker answers such requests with
// method-not-found. One broker is made per review run. readFile blocks the calling thread and may be
// called from any thread at once; every failure is an AgentFileBrokerError.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvex {

class AgentFileBrokerError : public std::runtime_error {
 public:
  enum class Case {
    /// The path leaves the repository folder, names the folder itself, or is blank (payload: the
    /// path as sent).
    pathEscapesRoot,
    /// No such file at the review's revision (payload: the path as sent).
    fileNotFound,
    /// The file could not be read for another reason (payload: a description).
    readFailed,
    /// The repository folder cannot be reached (its bookmark no longer resolves or opens).
    repoUnavailable,
  };

  [[nodiscard]] static AgentFileBrokerError pathEscapesRoot(std::string path);
  [[nodiscard]] static AgentFileBrokerError fileNotFound(std::string path);
  [[nodiscard]] static AgentFileBrokerError readFailed(std::string description);
  [[nodiscard]] static AgentFileBrokerError repoUnavailable();

  [[nodiscard]] Case kind() const noexcept { return kind_; }
  /// The path of pathEscapesRoot and fileNotFound, the description of readFailed; empty for
  /// repoUnavailable.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  /// Same case and equal payload.
  friend bool operator==(const AgentFileBrokerError& a, const AgentFileBrokerError& b) noexcept {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  AgentFileBrokerError(Case kind, std::string text);

  Case kind_;
  std::string text_;
};

[[nodiscard]] const char* caseName(AgentFileBrokerError::Case kind) noexcept;

class AgentFileBroker {
 public:
  virtual ~AgentFileBroker() = default;

  /// The selected lines of the file joined by line feeds (none after the last). `line` is the
  /// 1-based first line (absent or below 1: the first), `limit` the most lines to return (absent:
  /// all the rest; 0 or below: none).
  [[nodiscard]] virtual std::string readFile(const std::string& path, std::optional<std::int64_t> line,
                                             std::optional<std::int64_t> limit) const = 0;
};

}  // namespace quorvex
