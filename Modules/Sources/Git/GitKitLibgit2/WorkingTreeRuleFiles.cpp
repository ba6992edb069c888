#include "GitKitLibgit2/WorkingTreeRuleFiles.h"

#include "GitKit/GitError.h"

#include <sys/stat.h>

#include <utility>

namespace quorvex {

WorkingTreeRuleFiles::WorkingTreeRuleFiles(git_repository* repo) {
  if (const char* workdir = git_repository_workdir(repo)) root_ = workdir;
  if (const char* gitDir = git_repository_path(repo)) gitDir_ = gitDir;
}

bool WorkingTreeRuleFiles::check(const std::filesystem::path& file, const std::string& shown) {
  struct stat info {};
  // stat follows a link as libgit2's open does, and never opens the file.
  if (::stat(file.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return true;
  throw GitError::diffFailed("the file \u201C" + shown +
                             "\u201D is a FIFO, socket or device rather than a regular file, so it is not read; "
                             "remove it or replace it with a regular file");
}

void WorkingTreeRuleFiles::checkIgnoreFolder(std::string_view folder) {
  if (root_.empty() || ignoreChecked_.contains(folder)) return;
  if (folder.empty()) check(gitDir_ / "info" / "exclude", ".git/info/exclude");
  std::string shown(folder);
  shown += ".gitignore";
  check(root_ / shown, shown);
  ignoreChecked_.emplace(folder);
}

void WorkingTreeRuleFiles::checkAttributesOf(std::string_view path) {
  if (root_.empty()) return;
  // Paths come mostly in order: one in the same folder as the one before has its folders checked.
  // The folder holding the path: up to its last "/" that is not its last character.
  const std::size_t lastSlash = path.size() < 2 ? std::string_view::npos : path.rfind('/', path.size() - 2);
  const std::string_view holder = lastSlash == std::string_view::npos ? std::string_view() : path.substr(0, lastSlash + 1);
  if (lastAttributesFolder_ && *lastAttributesFolder_ == holder) return;
  // Every folder from the root down to the one holding the path.
  for (std::size_t end = 0;;) {
    const std::string_view folder = path.substr(0, end);
    if (!attributesChecked_.contains(folder)) {
      if (folder.empty() && check(gitDir_ / "info" / "attributes", ".git/info/attributes")) attributeFilesFound_ = true;
      std::string shown(folder);
      shown += ".gitattributes";
      if (check(root_ / shown, shown)) attributeFilesFound_ = true;
      attributesChecked_.emplace(folder);
    }
    const std::size_t slash = path.find('/', end);
    if (slash == std::string_view::npos || slash + 1 >= path.size()) break;
    end = slash + 1;
  }
  lastAttributesFolder_ = std::string(holder);
}

void WorkingTreeRuleFiles::checkAttributesOf(git_diff* diff) {
  const std::size_t deltas = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta->old_file.path != nullptr) checkAttributesOf(std::string_view(delta->old_file.path));
    if (delta->new_file.path != nullptr) checkAttributesOf(std::string_view(delta->new_file.path));
  }
}

void WorkingTreeRuleFiles::checkSubmodules() {
  if (submodulesChecked_ || root_.empty()) return;
  check(root_ / ".gitmodules", ".gitmodules");
  submodulesChecked_ = true;
}

int WorkingTreeRuleFiles::beforeEntry(const git_diff*, const char*, const char* newPath, void* payload) {
  auto* self = static_cast<WorkingTreeRuleFiles*>(payload);
  if (newPath == nullptr) return 0;
  const std::string_view path(newPath);
  // A folder comes as "sub/" before the listing descends into it.
  if (path.empty() || path.back() != '/') return 0;
  try {
    self->checkIgnoreFolder(path);
  } catch (const GitError& error) {
    self->refusal_ = error.text();
    return -1;
  }
  return 0;
}

void WorkingTreeRuleFiles::rethrowRefusal() {
  if (refusal_) throw GitError::diffFailed(*std::exchange(refusal_, std::nullopt));
}

}  // namespace quorvex
