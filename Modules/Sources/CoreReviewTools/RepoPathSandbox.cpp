/*
 * Decides whether a path text may be used under a repository root and finds where it really lies.
 * The check has two stages: one looks at the text alone, the other resolves it on disk against the
 * root and compares the result with the canonical root. The public methods wrap these stages and
 * differ in how they report: a problem value, an exception, or the resolved path. Both root
 * strings are set in the constructor and only read afterwards.
 */
#include "CoreReviewTools/RepoPathSandbox.h"

#include "PlatformFoundation/PathText.h"

#include <deque>
#include <string>
#include <utility>

namespace quorvex {

namespace {

// Turns "/a/b" into "/a" and "/a" into an empty string. An empty string stays empty, so surplus
// ".." components cannot climb above the root.
void dropLastComponent(std::string& path) {
  const std::size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash);
}

std::string joined(const std::string& root, std::string_view candidate) {
  std::string path = root;
  path += '/';
  path += candidate;
  return path;
}

}  // namespace

const char* caseName(RepoPathProblem::Case kind) noexcept {
  // There is no default label, so compilers that check enum switches can point out a case added
  // later without a name.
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
  std::optional<ResolvedPath> resolved = resolvePath(absolutePath);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

RepoPathSandbox::RepoPathSandbox(std::filesystem::path repoRoot) : repoRoot_(std::move(repoRoot)) {
  // Fixed against the current folder now, so a later change of that folder does not move the
  // sandbox of a relative root.
  const std::string absolute = std::filesystem::absolute(repoRoot_).string();
  absoluteRoot_ = absolute;
  std::optional<std::string> canonical = canonicalPath(absolute);
  if (!canonical) {
    // A root behind a link loop: keep its standardised form so that nothing resolves inside it.
    std::string lexical;
    // For "/work/./a/../repo" the text grows to "/work", then "/work/a", falls back to "/work" and
    // ends as "/work/repo".
    for (const std::string& part : pathComponents(absolute)) {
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
  // resolveInside() adds the separator itself, so a trailing one here would be doubled and match
  // nothing. The root "/" is kept whole.
  if (canonicalRoot_.size() > 1 && canonicalRoot_.back() == '/') canonicalRoot_.pop_back();
}

std::optional<RepoPathProblem::Case> RepoPathSandbox::lexicalProblem(std::string_view candidate) const {
  if (!candidate.empty() && candidate.front() == '/') return RepoPathProblem::Case::absolutePath;
  for (const std::string& part : pathComponents(candidate)) {
    // Whole components are compared, so "a..b" passes while "src/../src" is refused. An empty
    // candidate passes too and names the root.
    if (part == "..") return RepoPathProblem::Case::pathTraversal;
  }
  return std::nullopt;
}

std::optional<RepoPathSandbox::Resolved> RepoPathSandbox::resolveInside(std::string_view candidate) const {
  if (candidate.find('\0') != std::string_view::npos || lexicalProblem(candidate)) return std::nullopt;
  // A path's text names the bytes on disk; the relative path found is given back as text.
  std::optional<ResolvedPath> resolved = resolvePath(joined(absoluteRoot_, pathBytes(candidate)));
  if (!resolved) return std::nullopt;
  if (resolved->path == canonicalRoot_) return Resolved{std::string(), *std::move(resolved)};
  // The closing separator keeps sibling folders with a longer name from matching. For the root "/"
  // adding one would give "//", which no resolved path starts with.
  const std::string prefix = canonicalRoot_ == "/" ? std::string("/") : canonicalRoot_ + "/";
  if (resolved->path.size() > prefix.size() && resolved->path.compare(0, prefix.size(), prefix) == 0) {
    // With the root "/work/repo" the prefix is 11 bytes long, so "/work/repo/src/a.ts" yields
    // "src/a.ts". This must be taken before the next line moves the resolution away.
    std::string relative = pathFromBytes(resolved->path.substr(prefix.size()));
    return Resolved{std::move(relative), *std::move(resolved)};
  }
  return std::nullopt;
}

std::optional<RepoPathProblem::Case> RepoPathSandbox::check(std::string_view candidate) const {
  // resolveInside() repeats this test but returns only nullopt, so asking first is what preserves
  // the specific case.
  if (auto problem = lexicalProblem(candidate)) return problem;
  if (!resolveInside(candidate)) return RepoPathProblem::Case::outsideRepoRoot;
  return std::nullopt;
}

void RepoPathSandbox::validate(std::string_view candidate) const {
  if (auto problem = check(candidate)) throw RepoPathProblem(*problem);
}

RepoPathSandbox::Resolved RepoPathSandbox::resolve(std::string_view candidate) const {
  if (auto problem = lexicalProblem(candidate)) throw RepoPathProblem(*problem);
  std::optional<Resolved> resolved = resolveInside(candidate);
  if (!resolved) throw RepoPathProblem(RepoPathProblem::Case::outsideRepoRoot);
  // Hands on the very resolution that passed the check, so the caller need not walk the path
  // again.
  return *std::move(resolved);
}

std::optional<std::string> RepoPathSandbox::resolvedRelativePath(std::string_view candidate) const {
  std::optional<Resolved> resolved = resolveInside(candidate);
  if (!resolved) return std::nullopt;
  return std::move(resolved->relativePath);
}

}  // namespace quorvex
