/*
 * Answers a query for a symbol name with a ranked text listing of matching declarations. A call
 * passes through validate(), then findDefinitions(), then render(). The search gathers candidate
 * paths first, through candidateFiles() and the recursive collectSourceFiles(), then reads and
 * extracts them one at a time, grades each declared name with SymbolNameMatcher and sorts the hits
 * at the end. Without a ref the folders are listed from disk and Git's ignore rules are applied;
 * with one they are listed from that revision. Search, sandbox and read errors are turned into
 * FindSymbolProblem on the way up.
 */
#include "CoreReviewTools/FindSymbolTool.h"

#include "PlatformFoundation/PromptText.h"

#include "GitKit/GitError.h"
#include "HighlightKit/HighlighterLanguage.h"
#include "PlatformFoundation/LocalizedStandardOrder.h"
#include "PlatformFoundation/Text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace quorvex {

namespace {

constexpr std::string_view kMalformedFindSymbolArguments = "Could not parse arguments. Expected {\"name\":\"...\"}; optional path.";

/// The case names, in the order of FindSymbolProblem::Case.
constexpr std::array<std::string_view, 9> kFindSymbolCaseNames{"nameTooLong",  "pathNotFound",  "refUnresolved",
                                                     "readFailed",   "searchFailed",  "emptyName",
                                                     "absolutePath", "pathTraversal", "outsideRepoRoot"};

// Tests bytes, so a single byte of a multi-byte UTF-8 sequence makes the answer false. Empty text
// counts as ASCII. It is applied to candidate names as well as to the query.
bool isASCIIQuery(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Changes A to Z alone and does not depend on the locale: "Foo_Bar1" becomes "foo_bar1".
std::string asciiLowercased(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

/// Full case folding (as case-insensitive comparisons use), in NFC.
std::string caseFolded(std::string_view text) {
  // For ASCII this gives the same result as the full folding below, which is what lets rank()
  // compare foldedQuery_ with either an asciiLowercased() or a caseFolded() candidate.
  if (isASCIIQuery(text)) return asciiLowercased(text);
  const std::u16string source = text::toUTF16(text);
  // Full case folding can turn one UTF-16 unit into as many as three, so three times the source
  // plus one unit for the terminator is enough room for any input.
  std::u16string folded(source.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                                       reinterpret_cast<const UChar*>(source.data()),
                                       static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &status);
  // If ICU reports an error, plain lower-casing stands in, still in NFC so that the result stays
  // comparable with other folded names.
  if (U_FAILURE(status)) return text::nfc(text::lowercased(text));
  // The returned length leaves out the terminator, so this cuts off the unused tail of the buffer.
  folded.resize(static_cast<std::size_t>(length));
  // Folding can leave a letter followed by separate combining marks; normalizing again makes equal
  // names equal byte for byte.
  return text::nfc(text::fromUTF16(folded));
}

// Translates a search error into this tool's own problem type. The scope is used to name the path
// when a pathNotFound error carries no text of its own.
FindSymbolProblem problemFromSearchError(const RepoSearchError& error, const std::string& scope) {
  switch (error.kind()) {
    case RepoSearchError::Case::referenceNotFound: return FindSymbolProblem::refUnresolved(error.text());
    case RepoSearchError::Case::pathNotFound:
      return FindSymbolProblem::pathNotFound(error.text().empty() ? scope : error.text());
    case RepoSearchError::Case::processFailed:
    case RepoSearchError::Case::underlying: return FindSymbolProblem::searchFailed(error.text());
  }
  return FindSymbolProblem::searchFailed(errorDescription(error));
}

// The repository root is the empty string, so its children get no leading slash: "" and "src" give
// "src", while "src" and "a.go" give "src/a.go".
std::string childPath(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

}  // namespace

const ToolDef& FindSymbolTool::definition() {
  static const ToolDef definition{
      std::string(name),
      "Locate symbol definitions by name at the review's head ref. Prefer this over `grep` when you need "
      "declarations of a function, method, type, or property without comment/string/callsite noise. Optionally "
      "restrict the search to a repo-relative file or directory path (no leading slash, no `..`). Results are ranked "
      "with exact name matches first, then partial matches, and include path, line range, symbol kind, name, and "
      "signature when available. Work is bounded by file, match, and byte caps; truncated results include a footer. "
      "To understand who calls a symbol or how broadly behaviour changes, use `grep` after locating the declaration.",
      toolParametersSchema({{"name", "string", fmt::format("Symbol name to find. 1-{} characters.", maxNameLength)},
                            searchScopeParameter()})};
  return definition;
}

// The names array is handed over with the kind, so a new case needs its name at the same position
// there. The three path cases have no factory in this class; they arise through the inherited
// fromSandbox().
FindSymbolProblem::FindSymbolProblem(Case kind, std::vector<ProblemField> fields, std::string message)
    : ToolProblemOf(kind, kFindSymbolCaseNames, std::move(fields), std::move(message)) {}

FindSymbolProblem FindSymbolProblem::nameTooLong(std::int64_t count, std::int64_t cap) {
  return FindSymbolProblem(Case::nameTooLong, {{"count", count}, {"cap", cap}},
                           fmt::format("Name is {} chars; cap is {}.", count, cap));
}

FindSymbolProblem FindSymbolProblem::pathNotFound(std::string path) {
  return withField(Case::pathNotFound, "path", path, "Path not found: " + path);
}

FindSymbolProblem FindSymbolProblem::refUnresolved(std::string ref) {
  return withField(Case::refUnresolved, "ref", ref, "Could not resolve reference: " + ref);
}

FindSymbolProblem FindSymbolProblem::readFailed(std::string path, std::string message) {
  // The text is built before path and message are moved into the fields; after the moves both
  // could be empty.
  std::string text = "Could not read " + path + ": " + message;
  return FindSymbolProblem(Case::readFailed, {{"path", std::move(path)}, {"message", std::move(message)}},
                           std::move(text));
}

FindSymbolProblem FindSymbolProblem::searchFailed(std::string message) {
  return withField(Case::searchFailed, "message", message, "Could not search symbols: " + message);
}

FindSymbolProblem FindSymbolProblem::emptyName() {
  return FindSymbolProblem(Case::emptyName, {}, "Name is empty. Provide a non-empty symbol name.");
}

// The bounds mirror the enumerators 0 to 3 of SymbolRank and must change with them, since the cast
// itself checks nothing.
std::optional<SymbolRank> symbolRankFromRawValue(int rawValue) noexcept {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<SymbolRank>(rawValue);
}

// The normalized and folded forms of the query are computed once here, so grading many candidates
// costs work on the candidate side alone.
SymbolNameMatcher::SymbolNameMatcher(std::string_view query)
    : query_(query), nfcQuery_(text::nfc(query)), foldedQuery_(caseFolded(query)), asciiQuery_(isASCIIQuery(query)) {}

// The tests run from best to worst and the first that holds decides. For the query "parse",
// "parse" is exact, "Parse" is caseInsensitiveExact, "reparse" is partial and "ParseFile" is
// caseInsensitivePartial. An empty query would be contained in every name, which is why validate()
// has to reject it beforehand.
std::optional<SymbolRank> SymbolNameMatcher::rank(std::string_view candidate) const {
  if (asciiQuery_ && isASCIIQuery(candidate)) {
    // ASCII alone has no canonical equivalents and folds by plain lower-casing.
    if (candidate == query_) return SymbolRank::exact;
    const std::string folded = asciiLowercased(candidate);
    if (folded == foldedQuery_) return SymbolRank::caseInsensitiveExact;
    if (candidate.find(query_) != std::string_view::npos) return SymbolRank::partial;
    if (folded.find(foldedQuery_) != std::string::npos) return SymbolRank::caseInsensitivePartial;
    return std::nullopt;
  }
  // Taken when either side holds a non-ASCII character. NFC makes a precomposed letter equal to
  // the same letter written with a combining mark, and full folding lets the query "strasse" match
  // "Straße" as caseInsensitiveExact.
  const std::string nfcCandidate = text::nfc(candidate);
  if (nfcCandidate == nfcQuery_) return SymbolRank::exact;
  const std::string folded = caseFolded(candidate);
  if (folded == foldedQuery_) return SymbolRank::caseInsensitiveExact;
  if (nfcCandidate.find(nfcQuery_) != std::string::npos) return SymbolRank::partial;
  if (folded.find(foldedQuery_) != std::string::npos) return SymbolRank::caseInsensitivePartial;
  return std::nullopt;
}

// reader_ is built from tree_, so tree_ must stay declared before reader_ in the class: members
// are initialized in declaration order, whatever this list says.
FindSymbolExecutor::FindSymbolExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git,
                                       const RepoSearch& search, RepoHandle repoHandle,
                                       const FileContentReader& fileReader)
    : ToolExecutor({kMalformedFindSymbolArguments, "Could not find symbols: "}),
      tree_(std::move(repoRoot), std::move(headRef), search, std::move(repoHandle)),
      reader_(tree_, git, fileReader) {}

// Unknown and unlisted languages both give false, so supporting another language means adding its
// case here. The answer also decides whether candidateFiles() takes a scope for a single file.
bool FindSymbolExecutor::isCandidateLanguage(std::string_view path) {
  const std::optional<HighlighterLanguage> language = languageForPath(path);
  if (!language) return false;
  switch (*language) {
    case HighlighterLanguage::go:
    case HighlighterLanguage::javascript:
    case HighlighterLanguage::python:
    case HighlighterLanguage::rust:
    case HighlighterLanguage::swift:
    case HighlighterLanguage::tsx:
    case HighlighterLanguage::typescript: return true;
    default: return false;
  }
}

ToolCallPlan FindSymbolExecutor::plan(FindSymbolArguments& arguments) const { return namedSearchPlan(arguments); }

ToolOutcome FindSymbolExecutor::run(const FindSymbolArguments& arguments, const CancelToken& token) {
  validate(arguments.name, arguments.path);
  const SymbolDefinitionSearchResult result = findDefinitions(arguments.name, arguments.path, token);
  std::string answer = render(arguments.name, result);
  // The match count in this summary is the full total, not the number of lines that render() lets
  // through.
  return ToolOutcome{std::move(answer), fmt::format("files={} matches={}", result.filesScanned, result.matches.size())};
}

// The length is measured with characterCount() rather than in bytes; 128 passes and 129 throws. An
// absent path, "" and "." all mean the whole repository and need no sandbox check.
void FindSymbolExecutor::validate(const std::string& name, const std::optional<std::string>& path) const {
  if (name.empty()) throw FindSymbolProblem::emptyName();
  const std::size_t count = characterCount(name);
  if (count > FindSymbolTool::maxNameLength) {
    throw FindSymbolProblem::nameTooLong(static_cast<std::int64_t>(count),
                                         static_cast<std::int64_t>(FindSymbolTool::maxNameLength));
  }
  if (!path || path->empty() || *path == ".") return;
  if (auto problem = tree_.sandbox.check(*path)) throw FindSymbolProblem::fromSandbox(*problem);
}

SymbolDefinitionSearchResult FindSymbolExecutor::findDefinitions(const std::string& name,
                                                                 const std::optional<std::string>& given,
                                                                 const CancelToken& token) const {
  // pathAsMeant() may yield a different path from the one given, so validate() runs on its result:
  // that is the path the search goes on to use.
  const std::optional<std::string> path = given ? std::optional(tree_.pathAsMeant(*given)) : std::nullopt;
  validate(name, path);
  SymbolDefinitionSearchResult result;
  // The root has to be "" from here on, because childPath() would turn "." into paths such as
  // "./src".
  result.path = (!path || *path == ".") ? std::string() : *path;
  const CandidateFiles candidates = candidateFiles(result.path, token);
  result.filesOmitted = candidates.omitted;

  const SymbolNameMatcher matcher(name);
  std::vector<RankedSymbolMatch> ranked;
  for (const std::string& file : candidates.paths) {
    token.throwIfCancelled();
    std::vector<std::string> lines;
    try {
      // A folder walk already asked Git about these paths as written.
      lines = reader_.lines(file, !candidates.singleFile, token);
    } catch (const GitError& error) {
      // When the caller named this one file, failing to read it fails the whole search. In a
      // folder scan the file is counted and skipped, so one unreadable file does not hide matches
      // in the others.
      if (candidates.singleFile) throw FindSymbolProblem::readFailed(file, errorDescription(error));
      ++result.readFailures;
      continue;
    } catch (const FileReadError& error) {
      if (candidates.singleFile) throw FindSymbolProblem::readFailed(file, errorDescription(error));
      ++result.readFailures;
      continue;
    }
    // Reached after a successful read, so at the end of a scan filesScanned and readFailures add
    // up to the number of candidate paths.
    ++result.filesScanned;
    const auto extracted = extractor_.definitions(file, joinLines(lines));
    for (const CodeSymbolDefinition& definition : extracted.items) {
      if (auto rank = matcher.rank(definition.symbol.name)) ranked.push_back(RankedSymbolMatch{*rank, definition});
    }
  }

  // Sort keys that agree with precedes(): a path's collation key, then where that path text first
  // appeared (paths the order holds equal keep their scan order), then the line, then the name.
  const auto order = LocalizedStandardOrder::current();
  // Holds one collation key per distinct path, so a file with many matches has its key computed
  // once. Keyed entries point into this map; that is sound because unordered_map keeps its
  // elements in place when it grows.
  std::unordered_map<std::string, std::pair<std::string, std::size_t>> pathKeys;
  struct Keyed {
    int rank;
    const std::string* pathKey;
    std::size_t pathIndex;
    std::int64_t line;
    std::string nameKey;
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(ranked.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const std::string& file = ranked[i].symbol.range.start.filePath;
    auto it = pathKeys.find(file);
    // pathKeys.size() is read before the insertion, so the first path gets index 0, the next new
    // one 1, and so on.
    if (it == pathKeys.end()) it = pathKeys.emplace(file, std::make_pair(order->sortKey(file), pathKeys.size())).first;
    keyed.push_back(Keyed{static_cast<int>(ranked[i].rank), &it->second.first, it->second.second,
                          ranked[i].symbol.range.start.line, order->sortKey(ranked[i].symbol.symbol.name), i});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.rank, *a.pathKey, a.pathIndex, a.line, a.nameKey) <
           std::tie(b.rank, *b.pathKey, b.pathIndex, b.line, b.nameKey);
  });
  result.matches.reserve(keyed.size());
  // Each index occurs once in keyed, so no definition is read after it has been moved out.
  for (const Keyed& k : keyed) result.matches.push_back(std::move(ranked[k.index].symbol));
  return result;
}

FindSymbolExecutor::CandidateFiles FindSymbolExecutor::candidateFiles(const std::string& scope,
                                                                      const CancelToken& token) const {
  // A scope with a supported file name is returned without any listing or ignore check.
  // findDefinitions() therefore tells the reader, through singleFile, that Git has not been asked
  // about it yet.
  if (!scope.empty() && isCandidateLanguage(scope)) return CandidateFiles{{scope}, 0, true};
  // The walk asks Git about the entries below a folder, never about the folder it starts from, so
  // the scope itself is checked here. The root needs no such check.
  if (tree_.isWorkingTree && !scope.empty()) {
    if (auto refusal = workingTreeRefusal(tree_.sandbox, tree_.search, tree_.repoHandle, scope)) {
      throw FindSymbolProblem::searchFailed(*refusal);
    }
  }
  const std::optional<std::string> ref = tree_.revision();
  WalkState state;
  try {
    collectSourceFiles(scope, ref, state, token);
  } catch (const RepoSearchError& error) {
    throw problemFromSearchError(error, scope);
  }
  return CandidateFiles{std::move(state.collected), state.omitted, false};
}

// An absent ref selects the disk, a present one the repository's tree. Both kinds of error become
// a FindSymbolProblem, so a folder that cannot be listed ends the whole search, unlike a file that
// cannot be read.
std::vector<RepoTreeEntry> FindSymbolExecutor::listDirectory(const std::string& path,
                                                             const std::optional<std::string>& ref) const {
  try {
    if (!ref) return workingTreeEntries(tree_.sandbox, path);
    return tree_.search.listDirectory(tree_.repoHandle, ref, path);
  } catch (const RepoPathProblem& problem) {
    throw FindSymbolProblem::fromSandbox(problem.kind());
  } catch (const RepoSearchError& error) {
    throw problemFromSearchError(error, path);
  }
}

// Walks depth first, with each folder's subfolders before its own files and both sorted by name:
// "b.go" beside "a/x.go" yields "a/x.go", then "b.go". This order decides which files fall within
// the file cap. All levels of the recursion share one state, so the cap covers the whole walk
// rather than each folder.
void FindSymbolExecutor::collectSourceFiles(const std::string& directory, const std::optional<std::string>& ref,
                                            WalkState& state, const CancelToken& token) const {
  token.throwIfCancelled();
  std::vector<RepoTreeEntry> directories;
  std::vector<RepoTreeEntry> files;
  for (RepoTreeEntry& entry : listDirectory(directory, ref)) {
    (entry.kind == RepoTreeEntry::Kind::directory ? directories : files).push_back(std::move(entry));
  }
  const auto order = LocalizedStandardOrder::current();
  auto nameOf = [](const RepoTreeEntry& entry) -> std::string_view { return entry.name; };
  order->stableSort(directories, nameOf);
  order->stableSort(files, nameOf);

  // Directories fill the first slots and files follow, and hidden uses the same numbering: with 2
  // directories, file 0 sits in slot 2.
  std::vector<std::string> paths;
  paths.reserve(directories.size() + files.size());
  for (const auto& entry : directories) paths.push_back(childPath(directory, entry.name));
  for (const auto& entry : files) paths.push_back(childPath(directory, entry.name));

  // On disk, what Git ignores (dependencies, build output, secrets) is neither entered nor read;
  // Git is asked once per folder, about the entries the walk would use.
  std::vector<bool> hidden(paths.size(), false);
  if (!ref) {
    // Maps each question back to its slot in paths, since unsupported files are left out. If slots
    // 0 and 3 were asked about, the second answer belongs to hidden[3].
    std::vector<std::size_t> asked;
    std::vector<std::string> askedPaths;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i < directories.size() || isCandidateLanguage(files[i - directories.size()].name)) {
        asked.push_back(i);
        askedPaths.push_back(paths[i]);
      }
    }
    if (!askedPaths.empty()) {
      std::vector<bool> answers;
      try {
        answers = tree_.search.ignoredPaths(tree_.repoHandle, askedPaths);
      } catch (const RepoSearchError& error) {
        // Without an answer from Git the walk cannot tell which entries are ignored, so it stops
        // instead of reading them.
        throw FindSymbolProblem::searchFailed("could not read Git's ignore rules: " + errorDescription(error));
      }
      for (std::size_t k = 0; k < asked.size() && k < answers.size(); ++k) hidden[asked[k]] = answers[k];
    }
  }

  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (hidden[i]) continue;
    // check() returns a problem when it refuses a path. A refused subfolder is passed over
    // quietly, whereas a refused scope makes validate() throw.
    if (!ref && tree_.sandbox.check(paths[i])) continue;
    collectSourceFiles(paths[i], ref, state, token);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t at = directories.size() + i;
    // Unsupported files were never asked about and still read as not hidden, so the language test
    // is needed here too.
    if (hidden[at] || !isCandidateLanguage(files[i].name)) continue;
    ++state.seen;
    // Reaching the cap does not end the walk; later files are counted so the answer can say how
    // many were left out. With 260 supported files, 250 are collected and 10 omitted.
    if (state.seen <= static_cast<std::int64_t>(FindSymbolTool::maxFiles)) {
      state.collected.push_back(paths[at]);
    } else {
      ++state.omitted;
    }
  }
}

