// GitError: the failure of a GitService operation, one case per kind of failure with its payload.
//
// The text of diffFailed and underlying is libgit2's last error message when libgit2 gave one, else a
// fixed text naming the failing step ("git_diff_tree_to_tree failed"). what() is for the log;
// userMessage() is the sentence a screen shows when it has no wording of its own for the case.
#pragma once

#include "PlatformFoundation/ErrorDescription.h"

#include <exception>
#include <filesystem>
#include <string>

namespace quorvex {

class GitError : public std::exception, public UserReadableError {
 public:
  enum class Case {
    /// The folder does not open as a Git repository (payload: the handle's url).
    notARepository,
    /// A revision expression, or a revision and a path joined by a colon, does not resolve to the
    /// object needed (payload: the expression exactly as it was resolved).
    referenceNotFound,
    /// A libgit2 step that builds a diff or reaches one of its trees failed (payload: the reason).
    diffFailed,
    /// Any other libgit2 failure (payload: the message).
    underlying,
    /// The repository's configuration (core.worktree) puts its working tree outside the folder it was
    /// opened from, so the working tree is not read (payload: the folder as url, the working tree as
    /// text).
    workingTreeOutside,
  };

  static GitError notARepository(std::filesystem::path url);
  static GitError referenceNotFound(std::string revision);
  static GitError diffFailed(std::string reason);
  static GitError underlying(std::string message);
  static GitError workingTreeOutside(std::filesystem::path folder, std::string workingTree);

  [[nodiscard]] Case kind() const noexcept { return case_; }
  /// The folder of notARepository and workingTreeOutside; empty for the other cases.
  [[nodiscard]] const std::filesystem::path& url() const noexcept { return url_; }
  /// The revision of referenceNotFound, the reason of diffFailed, the message of underlying, the
  /// working tree of workingTreeOutside; empty for notARepository.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  /// E.g. `referenceNotFound("main")`, `diffFailed(reason: "git_diff_tree_to_tree failed")`.
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }
  /// E.g. "The revision “gone” was not found in the repository. Choose another branch or commit."
  [[nodiscard]] std::string userMessage() const override;

  /// Same case and equal payloads.
  friend bool operator==(const GitError& a, const GitError& b) {
    return a.case_ == b.case_ && a.url_ == b.url_ && a.text_ == b.text_;
  }

 private:
  GitError(Case kind, std::filesystem::path url, std::string text);

  Case case_;
  std::filesystem::path url_;
  std::string text_;
  std::string description_;
};

[[nodiscard]] const char* caseName(GitError::Case kind) noexcept;

}  // namespace quorvex
