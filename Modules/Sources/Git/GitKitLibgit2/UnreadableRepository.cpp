/*
 * Recognises three libgit2 failures by a phrase anywhere inside the error text and swaps the whole
 * text for advice the user can act on.
 */
#include "GitKitLibgit2/UnreadableRepository.h"

namespace quorvex {

std::string readableReason(std::string reason) {
  if (reason.find("unsupported mandatory extension: 'link'") != std::string::npos) {
    return "the repository's index is split (core.splitIndex), which cannot be read here; run \u201Cgit "
           "update-index --no-split-index\u201D in the repository (and set core.splitIndex to false) and try again";
  }
  if (reason.find("unsupported mandatory extension: 'sdir'") != std::string::npos) {
    return "the repository's index is a sparse index, which cannot be read here; run \u201Cgit sparse-checkout init "
           "--no-sparse-index\u201D (or \u201Cgit sparse-checkout disable\u201D) in the repository and try again";
  }
  if (reason.find("directory nesting too deep") != std::string::npos) {
    return "a folder of the working tree is nested more than 100 folders deep, which cannot be read here; move it "
           "higher up (or, when it is untracked, list it in .git/info/exclude) and try again";
  }
  // Callers can pass any error text through here: one without these phrases, an empty one
  // included, comes back unchanged, so no cause is lost.
  return reason;
}

}  // namespace quorvex
