#include "GitKitLibgit2/RepoSearchLibgit2.h"

#include "GitKitLibgit2/Libgit2Handles.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "GitKitLibgit2/UnreadableRepository.h"

#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ThreadChecks.h"

#include <sys/stat.h>

#include <git2.h>

#include <algorithm>
#include <map>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

extern char** environ;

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
    if (c == '"') return Unquoted{pathFromBytes(path), i + 1};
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

/// The length of the longest prefix of `bytes` (at most `limit` long) that does not end inside a
/// UTF-8 sequence.
std::size_t utf8PrefixLength(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  std::size_t end = limit;
  // Back off continuation bytes so the cut falls before the lead byte of a split sequence.
  std::size_t backed = 0;
  while (end > 0 && backed < 3 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
    --end;
    ++backed;
  }
  return end;
}

/// The length of `bytes` without a UTF-8 sequence that its end cuts short.
std::size_t completeUTF8Prefix(std::string_view bytes) {
  std::size_t lead = bytes.size();
  std::size_t continuations = 0;
  while (lead > 0 && continuations < 3 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++continuations;
  }
  if (lead == 0) return bytes.size();
  const auto first = static_cast<unsigned char>(bytes[lead - 1]);
  const std::size_t expected = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  const std::size_t available = continuations + 1;
  return expected > available && expected > 1 ? lead - 1 : bytes.size();
}

/// Gathers git grep's streamed output into lines and hands each match on. A line longer than the
/// limit (plus room for the revision, path and line number before the text) keeps only its start.
class GrepLineAssembler {
 public:
  GrepLineAssembler(bool hasRef, std::optional<std::size_t> maxLineBytes,
                    const std::function<void(GrepMatch&&)>& onMatch)
      : hasRef_(hasRef), maxTextBytes_(maxLineBytes), onMatch_(onMatch) {
    if (maxLineBytes) rawCap_ = *maxLineBytes + kPrefixAllowance;
  }

  void feed(std::string_view chunk) {
    while (!chunk.empty()) {
      const std::size_t newline = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, newline);
      append(piece);
      if (newline == std::string_view::npos) return;
      emit();
      chunk.remove_prefix(newline + 1);
    }
  }

  /// Hands on a last line that had no line feed.
  void finish() {
    if (!line_.empty() || cut_) emit();
  }

 private:
  // A revision (40 hex digits and a colon), a path (PATH_MAX at most) and a line number.
  static constexpr std::size_t kPrefixAllowance = 8192;

  void append(std::string_view piece) {
    if (cut_) return;
    if (line_.size() + piece.size() > rawCap_) {
      line_.append(piece.substr(0, rawCap_ - line_.size()));
      cut_ = true;
      return;
    }
    line_.append(piece);
  }

  void emit() {
    std::string_view raw = line_;
    // A cut line may end inside a character: drop the partial sequence rather than decode it as U+FFFD.
    if (cut_) raw = raw.substr(0, completeUTF8Prefix(raw));
    const std::string decoded = text::decodeUTF8Lossy(raw);
    std::optional<GrepMatch> match = RepoSearchLibgit2::parseGrepOutputLine(decoded, hasRef_);
    line_.clear();
    const bool wasCut = cut_;
    cut_ = false;
    if (!match) return;
    if (maxTextBytes_ && match->text.size() > *maxTextBytes_) {
      match->text.resize(utf8PrefixLength(match->text, *maxTextBytes_));
      match->textTruncated = true;
    }
    if (wasCut) match->textTruncated = true;
    onMatch_(*std::move(match));
  }

  bool hasRef_;
  std::optional<std::size_t> maxTextBytes_;
  std::size_t rawCap_ = std::numeric_limits<std::size_t>::max();
  const std::function<void(GrepMatch&&)>& onMatch_;
  std::string line_;
  bool cut_ = false;
};

std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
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

/// Our environment without any GIT_* variable, which could point git at another repository, index,
/// configuration or object store, or name a program for it to run; then the few that stop git from
/// reaching a remote: a partial clone's missing object would otherwise be fetched, running the
/// transport, remote helper or credential helper that the repository's configuration names.
std::map<std::string, std::string> gitEnvironment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || text.starts_with("GIT_")) continue;
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  // A list that names no protocol allows none, whatever protocol.*.allow the configuration sets.
  environment["GIT_ALLOW_PROTOCOL"] = "";
  environment["GIT_NO_LAZY_FETCH"] = "1";
  environment["GIT_TERMINAL_PROMPT"] = "0";
  return environment;
}

