/*
 * Answers where a name is used: a text search over a ref or the working tree is narrowed to
 * whole-word hits, which are then split into definitions and plain references by extracting the
 * definitions of the files that hold them. findReferences checks the arguments, ranks hits in a
 * bounded heap as the search streams them, and passes the paths of the kept hits to
 * classifyReferences, whose definitions decide the role of a hit. render turns that result into
 * the text that run returns. Bad arguments and a failed search end the call with a
 * FindReferencesProblem, while a file that cannot be read becomes a diagnostic and its hits stay
 * fallback references.
 */
#include "CoreReviewTools/FindReferencesTool.h"

#include "PlatformFoundation/PromptText.h"

#include "GitKit/GitError.h"
#include "GitKit/RepoSearch.h"
#include "PlatformFoundation/LocalizedStandardOrder.h"
#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <array>
#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

namespace quorvex {

namespace {

constexpr std::string_view kMalformedFindReferencesArguments = "Could not parse arguments. Expected {\"name\":\"...\"}; optional path.";

/// The case names, in the order of FindReferencesProblem::Case.
constexpr std::array<std::string_view, 8> kFindReferencesCaseNames{"nameTooLong", "pathNotFound", "refUnresolved", "searchFailed",
                                                     "emptyName",   "absolutePath", "pathTraversal", "outsideRepoRoot"};

bool isASCIIName(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Takes one grapheme cluster, which may hold several scalars: a single non-identifier scalar in it
// makes the whole cluster a word border. An empty cluster is not an identifier.
bool isIdentifierCharacter(std::string_view character) {
  if (character.empty()) return false;
  for (auto [offset, length, scalar] : text::ScalarView(character)) {
    if (!text::isIdentifierScalar(scalar)) return false;
  }
  return true;
}

bool nameHasOnlyIdentifierScalars(std::string_view name) {
  for (auto [offset, length, scalar] : text::ScalarView(name)) {
    if (!text::isIdentifierScalar(scalar)) return false;
  }
  return true;
}

/// One hit that may be shown, with the key that orders it: the path's collation key, the path's
/// first appearance (paths the order holds equal keep git's order), the line, the arrival.
struct RankedHit {
  // Shared by consecutive hits of one path, so the key is built once per run of hits. Must not be
  // null, because operator< dereferences it.
  std::shared_ptr<const std::string> pathKey;
  std::size_t pathIndex = 0;
  std::int64_t line = 0;
  std::size_t arrival = 0;
  std::string path;
  std::string preview;

  // Smaller means shown earlier, so the standard max-heap functions keep the worst hit at the
  // front. The arrival number differs for every hit, which leaves no two hits equal and makes the
  // choice of kept hits deterministic.
  friend bool operator<(const RankedHit& a, const RankedHit& b) {
    return std::tie(*a.pathKey, a.pathIndex, a.line, a.arrival) < std::tie(*b.pathKey, b.pathIndex, b.line, b.arrival);
  }
};

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const ToolDef& FindReferencesTool::definition() {
  static const ToolDef definition{
      std::string(name),
      "Find bounded textual references to a symbol name at the review's head ref, with definition lines separated "
      "where tree-sitter can detect them. Use this before making callsite, usage-count, or downstream-breakage "
      "claims. Optionally restrict the search to a repo-relative file or directory path (no leading slash, no `..`). "
      "Non-definition references are textual fallback results unless a future precise backend reports otherwise, so "
      "read the smallest relevant slices before emitting a finding.",
      toolParametersSchema(
          {{"name", "string", fmt::format("Symbol name to find references for. 1-{} characters.", maxNameCharacters)},
           searchScopeParameter()})};
  return definition;
}

FindReferencesProblem::FindReferencesProblem(Case kind, std::vector<ProblemField> fields, std::string message)
    : ToolProblemOf(kind, kFindReferencesCaseNames, std::move(fields), std::move(message)) {}

FindReferencesProblem FindReferencesProblem::nameTooLong(std::int64_t count, std::int64_t cap) {
  return FindReferencesProblem(Case::nameTooLong, {{"count", count}, {"cap", cap}},
                               fmt::format("Name is {} chars; cap is {}.", count, cap));
}

FindReferencesProblem FindReferencesProblem::pathNotFound(std::string path) {
  return withField(Case::pathNotFound, "", path, "Path not found: " + path);
}

FindReferencesProblem FindReferencesProblem::refUnresolved(std::string ref) {
  return withField(Case::refUnresolved, "", ref, "Could not resolve reference: " + ref);
}

FindReferencesProblem FindReferencesProblem::searchFailed(std::string message) {
  return withField(Case::searchFailed, "message", message, "Could not find references: " + message);
}

FindReferencesProblem FindReferencesProblem::emptyName() {
  return FindReferencesProblem(Case::emptyName, {}, "Name is empty. Provide a non-empty symbol name.");
}

// The reader is constructed from tree_, so tree_ has to be initialised first; that order comes
// from the member declarations, not from this list.
FindReferencesExecutor::FindReferencesExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git,
                                               const RepoSearch& search, RepoHandle repoHandle,
                                               const FileContentReader& fileReader)
    : ToolExecutor({kMalformedFindReferencesArguments, "Could not find references: "}),
      tree_(std::move(repoRoot), std::move(headRef), search, std::move(repoHandle)),
      reader_(tree_, git, fileReader) {}

// Looks for an occurrence of the name with no identifier character on either side. With the name
// "id" and the text "grid id", the hit at 2 fails because "r" precedes it, the search resumes at
// 4, and the hit at 5 passes: a space before it and the end of the text after it.
bool FindReferencesExecutor::containsWholeWord(std::string_view text, std::string_view name) {
  // An empty name is found at every offset and would not move the loops below forward, since they
  // advance by the name's length.
  if (name.empty()) return false;
  // A name with a non-identifier scalar has no clear word borders, so a plain substring match is
  // enough for it.
  if (!nameHasOnlyIdentifierScalars(name)) return text.find(name) != std::string_view::npos;

  // Pure ASCII text can be checked byte by byte, which spares it the grapheme segmentation below.
  if (isASCIIName(text)) {
    // Every byte is a character here (CR LF is one, and neither half is an identifier).
    auto identifierAt = [&](std::size_t i) { return text::isASCIIIdentifierByte(text[i]); };
    // Resuming after the whole occurrence loses nothing: an overlapping one would have an
    // identifier character of the name just before it and would fail the left check anyway.
    for (std::size_t start = text.find(name); start != std::string_view::npos;
         start = text.find(name, start + name.size())) {
      const std::size_t end = start + name.size();
      const bool leftClean = start == 0 || !identifierAt(start - 1);
      const bool rightClean = end == text.size() || !identifierAt(end);
      if (leftClean && rightClean) return true;
    }
    return false;
  }

  // Ordered by offset and without gaps, which both binary searches below rely on.
  const std::vector<text::GraphemeRange> characters = text::graphemes(text);
  // Finds the first cluster that ends at or after the offset and accepts it if it ends exactly
  // there. For "e" plus a two-byte combining accent, the cluster covers bytes 0 to 3, so offset 1
  // gives nothing.
  auto characterEndingAt = [&](std::size_t offset) -> std::optional<std::string_view> {
    const auto it = std::lower_bound(characters.begin(), characters.end(), offset,
                                     [](const text::GraphemeRange& r, std::size_t o) { return r.offset + r.length < o; });
    if (it == characters.end() || it->offset + it->length != offset) return std::nullopt;
    return text.substr(it->offset, it->length);
  };
  // The counterpart for the right side. In the same text followed by "x", the first cluster
  // starting at or after offset 1 starts at 3, so a search for "e" gets nothing here and the
  // accented letter is not taken for a match.
  auto characterStartingAt = [&](std::size_t offset) -> std::optional<std::string_view> {
    const auto it = std::lower_bound(characters.begin(), characters.end(), offset,
                                     [](const text::GraphemeRange& r, std::size_t o) { return r.offset < o; });
    if (it == characters.end() || it->offset != offset) return std::nullopt;
    return text.substr(it->offset, it->length);
  };
  for (std::size_t start = text.find(name); start != std::string_view::npos;
       start = text.find(name, start + name.size())) {
    const std::size_t end = start + name.size();
    // An occurrence that starts or ends inside a character (a base letter of a longer cluster) is no
    // whole word.
    bool leftClean = start == 0;
    if (!leftClean) {
      const auto before = characterEndingAt(start);
      // No cluster ending here means the occurrence starts inside a character, which counts as not
      // clean, just like an identifier neighbour.
      leftClean = before && !isIdentifierCharacter(*before);
    }
    bool rightClean = end == text.size();
    if (!rightClean) {
      const auto after = characterStartingAt(end);
      rightClean = after && !isIdentifierCharacter(*after);
    }
    if (leftClean && rightClean) return true;
  }
  return false;
}

// Trims before cutting, so indentation does not use up the preview length, and cuts between
// grapheme clusters so that no character is split.
std::string FindReferencesExecutor::preview(std::string_view text, bool textTruncated) {
  const std::string_view trimmed = text::trim(text, text::TrimSet::whitespacesAndNewlines);
  const std::string_view head = text::prefixGraphemes(trimmed, FindReferencesTool::maxPreviewCharacters);
  // The head is a prefix of the trimmed text, so a smaller byte size proves that something was
  // cut. The marker is also added when the search had already shortened the line, even if the rest
  // fits.
  if (head.size() < trimmed.size() || textTruncated) return std::string(head) + " ... (line truncated)";
  return std::string(trimmed);
}

ToolCallPlan FindReferencesExecutor::plan(FindReferencesArguments& arguments) const {
  return namedSearchPlan(arguments);
}

// The summary counts the matches kept for display, not the total found. Problems thrown by
// findReferences pass through to the caller.
ToolOutcome FindReferencesExecutor::run(const FindReferencesArguments& arguments, const CancelToken& token) {
  const ReferenceSearchResult result = findReferences(arguments.name, arguments.path, token);
  std::string answer = render(arguments.name, result);
  return ToolOutcome{std::move(answer), fmt::format("matches={}", result.matches.size())};
}

// Checks the name before the path, so a call with both wrong reports the name. The length is
// counted by characterCount and may equal the cap.
void FindReferencesExecutor::validate(const std::string& name, const std::optional<std::string>& path) const {
  if (name.empty()) throw FindReferencesProblem::emptyName();
  const std::size_t count = characterCount(name);
  if (count > FindReferencesTool::maxNameCharacters) {
    throw FindReferencesProblem::nameTooLong(static_cast<std::int64_t>(count),
                                             static_cast<std::int64_t>(FindReferencesTool::maxNameCharacters));
  }
  // No path, an empty path and "." all mean the whole tree, so there is nothing for the sandbox to
  // check.
  if (!path || path->empty() || *path == ".") return;
  if (auto problem = tree_.sandbox.check(*path)) throw FindReferencesProblem::fromSandbox(*problem);
}

// Works in three steps: stream and rank the hits, classify the files of the kept ones, then join
// each hit with the definitions of its file. The path is normalised by pathAsMeant before it is
// validated, so the checks see the same path that is searched.
ReferenceSearchResult FindReferencesExecutor::findReferences(const std::string& name,
                                                             const std::optional<std::string>& given,
                                                             const CancelToken& token) const {
  const std::optional<std::string> path = given ? std::optional(tree_.pathAsMeant(*given)) : std::nullopt;
  validate(name, path);
  ReferenceSearchResult result;
  // From here on an empty path stands for the whole tree, both for the search and in render.
  result.path = (!path || *path == ".") ? std::string() : *path;
  // Left unset for a working tree, which is also what makes render omit the "@" part.
  if (!tree_.isWorkingTree) result.ref = tree_.headRef;

  // Only the hits that can be shown are kept: a heap of the best 100 (its top the worst of them);
  // every other whole-word hit is only counted.
  const auto order = LocalizedStandardOrder::current();
  std::vector<RankedHit> kept;
  std::int64_t total = 0;
  std::size_t arrival = 0;
  std::string lastPath;
  std::shared_ptr<const std::string> lastKey;
  std::size_t pathIndex = 0;
  WorkingTreeHitFilter inside(tree_.sandbox);
  // Runs once per raw hit. The cheap rejections come first, and the text of a hit is trimmed and
  // copied only once the hit has earned a place in the heap.
  auto onMatch = [&](GrepMatch&& hit) {
    if (tree_.isWorkingTree && !inside.keeps(hit.path)) return;
    ++arrival;
    if (!containsWholeWord(hit.text, name)) return;
    ++total;
    // Compares with the previous path only, so it counts on the hits of one file arriving
    // together. A path that came back after another would get a new pathIndex, and its lines would
    // be sorted as two separate groups.
    if (!lastKey || hit.path != lastPath) {
      lastPath = hit.path;
      lastKey = std::make_shared<const std::string>(order->sortKey(hit.path));
      ++pathIndex;
    }
    // Path and preview stay empty at first because the comparison does not read them.
    RankedHit candidate{lastKey, pathIndex, hit.line, arrival, {}, {}};
    // With a full heap, a hit that does not sort before the current worst is dropped here, after
    // total has already counted it.
    if (kept.size() >= FindReferencesTool::maxMatches && !(candidate < kept.front())) return;
    candidate.path = std::move(hit.path);
    candidate.preview = preview(hit.text, hit.textTruncated);
    if (kept.size() >= FindReferencesTool::maxMatches) {
      // pop_heap moves the worst hit to the back, where pop_back can remove it. The replacement
      // must then be appended before push_heap, which expects the new element last.
      std::pop_heap(kept.begin(), kept.end());
      kept.pop_back();
    }
    kept.push_back(std::move(candidate));
    std::push_heap(kept.begin(), kept.end());
  };
  try {
    tree_.search.grepEach(tree_.repoHandle, result.ref, name,
                          result.path.empty() ? std::nullopt : std::optional<std::string>(result.path), false,
                          GrepLimits{kSearchTimeout, kSearchLineBytes}, onMatch, token);
  } catch (const RepoSearchError& error) {
    // Translates search errors into this tool's own problems. Exceptions of other types are not
    // caught here and reach the caller unchanged.
    switch (error.kind()) {
      case RepoSearchError::Case::referenceNotFound: throw FindReferencesProblem::refUnresolved(error.text());
      case RepoSearchError::Case::pathNotFound:
        // Falls back to the searched path when the error carries no text, so the message still
        // names something.
        throw FindReferencesProblem::pathNotFound(error.text().empty() ? result.path : error.text());
      case RepoSearchError::Case::processFailed:
      case RepoSearchError::Case::underlying: throw FindReferencesProblem::searchFailed(error.text());
    }
    throw FindReferencesProblem::searchFailed(errorDescription(error));
  }
  // Turns the heap into ascending order, which is the display order. It needs the heap property
  // intact, so nothing may reorder the vector before this.
  std::sort_heap(kept.begin(), kept.end());

  // Lists each path once, so a file with many hits is read and parsed a single time. Files whose
  // hits all fell out of the heap are not read at all.
  std::vector<std::string> paths;
  {
    std::set<std::string> distinct;
    for (const RankedHit& hit : kept) {
      if (distinct.insert(hit.path).second) paths.push_back(hit.path);
    }
  }
  ReferenceClassification classification = classifyReferences(paths, token);

  // A lasting empty list lets the reference below bind without copying the definitions of a file.
  static const std::vector<CodeSymbolDefinition> kNoDefinitions;
  result.matches.reserve(kept.size());
  for (RankedHit& hit : kept) {
    // A file that could not be read has no entry, so its hits fall through to the fallback branch.
    const auto found = classification.definitionsByPath.find(hit.path);
    const auto& definitions = found == classification.definitionsByPath.end() ? kNoDefinitions : found->second;
    const CodeSymbolDefinition* declaration = nullptr;
    for (const CodeSymbolDefinition& definition : definitions) {
      const std::int64_t start = definition.range.start.line;
      const std::int64_t end = definition.range.end ? definition.range.end->line : start;
      if (definition.symbol.name == name && start <= hit.line && hit.line <= end) {
        declaration = &definition;
        break;
      }
    }
    ReferenceSearchMatch match;
    // Must come before hit.preview is moved only in the sense that the path is still needed here;
    // the hit is left without its preview afterwards.
    match.reference.range = SourceRange::make(hit.path, hit.line);
    if (declaration) {
      match.reference.symbol = declaration->symbol;
      match.reference.role = CodeSymbolReferenceRole::definition;
      match.reference.backend = CodeIntelligenceBackend::treeSitter();
      match.reference.confidence = CodeIntelligenceConfidence::high;
      match.signature = declaration->signature;
    } else {
      match.reference.symbol = CodeSymbolIdentity{name, CodeSymbolKind::unknown};
      match.reference.role = CodeSymbolReferenceRole::reference;
      match.reference.backend = CodeIntelligenceBackend::grep();
      match.reference.confidence = CodeIntelligenceConfidence::fallback;
    }
    match.preview = std::move(hit.preview);
    result.matches.push_back(std::move(match));
  }
  result.diagnostics = std::move(classification.diagnostics);
  result.totalMatches = total;
  // For 250 whole-word hits with 100 kept, 150 are reported as omitted.
  result.omittedMatches = std::max<std::int64_t>(0, total - static_cast<std::int64_t>(result.matches.size()));
  result.filesClassified = classification.filesClassified;
  result.readFailures = classification.readFailures;
  return result;
}

// Reads each file and extracts its definitions. A failure for one file is recorded and the loop
// goes on, so the remaining files are still classified.
ReferenceClassification FindReferencesExecutor::classifyReferences(const std::vector<std::string>& paths,
                                                                   const CancelToken& token) const {
  // Sorted by path on its own copy, which fixes the order of the diagnostics independently of the
  // caller's list.
  std::vector<std::string> ordered = paths;
  LocalizedStandardOrder::current()->stableSort(ordered, [](const std::string& p) -> std::string_view { return p; });

  // Working tree: one question to Git for all files instead of one per file.
  std::vector<bool> ignored(ordered.size(), false);
  std::optional<std::string> rulesFailure;
  if (tree_.isWorkingTree && !ordered.empty()) {
    try {
      // The answers are read by index in the loop below, so they have to line up with the sorted
      // paths.
      ignored = tree_.search.ignoredPaths(tree_.repoHandle, ordered);
    } catch (const std::exception& error) {
      // If the ignore rules cannot be read, every file is reported as a failure and none is
      // opened, rather than treating them all as not ignored.
      rulesFailure = "could not read Git's ignore rules: " + errorDescription(error);
    }
  }

  ReferenceClassification classification;
  auto failed = [&](const std::string& path, const std::string& reason) {
    ++classification.readFailures;
    classification.diagnostics.push_back(ReferenceDiagnostic{
        path, CodeIntelligenceDiagnostic{CodeIntelligenceDiagnosticKind::backendUnavailable,
                                         CodeIntelligenceDiagnosticSeverity::warning,
                                         "Could not read " + path + " to classify references: " + reason,
                                         CodeIntelligenceBackend::grep()}});
  };
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    // Checked between files, so a cancelled call stops before the next read.
    token.throwIfCancelled();
    const std::string& path = ordered[i];
    if (rulesFailure) {
      failed(path, *rulesFailure);
      continue;
    }
    if (ignored[i]) {
      failed(path, std::string(kIgnoredPathRefusal));
      continue;
    }
    std::vector<std::string> lines;
    // Only these two error types are turned into diagnostics; anything else thrown by the reader
    // ends the whole search.
    try {
      lines = reader_.lines(path, true, token);
    } catch (const GitError& error) {
      failed(path, errorDescription(error));
      continue;
    } catch (const FileReadError& error) {
      failed(path, errorDescription(error));
      continue;
    }
    // Counts files that were read, even when the extractor then reports diagnostics or finds no
    // definitions.
    ++classification.filesClassified;
    auto extracted = extractor_.definitions(path, joinLines(lines));
    for (const CodeIntelligenceDiagnostic& diagnostic : extracted.diagnostics) {
      classification.diagnostics.push_back(ReferenceDiagnostic{path, diagnostic});
    }
    classification.definitionsByPath[path] = std::move(extracted.items);
  }
  return classification;
}

// Builds the answer in a fixed order: header, definitions, references, notes on what was left out,
// then diagnostics. Paths, the ref and the name in the header go through promptLine first.
std::string FindReferencesExecutor::render(const std::string& name, const ReferenceSearchResult& result) {
  const std::size_t shown = std::min(result.matches.size(), FindReferencesTool::maxMatches);
  const std::int64_t total = result.totalMatches;
  std::string answer = "<find_references name=\"" + promptLine(name) + "\"";
  if (!result.path.empty()) answer += " in=" + promptLine(result.path);
  if (result.ref) answer += " @ " + promptLine(*result.ref);
  // Gives "(100 of 250 matches)" for a capped result and "(1 of 1 match)" for a single hit; the
  // plural follows the total, not the number shown.
  answer += fmt::format("> ({} of {} match{})\n", shown, total, total == 1 ? "" : "es");

  // The extra byte is the newline added after the line.
  auto fits = [&answer](const std::string& line) {
    return answer.size() + line.size() + 1 <= FindReferencesTool::maxOutputBytes;
  };
  auto matchLine = [](const ReferenceSearchMatch& match) {
    const CodeSymbolReference& reference = match.reference;
    // A definition shows its signature if it has a non-empty one; every other match shows the
    // trimmed source line.
    const std::string& tail = match.signature && !match.signature->empty() ? *match.signature : match.preview;
    return fmt::format("{}:L{} {} {} {} {} - {}", promptLine(reference.range.start.filePath), reference.range.start.line,
                       rawValue(reference.role), rawValue(reference.confidence), rawValue(reference.symbol.kind),
                       reference.symbol.name, tail);
  };
  // Walks the same matches once per role, so both sections keep the ranked order.
  auto section = [&](bool definitions, std::string_view placeholder) {
    bool any = false;
    for (std::size_t i = 0; i < shown; ++i) {
      const ReferenceSearchMatch& match = result.matches[i];
      if ((match.reference.role == CodeSymbolReferenceRole::definition) != definitions) continue;
      // Set before the size check, so a section cut at its first line does not also claim that
      // nothing was detected.
      any = true;
      const std::string line = matchLine(match);
      if (!fits(line)) {
        answer += fmt::format("(further matches truncated to stay under {} KB)\n",
                              FindReferencesTool::maxOutputBytes / 1024);
        // Leaves this section only. The references section still runs after a cut among the
        // definitions and can add lines that are short enough.
        return;
      }
      answer += line + '\n';
    }
    if (!any) {
      answer += placeholder;
      answer += '\n';
    }
  };
  answer += "definitions:\n";
  section(true, "(no definition lines detected)");
  answer += "references:\n";
  section(false, "(no non-definition references detected)");
  if (result.omittedMatches > 0) {
    answer += fmt::format("({} more matches truncated; cap is {})\n", result.omittedMatches,
                          FindReferencesTool::maxMatches);
  }
  if (result.readFailures > 0) {
    answer += fmt::format("({} matched files could not be read for classification)\n", result.readFailures);
  }
  if (!result.diagnostics.empty()) {
    answer += "diagnostics:\n";
    for (const ReferenceDiagnostic& diagnostic : result.diagnostics) {
      const std::string line = fmt::format("{}: {}: {}", promptLine(diagnostic.path), rawValue(diagnostic.diagnostic.kind),
                                           diagnostic.diagnostic.message);
      // Stops at the first diagnostic that does not fit, even if a later one is shorter.
      if (!fits(line)) {
        answer += "(further diagnostics truncated)\n";
        break;
      }
      answer += line + '\n';
    }
  }
  // Tests the total rather than the shown count, and comes in addition to the two section
  // placeholders.
  if (total == 0) answer += "(no references found)\n";
  return answer;
}

}  // namespace quorvex
