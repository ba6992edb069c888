// WorkingTreeStamps: where the files that decide how the working tree reads are, and the stamps that
// tell a cache of it still holds: the configuration files libgit2 reads (with every file they include),
// the user's and the system's ignore and attribute files, and the rules that shape a file's clean
// form or its diff. Stamps follow links, so a rule file kept in a dotfiles folder is seen when it
// changes.
#pragma once

#include "GitKitLibgit2/WorkingTreeChanges.h"

#include <git2.h>

#include <string>
#include <vector>

namespace quorvex {

/// The folders libgit2 looks in for the files of a configuration level (its search path).
[[nodiscard]] std::vector<std::string> searchFolders(git_config_level_t level);

/// The configuration files libgit2 reads for `repo` where they would be (so that one created later
/// is seen too), and every file `config` includes (`include.path`, `includeIf.*.path`).
[[nodiscard]] std::vector<std::string> configurationFiles(git_repository* repo, git_config* config);

/// The attribute files outside the working folder: the repository's info/attributes, the user's
/// (`core.attributesFile`, else the XDG one) and the system's.
[[nodiscard]] std::vector<std::string> outsideAttributeFiles(git_repository* repo, git_config* config);

/// The settings that shape a file's clean form or its diff (`core.*`, `diff.*`, `filter.*`), one
/// "name=value" line each, in the order libgit2 reads them.
[[nodiscard]] std::string shapingSettings(git_config* config);

}  // namespace quorvex