// Compares two matches directly, while findDefinitions() sorts by precomputed keys; a change to
// the order has to be made in both. Different paths that collate as equal precede each other in
// neither direction.
bool FindSymbolExecutor::precedes(const RankedSymbolMatch& a, const RankedSymbolMatch& b) {
  if (a.rank != b.rank) return static_cast<int>(a.rank) < static_cast<int>(b.rank);
  const auto order = LocalizedStandardOrder::current();
  const std::string& pathA = a.symbol.range.start.filePath;
  const std::string& pathB = b.symbol.range.start.filePath;
  if (pathA == pathB) {
    if (a.symbol.range.start.line != b.symbol.range.start.line) {
      return a.symbol.range.start.line < b.symbol.range.start.line;
    }
    return order->less(a.symbol.symbol.name, b.symbol.symbol.name);
  }
  return order->less(pathA, pathB);
}

std::string FindSymbolExecutor::definitionLine(const CodeSymbolDefinition& definition) {
  std::string line = promptLine(definition.range.start.filePath) + ":" + lineRangeText(definition.range);
  line += ' ';
  line += rawValue(definition.symbol.kind);
  line += ' ';
  line += definition.symbol.name;
  // An absent or empty signature drops the separator as well, so the line then ends with the name.
  if (definition.signature && !definition.signature->empty()) line += " - " + *definition.signature;
  return line;
}

