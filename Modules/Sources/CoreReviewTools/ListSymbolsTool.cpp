/*
 * Answers a tool call that names one source file with a bounded text outline of the symbols
 * declared in it. plan() first normalises the path inside the decoded arguments, then run() checks
 * it, reads the file's lines, hands them to the extractor and renders the result. A rejected path
 * or a failed read leaves this sequence as a ListSymbolsProblem, so render() sees only finished
 * extractions. Symbols and diagnostics share one byte budget, with symbols written first.
 */
#include "CoreReviewTools/ListSymbolsTool.h"

#include "PlatformFoundation/PromptText.h"

#include "GitKit/GitError.h"
#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace quorvex {

namespace {

constexpr std::string_view kMalformedListSymbolsArguments = "Could not parse arguments. Expected {\"path\":\"...\"}.";

/// The case names, in the order of ListSymbolsProblem::Case.
constexpr std::array<std::string_view, 5> kListSymbolsCaseNames{"readFailed", "emptyPath", "absolutePath", "pathTraversal",
                                                     "outsideRepoRoot"};

}  // namespace

const ToolDef& ListSymbolsTool::definition() {
  // A function-local static is initialised once even when several threads make the first call
  // together, so overlapping calls need no lock here.
  static const ToolDef definition{
      std::string(name),
      "List symbols declared in a tracked source file at the review's head ref without reading the whole file. Use "
      "this before `read_file` when you need a file outline, a declaration's line range, or a signature to decide "
      "which slice to inspect. Use it only for supported source files; read docs, markdown, config, generated data, "
      "and other non-source files with `read_file` instead. Paths are repo-relative (no leading slash, no `..`). "
      "Returns a compact bounded outline with symbol kind, line/range, name, and signature when available. "
      "Unsupported languages, bad paths, directories, and missing files return structured error strings or "
      "diagnostics; the review continues either way.",
      toolParametersSchema({{"path", "string", "Repo-relative source file path."}})};
  return definition;
}

ListSymbolsArguments ListSymbolsArguments::decode(std::string_view argumentsJSON) {
  const Json json = parseJson(argumentsJSON);
  const JsonObjectReader reader(json);
  return ListSymbolsArguments{reader.required<std::string>("path")};
}

ListSymbolsProblem::ListSymbolsProblem(Case kind, std::vector<ProblemField> fields, std::string message)
    : ToolProblemOf(kind, kListSymbolsCaseNames, std::move(fields), std::move(message)) {}

ListSymbolsProblem ListSymbolsProblem::readFailed(std::string message) {
  // The text is used twice, raw as the "message" field and behind a prefix as the full message. It
  // is not moved into either argument, because their evaluation order is not fixed and a move
  // could empty the other use.
  return withField(Case::readFailed, "message", message, "Could not read the file: " + message);
}

ListSymbolsProblem ListSymbolsProblem::emptyPath() {
  return ListSymbolsProblem(Case::emptyPath, {}, "Path is empty. Provide a repo-relative source file path.");
}

// reader_ is constructed from tree_, and members are initialised in declaration order, so tree_
// must stay declared before reader_ in the class.
ListSymbolsExecutor::ListSymbolsExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git,
                                         const RepoSearch& search, RepoHandle repoHandle,
                                         const FileContentReader& fileReader)
    : ToolExecutor({kMalformedListSymbolsArguments, "Could not list symbols: "}),
      tree_(std::move(repoRoot), std::move(headRef), search, std::move(repoHandle)),
      reader_(tree_, git, fileReader) {}

ToolCallPlan ListSymbolsExecutor::plan(ListSymbolsArguments& arguments) const {
  // The normalised path is written back into the arguments, so run() and the plan work with the
  // same text. A path with spaces around it and the same path without them give equal plans.
  arguments.path = tree_.pathAsMeant(trimSpacesAndTabs(arguments.path));
  return ToolCallPlan{arguments.path, "path=" + arguments.path, "path=" + arguments.path};
}

ToolOutcome ListSymbolsExecutor::run(const ListSymbolsArguments& arguments, const CancelToken& token) {
  // Must come before the read: symbols() does no path check of its own.
  validate(arguments.path);
  const auto result = symbols(arguments.path, token);
  std::string answer = render(arguments.path, result);
  // Both counts are taken from the extraction, not from the rendered text: with 150 items the
  // summary says symbols=150 although render() lists at most 120.
  return ToolOutcome{std::move(answer),
                     fmt::format("symbols={} diagnostics={}", result.items.size(), result.diagnostics.size())};
}

