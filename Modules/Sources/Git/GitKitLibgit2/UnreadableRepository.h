// UnreadableRepository: libgit2's reason for a repository git reads and libgit2 1.5 does not (a split
// index, a sparse index, folders nested too deep), said as the sentence a user reads: what cannot be
// read and what to run in the repository.
#pragma once

#include <string>

namespace quorvex {

/// The reason as that sentence when it is one of those layouts; any other reason as it is.
[[nodiscard]] std::string readableReason(std::string reason);

}  // namespace quorvex
