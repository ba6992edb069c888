#include "PlatformAgentFileBroker/AgentFileBrokerLive.h"

#include "CoreDomain/Review.h"
#include "GitKit/GitError.h"
#include "GitKit/GitService.h"
#include "PlatformBookmarks/BookmarkError.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Text.h"

#include <system_error>
#include <utility>

namespace quorvex {

namespace {

const Logger& brokerLog() {
  static const Logger log(std::string(kLogSubsystem), "AgentFileBroker");
  return log;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

/// Symbolic links resolved as far as the path exists, "." and ".." folded, no trailing "/".
std::string resolvedStandardPath(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) resolved = path.lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool isInsideGitFolder(std::string_view relative) {
  for (std::string_view part : components(relative)) {
    if (part == ".git") return true;
  }
  return false;
}

}  // namespace

AgentFileBrokerLive::AgentFileBrokerLive(Repo repo, std::string ref, const BookmarkStore& bookmarks, GitService& git,
                                         std::shared_ptr<const FileContentReader> files)
    : repo_(std::move(repo)),
      ref_(std::move(ref)),
      bookmarks_(bookmarks),
      git_(git),
      files_(files ? std::move(files) : std::make_shared<FileContentReaderLive>()) {}

std::string AgentFileBrokerLive::resolveRequestedPath(const std::string& requested, const std::filesystem::path& root) {
  const std::string_view trimmed = text::trim(requested, text::TrimSet::spacesAndTab);
  if (trimmed.empty()) throw AgentFileBrokerError::pathEscapesRoot(requested);

  std::filesystem::path candidate;
  if (trimmed.front() == '/') {
    // Absolute paths are judged only by where they really lead, below.
    candidate = std::filesystem::path(std::string(trimmed));
  } else {
    for (std::string_view part : components(trimmed)) {
      if (part == "..") throw AgentFileBrokerError::pathEscapesRoot(requested);
    }
    candidate = root / std::string(trimmed);
  }

  const std::string rootPath = resolvedStandardPath(root);
  const std::string candidatePath = resolvedStandardPath(candidate);
  const std::string prefix = rootPath.ends_with('/') ? rootPath : rootPath + "/";
  if (candidatePath.size() <= prefix.size() || !candidatePath.starts_with(prefix)) {
    throw AgentFileBrokerError::pathEscapesRoot(requested);
  }
  return candidatePath.substr(prefix.size());
}

std::string AgentFileBrokerLive::selectLines(const std::vector<std::string>& lines, std::optional<std::int64_t> line,
                                             std::optional<std::int64_t> limit) {
  const std::uint64_t count = lines.size();
  const std::uint64_t first = (!line || *line < 1) ? 0 : static_cast<std::uint64_t>(*line) - 1;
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
  std::string relative;
  try {
    relative = resolveRequestedPath(requested, root);
  } catch (const AgentFileBrokerError&) {
    brokerLog().error("fs read rejected: requested={} repoRoot={}", requested, root.string());
    throw;
  }

  const RepoHandle handle = git_.open(root);

  if (ref_ == workingTreeHead) {
    // Git cannot resolve the working-tree marker: such a review is served from the working folder.
    std::optional<std::vector<std::string>> lines;
    if (!isInsideGitFolder(relative)) lines = files_->lines(root / relative);
    if (!lines) {
      brokerLog().error("fs read worktree-failed: relative={} ref={} error={}", relative, ref_, "file not readable");
      throw AgentFileBrokerError::fileNotFound(requested);
    }
    return *std::move(lines);
  }

  try {
    return git_.fileLines(handle, ref_, relative);
  } catch (const GitError& error) {
    brokerLog().error("fs read git-failed: relative={} ref={} error={}", relative, ref_, error.what());
    throw;
  }
}

std::string AgentFileBrokerLive::readFile(const std::string& path, std::optional<std::int64_t> line,
                                          std::optional<std::int64_t> limit) const {
  std::vector<std::string> lines;
  try {
    lines = bookmarks_.withAccessAsync(repo_.bookmark, [&](const std::filesystem::path& root) { return readLines(path, root); });
  } catch (const AgentFileBrokerError&) {
    throw;
  } catch (const GitError& error) {
    switch (error.kind()) {
      case GitError::Case::notARepository:
      case GitError::Case::referenceNotFound:
        throw AgentFileBrokerError::fileNotFound(path);
      case GitError::Case::diffFailed:
      case GitError::Case::underlying:
        throw AgentFileBrokerError::readFailed(error.what());
    }
    throw AgentFileBrokerError::readFailed(error.what());
  } catch (const BookmarkError&) {
    throw AgentFileBrokerError::repoUnavailable();
  } catch (const std::exception& error) {
    throw AgentFileBrokerError::readFailed(error.what());
  } catch (...) {
    throw AgentFileBrokerError::readFailed("unknown error");
  }
  return selectLines(lines, line, limit);
}

}  // namespace quorvex
