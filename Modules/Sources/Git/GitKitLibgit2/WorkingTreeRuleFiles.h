// WorkingTreeRuleFiles: checks, without opening them, the ignore and attribute files libgit2 is about to
// read. libgit2 opens them with a blocking open, so a FIFO (or a device) at such a path would hold the
// git thread for ever; a file that is neither absent, a folder nor a regular file refuses the operation.
#pragma once

#include <git2.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quorvex {

class WorkingTreeRuleFiles {
 public:
  explicit WorkingTreeRuleFiles(git_repository* repo);

  /// The `.gitignore` of `folder` ("" for the root, else "sub/"), before libgit2 lists it; with the
  /// root's, the repository's info/exclude.
  void checkIgnoreFolder(std::string_view folder);
  /// The `.gitattributes` of every folder holding `path`, before libgit2 takes its attributes
  /// (a diff driver too); with the root's, the repository's info/attributes.
  void checkAttributesOf(std::string_view path);
  /// The same for both paths of every file of `diff`, before its patches are made.
  void checkAttributesOf(git_diff* diff);
  /// Whether a checked attribute file (a folder's `.gitattributes`, the repository's info/attributes)
  /// is there, whatever its kind.
  [[nodiscard]] bool foundAttributeFiles() const noexcept { return attributeFilesFound_; }
  /// The working tree's folder; empty for a bare repository.
  [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
  /// The root's `.gitmodules`, before libgit2 looks a submodule up.
  void checkSubmodules();

  /// A diff progress callback (payload: this) that checks each folder's `.gitignore` before the
  /// listing descends into it; on a refusal it stops the diff and `rethrowRefusal` throws it.
  static int beforeEntry(const git_diff* diff, const char* oldPath, const char* newPath, void* payload);
  void rethrowRefusal();

 private:
  /// True when something is at `file`.
  bool check(const std::filesystem::path& file, const std::string& shown);

  std::filesystem::path root_;
  std::filesystem::path gitDir_;
  std::set<std::string, std::less<>> ignoreChecked_;
  std::set<std::string, std::less<>> attributesChecked_;
  /// The folder of the last path whose attribute files were checked.
  std::optional<std::string> lastAttributesFolder_;
  bool submodulesChecked_ = false;
  bool attributeFilesFound_ = false;
  std::optional<std::string> refusal_;
};

}  // namespace quorvex
