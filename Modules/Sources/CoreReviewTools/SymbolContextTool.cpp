/*
 * Builds a planning summary of where a symbol is defined and used. One call runs a definition
 * search and then a reference search with the same name, path and cancel token, and merges both
 * results into one text. References that are definitions are dropped, and the others are split by
 * path into ordinary uses and likely tests. The sections follow in a fixed order: definitions,
 * references, likely tests, diagnostics. Each section renderer takes the answer so far and returns
 * it extended, so all of them draw on one byte budget and earlier sections have first claim on it.
 */
#include "CoreReviewTools/SymbolContextTool.h"

#include "PlatformFoundation/PromptText.h"

#include "PlatformFoundation/LocalizedStandardOrder.h"
#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace quorvex {

namespace {

constexpr std::string_view kMalformedSymbolContextArguments = "Could not parse arguments. Expected {\"name\":\"...\"}; optional path.";

// Asked before a line is appended; the extra 1 is its line feed, so a line of 80 bytes needs 81
// free.
bool fits(const std::string& answer, const std::string& line) {
  return answer.size() + line.size() + 1 <= SymbolContextTool::maxOutputBytes;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Two limits apply, the candidate cap and the byte budget. Running out of budget returns at once,
// so the note about the cap appears only when every line up to the cap was written.
std::string renderDefinitions(const std::vector<CodeSymbolDefinition>& matches, std::string answer) {
  if (matches.empty()) return answer + "(no definition candidates)\n";
  const std::size_t shown = std::min(matches.size(), SymbolContextTool::maxDefinitions);
  for (std::size_t i = 0; i < shown; ++i) {
    const std::string line = FindSymbolExecutor::definitionLine(matches[i]);
    if (!fits(answer, line)) return answer + "(further definitions truncated)\n";
    answer += line + '\n';
  }
  if (matches.size() > SymbolContextTool::maxDefinitions) {
    answer += fmt::format("({} more definitions truncated; cap is {})\n",
                          matches.size() - SymbolContextTool::maxDefinitions, SymbolContextTool::maxDefinitions);
  }
  return answer;
}

/// One group per distinct path, each in the order of `matches`, in the map's own order.
std::vector<std::vector<const ReferenceSearchMatch*>> groupByPath(const std::vector<ReferenceSearchMatch>& matches) {
  // The groups hold pointers into `matches`, so that vector must outlive them and must not be
  // resized while they are in use.
  std::unordered_map<std::string, std::vector<const ReferenceSearchMatch*>> groups;
  for (const ReferenceSearchMatch& match : matches) groups[match.reference.range.start.filePath].push_back(&match);
  std::vector<std::vector<const ReferenceSearchMatch*>> result;
  result.reserve(groups.size());
  // Only the pointer lists are moved out, and the map is discarded afterwards. No group is empty,
  // because a map entry is created only when a match is pushed into it; renderReferences() relies
  // on this when it calls front().
  for (auto& entry : groups) result.push_back(std::move(entry.second));
  return result;
}

// Hints are collected before anything is written, so that "(none)" is printed only if no check
// produced one.
std::string renderDiagnostics(const SymbolDefinitionSearchResult& definitions, const ReferenceSearchResult& references,
                              std::string answer) {
  std::vector<std::string> hints;
  // Tests totalMatches and not the list, so references that were counted but are not listed still
  // prevent the no-match hint. A single definition, or references without a definition, adds
  // neither this hint nor the ambiguous one.
  if (definitions.matches.empty() && references.totalMatches == 0) {
    hints.emplace_back("no-match: no definitions or references found");
  } else if (definitions.matches.size() >= 2) {
    hints.push_back(fmt::format("ambiguous: {} definition candidates; narrow by path or read before choosing one",
                                definitions.matches.size()));
  }
  if (definitions.filesOmitted > 0) {
    hints.push_back(fmt::format("definition-scan-truncated: {} source files were not scanned", definitions.filesOmitted));
  }
  if (definitions.readFailures > 0 || references.readFailures > 0) {
    hints.emplace_back("read-failures: some files could not be read for classification");
  }
  if (references.omittedMatches > 0) {
    hints.push_back(fmt::format("reference-scan-truncated: {} references were omitted", references.omittedMatches));
  }
  const bool anyFallback = std::any_of(references.matches.begin(), references.matches.end(), [](const auto& match) {
    return match.reference.confidence == CodeIntelligenceConfidence::fallback;
  });
  if (anyFallback) hints.emplace_back("fallback: non-definition references are textual matches; read slices before findings");
  for (const ReferenceDiagnostic& diagnostic : references.diagnostics) {
    hints.push_back(
        fmt::format("{}: {}: {}", promptLine(diagnostic.path), rawValue(diagnostic.diagnostic.kind), diagnostic.diagnostic.message));
  }
  if (hints.empty()) return answer + "(none)\n";
  for (const std::string& hint : hints) {
    // The first hint that does not fit ends the section, so the order of the checks above is also
    // a priority: summary hints come before the diagnostics of single files.
    if (!fits(answer, hint)) return answer + "(further diagnostics truncated)\n";
    answer += hint + '\n';
  }
  return answer;
}

}  // namespace

const ToolDef& SymbolContextTool::definition() {
  // The length limit in the parameter text is formatted from maxNameLength, so the description
  // follows the constant when it changes.
  static const ToolDef definition{
      std::string(name),
      "Summarize the bounded impact surface around a symbol name: primary definition candidates, grouped "
      "reference/callsite candidates, likely tests, and ambiguity or unsupported-language diagnostics. This is a "
      "planning tool for deciding what to read next; it is not sufficient evidence by itself for a runtime, "
      "compatibility, or downstream-breakage finding. Optionally restrict the search to a repo-relative file or "
      "directory path (no leading slash, no `..`).",
      toolParametersSchema(
          {{"name", "string", fmt::format("Symbol name to summarize. 1-{} characters.", maxNameLength)},
           searchScopeParameter()})};
  return definition;
}

// The root, ref and handle are copied into both searches and not moved, since a move into the
// first would leave the second with emptied values.
SymbolContextExecutor::SymbolContextExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git,
                                             const RepoSearch& search, RepoHandle repoHandle,
                                             const FileContentReader& fileReader)
    : ToolExecutor({kMalformedSymbolContextArguments, "Could not build symbol context: ", false}),
      definitions_(repoRoot, headRef, git, search, repoHandle, fileReader),
      references_(repoRoot, headRef, git, search, repoHandle, fileReader) {}