void ListSymbolsExecutor::validate(const std::string& path) const {
  // The sandbox accepts an empty path as the repository root itself, so emptiness has to be
  // refused here to get its own message.
  if (path.empty()) throw ListSymbolsProblem::emptyPath();
  if (auto problem = tree_.sandbox.check(path)) throw ListSymbolsProblem::fromSandbox(*problem);
}

BoundedCodeIntelligenceResult<CodeSymbolDefinition> ListSymbolsExecutor::symbols(const std::string& path,
                                                                                 const CancelToken& token) const {
  std::vector<std::string> lines;
  // Only the two read errors become readFailed; other exceptions pass through unchanged. The
  // extraction stands outside the try block, so its exceptions are not reported as read failures.
  try {
    lines = reader_.lines(path, false, token);
  } catch (const GitError& error) {
    throw ListSymbolsProblem::readFailed(errorDescription(error));
  } catch (const FileReadError& error) {
    throw ListSymbolsProblem::readFailed(errorDescription(error));
  }
  return extractor_.definitions(path, joinLines(lines));
}

std::string ListSymbolsExecutor::symbolLine(const CodeSymbolDefinition& definition) {
  std::string line = lineRangeText(definition.range);
  line += ' ';
  line += rawValue(definition.symbol.kind);
  line += ' ';
  line += definition.symbol.name;
  // A missing signature and an empty one are treated alike: the line ends at the name, without a
  // dangling separator.
  if (definition.signature && !definition.signature->empty()) line += " - " + *definition.signature;
  return line;
}

std::string ListSymbolsExecutor::render(const std::string& path,
                                        const BoundedCodeIntelligenceResult<CodeSymbolDefinition>& result) const {
  const std::size_t total = result.items.size();
  const std::size_t shownMax = std::min(total, ListSymbolsTool::maxSymbols);
  std::string answer = "<symbols " + promptLine(path);
  // A working-tree review reads from disk, so naming the head ref would misstate where the outline
  // came from.
  if (!reader_.isWorkingTree()) answer += " @ " + promptLine(tree_.headRef);
  answer += "> (";
  if (result.source && result.source->language) answer += result.source->language->rawValue + "; ";
  answer += fmt::format("{} of {} symbol{})\n", shownMax, total, total == 1 ? "" : "s");

  // The extra 1 is the line feed added after the line. An answer of 40900 bytes still takes a line
  // of 59 bytes (40960 in total) but not one of 60. The capture is by reference, so each test sees
  // the current length.
  auto fits = [&answer](const std::string& line) {
    return answer.size() + line.size() + 1 <= ListSymbolsTool::maxOutputBytes;
  };
  std::size_t shown = 0;
  for (std::size_t i = 0; i < shownMax; ++i) {
    const std::string line = symbolLine(result.items[i]);
    // Stops at the first line that does not fit instead of trying shorter ones after it, so the
    // symbols shown are an unbroken run from the start of the result.
    if (!fits(line)) break;
    answer += line + '\n';
    ++shown;
  }
  bool diagnosticsCut = false;
  for (const CodeIntelligenceDiagnostic& diagnostic : result.diagnostics) {
    const std::string line = fmt::format("diagnostic: {}: {}", rawValue(diagnostic.kind), diagnostic.message);
    if (!fits(line)) {
      diagnosticsCut = true;
      break;
    }
    answer += line + '\n';
  }
  // An empty outline with diagnostics needs no such note, since the diagnostic lines already give
  // the model something to go on.
  if (total == 0 && result.diagnostics.empty()) answer += "(no symbols)\n";
  if (shown < total) {
    // With 150 symbols and the first 120 written, this reports 30 more.
    answer += fmt::format("({} more symbols truncated; cap is {})\n", total - shown, ListSymbolsTool::maxSymbols);
  } else if (diagnosticsCut) {
    answer += fmt::format("(further symbols truncated to stay under {} KB)\n", ListSymbolsTool::maxOutputBytes / 1024);
  }
  return answer;
}

}  // namespace quorvex
