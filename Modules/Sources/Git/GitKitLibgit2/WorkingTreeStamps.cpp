/*
 * Lists the configuration and attribute files that can bear on a repository, and writes its core,
 * diff and filter settings out as one text. The lists hold candidates: no path is checked for
 * existence. Both build on searchFolders, which asks libgit2 where each level's files are looked
 * for. A failing libgit2 call is not reported; its error is cleared and the result is just shorter
 * or empty.
 */
#include "GitKitLibgit2/WorkingTreeStamps.h"

#include "GitKitLibgit2/Libgit2Runtime.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorvex {

namespace {

using StampsConfigIteratorPtr = libgit2::Owned<git_config_iterator, git_config_iterator_free>;

// "/etc/gitconfig" gives "/etc" and a bare "config" gives ".". "/config" gives "", which still
// joins correctly once the caller adds "/".
std::string folderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

/// A configured path as libgit2 reads it ("~/" expanded); "" when it is not set.
std::string stampsConfiguredPath(git_config* config, const char* name) {
  git_buf value = GIT_BUF_INIT;
  std::string path;
  if (config != nullptr && git_config_get_path(&value, config, name) == 0 && value.ptr != nullptr) path = value.ptr;
  git_buf_dispose(&value);
  clearLibgit2Error();
  return path;
}

// Keeps the order of first addition. Paths are compared as text, so two spellings of one file both
// stay.
void addOnce(std::vector<std::string>& files, std::string file) {
  if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
}

}  // namespace

std::vector<std::string> searchFolders(git_config_level_t level) {
  ensureLibgit2Initialized();
  git_buf value = GIT_BUF_INIT;
  std::vector<std::string> folders;
  if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &value) == 0 && value.ptr != nullptr) {
    std::string_view rest(value.ptr, value.size);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(GIT_PATH_LIST_SEPARATOR);
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) folders.emplace_back(folder);
      // Needed before the next line: npos + 1 wraps to 0, so nothing would be removed and the loop
      // would never end.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  git_buf_dispose(&value);
  clearLibgit2Error();
  return folders;
}

std::vector<std::string> configurationFiles(git_repository* repo, git_config* config) {
  std::vector<std::string> files;
  // Linked worktrees share the common folder's config, while config.worktree lies in each one's
  // own git folder. libgit2 ends both folders with "/", so the names are appended directly.
  if (const char* common = git_repository_commondir(repo)) addOnce(files, std::string(common) + "config");
  if (const char* gitFolder = git_repository_path(repo)) addOnce(files, std::string(gitFolder) + "config.worktree");
  for (const std::string& folder : searchFolders(GIT_CONFIG_LEVEL_GLOBAL)) addOnce(files, folder + "/.gitconfig");
  for (const std::string& folder : searchFolders(GIT_CONFIG_LEVEL_XDG)) addOnce(files, folder + "/config");
  for (const std::string& folder : searchFolders(GIT_CONFIG_LEVEL_SYSTEM)) addOnce(files, folder + "/gitconfig");
  if (config == nullptr) return files;
  // An included file is found from the folder of the file that includes it, which the entry does not
  // tell: every folder of a known configuration file is taken, the included ones' too.
  git_config_iterator* rawIterator = nullptr;
  // Matches include.path and includeif.<condition>.path alike. The condition is not evaluated
  // here, so the list can name files that are not in force.
  if (git_config_iterator_glob_new(&rawIterator, config, "^include(if\\..*)?\\.path$") != 0) {
    clearLibgit2Error();
    return files;
  }
  const StampsConfigIteratorPtr iterator(rawIterator);
  std::vector<std::string> includes;
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, iterator.get()) == 0) {
    if (entry->value != nullptr && entry->value[0] != '\0') includes.emplace_back(entry->value);
  }
  clearLibgit2Error();
  const std::vector<std::string> home = searchFolders(GIT_CONFIG_LEVEL_GLOBAL);
  // `files` grows while it is walked, so that included files' folders are tried too. The bound is
  // what ends it: from "/r/.git/config", the include "a/b" adds "/r/.git/a/b", whose folder then
  // adds "/r/.git/a/a/b", and so on. It is tested once per known file, so the list can end
  // somewhat above 256.
  for (std::size_t known = 0; known < files.size() && files.size() < 256; ++known) {
    const std::string folder = folderOf(files[known]);
    for (const std::string& include : includes) {
      if (include.starts_with("~/")) {
        // substr(1) drops the "~" and keeps the slash. Without a global search folder the include
        // is left out.
        if (!home.empty()) addOnce(files, home.front() + include.substr(1));
      } else if (include.starts_with('/')) {
        addOnce(files, include);
      } else {
        addOnce(files, folder + "/" + include);
      }
    }
  }
  return files;
}

std::vector<std::string> outsideAttributeFiles(git_repository* repo, git_config* config) {
  std::vector<std::string> files;
  if (const char* common = git_repository_commondir(repo)) files.push_back(std::string(common) + "info/attributes");
  const std::string configured = stampsConfiguredPath(config, "core.attributesfile");
  // A configured file replaces the XDG default; it is not added to it.
  if (!configured.empty()) {
    files.push_back(configured);
  } else {
    for (const std::string& folder : searchFolders(GIT_CONFIG_LEVEL_XDG)) files.push_back(folder + "/attributes");
  }
  for (const std::string& folder : searchFolders(GIT_CONFIG_LEVEL_SYSTEM)) files.push_back(folder + "/gitattributes");
  return files;
}

// Gives one "name=value" line per entry, such as "core.autocrlf=true", in the iterator's order. A
// name set at several levels can appear more than once, so a changed order changes the text too.
std::string shapingSettings(git_config* config) {
  std::string text;
  if (config == nullptr) return text;
  git_config_iterator* rawIterator = nullptr;
  if (git_config_iterator_glob_new(&rawIterator, config, "^(core|diff|filter)\\.") != 0) {
    clearLibgit2Error();
    return text;
  }
  const StampsConfigIteratorPtr iterator(rawIterator);
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, iterator.get()) == 0) {
    text += entry->name;
    text += '=';
    if (entry->value != nullptr) text += entry->value;
    text += '\n';
  }
  clearLibgit2Error();
  return text;
}

}  // namespace quorvex
