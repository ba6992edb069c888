/*
 * Builds bookmark errors with two separate texts: a diagnostic one for what(), which includes the
 * platform's description, and a plain one for the user, which leaves it out. The factories fill
 * only the payload their case uses and leave the other empty.
 */
#include "PlatformBookmarks/BookmarkError.h"

#include <utility>

namespace quorvex {

namespace {

// Only the payload that belongs to the case is printed, so the unused argument may be empty.
std::string describe(BookmarkError::Case kind, const std::filesystem::path& path, const std::string& underlying) {
  switch (kind) {
    case BookmarkError::Case::couldNotAccess:
      return "couldNotAccess(" + path.string() + ")";
    case BookmarkError::Case::createFailed:
      return "createFailed(underlying: \"" + underlying + "\")";
    case BookmarkError::Case::resolveFailed:
      return "resolveFailed(underlying: \"" + underlying + "\")";
  }
  return "BookmarkError";
}

}  // namespace

// The message is composed before path and underlying are moved from, because the base class is
// initialised first.
BookmarkError::BookmarkError(Case kind, std::filesystem::path path, std::string underlying)
    : std::runtime_error(describe(kind, path, underlying)),
      kind_(kind),
      path_(std::move(path)),
      underlying_(std::move(underlying)) {}

BookmarkError BookmarkError::couldNotAccess(std::filesystem::path path) {
  return BookmarkError(Case::couldNotAccess, std::move(path), {});
}

BookmarkError BookmarkError::createFailed(std::string underlying) {
  return BookmarkError(Case::createFailed, {}, std::move(underlying));
}

BookmarkError BookmarkError::resolveFailed(std::string underlying) {
  return BookmarkError(Case::resolveFailed, {}, std::move(underlying));
}

// Only couldNotAccess names the folder, as the other cases carry no path.
std::string BookmarkError::userMessage() const {
  switch (kind_) {
    case Case::couldNotAccess:
      return "The folder \u201C" + path_.string() +
             "\u201D cannot be opened. Check that it exists and that you may read it.";
    case Case::createFailed:
      return "The repository folder could not be remembered. Check that it exists, then add it again.";
    case Case::resolveFailed:
      return "The repository folder could not be found. It may have been moved or deleted; add it again.";
  }
  // Fallback for a value outside the enumerators.
  return "The repository folder cannot be opened.";
}

// The message is not compared, since it is derived from these three fields.
bool operator==(const BookmarkError& a, const BookmarkError& b) noexcept {
  return a.kind_ == b.kind_ && a.path_ == b.path_ && a.underlying_ == b.underlying_;
}

}  // namespace quorvex
