// The one error type of the bookmark store: a bookmark could not be made or resolved, or its folder
// could not be opened for access.
#pragma once

#include "PlatformFoundation/ErrorDescription.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quorvex {

class BookmarkError : public std::runtime_error, public UserReadableError {
 public:
  enum class Case {
    /// The resolved folder is not a readable directory; `path` is that folder.
    couldNotAccess,
    /// The bookmark could not be made; `underlying` is the platform's description of why.
    createFailed,
    /// The bookmark data did not resolve; `underlying` is the platform's description of why.
    resolveFailed,
  };

  [[nodiscard]] static BookmarkError couldNotAccess(std::filesystem::path path);
  [[nodiscard]] static BookmarkError createFailed(std::string underlying);
  [[nodiscard]] static BookmarkError resolveFailed(std::string underlying);

  [[nodiscard]] Case kind() const noexcept { return kind_; }
  /// The folder of `couldNotAccess`; empty for the other cases.
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  /// The description of `createFailed` and `resolveFailed`; empty for `couldNotAccess`.
  [[nodiscard]] const std::string& underlying() const noexcept { return underlying_; }

  /// What the user reads: which folder could not be reached and what to do; never the platform's text.
  [[nodiscard]] std::string userMessage() const override;

  /// Same case and equal payload.
  friend bool operator==(const BookmarkError& a, const BookmarkError& b) noexcept;

 private:
  BookmarkError(Case kind, std::filesystem::path path, std::string underlying);

  Case kind_;
  std::filesystem::path path_;
  std::string underlying_;
};

}  // namespace quorvex