ProcessOptions gitProcessOptions(const std::string& gitBinaryPath, const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.executable = gitBinaryPath;
  options.arguments = arguments;
  options.environment = gitEnvironment();
  return options;
}

/// The text of a git grep that did not end with a status of its own.
std::string endedWithoutStatus(const ProcessResult& result) {
  if (result.terminationSignal) return "git grep ended by signal " + std::to_string(*result.terminationSignal);
  return "git grep ended with an unknown status";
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
  assertNotOnMainThread("RepoSearch.listDirectory");
  const std::string normalized = normalizedDirectoryPath(path);
  if (revision) return treeEntries(repo, *revision, normalized);
  return diskEntries(repo, normalized);
}

std::vector<RepoTreeEntry> RepoSearchLibgit2::treeEntries(const RepoHandle& repo, const std::string& ref,
                                                          const std::string& path) {
  const std::string repoPath = repo.url.string();
  libgit2::RepositoryPtr repository = openRepositoryNoSearch(repo.url);
  if (!repository) throw RepoSearchError::underlying("not a repository: " + repoPath);

  const std::string expression = path.empty() ? ref : ref + ":" + pathBytes(path);
  git_object* rawObject = nullptr;
  if (git_revparse_single(&rawObject, repository.get(), expression.c_str()) != 0) {
    throw RepoSearchError::referenceNotFound(path.empty() ? ref : ref + ":" + path);
  }
  libgit2::ObjectPtr object(rawObject);
  git_object* rawTree = nullptr;
  if (git_object_peel(&rawTree, object.get(), GIT_OBJECT_TREE) != 0) {
    throw RepoSearchError::pathNotFound(path.empty() ? ref : ref + ":" + path);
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
      entries.push_back({pathFromBytes(name), RepoTreeEntry::Kind::directory, 0});
      continue;
    }
    std::int64_t size = 0;
    git_blob* rawBlob = nullptr;
    // A submodule's entry names a commit of another repository: no blob, size 0.
    if (git_blob_lookup(&rawBlob, repository.get(), git_tree_entry_id(entry)) == 0) {
      libgit2::BlobPtr blob(rawBlob);
      size = static_cast<std::int64_t>(git_blob_rawsize(blob.get()));
    }
    entries.push_back({pathFromBytes(name), RepoTreeEntry::Kind::file, size});
  }
  return entries;
}

std::vector<RepoTreeEntry> RepoSearchLibgit2::diskEntries(const RepoHandle& repo, const std::string& path) {
  const std::filesystem::path folder = path.empty() ? repo.url : repo.url / pathBytes(path);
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
    std::string name = pathFromBytes(it->path().filename().string());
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
      // Settings that make git start a program, from the repository's own configuration or the
      // user's: a file-system monitor hook (run when the index is read), hooks and credential helpers.
      // Command-line settings override every configuration file.
      "-c", "core.fsmonitor=false",
      "-c", "core.hooksPath=/dev/null",
      "-c", "credential.helper=",
      // No pager (pager.grep, core.pager) and no textconv filter (diff.<driver>.textconv).
      "--no-pager",
      // A caller's path names a path, never a pattern: "*", ":(glob)" and ":!x" stay characters.
      "--literal-pathspecs",
      "grep", "--no-color", "--no-textconv", "-I", "-n", isRegex ? "-E" : "--fixed-strings", "-e", query,
  };
  if (resolvedRevision) arguments.push_back(*resolvedRevision);
  // "--" always ends the options, so neither a revision nor a path can be taken for one.
  arguments.emplace_back("--");
  if (path && !path->empty()) arguments.push_back(pathBytes(*path));
  return arguments;
}

RepoSearchLibgit2::GitOutput RepoSearchLibgit2::runGit(const std::vector<std::string>& arguments,
                                                      const CancelToken& token) const {
  const ProcessOptions options = gitProcessOptions(gitBinaryPath_, arguments);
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
  assertNotOnMainThread("RepoSearch.grep");
  std::vector<GrepMatch> matches;
  grepEach(repo, revision, query, path, isRegex, GrepLimits{},
           [&matches](GrepMatch&& match) { matches.push_back(std::move(match)); }, token);
  return matches;
}

