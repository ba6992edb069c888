// What every reviewer tool shares: the answer cache of one executor, the trims the tools apply to
// their arguments, the text forms of problems and errors, argument decoding, and reading one file of
// the reviewed head (from Git at a ref, or from disk for a working-tree review).
//
// Tool answers never fail: every problem becomes a text that begins "ERROR: ". Only cancellation
// (CancellationError) leaves an executor as an exception.
#pragma once

#include "CoreCodeIntelligence/CodeIntelligenceValues.h"
#include "CoreReviewTools/RepoPathSandbox.h"

#include "GitKit/RepoHandle.h"
#include "GitKit/RepoSearch.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/TextUnits.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quorvex {

class FileContentReader;
class GitService;

/// The head ref of a review of the uncommitted working tree.
inline constexpr std::string_view kWorkingTreeRef = "working tree";

/// The prefix of every failure answer.
inline constexpr std::string_view kToolErrorPrefix = "ERROR: ";

/// How long one text search may run before git is ended and the call answered with a failure: far
/// beyond what an ordinary repository needs, short enough that a runaway expression cannot hold a
/// review up for minutes.
inline constexpr std::chrono::milliseconds kSearchTimeout{30000};
/// The most bytes of one matched line a search hands on; the tools show a few hundred characters.
inline constexpr std::size_t kSearchLineBytes = 1 << 20;

/// Answers already given by one executor, by cache key, for the life of the executor (one provider
/// pass): no size limit, no eviction. Calls to one executor may overlap (the engine runs a round's
/// calls side by side); the lock only guards the map, so two identical calls in flight both compute
/// and the answer stored last stays.
class ToolAnswerCache {
 public:
  [[nodiscard]] std::optional<std::string> get(const std::string& key) const;
  void set(const std::string& key, std::string answer);
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> answers_;
};

/// Joins the parts of a cache key with "|".
[[nodiscard]] std::string cacheKey(std::initializer_list<std::string_view> parts);

/// Space separators (Zs) and tabs removed from both ends; line breaks kept.
[[nodiscard]] std::string trimSpacesAndTabs(std::string_view text);
/// White space and line breaks (Z*, U+0009 to U+000D, U+0085) removed from both ends.
[[nodiscard]] std::string trimWhitespaceAndNewlines(std::string_view text);

/// The tools count names and answers in user-perceived characters.
using textunits::characterCount;

/// Every double quote preceded by a backslash; nothing else escaped (the tools' headers).
[[nodiscard]] std::string escapeDoubleQuotes(std::string_view text);
/// The text in double quotes with backslash escapes, as a payload appears in a case's text form.
[[nodiscard]] std::string quotedDescription(std::string_view text);

/// One payload field of a problem case: an optional label and a text or a number.
struct ProblemField {
  std::string label;
  std::variant<std::string, std::int64_t> value;

  friend bool operator==(const ProblemField&, const ProblemField&) = default;
};

/// The text form of a case: its name, then its payload in parentheses, texts quoted and labelled
/// fields written "label: value" ("readFailed(message: \"x\")", "pathNotFound(\"src\")", "emptyName").
[[nodiscard]] std::string caseDescription(std::string_view caseName, const std::vector<ProblemField>& fields);

/// The base of the tools' problem types: a case name, its payload and the message the model reads.
class ToolProblem : public std::exception {
 public:
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  /// The case name with its payload.
  [[nodiscard]] const std::string& description() const noexcept { return description_; }
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }
  [[nodiscard]] const std::vector<ProblemField>& fields() const noexcept { return fields_; }

 protected:
  ToolProblem(std::string_view caseName, std::vector<ProblemField> fields, std::string message);

 private:
  std::vector<ProblemField> fields_;
  std::string message_;
  std::string description_;
};

/// The arguments text parsed as one JSON object; nullopt when it is not JSON or not an object.
[[nodiscard]] std::optional<Json> parseArgumentsObject(std::string_view argumentsJSON);

/// The text form of an error that is no tool problem: its what().
[[nodiscard]] std::string errorDescription(const std::exception& error);

