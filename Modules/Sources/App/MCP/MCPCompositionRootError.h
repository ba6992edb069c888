// The failure of the application's MCP side, and the log its parts write to. what() is a sentence
// saying what failed and what to do.
#pragma once

#include "PlatformFoundation/Logger.h"

#include <stdexcept>
#include <string>

namespace quorvex {

class MCPCompositionRootError : public std::runtime_error {
 public:
  enum class Kind {
    repoMissing,       ///< a review's repository, or a review just created, is not in the store
    reviewedDiffGone,  ///< the snapshot or the commits a review's diff is made from are gone
  };

  /// `id` is the UUID text of the record that was not found.
  static MCPCompositionRootError repoMissing(std::string id);
  /// `sentence` says which review, what is gone and what to do.
  static MCPCompositionRootError reviewedDiffGone(std::string sentence);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The record's id of repoMissing; empty for reviewedDiffGone.
  [[nodiscard]] const std::string& id() const noexcept { return id_; }

  friend bool operator==(const MCPCompositionRootError& a, const MCPCompositionRootError& b) {
    return a.kind_ == b.kind_ && a.id_ == b.id_;
  }

 private:
  MCPCompositionRootError(Kind kind, std::string id, const std::string& sentence);

  Kind kind_;
  std::string id_;
};

/// The "MCP" category of the application's log.
[[nodiscard]] const Logger& mcpLog();

}  // namespace quorvex