// A guess from the path alone, without regard to case; the file is not opened.
// "Sources/Tests/A.swift" matches by folder and "LoginTests.swift" by suffix. "/test" also matches
// longer names, such as "src/testing/a.go".
bool SymbolContextExecutor::isLikelyTest(std::string_view path) {
  const std::string lowered = text::lowercased(path);
  if (lowered.find("/test") != std::string::npos || lowered.find("tests/") != std::string::npos) return true;
  // Suffixes must be written in lower case, because they are compared with the lowered path.
  for (std::string_view suffix :
       {"test.swift", "tests.swift", "_test.go", ".test.ts", ".spec.ts", ".test.js", ".spec.js"}) {
    if (endsWith(lowered, suffix)) return true;
  }
  return false;
}

ToolCallPlan SymbolContextExecutor::plan(SymbolContextArguments& arguments) const { return namedSearchPlan(arguments); }

ToolOutcome SymbolContextExecutor::run(const SymbolContextArguments& arguments, const CancelToken& token) {
  // The searches run one after the other, and an exception from either leaves before render(), so
  // no half-built summary is returned.
  const SymbolDefinitionSearchResult definitions = definitions_.findDefinitions(arguments.name, arguments.path, token);
  const ReferenceSearchResult references = references_.findReferences(arguments.name, arguments.path, token);
  std::string answer = render(arguments.name, definitions, references);
  // The reference count is taken before filtering and caps, so it includes matches with the
  // definition role that render() leaves out.
  return ToolOutcome{std::move(answer), fmt::format("definitions={} references={}", definitions.matches.size(),
                                                    references.matches.size())};
}