/// A file that a working-tree read could not take from disk (or must not); what() says why.
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What a tool reads from: the repository folder, the sandbox over it, the head ref (the working tree
/// or a revision), the search service and the repository. Not copied: readers keep a reference.
struct ReviewedTree {
  /// `search` must outlive the tree.
  ReviewedTree(std::filesystem::path root, std::string headRef, const RepoSearch& search, RepoHandle repoHandle);
  ReviewedTree(const ReviewedTree&) = delete;
  ReviewedTree& operator=(const ReviewedTree&) = delete;

  /// The revision listings and searches read at: nullopt for the working tree.
  [[nodiscard]] std::optional<std::string> revision() const;

  /// The path a model meant: as given when it names a file or folder of the head (or its prompt
  /// form reads back as itself), else the text the prompt's escaping stands for ("R&amp;D.md" is
  /// "R&D.md", "a\\x1b.md" is "a\x1b.md") when that one names something.
  [[nodiscard]] std::string pathAsMeant(const std::string& path) const;
  /// True when the path is accepted by the sandbox and names a file or folder of the head.
  [[nodiscard]] bool names(const std::string& path) const;

  std::filesystem::path root;
  RepoPathSandbox sandbox;
  std::string headRef;
  bool isWorkingTree;
  const RepoSearch& search;
  RepoHandle repoHandle;
};

/// Reads whole files of the reviewed head for the tools: from Git at the head ref, or from disk
/// when the head is the working tree. A disk read refuses paths inside ".git" and paths Git ignores
/// (followed through links: the resolved target is checked as well), so that a working-tree review
/// shows what the change holds and never the folder's secrets.
class ReviewedFileReader {
 public:
  /// The tree and the services must outlive the reader.
  ReviewedFileReader(const ReviewedTree& tree, GitService& git, const FileContentReader& fileReader);

  [[nodiscard]] bool isWorkingTree() const noexcept { return tree_.isWorkingTree; }

  /// The file's lines (the path as the caller has it, already validated by the sandbox). Throws
  /// GitError (at a ref) or FileReadError (on disk). A walk that already asked Git about the ignore
  /// rules of the path as written passes `ignoreRulesChecked` so that only its link target is asked.
  /// On disk the file is read through the descriptors the sandbox resolved (nothing but a regular
  /// file of at most kMaxToolFileBytes is read) and `token` ends the read.
  [[nodiscard]] std::vector<std::string> lines(const std::string& path, bool ignoreRulesChecked = false,
                                               const CancelToken& token = {}) const;

 private:
  const ReviewedTree& tree_;
  GitService& git_;
  const FileContentReader& fileReader_;
};

/// Why a working-tree path must not be read or walked into, or nullopt when it may be: a ".git"
/// component (letter case ignored) in the path or in where its links lead, or Git ignoring either.
/// When the ignore rules cannot be read the answer is a refusal too.
/// `lexicalIgnoreChecked` skips asking Git about the path as written (a walk asks for a whole folder
/// at once).
[[nodiscard]] std::optional<std::string> workingTreeRefusal(const RepoPathSandbox& sandbox, const RepoSearch& search,
                                                            const RepoHandle& repoHandle, const std::string& path,
                                                            bool lexicalIgnoreChecked = false);
/// The same for a path whose resolution relative to the root (nullopt: none) is already known.
[[nodiscard]] std::optional<std::string> workingTreeRefusal(const RepoSearch& search, const RepoHandle& repoHandle,
                                                            const std::string& path,
                                                            const std::optional<std::string>& resolved,
                                                            bool lexicalIgnoreChecked);

/// The entries of a working-tree folder as RepoSearch lists them on disk (".git" left out, links
/// listed as files), read through the descriptor the sandbox resolved. Throws RepoPathProblem, and
/// RepoSearchError (pathNotFound when it is no folder, underlying when it cannot be read).
[[nodiscard]] std::vector<RepoTreeEntry> workingTreeEntries(const RepoPathSandbox& sandbox, const std::string& path);

/// Keeps a search's hits to paths that still lie inside the repository on disk (a tracked folder
/// swapped for a link leads git grep out of it). Decides once per run of equal paths; a folder is
/// resolved once for the files in it (a few folders are kept open), and only a file that is itself
/// a link gets the sandbox's whole check.
class WorkingTreeHitFilter {
 public:
  explicit WorkingTreeHitFilter(const RepoPathSandbox& sandbox) : sandbox_(sandbox) {}
  [[nodiscard]] bool keeps(const std::string& path);

 private:
  [[nodiscard]] bool decide(const std::string& path);

  const RepoPathSandbox& sandbox_;
  /// Folders already resolved: their descriptors, or nullopt when they do not resolve inside.
  std::unordered_map<std::string, std::optional<RepoPathSandbox::Resolved>> folders_;
  std::string lastPath_;
  bool lastKept_ = false;
  bool asked_ = false;
};

/// The line range of a declaration: "L12-L48", or "L12" when it has no end or ends on its start line.
[[nodiscard]] std::string lineRangeText(const SourceRange& range);

/// The lines joined with a line feed between each pair.
[[nodiscard]] std::string joinLines(const std::vector<std::string>& lines);

/// True when a component of the "/"-separated path is ".git", in any letter case.
[[nodiscard]] bool hasGitDirectoryComponent(std::string_view path);

/// The refusal texts of workingTreeRefusal().
inline constexpr std::string_view kGitDirectoryRefusal = "paths inside .git are not part of the repository's files";
inline constexpr std::string_view kIgnoredPathRefusal =
    "the path is ignored by Git (.gitignore), so it is not part of the reviewed files";

}  // namespace quorvex
