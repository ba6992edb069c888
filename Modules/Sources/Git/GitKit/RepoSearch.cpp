/*
 * Formats the log text of a search error once, while the error is constructed, so that what() can
 * return a pointer into a stored string and stay noexcept.
 */
#include "GitKit/RepoSearch.h"

#include <fmt/format.h>

#include <utility>

namespace quorvex {

const char* caseName(RepoSearchError::Case kind) noexcept {
  switch (kind) {
    case RepoSearchError::Case::referenceNotFound: return "referenceNotFound";
    case RepoSearchError::Case::pathNotFound: return "pathNotFound";
    case RepoSearchError::Case::processFailed: return "processFailed";
    case RepoSearchError::Case::underlying: return "underlying";
  }
  // Reached only by a value outside the enumeration, since the switch returns for each named case.
  return "unknown";
}

RepoSearchError::RepoSearchError(Case kind, std::string text) : case_(kind), text_(std::move(text)) {
  switch (case_) {
    case Case::referenceNotFound:
    case Case::pathNotFound: description_ = fmt::format("{}(\"{}\")", caseName(case_), text_); break;
    case Case::processFailed:
    case Case::underlying: description_ = fmt::format("{}(message: \"{}\")", caseName(case_), text_); break;
  }
}

}  // namespace quorvex