std::string SymbolContextExecutor::renderReferences(const std::vector<ReferenceSearchMatch>& matches, std::size_t cap,
                                                    std::string answer) {
  if (matches.empty()) return answer + "(none)\n";
  std::vector<std::vector<const ReferenceSearchMatch*>> groups = groupByPath(matches);
  const auto order = LocalizedStandardOrder::current();
  // Sorting has to come before the caps are applied: the groups arrive in hash order, which would
  // otherwise decide which files are shown. The key is a view into the match itself, which stays
  // in place while the pointers are reordered.
  order->stableSort(groups, [](const std::vector<const ReferenceSearchMatch*>& group) -> std::string_view {
    return group.front()->reference.range.start.filePath;
  });
  for (auto& group : groups) {
    // The sort is stable, so several matches on one line keep the order in which the search
    // returned them.
    std::stable_sort(group.begin(), group.end(), [](const ReferenceSearchMatch* a, const ReferenceSearchMatch* b) {
      return a->reference.range.start.line < b->reference.range.start.line;
    });
  }

  // Counts the matches given a place under the cap. With a cap of 20 and groups of 15, 10 and 4,
  // the first takes 15, the second prints 5 of its 10, and the third is not reached; the closing
  // note then reports 29 - 20 = 9 more. This assumes the group cap is not hit earlier.
  std::size_t accounted = 0;
  std::size_t visited = 0;
  for (const auto& group : groups) {
    if (visited >= SymbolContextTool::maxReferenceGroups || accounted >= cap) break;
    ++visited;
    const std::string header = promptLine(group.front()->reference.range.start.filePath) + ":";
    if (!fits(answer, header)) return answer + "(further groups truncated)\n";
    answer += header + '\n';
    // Taken before accounted is raised, because the loop below needs the space that was left when
    // this group began. The check at the top of the loop guarantees at least 1.
    const std::size_t room = cap - accounted;
    accounted = group.size() > room ? cap : accounted + group.size();
    for (std::size_t i = 0; i < group.size() && i < room; ++i) {
      const ReferenceSearchMatch& match = *group[i];
      const std::string line = fmt::format("  L{} {} {} - {}", match.reference.range.start.line,
                                           rawValue(match.reference.role), rawValue(match.reference.confidence),
                                           match.preview);
      // Returns at once, so the note about the caps below is reached only when every accounted
      // match was printed, which makes its subtraction exact.
      if (!fits(answer, line)) return answer + "(further references truncated)\n";
      answer += line + '\n';
    }
  }
  if (visited < groups.size() || accounted < matches.size()) {
    answer += fmt::format("({} more references truncated; caps are {} groups / {} references)\n",
                          matches.size() - accounted, SymbolContextTool::maxReferenceGroups, cap);
  }
  return answer;
}

std::string SymbolContextExecutor::render(const std::string& name, const SymbolDefinitionSearchResult& definitions,
                                          const ReferenceSearchResult& references) {
  std::string answer = "<symbol_context name=\"" + promptLine(name) + "\"";
  if (!definitions.path.empty()) answer += " in=" + promptLine(definitions.path);
  // The ref is optional and is left out of the header when the reference search gives none. With a
  // path and a ref the line starts like <symbol_context name="load" in=src @ main>.
  if (references.ref) answer += " @ " + promptLine(*references.ref);
  answer += "> (planning summary; read cited slices before findings)\n";
  answer += "definitions:\n";
  answer = renderDefinitions(definitions.matches, std::move(answer));

  std::vector<ReferenceSearchMatch> plain;
  std::vector<ReferenceSearchMatch> tests;
  for (const ReferenceSearchMatch& match : references.matches) {
    // Definitions have their own section above, so listing them again as references would count
    // them twice for the reader.
    if (match.reference.role == CodeSymbolReferenceRole::definition) continue;
    (isLikelyTest(match.reference.range.start.filePath) ? tests : plain).push_back(match);
  }
  answer += "references:\n";
  answer = renderReferences(plain, SymbolContextTool::maxReferences, std::move(answer));
  answer += "likely tests:\n";
  // Tests have their own cap, so numerous ordinary uses cannot use up their places, though both
  // lists still share the byte budget.
  answer = renderReferences(tests, SymbolContextTool::maxLikelyTests, std::move(answer));
  answer += "diagnostics:\n";
  // Gets the unfiltered results, since its hints depend on totals, omissions and read failures
  // that the two split lists do not carry.
  return renderDiagnostics(definitions, references, std::move(answer));
}

}  // namespace quorvex
