// The repository search contract: one directory level of a repository (from the tree at a revision or
// from the working folder on disk) and text search through `git grep`.
//
// Defines RepoTreeEntry, GrepMatch, GrepLimits, RepoSearchError and the RepoSearch contract.
// Implementations hold no mutable state: every operation opens what it needs and frees it before
// returning, so operations may run concurrently with each other and with the Git service, from any
// thread. Operations block the calling thread and throw RepoSearchError (grep and grepEach also
// CancellationError when their token is cancelled).
//
//   std::vector<RepoTreeEntry> root = search.listDirectory(repo, std::nullopt, "");
//   std::vector<GrepMatch> hits = search.grep(repo, "HEAD", "TODO", "src", false, token);
#pragma once

#include "GitKit/RepoHandle.h"

#include "PlatformFoundation/Cancellation.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// One entry of a directory listing.
struct RepoTreeEntry {
  enum class Kind { file, directory };

  /// The entry's own name, without any directory part.
  std::string name;
  Kind kind = Kind::file;
  /// Size of a file's content in bytes; 0 for directories and wherever the size cannot be read.
  std::int64_t byteSize = 0;

  friend bool operator==(const RepoTreeEntry&, const RepoTreeEntry&) = default;
};

/// One matching line of a text search.
struct GrepMatch {
  /// The file's path relative to the repository root, as git prints it.
  std::string path;
  /// 1-based line number.
  std::int64_t line = 0;
  /// The rest of git's output line after the line number: the matching line's content.
  std::string text;
  /// True when `text` is only the start of the line, cut to a search's GrepLimits::maxLineBytes.
  bool textTruncated = false;

  friend bool operator==(const GrepMatch&, const GrepMatch&) = default;
};

/// Bounds of one streamed search (RepoSearch::grepEach). Absent members bound nothing.
struct GrepLimits {
  /// git is ended once it has run this long, and the search fails with processFailed.
  std::optional<std::chrono::milliseconds> timeout;
  /// The most bytes of a matching line kept in GrepMatch::text (cut before an incomplete UTF-8
  /// sequence, the match then marked textTruncated); the rest of the line is read and dropped.
  std::optional<std::size_t> maxLineBytes;
};

/// The failure of a RepoSearch operation. Carries no text for users: callers word each case.
class RepoSearchError : public std::exception {
 public:
  enum class Case {
    /// The revision, or the revision and the path joined by a colon, does not resolve (text: it).
    referenceNotFound,
    /// The path is not a directory at the revision or on disk (text: the path).
    pathNotFound,
    /// git exited with a status other than 0 and 1 (text: the message).
    processFailed,
    /// The repository does not open, the folder cannot be read, or git cannot be launched.
    underlying,
  };

  static RepoSearchError referenceNotFound(std::string reference) { return {Case::referenceNotFound, std::move(reference)}; }
  static RepoSearchError pathNotFound(std::string path) { return {Case::pathNotFound, std::move(path)}; }
  static RepoSearchError processFailed(std::string message) { return {Case::processFailed, std::move(message)}; }
  static RepoSearchError underlying(std::string message) { return {Case::underlying, std::move(message)}; }

  [[nodiscard]] Case kind() const noexcept { return case_; }
  /// The case's payload: the reference, the path or the message.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  /// For the log, e.g. `pathNotFound("src")`, `processFailed(message: "fatal: …")`.
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const RepoSearchError& a, const RepoSearchError& b) {
    return a.case_ == b.case_ && a.text_ == b.text_;
  }

 private:
  RepoSearchError(Case kind, std::string text);

  Case case_;
  std::string text_;
  std::string description_;
};

[[nodiscard]] const char* caseName(RepoSearchError::Case kind) noexcept;

/// Directory listing and text search over a repository.
class RepoSearch {
 public:
  virtual ~RepoSearch() = default;

  /// The entries of one directory ("" or "." for the root): from the tree at `revision` when one is
  /// given, else from the working folder on disk.
  [[nodiscard]] virtual std::vector<RepoTreeEntry> listDirectory(const RepoHandle& repo,
                                                                 const std::optional<std::string>& revision,
                                                                 const std::string& path) const = 0;

  /// The lines `git grep` finds for `query` (a fixed string, or an extended regular expression when
  /// `isRegex`): in the tree at `revision` when one is given, else in the working folder; under
  /// `path` when one is given. Nothing matched is an empty result, not a failure.
  ///
  /// `path` is a literal path (a file, or a folder searched below it), never a pattern: wildcards and
  /// pathspec magic (":(glob)", ":!x") are ordinary characters. A query or path holding a NUL
  /// character, which no argument vector can carry, fails with underlying rather than being searched
  /// cut short.
  [[nodiscard]] virtual std::vector<GrepMatch> grep(const RepoHandle& repo, const std::optional<std::string>& revision,
                                                    const std::string& query, const std::optional<std::string>& path,
                                                    bool isRegex, const CancelToken& token) const = 0;

  /// The same search, streamed: each match goes to `onMatch` in git's order while git still runs, so
  /// memory holds one output line at a time however much git prints. Matches handed on before a
  /// failure (git ending with a status other than 0 and 1, or timing out) stay handed on; the call
  /// then throws. `onMatch` runs on the calling thread.
  virtual void grepEach(const RepoHandle& repo, const std::optional<std::string>& revision, const std::string& query,
                        const std::optional<std::string>& path, bool isRegex, const GrepLimits& limits,
                        const std::function<void(GrepMatch&&)>& onMatch, const CancelToken& token) const = 0;

  /// For each path (relative to the repository folder, "/"-separated), whether Git ignores it in the
  /// working folder: an ignore rule (.gitignore, .git/info/exclude, core.excludesFile) matches it or
  /// one of its folders, and it is not tracked (a folder counts as tracked when a tracked file lies
  /// below it). Paths need not exist. Throws RepoSearchError (underlying) when the repository does
  /// not open or its ignore rules cannot be read.
  [[nodiscard]] virtual std::vector<bool> ignoredPaths(const RepoHandle& repo,
                                                       const std::vector<std::string>& paths) const = 0;
};

}  // namespace quorvex
