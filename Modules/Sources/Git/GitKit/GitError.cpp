/*
 * Turns each kind of Git failure into two texts: a short description for what() and a full
 * sentence for the user. The named factories pass the kind and its payload to the private
 * constructor, which formats the description once. userMessage builds its sentence from the same
 * payload when called. A new kind needs a branch in all three switches here.
 */
#include "GitKit/GitError.h"

#include <fmt/format.h>

#include <utility>

namespace quorvex {

const char* caseName(GitError::Case kind) noexcept {
  switch (kind) {
    case GitError::Case::notARepository: return "notARepository";
    case GitError::Case::referenceNotFound: return "referenceNotFound";
    case GitError::Case::diffFailed: return "diffFailed";
    case GitError::Case::underlying: return "underlying";
    case GitError::Case::workingTreeOutside: return "workingTreeOutside";
  }
  // Reached just for a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new case is left out.
  return "unknown";
}

// The description is stored because what() is noexcept and returns a pointer into it, so the text
// must already exist and live as long as the error. The switch reads the members, as the
// parameters have been moved from.
GitError::GitError(Case kind, std::filesystem::path url, std::string text)
    : case_(kind), url_(std::move(url)), text_(std::move(text)) {
  switch (case_) {
    case Case::notARepository: description_ = fmt::format("notARepository({})", url_.string()); break;
    case Case::referenceNotFound: description_ = fmt::format("referenceNotFound(\"{}\")", text_); break;
    case Case::diffFailed: description_ = fmt::format("diffFailed(reason: \"{}\")", text_); break;
    case Case::underlying: description_ = fmt::format("underlying(message: \"{}\")", text_); break;
    case Case::workingTreeOutside:
      // Folder /a with working tree /b gives "workingTreeOutside(folder: /a, workingTree: /b)".
      description_ = fmt::format("workingTreeOutside(folder: {}, workingTree: {})", url_.string(), text_);
      break;
  }
}

// The payload goes into the sentence unchanged, so the reason "timeout" in diffFailed reads "Git
// could not compare the changes (timeout)."
std::string GitError::userMessage() const {
  switch (case_) {
    case Case::notARepository:
      return "The folder \u201C" + url_.string() +
             "\u201D is not a Git repository. Check that it still holds the repository, or add it again.";
    case Case::referenceNotFound:
      return "The revision \u201C" + text_ + "\u201D was not found in the repository. Choose another branch or commit.";
    case Case::diffFailed:
      return "Git could not compare the changes (" + text_ + "). Try again, or choose another comparison.";
    case Case::underlying:
      return "Git reported an error: " + text_ + ". Try again; if it keeps failing, check the repository with git.";
    case Case::workingTreeOutside:
      return "The repository in \u201C" + url_.string() + "\u201D sets its working tree (core.worktree) to \u201C" +
             text_ + "\u201D, outside that folder, so Quorvex does not read it. Remove core.worktree from the "
             "repository's .git/config, or add the folder that holds the working tree instead.";
  }
  return "Git reported an error. Try again.";
}

// The factories decide which payload a kind carries and leave the other one empty, which url() and
// text() promise to callers.
GitError GitError::notARepository(std::filesystem::path url) { return GitError(Case::notARepository, std::move(url), {}); }
GitError GitError::referenceNotFound(std::string revision) { return GitError(Case::referenceNotFound, {}, std::move(revision)); }
GitError GitError::diffFailed(std::string reason) { return GitError(Case::diffFailed, {}, std::move(reason)); }
GitError GitError::underlying(std::string message) { return GitError(Case::underlying, {}, std::move(message)); }
// The one kind that fills both payloads: the folder as url, the working tree as text.
GitError GitError::workingTreeOutside(std::filesystem::path folder, std::string workingTree) {
  return GitError(Case::workingTreeOutside, std::move(folder), std::move(workingTree));
}

}  // namespace quorvex
