#include "CoreReviewTools/RepoPathSandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

// As POSIX's SYMLOOP_MAX on Linux: a path that needs more links than this is a loop for our purpose.
constexpr int kMaxLinks = 40;

/// Components of a "/"-separated path, empty ones dropped.
std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void dropLastComponent(std::string& path) {
  const std::size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash);
}

std::optional<std::string> readLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

std::string joined(const std::string& root, std::string_view candidate) {
  std::string path = root;
  path += '/';
  path += candidate;
  return path;
}

}  // namespace

const char* caseName(RepoPathProblem::Case kind) noexcept {
  switch (kind) {
    case RepoPathProblem::Case::absolutePath: return "absolutePath";
    case RepoPathProblem::Case::pathTraversal: return "pathTraversal";
    case RepoPathProblem::Case::outsideRepoRoot: return "outsideRepoRoot";
  }
  return "unknown";
}

std::string_view RepoPathProblem::message(Case kind) noexcept {
  switch (kind) {
    case Case::absolutePath: return "Absolute paths are not allowed. Provide a repo-relative path (no leading slash).";
    case Case::pathTraversal: return "Path traversal ('..') is not allowed.";
    case Case::outsideRepoRoot: return "Path resolves outside the repository root.";
  }
  return {};
}

const char* RepoPathProblem::what() const noexcept { return caseName(case_); }

std::optional<std::string> RepoPathSandbox::canonicalPath(std::string_view absolutePath) {
  std::deque<std::string> pending = components(absolutePath);
  std::string resolved;  // "" stands for "/"
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      dropLastComponent(resolved);
      continue;
    }
    std::string next = resolved + "/" + part;
    if (missing) {
      resolved = std::move(next);
      continue;
    }
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) {
      // From here on nothing exists on disk: the rest stays as written.
      missing = true;
      resolved = std::move(next);
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      resolved = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    std::optional<std::string> target = readLink(next);
    if (!target || target->empty()) return std::nullopt;
    if (target->front() == '/') resolved.clear();
    std::deque<std::string> targetParts = components(*target);
    pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
  }
  return resolved.empty() ? std::string("/") : resolved;
}

RepoPathSandbox::RepoPathSandbox(std::filesystem::path repoRoot) : repoRoot_(std::move(repoRoot)) {
  const std::string absolute = std::filesystem::absolute(repoRoot_).string();
  absoluteRoot_ = absolute;
  std::optional<std::string> canonical = canonicalPath(absolute);
  if (!canonical) {
    // A root behind a link loop: keep its standardised form so that nothing resolves inside it.
    std::string lexical;
    for (const std::string& part : components(absolute)) {
      if (part == ".") continue;
      if (part == "..") {
        dropLastComponent(lexical);
        continue;
      }
      lexical += "/" + part;
    }
    canonical = lexical.empty() ? std::string("/") : lexical;
  }
  canonicalRoot_ = std::move(*canonical);
  if (canonicalRoot_.size() > 1 && canonicalRoot_.back() == '/') canonicalRoot_.pop_back();
}

std::optional<RepoPathProblem::Case> RepoPathSandbox::check(std::string_view candidate) const {
  if (!candidate.empty() && candidate.front() == '/') return RepoPathProblem::Case::absolutePath;
  for (const std::string& part : components(candidate)) {
    if (part == "..") return RepoPathProblem::Case::pathTraversal;
  }
  if (!resolvedRelativePath(candidate)) return RepoPathProblem::Case::outsideRepoRoot;
  return std::nullopt;
}

void RepoPathSandbox::validate(std::string_view candidate) const {
  if (auto problem = check(candidate)) throw RepoPathProblem(*problem);
}

std::optional<std::string> RepoPathSandbox::resolvedRelativePath(std::string_view candidate) const {
  if (candidate.find('\0') != std::string_view::npos) return std::nullopt;
  if (!candidate.empty() && candidate.front() == '/') return std::nullopt;
  for (const std::string& part : components(candidate)) {
    if (part == "..") return std::nullopt;
  }
  const std::optional<std::string> resolved = canonicalPath(joined(absoluteRoot_, candidate));
  if (!resolved) return std::nullopt;
  if (*resolved == canonicalRoot_) return std::string();
  const std::string prefix = canonicalRoot_ == "/" ? std::string("/") : canonicalRoot_ + "/";
  if (resolved->size() > prefix.size() && resolved->compare(0, prefix.size(), prefix) == 0) {
    return resolved->substr(prefix.size());
  }
  return std::nullopt;
}

}  // namespace quorvex
