// The one gate for every path a model hands a reviewer tool: only repository-relative paths that stay
// inside the repository folder once symbolic links are resolved get through.
//
// The sandbox only decides; it never rewrites a path. A tool that validated a path goes on with the
// path as the model wrote it (after the tool's own trimming). The checks, in order, the first failing
// one deciding: a leading "/" is absolutePath; a ".." component (empty components dropped) is
// pathTraversal, even where the result would lie inside; then the path is joined to the root,
// standardised ("." components and doubled separators removed), every symbolic link on the way
// resolved (missing components stay as written), and the result must equal the canonical root or lie
// below it ("/work/repo-old" is not below "/work/repo"), else outsideRepoRoot. A link that cannot be
// resolved (a loop, more than 40 links, an unreadable link) counts as outside, and so does a path
// holding a NUL character, which the file system would silently cut short.
//
// Paths are resolved one component at a time through folder descriptors, so no length limit
// applies, and any failure other than a component not existing counts as outside. A tool that goes
// on to read or list uses resolve(), whose descriptors are the object that was checked.
//
// The canonical root is computed once, at construction, the same way. The sandbox is an immutable
// value; validate() reads the file system only to resolve links and may run on any thread.
//
//   RepoPathSandbox sandbox(repoRoot);
//   sandbox.validate("src/a.ts");   // throws RepoPathProblem
#pragma once

#include "PlatformBookmarks/PathResolution.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class RepoPathProblem : public std::exception {
 public:
  enum class Case { absolutePath, pathTraversal, outsideRepoRoot };

  explicit RepoPathProblem(Case kind) noexcept : case_(kind) {}

  [[nodiscard]] Case kind() const noexcept { return case_; }
  /// The text returned to the model (behind a tool's "ERROR: ").
  [[nodiscard]] std::string_view message() const noexcept { return message(case_); }
  [[nodiscard]] static std::string_view message(Case kind) noexcept;
  /// The case name.
  [[nodiscard]] const char* what() const noexcept override;

  friend bool operator==(const RepoPathProblem& a, const RepoPathProblem& b) noexcept { return a.case_ == b.case_; }

 private:
  Case case_;
};

[[nodiscard]] const char* caseName(RepoPathProblem::Case kind) noexcept;

class RepoPathSandbox {
 public:
  explicit RepoPathSandbox(std::filesystem::path repoRoot);

  /// The root exactly as given.
  [[nodiscard]] const std::filesystem::path& repoRoot() const noexcept { return repoRoot_; }
  /// The root standardised and with its links resolved, without a trailing separator.
  [[nodiscard]] const std::string& canonicalRoot() const noexcept { return canonicalRoot_; }

  /// Throws RepoPathProblem when the candidate may not be used.
  void validate(std::string_view candidate) const;
  /// The same decision without throwing: the problem, or nullopt when the candidate may be used.
  [[nodiscard]] std::optional<RepoPathProblem::Case> check(std::string_view candidate) const;

  /// Where an accepted candidate really lies, relative to the canonical root ("" for the root
  /// itself); nullopt when the candidate is not accepted. For checks on the target of links only;
  /// tools keep using the candidate as given.
  [[nodiscard]] std::optional<std::string> resolvedRelativePath(std::string_view candidate) const;

  /// An accepted candidate, where it really lies and descriptors of what it names (when it exists).
  struct Resolved {
    /// Relative to the canonical root ("" for the root itself).
    std::string relativePath;
    ResolvedPath target;
  };
  /// The checks of validate() and the resolution the caller then uses, from one walk. Throws
  /// RepoPathProblem.
  [[nodiscard]] Resolved resolve(std::string_view candidate) const;

  /// The standardised absolute path with every link resolved; nullopt when a link cannot be
  /// resolved. Missing components are kept as written, ".." after them applied lexically.
  [[nodiscard]] static std::optional<std::string> canonicalPath(std::string_view absolutePath);

 private:
  std::filesystem::path repoRoot_;
  /// The root made absolute against the current folder, candidates are joined to it.
  std::string absoluteRoot_;
  std::string canonicalRoot_;

  [[nodiscard]] std::optional<RepoPathProblem::Case> lexicalProblem(std::string_view candidate) const;
  [[nodiscard]] std::optional<Resolved> resolveInside(std::string_view candidate) const;
};

}  // namespace quorvex
