/*
 * Holds what the tools share below their own work: the answer cache, text and error formatting,
 * and access to the reviewed tree. A path from a call is resolved through the sandbox, then
 * refused if it touches a .git folder or is ignored by Git, and only then read from disk; a
 * committed revision is read through Git instead. Listing and hit filtering work on descriptors of
 * already resolved folders, so entries are judged relative to the folder that was resolved.
 * Refusals travel as optional texts until a reader turns them into exceptions.
 */
#include "CoreReviewTools/ToolSupport.h"

#include "GitKit/GitService.h"
#include "GitKit/RepoSearch.h"
#include "PlatformBookmarks/FileContentReader.h"
#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/PromptText.h"
#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvex {

// Returns a copy made under the lock, so the answer stays valid when an overlapping call replaces
// the entry.
std::optional<std::string> ToolAnswerCache::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = answers_.find(key);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void ToolAnswerCache::set(const std::string& key, std::string answer) {
  std::lock_guard lock(mutex_);
  // Two overlapping calls can both miss and both do the work; the later one replaces the earlier
  // answer instead of failing.
  answers_.insert_or_assign(key, std::move(answer));
}

std::size_t ToolAnswerCache::size() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

std::string cacheKey(std::initializer_list<std::string_view> parts) {
  std::string key;
  // A flag, not key.empty(), decides on the separator, because the first part may be empty: {"",
  // "a"} gives "|a", not "a".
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
  // Walks whole scalars, not bytes, so that a multi-byte character is never split or mistaken for
  // control bytes.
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

// Writes a case as it would look in source: "notFound" with the field path = "a.ts" gives
// notFound(path: "a.ts"). Without fields the bare name is returned, with no parentheses; an empty
// label leaves just the value.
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

// The description is built from the member fields_, since the parameter has been moved from by
// then. This needs fields_ to be declared before description_, as members are initialised in
// declaration order.
ToolProblem::ToolProblem(std::string_view caseName, std::vector<ProblemField> fields, std::string message)
    : fields_(std::move(fields)), message_(std::move(message)), description_(caseDescription(caseName, fields_)) {}

// Text that does not parse and valid JSON that is no object, such as an array, both give nullopt,
// so a caller has one failure to handle.
std::optional<Json> parseArgumentsObject(std::string_view argumentsJSON) {
  std::optional<Json> parsed = tryParseJson(argumentsJSON);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

std::string errorDescription(const std::exception& error) { return error.what(); }

std::string lineRangeText(const SourceRange& range) {
  // A range that ends on its starting line is shown as one line: 10 to 14 gives "L10-L14", 10 to
  // 10 gives "L10".
  if (range.end && range.end->line != range.start.line) {
    return fmt::format("L{}-L{}", range.start.line, range.end->line);
  }
  return fmt::format("L{}", range.start.line);
}

std::string joinLines(const std::vector<std::string>& lines) {
  // Counts one line break per line, one more than is written, so the reserved space suffices for
  // the whole text.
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
  // The bound is inclusive so that the part after a trailing slash is visited too; the last round
  // sets start to size + 1, which ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // Setting bit 0x20 folds ASCII capitals to small letters, so ".GIT/config" matches as well, as
    // it would on a file system that ignores case. The length test keeps ".github" and
    // ".gitignore" out.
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
    // "./src//a.ts" becomes "src/a.ts". A ".." component is kept as it stands; it is not folded
    // here.
    if (!part.empty() && part != ".") {
      if (!result.empty()) result += '/';
      result += part;
    }
    start = end + 1;
  }
  return result;
}

/// Closes a folder stream on every path out.
struct FolderStream {
  DIR* stream = nullptr;
  ~FolderStream() {
    if (stream != nullptr) ::closedir(stream);
  }
};

}  // namespace

std::optional<std::string> workingTreeRefusal(const RepoPathSandbox& sandbox, const RepoSearch& search,
                                              const RepoHandle& repoHandle, const std::string& path,
                                              bool lexicalIgnoreChecked) {
  // For callers that have not resolved the path yet; the overload below takes the resolved form,
  // so a caller that has it need not resolve again.
  return workingTreeRefusal(search, repoHandle, path, sandbox.resolvedRelativePath(path), lexicalIgnoreChecked);
}

