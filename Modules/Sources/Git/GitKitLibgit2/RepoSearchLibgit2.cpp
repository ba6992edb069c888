#include "GitKitLibgit2/RepoSearchLibgit2.h"

#include "GitKitLibgit2/Libgit2Handles.h"
#include "GitKitLibgit2/Libgit2Runtime.h"

#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

namespace quorvex {

namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The digits as a signed 64-bit number; absent when they do not fit.
std::optional<std::int64_t> parseDecimal(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    const int digit = c - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

/// Reads ":<digits>:" at `at`; the end of the digits, or absent when the text has no such run there.
std::optional<std::size_t> lineNumberRunEnd(std::string_view line, std::size_t at) {
  if (at >= line.size() || line[at] != ':') return std::nullopt;
  std::size_t end = at + 1;
  while (end < line.size() && isDigit(line[end])) ++end;
  if (end == at + 1 || end >= line.size() || line[end] != ':') return std::nullopt;
  return end;
}

struct Unquoted {
  std::string path;
  /// Where the text after the closing quote starts.
  std::size_t next = 0;
};

/// Undoes git's C-style quoting of a path ("\"", "\\", \a \b \t \n \v \f \r and three-digit octal
/// bytes); absent when the text is not a well-formed quoted path.
std::optional<Unquoted> unquoteCPath(std::string_view line) {
  if (line.empty() || line.front() != '"') return std::nullopt;
  std::string path;
  std::size_t i = 1;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') return Unquoted{text::decodeUTF8Lossy(path), i + 1};
    if (c != '\\') {
      path.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) return std::nullopt;
    const char escape = line[i + 1];
    switch (escape) {
      case 'a': path.push_back('\a'); break;
      case 'b': path.push_back('\b'); break;
      case 't': path.push_back('\t'); break;
      case 'n': path.push_back('\n'); break;
      case 'v': path.push_back('\v'); break;
      case 'f': path.push_back('\f'); break;
      case 'r': path.push_back('\r'); break;
      case '"': path.push_back('"'); break;
      case '\\': path.push_back('\\'); break;
      default: {
        if (i + 3 >= line.size() || escape < '0' || escape > '3' || line[i + 2] < '0' || line[i + 2] > '7' ||
            line[i + 3] < '0' || line[i + 3] > '7') {
          return std::nullopt;
        }
        path.push_back(static_cast<char>(((escape - '0') << 6) | ((line[i + 2] - '0') << 3) | (line[i + 3] - '0')));
        i += 4;
        continue;
      }
    }
    i += 2;
  }
  return std::nullopt;
}

std::int64_t diskSize(const std::filesystem::path& entry, bool& isDirectory) {
  struct stat info {};
  // The entry itself, not what a link points to: a link to a folder is listed as a file.
  if (::lstat(entry.c_str(), &info) != 0) {
    isDirectory = false;
    return 0;
  }
  isDirectory = S_ISDIR(info.st_mode);
  if (isDirectory) return 0;
  if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return static_cast<std::int64_t>(info.st_size);
  return 0;
}

}  // namespace

RepoSearchLibgit2::RepoSearchLibgit2(std::string gitBinaryPath) : gitBinaryPath_(std::move(gitBinaryPath)) {
  ensureLibgit2Initialized();
}

std::string RepoSearchLibgit2::normalizedDirectoryPath(std::string_view path) {
  std::size_t begin = 0;
  std::size_t end = path.size();
  while (begin < end && isSpaceOrTab(path[begin])) ++begin;
  while (end > begin && isSpaceOrTab(path[end - 1])) --end;
  std::string_view trimmed = path.substr(begin, end - begin);
  if (trimmed == ".") return {};
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  return std::string(trimmed);
}

std::vector<RepoTreeEntry> RepoSearchLibgit2::listDirectory(const RepoHandle& repo,
                                                            const std::optional<std::string>& revision,
                                                            const std::string& path) const {
  const std::string normalized = normalizedDirectoryPath(path);
  if (revision) return treeEntries(repo, *revision, normalized);
  return diskEntries(repo, normalized);
}