// Builds a header, the match lines and then notes on what was left out. A header reads, for
// example, <find_symbol name="parse" in=src @ main> (80 of 95 matches; 12 files scanned); the "in"
// part is missing for the whole repository and the "@" part for a working tree.
std::string FindSymbolExecutor::render(const std::string& name, const SymbolDefinitionSearchResult& result) const {
  const std::size_t total = result.matches.size();
  const std::size_t shown = std::min(total, FindSymbolTool::maxMatches);
  std::string answer = "<find_symbol name=\"" + promptLine(name) + "\"";
  if (!result.path.empty()) answer += " in=" + promptLine(result.path);
  if (!tree_.isWorkingTree) answer += " @ " + promptLine(tree_.headRef);
  answer += fmt::format("> ({} of {} match{}; {} file{} scanned)\n", shown, total, total == 1 ? "" : "es",
                        result.filesScanned, result.filesScanned == 1 ? "" : "s");
  if (total == 0) answer += "(no symbol matches)\n";
  bool budgetHit = false;
  for (std::size_t i = 0; i < shown; ++i) {
    const std::string line = definitionLine(result.matches[i]);
    // The extra 1 is the line's newline. A line that brings the answer to exactly 40960 bytes
    // still fits, and the list stops at the first one that does not, even if a later line is
    // shorter.
    if (answer.size() + line.size() + 1 > FindSymbolTool::maxOutputBytes) {
      answer += fmt::format("(further matches truncated to stay under {} KB)\n", FindSymbolTool::maxOutputBytes / 1024);
      budgetHit = true;
      break;
    }
    answer += line + '\n';
  }
  // At most one of the two truncation notes appears, the byte budget taking precedence. With 95
  // matches and room for all 80 lines, this one reports 15 more.
  if (!budgetHit && shown < total) {
    answer += fmt::format("({} more matches truncated; cap is {})\n", total - shown, FindSymbolTool::maxMatches);
  }
  // Gaps in the scan are reported even when nothing matched, so an empty listing is not mistaken
  // for proof that the symbol does not exist.
  if (result.filesOmitted > 0) {
    answer += fmt::format("({} source files not scanned; file cap is {})\n", result.filesOmitted,
                          FindSymbolTool::maxFiles);
  }
  if (result.readFailures > 0) answer += fmt::format("({} source files could not be read)\n", result.readFailures);
  return answer;
}

}  // namespace quorvex