std::optional<std::string> workingTreeRefusal(const RepoSearch& search, const RepoHandle& repoHandle,
                                              const std::string& path, const std::optional<std::string>& resolved,
                                              bool lexicalIgnoreChecked) {
  const std::string lexical = standardisedRelative(path);
  // Both spellings are tested, because a link with a harmless name can lead into the Git folder.
  // This comes before the ignore rules and needs no call to Git.
  if (hasGitDirectoryComponent(lexical) || (resolved && hasGitDirectoryComponent(*resolved))) {
    return std::string(kGitDirectoryRefusal);
  }
  std::vector<std::string> candidates;
  // An earlier check by the caller covers just the path as written. When the resolved form
  // differs, say "docs/a" leading to "private/a", it is still put to the ignore rules below.
  if (!lexical.empty() && !lexicalIgnoreChecked) candidates.push_back(lexical);
  if (resolved && !resolved->empty() && *resolved != lexical) candidates.push_back(*resolved);
  // The tree's root has no relative form to ask about, so there is nothing to refuse.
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

ReviewedTree::ReviewedTree(std::filesystem::path root, std::string headRef, const RepoSearch& search,
                           RepoHandle repoHandle)
    : root(std::move(root)),
      sandbox(this->root),
      headRef(std::move(headRef)),
      isWorkingTree(this->headRef == kWorkingTreeRef),
      search(search),
      repoHandle(std::move(repoHandle)) {}

// No revision stands for the working tree; otherwise the reviewed ref is the revision.
std::optional<std::string> ReviewedTree::revision() const {
  if (isWorkingTree) return std::nullopt;
  return headRef;
}

std::string ReviewedTree::pathAsMeant(const std::string& path) const {
  std::string text = promptLineText(path);
  // The cleaned text is used only when the path as given names nothing and the cleaned one does.
  // An unchanged path returns at once, before either lookup, and a real file with an odd name
  // keeps precedence.
  if (text == path || names(path) || !names(text)) return path;
  return text;
}

bool ReviewedTree::names(const std::string& path) const {
  if (path.empty() || sandbox.check(path)) return false;
  if (isWorkingTree) {
    try {
      return sandbox.resolve(path).target.exists();
    } catch (const RepoPathProblem&) {
      return false;
    }
  }
  // Git is asked for the parent folder and the entry is sought there by name. "src/lib/" loses its
  // slash and is looked up as "lib" in "src"; "README" is looked up in the root, as the empty
  // folder.
  std::string_view clean = path;
  while (clean.ends_with('/')) clean.remove_suffix(1);
  const std::size_t slash = clean.rfind('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view() : clean.substr(0, slash));
  const std::string_view name = slash == std::string_view::npos ? clean : clean.substr(slash + 1);
  try {
    const std::vector<RepoTreeEntry> entries = search.listDirectory(repoHandle, revision(), folder);
    return std::any_of(entries.begin(), entries.end(), [&](const RepoTreeEntry& entry) { return entry.name == name; });
  } catch (const RepoSearchError&) {
    // A parent folder that cannot be listed means that the path names nothing, so this stays a
    // yes-or-no question for the caller.
    return false;
  }
}

ReviewedFileReader::ReviewedFileReader(const ReviewedTree& tree, GitService& git, const FileContentReader& fileReader)
    : tree_(tree), git_(git), fileReader_(fileReader) {}

std::vector<std::string> ReviewedFileReader::lines(const std::string& path, bool ignoreRulesChecked,
                                                   const CancelToken& token) const {
  // A committed revision comes from Git's own objects, so the sandbox and ignore checks below
  // apply to the working tree alone.
  if (!tree_.isWorkingTree) return git_.fileLines(tree_.repoHandle, tree_.headRef, path);
  std::optional<RepoPathSandbox::Resolved> resolved;
  try {
    // Resolved once: the refusal check and the read below both use this result, so they do not
    // resolve the path separately.
    resolved = tree_.sandbox.resolve(path);
  } catch (const RepoPathProblem& problem) {
    throw FileReadError(std::string(problem.message()));
  }
  if (auto refusal =
          workingTreeRefusal(tree_.search, tree_.repoHandle, path, resolved->relativePath, ignoreRulesChecked)) {
    throw FileReadError(*refusal);
  }
  FileLines file = fileReader_.lines(resolved->target, kMaxToolFileBytes, token);
  // The reader reports failure in a field; it becomes an exception here, before the lines are
  // returned.
  if (!file.failure.empty()) throw FileReadError(fmt::format("cannot read {}: {}", path, file.failure));
  return std::move(file.lines);
}

std::vector<RepoTreeEntry> workingTreeEntries(const RepoPathSandbox& sandbox, const std::string& path) {
  const RepoPathSandbox::Resolved resolved = sandbox.resolve(path);
  const std::string shown = path.empty() ? std::string(".") : path;
  struct stat info {};
  // The type is read from the descriptor that resolving gave, not by path again. A missing path
  // and a path to something other than a folder get the same "not found" problem.
  if (!resolved.target.exists() || ::fstat(resolved.target.object.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw RepoSearchError::pathNotFound(shown);
  }
  const auto unreadable = [&shown](int error) {
    return RepoSearchError::underlying(fmt::format("cannot list directory {}: {}", shown, std::strerror(error)));
  };
  // Opening "." gives a second descriptor with its own read position. The stream closes the
  // descriptor it is given, so it must not receive the one that resolved still owns.
  const int descriptor = ::openat(resolved.target.object.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) throw unreadable(errno);
  FolderStream folder{::fdopendir(descriptor)};
  if (folder.stream == nullptr) {
    // On failure fdopendir has not taken the descriptor, so it is closed by hand. The error is
    // saved first, since close may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    throw unreadable(error);
  }
  std::vector<RepoTreeEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is cleared each round because the fstatat below may have set it.
    errno = 0;
    const dirent* entry = ::readdir(folder.stream);
    if (entry == nullptr) {
      if (errno != 0) throw unreadable(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == ".git") continue;
    struct stat entryInfo {};
    // The entry itself, not what a link points to: a link to a folder is listed as a file.
    const bool known = ::fstatat(::dirfd(folder.stream), entry->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW) == 0;
    const bool isDirectory = known && S_ISDIR(entryInfo.st_mode);
    // Folders, special files and entries that could not be examined keep size 0, the last being
    // listed as files. For a link the size is that of the link itself.
    std::int64_t size = 0;
    if (known && (S_ISREG(entryInfo.st_mode) || S_ISLNK(entryInfo.st_mode))) size = entryInfo.st_size;
    entries.push_back(
        {pathFromBytes(name), isDirectory ? RepoTreeEntry::Kind::directory : RepoTreeEntry::Kind::file, size});
  }
  // Entries are in the order the file system gave them; nothing here sorts them.
  return entries;
}

bool WorkingTreeHitFilter::keeps(const std::string& path) {
  // Hits in one file tend to follow each other, so the last verdict is reused: three hits in a row
  // in src/a.ts cost one decide(). The asked_ flag keeps the first call from matching the initial
  // lastPath_.
  if (!asked_ || path != lastPath_) {
    lastPath_ = path;
    lastKept_ = decide(path);
    asked_ = true;
  }
  return lastKept_;
}

// Resolves a folder once and then needs one fstatat for each plain file in it. Whatever that
// cannot settle goes to the sandbox's full check of the path.
bool WorkingTreeHitFilter::decide(const std::string& path) {
  // Open folders are bounded: git prints a folder's files together, so a small set suffices.
  constexpr std::size_t kMostFolders = 32;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // These names cannot be judged as one entry of their folder: "." and ".." name folders, and
  // c_str() would end at an embedded null character.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return !sandbox_.check(path);
  auto known = folders_.find(folder);
  if (known == folders_.end()) {
    // The whole set is dropped when 32 folders are held, which also releases what their
    // resolutions hold. A folder met again later is simply resolved anew.
    if (folders_.size() >= kMostFolders) folders_.clear();
    std::optional<RepoPathSandbox::Resolved> resolved;
    try {
      resolved = sandbox_.resolve(folder);
    } catch (const RepoPathProblem&) {
      // The folder lies outside (or cannot be judged): so does every file in it.
    }
    // A refused folder is remembered too, as an empty optional, so its further files are turned
    // down without resolving it again.
    known = folders_.emplace(folder, std::move(resolved)).first;
  }
  if (!known->second) return false;
  // With no folder to look in, the path gets the full check instead of being dropped.
  if (!known->second->target.exists()) return !sandbox_.check(path);
  struct stat info {};
  // The entry is examined without following it, so a link shows up as a link. Its target may lie
  // outside even though its folder lies inside, hence the full check; an entry that cannot be
  // examined takes the same way.
  if (::fstatat(known->second->target.object.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISLNK(info.st_mode)) {
    return !sandbox_.check(path);
  }
  // An entry that is no link, in a folder that lies inside.
  return true;
}

}  // namespace quorvex