std::vector<RepoTreeEntry> RepoSearchLibgit2::treeEntries(const RepoHandle& repo, const std::string& ref,
                                                          const std::string& path) {
  const std::string repoPath = repo.url.string();
  libgit2::RepositoryPtr repository = openRepositoryNoSearch(repo.url);
  if (!repository) throw RepoSearchError::underlying("not a repository: " + repoPath);

  const std::string expression = path.empty() ? ref : ref + ":" + path;
  git_object* rawObject = nullptr;
  if (git_revparse_single(&rawObject, repository.get(), expression.c_str()) != 0) {
    throw RepoSearchError::referenceNotFound(expression);
  }
  libgit2::ObjectPtr object(rawObject);
  git_object* rawTree = nullptr;
  if (git_object_peel(&rawTree, object.get(), GIT_OBJECT_TREE) != 0) {
    throw RepoSearchError::pathNotFound(expression);
  }
  libgit2::TreePtr tree(reinterpret_cast<git_tree*>(rawTree));

  const std::size_t count = git_tree_entrycount(tree.get());
  std::vector<RepoTreeEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_tree_entry* entry = git_tree_entry_byindex(tree.get(), i);
    if (entry == nullptr) continue;
    const char* name = git_tree_entry_name(entry);
    if (name == nullptr) continue;
    if (git_tree_entry_type(entry) == GIT_OBJECT_TREE) {
      entries.push_back({name, RepoTreeEntry::Kind::directory, 0});
      continue;
    }
    std::int64_t size = 0;
    git_blob* rawBlob = nullptr;
    // A submodule's entry names a commit of another repository: no blob, size 0.
    if (git_blob_lookup(&rawBlob, repository.get(), git_tree_entry_id(entry)) == 0) {
      libgit2::BlobPtr blob(rawBlob);
      size = static_cast<std::int64_t>(git_blob_rawsize(blob.get()));
    }
    entries.push_back({name, RepoTreeEntry::Kind::file, size});
  }
  return entries;
}

std::vector<RepoTreeEntry> RepoSearchLibgit2::diskEntries(const RepoHandle& repo, const std::string& path) {
  const std::filesystem::path folder = path.empty() ? repo.url : repo.url / path;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    throw RepoSearchError::pathNotFound(path.empty() ? "." : path);
  }
  std::filesystem::directory_iterator it(folder, error);
  if (error) {
    throw RepoSearchError::underlying(
        std::filesystem::filesystem_error("cannot list directory", folder, error).what());
  }
  std::vector<RepoTreeEntry> entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string name = it->path().filename().string();
    if (name == ".git") continue;
    bool isDirectory = false;
    const std::int64_t size = diskSize(it->path(), isDirectory);
    entries.push_back({std::move(name), isDirectory ? RepoTreeEntry::Kind::directory : RepoTreeEntry::Kind::file,
                       size});
  }
  if (error) {
    throw RepoSearchError::underlying(
        std::filesystem::filesystem_error("cannot list directory", folder, error).what());
  }
  return entries;
}

std::string RepoSearchLibgit2::resolvedRevision(const RepoHandle& repo, const std::string& revision) {
  libgit2::RepositoryPtr repository = openRepositoryNoSearch(repo.url);
  if (!repository) throw RepoSearchError::underlying("not a repository: " + repo.url.string());
  git_object* rawObject = nullptr;
  if (git_revparse_single(&rawObject, repository.get(), revision.c_str()) != 0) {
    throw RepoSearchError::referenceNotFound(revision);
  }
  libgit2::ObjectPtr object(rawObject);
  git_object* rawPeeled = nullptr;
  if (git_object_peel(&rawPeeled, object.get(), GIT_OBJECT_COMMIT) != 0 &&
      git_object_peel(&rawPeeled, object.get(), GIT_OBJECT_TREE) != 0) {
    throw RepoSearchError::referenceNotFound(revision);
  }
  libgit2::ObjectPtr peeled(rawPeeled);
  return oidToHex(*git_object_id(peeled.get()));
}

