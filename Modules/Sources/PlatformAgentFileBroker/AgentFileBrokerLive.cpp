/*
 * Serves one file read for the agent: readFile opens the repository folder through its bookmark,
 * readLines resolves the path and fetches the lines, and selectLines cuts out the requested range.
 * The path is judged before the repository is opened. The ref then decides the source: the
 * working-tree marker leads to the folder on disk behind extra refusal checks, another ref to Git.
 * Failures inside the bookmark scope leave readFile as AgentFileBrokerError, whatever their
 * original type.
 */
#include "PlatformAgentFileBroker/AgentFileBrokerLive.h"

#include "CoreDomain/Review.h"
#include "GitKit/GitError.h"
#include "GitKit/GitService.h"
#include "GitKit/RepoSearch.h"
#include "PlatformBookmarks/BookmarkError.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformBookmarks/PathResolution.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Text.h"

#include <system_error>
#include <utility>

namespace quorvex {

namespace {

// The function-local static is built on first use, and the language makes that initialisation
// thread-safe.
const Logger& brokerLog() {
  static const Logger log(std::string(kLogSubsystem), "AgentFileBroker");
  return log;
}

/// Symbolic links resolved as far as the path exists, "." and ".." folded, no trailing "/"; the
/// path as given made standard when it cannot be resolved.
std::string resolvedStandardPath(const std::filesystem::path& path) {
  std::optional<ResolvedPath> resolved = resolvePath(std::filesystem::absolute(path).string());
  std::string text = resolved ? resolved->path : path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool isInsideGitFolder(std::string_view relative) {
  for (std::string_view part : pathComponents(relative)) {
    // Setting bit 0x20 lower-cases ASCII letters, so ".GIT" and ".Git" match too. The size test
    // demands a whole component, so ".gitignore" does not match.
    if (part.size() == 4 && part[0] == '.' && (part[1] | 0x20) == 'g' && (part[2] | 0x20) == 'i' &&
        (part[3] | 0x20) == 't') {
      return true;
    }
  }
  return false;
}

/// The requested path (trimmed, relative to `root`) as Git's ignore rules are asked about it.
std::string standardRelative(std::string_view trimmed) {
  std::string result;
  for (std::string_view part : pathComponents(trimmed)) {
    // "./src/a.cpp" becomes "src/a.cpp", and "." alone becomes an empty string, which
    // workingTreeRefusal leaves out of its question to Git.
    if (part == ".") continue;
    if (!result.empty()) result += '/';
    result += part;
  }
  return result;
}

}  // namespace

AgentFileBrokerLive::AgentFileBrokerLive(Repo repo, std::string ref, const BookmarkStore& bookmarks, GitService& git,
                                         const RepoSearch& search, std::shared_ptr<const FileContentReader> files)
    : repo_(std::move(repo)),
      ref_(std::move(ref)),
      bookmarks_(bookmarks),
      git_(git),
      search_(search),
      files_(files ? std::move(files) : std::make_shared<FileContentReaderLive>()) {}

// The outcome of judging one path. relative is the location below the root after links are
// resolved, while lexical keeps the spelling the agent used; the two differ when a link lies on
// the way. target is what the working-tree read uses, so the path is not looked up by name again.
struct AgentFileBrokerLive::Resolution {
  std::string relative;
  /// The trimmed request when it was relative, as written.
  std::optional<std::string> lexical;
  ResolvedPath target;
};

std::string AgentFileBrokerLive::resolveRequestedPath(const std::string& requested, const std::filesystem::path& root) {
  return resolve(requested, root).relative;
}

AgentFileBrokerLive::Resolution AgentFileBrokerLive::resolve(const std::string& requested,
                                                             const std::filesystem::path& root) {
  // Only the judging uses the trimmed view; errors carry the request untrimmed, as the agent sent
  // it.
  const std::string_view trimmed = text::trim(requested, text::TrimSet::spacesAndTab);
  if (trimmed.empty()) throw AgentFileBrokerError::pathEscapesRoot(requested);

  std::filesystem::path candidate;
  std::optional<std::string> lexical;
  if (trimmed.front() == '/') {
    // Absolute paths are judged only by where they really lead, below.
    candidate = std::filesystem::path(std::string(trimmed));
  } else {
    for (std::string_view part : pathComponents(trimmed)) {
      // Even a path that would stay inside, such as "src/../a.cpp", is refused.
      if (part == "..") throw AgentFileBrokerError::pathEscapesRoot(requested);
    }
    candidate = root / std::string(trimmed);
    lexical = standardRelative(trimmed);
  }

  // The root goes through link resolution as well, otherwise a root reached through a link would
  // never be a prefix of the resolved candidate.
  const std::string rootPath = resolvedStandardPath(root);
  // Resolved one component at a time through descriptors: no length limit, and a component that
  // fails for any reason but not existing leaves the path unjudgeable, so refused.
  std::optional<ResolvedPath> target = resolvePath(std::filesystem::absolute(candidate).string());
  if (!target) throw AgentFileBrokerError::pathEscapesRoot(requested);
  std::string candidatePath = target->path;
  while (candidatePath.size() > 1 && candidatePath.back() == '/') candidatePath.pop_back();
  // The closing slash makes the comparison stop at a component boundary: with root "/repo", the
  // path "/repo-old/x" does not start with "/repo/". A root of "/" already ends with it.
  const std::string prefix = rootPath.ends_with('/') ? rootPath : rootPath + "/";
  // The size test refuses the root itself. With prefix "/repo/" (6 characters), "/repo" has 5 and
  // is refused, while "/repo/a" has 7 and yields "a".
  if (candidatePath.size() <= prefix.size() || !candidatePath.starts_with(prefix)) {
    throw AgentFileBrokerError::pathEscapesRoot(requested);
  }
  return Resolution{candidatePath.substr(prefix.size()), std::move(lexical), *std::move(target)};
}

std::optional<std::string> AgentFileBrokerLive::workingTreeRefusal(const Resolution& resolution,
                                                                   const RepoHandle& handle) const {
  // Both spellings are checked because a link can hide the folder: if "docs" links to ".git", the
  // request "docs/config" shows it only in the resolved path.
  if (isInsideGitFolder(resolution.relative) || (resolution.lexical && isInsideGitFolder(*resolution.lexical))) {
    return std::string("file not readable");
  }
  // Git is asked about the resolved path and, when it differs, the path as written; one ignored
  // answer is enough to refuse.
  std::vector<std::string> asked{resolution.relative};
  if (resolution.lexical && !resolution.lexical->empty() && *resolution.lexical != resolution.relative) {
    asked.push_back(*resolution.lexical);
  }
  try {
    for (bool ignored : search_.ignoredPaths(handle, asked)) {
      if (ignored) return std::string("ignored by Git");
    }
  } catch (const std::exception& error) {
    // Without the rules nothing tells a secret from a source file: refuse rather than guess.
    return std::string("could not read Git's ignore rules: ") + error.what();
  }
  return std::nullopt;
}

std::string AgentFileBrokerLive::selectLines(const std::vector<std::string>& lines, std::optional<std::int64_t> line,
                                             std::optional<std::int64_t> limit) {
  const std::uint64_t count = lines.size();
  const std::uint64_t first = (!line || *line < 1) ? 0 : static_cast<std::uint64_t>(*line) - 1;
  // A start past the end gives empty text rather than an error, and this check keeps the
  // subtraction below from wrapping.
  if (count == 0 || first >= count) return {};
  const std::uint64_t remaining = count - first;
  std::uint64_t take = remaining;
  if (limit) take = *limit < 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(*limit), remaining);