void RepoSearchLibgit2::grepEach(const RepoHandle& repo, const std::optional<std::string>& revision,
                                 const std::string& query, const std::optional<std::string>& path, bool isRegex,
                                 const GrepLimits& limits, const std::function<void(GrepMatch&&)>& onMatch,
                                 const CancelToken& token) const {
  assertNotOnMainThread("RepoSearch.grepEach");
  token.throwIfCancelled();
  // An argument vector ends each argument at its first NUL: git would search for less than asked.
  if (query.find('\0') != std::string::npos) {
    throw RepoSearchError::underlying("git grep cannot search for text that contains a NUL character");
  }
  if (path && path->find('\0') != std::string::npos) {
    throw RepoSearchError::underlying("git grep cannot search a path that contains a NUL character");
  }
  std::optional<std::string> objectId;
  if (revision) objectId = resolvedRevision(repo, *revision);

  GrepLineAssembler assembler(revision.has_value(), limits.maxLineBytes, onMatch);
  std::exception_ptr consumerError;
  ProcessOptions options = gitProcessOptions(gitBinaryPath_, grepArguments(repo, objectId, query, path, isRegex));
  options.timeout = limits.timeout;
  // Matches are parsed as the output arrives, so git's output is never held whole. An exception of
  // the consumer stops git (returning false) and is rethrown once the child is reaped.
  options.onStandardOutput = [&](std::string_view chunk) {
    try {
      assembler.feed(chunk);
      return true;
    } catch (...) {
      consumerError = std::current_exception();
      return false;
    }
  };
  ProcessResult result;
  try {
    result = runProcess(options, token);
  } catch (const ProcessError& error) {
    throw RepoSearchError::underlying("could not launch " + gitBinaryPath_ + ": " + error.what());
  }
  if (consumerError) std::rethrow_exception(consumerError);
  if (result.timedOut) {
    throw RepoSearchError::processFailed("git grep timed out after " + durationText(*limits.timeout));
  }
  // A git ended by a signal (or whose status could not be known) may have stopped anywhere: that is a
  // failure, never "no matches", even for signal 1.
  if (result.exitCode && *result.exitCode == 1) return;
  if (!result.exitCode || *result.exitCode != 0) {
    const std::string standardError = text::decodeUTF8Lossy(result.standardError);
    const std::string_view message = text::trim(standardError, text::TrimSet::whitespacesAndNewlines);
    if (!message.empty()) throw RepoSearchError::processFailed(std::string(message));
    throw RepoSearchError::processFailed(result.exitCode ? "git grep exited " + std::to_string(*result.exitCode)
                                                         : endedWithoutStatus(result));
  }
  assembler.finish();
}

std::vector<bool> RepoSearchLibgit2::ignoredPaths(const RepoHandle& repo, const std::vector<std::string>& paths) const {
  assertNotOnMainThread("RepoSearch.ignoredPaths");
  libgit2::RepositoryPtr repository = openRepositoryNoSearch(repo.url);
  if (!repository) throw RepoSearchError::underlying("not a repository: " + repo.url.string());
  // The index is read only once a rule matches: most paths match none, and reading a large index
  // costs more than all the rule checks of a folder.
  libgit2::IndexPtr index;
  auto openIndex = [&]() -> git_index* {
    if (!index) {
      git_index* rawIndex = nullptr;
      if (git_repository_index(&rawIndex, repository.get()) != 0) {
        throw RepoSearchError::underlying(readableReason(libgit2ErrorOr("git_repository_index failed")));
      }
      index.reset(rawIndex);
    }
    return index.get();
  };

  std::vector<bool> ignored;
  ignored.reserve(paths.size());
  for (const std::string& given : paths) {
    std::string path = pathBytes(given);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) {
      ignored.push_back(false);
      continue;
    }
    int matched = 0;
    if (git_ignore_path_is_ignored(&matched, repository.get(), path.c_str()) != 0) {
      throw RepoSearchError::underlying(libgit2ErrorOr("git_ignore_path_is_ignored failed"));
    }
    if (matched == 0) {
      ignored.push_back(false);
      continue;
    }
    // Ignore rules do not apply to what is tracked: the file itself, or anything below a folder.
    bool tracked = git_index_get_bypath(openIndex(), path.c_str(), 0) != nullptr;
    if (!tracked) {
      std::size_t position = 0;
      tracked = git_index_find_prefix(&position, openIndex(), (path + "/").c_str()) == 0;
    }
    ignored.push_back(!tracked);
  }
  return ignored;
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
    if (auto match = parseGrepOutputLine(line, hasRef)) matches.push_back(*std::move(match));
  }
  return matches;
}

std::optional<GrepMatch> RepoSearchLibgit2::parseGrepOutputLine(std::string_view line, bool hasRef) {
  if (line.empty()) return std::nullopt;
  if (hasRef) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    line.remove_prefix(colon + 1);
  }
  return parseGrepLine(line);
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