std::vector<std::string> RepoSearchLibgit2::grepArguments(const RepoHandle& repo,
                                                          const std::optional<std::string>& resolvedRevision,
                                                          const std::string& query,
                                                          const std::optional<std::string>& path, bool isRegex) {
  std::vector<std::string> arguments{
      "-C", repo.url.string(),
      // The parser relies on one output format whatever the user configured: unquoted UTF-8 paths
      // (git still quotes names with quotes, backslashes or control characters), no column numbers,
      // and no silent fallback to searching a folder that is not a repository.
      "-c", "core.quotePath=false",
      "-c", "grep.column=false",
      "-c", "grep.fallbackToNoIndex=false",
      "grep", "--no-color", "-I", "-n", isRegex ? "-E" : "--fixed-strings", "-e", query,
  };
  if (resolvedRevision) arguments.push_back(*resolvedRevision);
  // "--" always ends the options, so neither a revision nor a path can be taken for one.
  arguments.emplace_back("--");
  if (path && !path->empty()) arguments.push_back(*path);
  return arguments;
}

RepoSearchLibgit2::GitOutput RepoSearchLibgit2::runGit(const std::vector<std::string>& arguments,
                                                      const CancelToken& token) const {
  ProcessOptions options;
  options.executable = gitBinaryPath_;
  options.arguments = arguments;
  ProcessResult result;
  try {
    // runProcess drains standard output and standard error together, so neither can fill its pipe
    // and stall git while the other is read.
    result = runProcess(options, token);
  } catch (const ProcessError& error) {
    throw RepoSearchError::underlying("could not launch " + gitBinaryPath_ + ": " + error.what());
  }
  GitOutput output;
  output.status = result.exitCode ? *result.exitCode : result.terminationSignal.value_or(-1);
  output.standardOutput = text::decodeUTF8Lossy(result.standardOutput);
  output.standardError = text::decodeUTF8Lossy(result.standardError);
  return output;
}

std::vector<GrepMatch> RepoSearchLibgit2::grep(const RepoHandle& repo, const std::optional<std::string>& revision,
                                               const std::string& query, const std::optional<std::string>& path,
                                               bool isRegex, const CancelToken& token) const {
  token.throwIfCancelled();
  std::optional<std::string> objectId;
  if (revision) objectId = resolvedRevision(repo, *revision);
  const GitOutput output = runGit(grepArguments(repo, objectId, query, path, isRegex), token);
  if (output.status == 1) return {};
  if (output.status != 0) {
    const std::string_view message = text::trim(output.standardError, text::TrimSet::whitespacesAndNewlines);
    throw RepoSearchError::processFailed(message.empty() ? "git grep exited " + std::to_string(output.status)
                                                         : std::string(message));
  }
  return parseGrepOutput(output.standardOutput, revision.has_value());
}

std::vector<GrepMatch> RepoSearchLibgit2::parseGrepOutput(std::string_view output, bool hasRef) {
  std::vector<GrepMatch> matches;
  matches.reserve(std::min<std::size_t>(output.size() / 64, 1024));
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (hasRef) {
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      line.remove_prefix(colon + 1);
    }
    if (auto match = parseGrepLine(line)) matches.push_back(*std::move(match));
  }
  return matches;
}

std::optional<GrepMatch> RepoSearchLibgit2::parseGrepLine(std::string_view line) {
  // git quotes a path that holds a quote, a backslash or a control character, and with
  // core.quotePath=false only those; such a line starts with the quote.
  if (auto quoted = unquoteCPath(line)) {
    if (auto digitsEnd = lineNumberRunEnd(line, quoted->next)) {
      const std::optional<std::int64_t> number =
          parseDecimal(line.substr(quoted->next + 1, *digitsEnd - quoted->next - 1));
      if (!number) return std::nullopt;
      return GrepMatch{std::move(quoted->path), *number, std::string(line.substr(*digitsEnd + 1))};
    }
  }
  for (std::size_t i = line.find(':'); i != std::string_view::npos; i = line.find(':', i + 1)) {
    const std::optional<std::size_t> digitsEnd = lineNumberRunEnd(line, i);
    if (!digitsEnd) continue;
    // The first ":<digits>:" decides; a number too large drops the line rather than trying later.
    const std::optional<std::int64_t> number = parseDecimal(line.substr(i + 1, *digitsEnd - i - 1));
    if (!number) return std::nullopt;
    return GrepMatch{std::string(line.substr(0, i)), *number, std::string(line.substr(*digitsEnd + 1))};
  }
  return std::nullopt;
}

}  // namespace quorvex
