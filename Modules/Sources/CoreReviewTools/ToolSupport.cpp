#include "CoreReviewTools/ToolSupport.h"

#include "GitKit/GitService.h"
#include "GitKit/RepoSearch.h"
#include "PlatformBookmarks/FileContentReader.h"
#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace quorvex {

std::optional<std::string> ToolAnswerCache::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = answers_.find(key);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void ToolAnswerCache::set(const std::string& key, std::string answer) {
  std::lock_guard lock(mutex_);
  answers_.insert_or_assign(key, std::move(answer));
}

std::size_t ToolAnswerCache::size() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

std::string cacheKey(std::initializer_list<std::string_view> parts) {
  std::string key;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) key += '|';
    key += part;
    first = false;
  }
  return key;
}

std::string trimSpacesAndTabs(std::string_view text) {
  return std::string(text::trim(text, text::TrimSet::spacesAndTab));
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
  return std::string(text::trim(text, text::TrimSet::whitespacesAndNewlines));
}

std::string escapeDoubleQuotes(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string quotedDescription(std::string_view value) {
  std::string quoted = "\"";
  for (auto [offset, length, scalar] : text::ScalarView(value)) {
    switch (scalar) {
      case U'"': quoted += "\\\""; break;
      case U'\\': quoted += "\\\\"; break;
      case U'\n': quoted += "\\n"; break;
      case U'\r': quoted += "\\r"; break;
      case U'\t': quoted += "\\t"; break;
      case U'\0': quoted += "\\0"; break;
      default:
        if (scalar < 0x20 || (scalar >= 0x7F && scalar < 0xA0)) {
          quoted += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(scalar));
        } else {
          quoted += text::encodeScalar(scalar);
        }
    }
  }
  quoted += '"';
  return quoted;
}

std::string caseDescription(std::string_view caseName, const std::vector<ProblemField>& fields) {
  std::string description(caseName);
  if (fields.empty()) return description;
  description += '(';
  bool first = true;
  for (const ProblemField& field : fields) {
    if (!first) description += ", ";
    first = false;
    if (!field.label.empty()) description += field.label + ": ";
    if (const auto* textValue = std::get_if<std::string>(&field.value)) {
      description += quotedDescription(*textValue);
    } else {
      description += std::to_string(std::get<std::int64_t>(field.value));
    }
  }
  description += ')';
  return description;
}

ToolProblem::ToolProblem(std::string_view caseName, std::vector<ProblemField> fields, std::string message)
    : fields_(std::move(fields)), message_(std::move(message)), description_(caseDescription(caseName, fields_)) {}

std::optional<Json> parseArgumentsObject(std::string_view argumentsJSON) {
  std::optional<Json> parsed = tryParseJson(argumentsJSON);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

std::string errorDescription(const std::exception& error) { return error.what(); }

std::string lineRangeText(const SourceRange& range) {
  if (range.end && range.end->line != range.start.line) {
    return fmt::format("L{}-L{}", range.start.line, range.end->line);
  }
  return fmt::format("L{}", range.start.line);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

bool hasGitDirectoryComponent(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.size() == 4 && part[0] == '.' && (part[1] | 0x20) == 'g' && (part[2] | 0x20) == 'i' &&
        (part[3] | 0x20) == 't') {
      return true;
    }
    start = end + 1;
  }
  return false;
}

namespace {

/// The standardised relative form of a candidate, as Git's ignore check wants it: "." and empty
/// components dropped.
std::string standardisedRelative(std::string_view path) {
  std::string result;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!result.empty()) result += '/';
      result += part;
    }
    start = end + 1;
  }
  return result;
}

/// Why the reader gave nothing, worded like the file system's errors.
std::string unreadableReason(const std::filesystem::path& file, const std::string& path) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return fmt::format("cannot read {}: {}", path, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return fmt::format("cannot read {}: Is a directory", path);
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return fmt::format("cannot read {}: {}", path, std::strerror(errno));
  ::close(descriptor);
  return fmt::format("cannot read {}", path);
}

}  // namespace

std::optional<std::string> workingTreeRefusal(const RepoPathSandbox& sandbox, const RepoSearch& search,
                                              const RepoHandle& repoHandle, const std::string& path,
                                              bool lexicalIgnoreChecked) {
  const std::string lexical = standardisedRelative(path);
  const std::optional<std::string> resolved = sandbox.resolvedRelativePath(path);
  if (hasGitDirectoryComponent(lexical) || (resolved && hasGitDirectoryComponent(*resolved))) {
    return std::string(kGitDirectoryRefusal);
  }
  std::vector<std::string> candidates;
  if (!lexical.empty() && !lexicalIgnoreChecked) candidates.push_back(lexical);
  if (resolved && !resolved->empty() && *resolved != lexical) candidates.push_back(*resolved);
  if (candidates.empty()) return std::nullopt;
  try {
    for (bool ignored : search.ignoredPaths(repoHandle, candidates)) {
      if (ignored) return std::string(kIgnoredPathRefusal);
    }
  } catch (const std::exception& error) {
    // Without the rules nothing tells a secret from a source file: refuse rather than guess.
    return "could not read Git's ignore rules: " + errorDescription(error);
  }
  return std::nullopt;
}

ReviewedFileReader::ReviewedFileReader(std::filesystem::path repoRoot, const RepoPathSandbox& sandbox,
                                       std::string headRef, GitService& git, const RepoSearch& search,
                                       RepoHandle repoHandle, const FileContentReader& fileReader)
    : repoRoot_(std::move(repoRoot)),
      sandbox_(sandbox),
      headRef_(std::move(headRef)),
      isWorkingTree_(headRef_ == kWorkingTreeRef),
      git_(git),
      search_(search),
      repoHandle_(std::move(repoHandle)),
      fileReader_(fileReader) {}

std::vector<std::string> ReviewedFileReader::lines(const std::string& path, bool ignoreRulesChecked) const {
  if (!isWorkingTree_) return git_.fileLines(repoHandle_, headRef_, path);
  if (auto problem = sandbox_.check(path)) throw FileReadError(std::string(RepoPathProblem::message(*problem)));
  if (auto refusal = workingTreeRefusal(sandbox_, search_, repoHandle_, path, ignoreRulesChecked)) {
    throw FileReadError(*refusal);
  }
  const std::filesystem::path file = repoRoot_ / std::filesystem::path(path);
  std::optional<std::vector<std::string>> fileLines = fileReader_.lines(file);
  if (!fileLines) throw FileReadError(unreadableReason(file, path));
  return *std::move(fileLines);
}

}  // namespace quorvex