  std::string joined;
  for (std::uint64_t i = first; i < first + take; ++i) {
    if (i > first) joined.push_back('\n');
    joined += lines[i];
  }
  return joined;
}

std::vector<std::string> AgentFileBrokerLive::readLines(const std::string& requested,
                                                        const std::filesystem::path& root) const {
  std::optional<Resolution> resolution;
  try {
    resolution = resolve(requested, root);
  } catch (const AgentFileBrokerError&) {
    // The rejection is logged here because readFile passes this error on without logging.
    brokerLog().error("fs read rejected: requested={} repoRoot={}", requested, root.string());
    throw;
  }
  const std::string& relative = resolution->relative;

  const RepoHandle handle = git_.open(root);

  if (ref_ == workingTreeHead) {
    // Git cannot resolve the working-tree marker: such a review is served from the working folder,
    // through the descriptors the path resolved to.
    std::optional<std::string> refusal = workingTreeRefusal(*resolution, handle);
    // refusal does double duty: it holds the reason from the rules or, failing that, from the
    // read. That reason goes only to the log; the agent gets fileNotFound in both cases.
    if (!refusal) {
      FileLines file = files_->lines(resolution->target, kMaxToolFileBytes, CancelToken());
      if (file.failure.empty()) return std::move(file.lines);
      refusal = "file not readable";
    }
    brokerLog().error("fs read worktree-failed: relative={} ref={} error={}", relative, ref_, *refusal);
    throw AgentFileBrokerError::fileNotFound(requested);
  }

  try {
    return git_.fileLines(handle, ref_, relative);
  } catch (const GitError& error) {
    brokerLog().error("fs read git-failed: relative={} ref={} error={}", relative, ref_, error.what());
    // Rethrown unchanged, since readFile picks the agent's error from the GitError kind.
    throw;
  }
}

std::string AgentFileBrokerLive::readFile(const std::string& path, std::optional<std::int64_t> line,
                                          std::optional<std::int64_t> limit) const {
  std::vector<std::string> lines;
  try {
    // The body runs on this thread before the call returns, so capturing path by reference is
    // sound. Only the lines leave the scope.
    lines = bookmarks_.withAccessAsync(repo_.bookmark, [&](const std::filesystem::path& root) { return readLines(path, root); });
  } catch (const AgentFileBrokerError&) {
    // This handler must precede the std::exception one, which would otherwise turn a refusal into
    // readFailed.
    throw;
  } catch (const GitError& error) {
    switch (error.kind()) {
      case GitError::Case::notARepository:
      case GitError::Case::referenceNotFound:
        // An unknown revision or a folder that is no repository looks to the agent like a missing
        // file.
        throw AgentFileBrokerError::fileNotFound(path);
      case GitError::Case::diffFailed:
      case GitError::Case::underlying:
      case GitError::Case::workingTreeOutside:
        throw AgentFileBrokerError::readFailed(error.what());
    }
    throw AgentFileBrokerError::readFailed(error.what());
  } catch (const BookmarkError&) {
    // The bookmark could not be resolved or its folder could not be opened; the details are
    // dropped.
    throw AgentFileBrokerError::repoUnavailable();
  } catch (const std::exception& error) {
    throw AgentFileBrokerError::readFailed(error.what());
  } catch (...) {
    throw AgentFileBrokerError::readFailed("unknown error");
  }
  return selectLines(lines, line, limit);
}

}  // namespace quorvex
