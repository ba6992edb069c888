/*
 * Answers a grep call by checking the query and path, streaming the matches of the reviewed tree,
 * and rendering them as text with a header and, where needed, a footer. A call is first planned,
 * which normalises the path and forms the cache key, and then run, which validates before it
 * searches. Problems with the arguments or the search leave as GrepProblem exceptions. Two limits
 * shape the answer: the number of lines kept while streaming, and the byte budget applied while
 * rendering.
 */
#include "CoreReviewEngine/GrepTool.h"

#include "PlatformFoundation/PromptText.h"

#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace quorvex {

namespace {

constexpr std::string_view kMalformedArguments = "Could not parse arguments. Expected {\"query\":\"...\"}; optional path/regex.";

/// The case names, in the order of GrepProblem::Case.
constexpr std::array<std::string_view, 9> kCaseNames{"queryTooLong", "pathNotFound",  "refUnresolved",
                                                     "searchFailed", "emptyQuery",    "queryHasLineBreak",
                                                     "absolutePath", "pathTraversal", "outsideRepoRoot"};

// Meant for totals above the cap: 130 matches give "30 more matches truncated; cap is 100".
std::string capFooter(std::int64_t total) {
  return fmt::format("({} more matches truncated; cap is {})\n", total - static_cast<std::int64_t>(GrepTool::maxMatches),
                     GrepTool::maxMatches);
}

}  // namespace

// The limits quoted in the description are formatted from the constants the executor enforces, so
// changing a constant changes both.
const ToolDef& GrepTool::definition() {
  static const ToolDef definition{
      std::string(name),
      fmt::format("Search the contents of files at the review's head ref for a string (or regex when `regex` is true). "
                  "Use this to find a helper's other callsites/usages, see where a changed method is invoked, find "
                  "string literals, or check how a convention is applied across the repo. Use `find_symbol` instead "
                  "when the task is specifically to locate a declaration/definition. Substring match is the default "
                  "— set `regex` to true for full-regex matching. Optionally restrict the search to a `path` prefix "
                  "(repo-relative; no leading slash, no `..`). Returns up to {} matches as `<path>:<line>: <text>` "
                  "lines; further matches are truncated with a footer. .gitignore semantics are respected; binary "
                  "files are skipped. Returns a structured error string on a bad regex, missing path, or empty query.",
                  maxMatches),
      toolParametersSchema(
          {{"query", "string",
            fmt::format("Substring (or regex when `regex` is true). 1\u2013{} characters.", maxQueryLength)},
           {"path", "string", "Optional repo-relative directory or file prefix to restrict the search."},
           {"regex", "boolean", "Treat `query` as a POSIX extended regex when true (default false)."}})};
  return definition;
}

GrepArguments GrepArguments::decode(std::string_view argumentsJSON) {
  const Json json = parseJson(argumentsJSON);
  const JsonObjectReader reader(json);
  return GrepArguments{reader.required<std::string>("query"), reader.optional<std::string>("path"),
                       reader.optional<bool>("regex")};
}

GrepProblem::GrepProblem(Case kind, std::vector<ProblemField> fields, std::string message)
    : ToolProblemOf(kind, kCaseNames, std::move(fields), std::move(message)) {}

GrepProblem GrepProblem::queryTooLong(std::int64_t count, std::int64_t cap) {
  return GrepProblem(Case::queryTooLong, {{"count", count}, {"cap", cap}},
                     fmt::format("Query is {} chars; cap is {}.", count, cap));
}

GrepProblem GrepProblem::pathNotFound(std::string path) {
  return withField(Case::pathNotFound, "", path, "Path not found: " + path);
}

GrepProblem GrepProblem::refUnresolved(std::string reference) {
  return withField(Case::refUnresolved, "", reference, "Could not resolve reference: " + reference);
}

GrepProblem GrepProblem::searchFailed(std::string message) {
  return withField(Case::searchFailed, "message", message, "Could not run grep: " + message);
}

GrepProblem GrepProblem::emptyQuery() {
  return GrepProblem(Case::emptyQuery, {}, "Query is empty. Provide a non-empty substring or regex.");
}

GrepProblem GrepProblem::queryHasLineBreak() {
  return GrepProblem(Case::queryHasLineBreak, {},
                     "Query contains a line break. grep matches within one line; search for a single line.");
}

GrepExecutor::GrepExecutor(std::filesystem::path repoRoot, std::string headRef, const RepoSearch& search,
                           RepoHandle repoHandle)
    : ToolExecutor({kMalformedArguments, "Could not run grep: "}),
      tree_(std::move(repoRoot), std::move(headRef), search, std::move(repoHandle)) {}

ToolCallPlan GrepExecutor::plan(GrepArguments& arguments) const {
  // The cleaned path is written back into the arguments, so the cache key below is built from the
  // normalised form and not from the spelling in the call.
  if (arguments.path) arguments.path = tree_.pathAsMeant(trimSpacesAndTabs(*arguments.path));
  // The subject carries the query's length, not its text.
  std::string subject = fmt::format("query.len={}", characterCount(arguments.query));
  // An absent path shares its key with an empty one, and an absent regex flag with false, because
  // the search treats each pair alike. Any new argument that changes the answer has to join this
  // key.
  return ToolCallPlan{
      cacheKey({arguments.query, arguments.path.value_or(""), arguments.regex.value_or(false) ? "true" : "false"}),
      subject, subject};
}

ToolOutcome GrepExecutor::run(const GrepArguments& arguments, const CancelToken& token) {
  const bool regex = arguments.regex.value_or(false);
  // Must come before the search, which does not check the query or path itself.
  validate(arguments.query, arguments.path);
  Search result = search(arguments.query, arguments.path, regex, token);
  return ToolOutcome{std::move(result.answer),
                     fmt::format("regex={} shown={} total={}", regex, result.shown, result.total)};
}

void GrepExecutor::validate(const std::string& query, const std::optional<std::string>& path) const {
  if (query.empty()) throw GrepProblem::emptyQuery();
  // git would take each line of the query as a pattern of its own.
  if (query.find('\n') != std::string::npos) throw GrepProblem::queryHasLineBreak();
  // Counted in characters, not bytes: 256 are accepted and 257 refused, whatever their encoded
  // size.
  const std::size_t count = characterCount(query);
  if (count > GrepTool::maxQueryLength) {
    throw GrepProblem::queryTooLong(static_cast<std::int64_t>(count), static_cast<std::int64_t>(GrepTool::maxQueryLength));
  }
  // An absent or empty path means the whole tree, so there is nothing for the sandbox to check.
  if (!path || path->empty()) return;
  if (auto problem = tree_.sandbox.check(*path)) throw GrepProblem::fromSandbox(*problem);
}

std::string GrepExecutor::matchLine(const GrepMatch& match) {
  std::string line = promptLine(match.path) + ":" + std::to_string(match.line) + ": ";
  const std::string_view head = text::prefixGraphemes(match.text, GrepTool::maxLineLength);
  // The marker appears when either cut took place: the one to 400 characters here, or an earlier
  // one reported by the match itself. A 401-character line thus shows its first 400, while a line
  // already cut by the search is marked even if it is shorter than that.
  if (head.size() < match.text.size() || match.textTruncated) {
    line += head;
    line += " \u2026 (line truncated)";
  } else {
    line += match.text;
  }
  return line;
}

GrepExecutor::Search GrepExecutor::search(const std::string& query, const std::optional<std::string>& path, bool regex,
                                          const CancelToken& token) const {
  const std::optional<std::string> ref = tree_.revision();
  // An empty path becomes no scope at all, in keeping with validate, which lets it through.
  const std::optional<std::string> scope = path && !path->empty() ? path : std::nullopt;
  // Only the lines that can be shown are kept; every further match is counted.
  std::vector<std::string> lines;
  std::int64_t total = 0;
  // Declared outside the callback so that one filter serves every match of the search.
  WorkingTreeHitFilter inside(tree_.sandbox);
  try {
    tree_.search.grepEach(
        tree_.repoHandle, ref, query, scope, regex, GrepLimits{kSearchTimeout, kSearchLineBytes},
        [&](GrepMatch&& match) {
          // Without a revision to search, each hit must pass the sandbox filter. A hit that fails
          // is skipped before the count, so it shows in neither the lines nor the total.
          if (!ref && !inside.keeps(match.path)) return;
          ++total;
          if (lines.size() < GrepTool::maxMatches) lines.push_back(matchLine(match));
        },
        token);
  } catch (const RepoSearchError& error) {
    // Search errors are translated into this tool's own problems. Other exceptions, a cancellation
    // among them, are not caught here and pass to the caller.
    switch (error.kind()) {
      case RepoSearchError::Case::referenceNotFound: throw GrepProblem::refUnresolved(error.text());
      case RepoSearchError::Case::pathNotFound: throw GrepProblem::pathNotFound(error.text());
      case RepoSearchError::Case::processFailed:
      case RepoSearchError::Case::underlying: throw GrepProblem::searchFailed(error.text());
    }
    // Reached only if the kind matches none of the cases above, since each of those throws.
    throw GrepProblem::searchFailed(errorDescription(error));
  }

  // The comparison is strict: exactly 100 matches are all kept and get the plain header, while 101
  // count as capped.
  const bool capped = total > static_cast<std::int64_t>(GrepTool::maxMatches);
  std::string answer = regex ? "<grep re=\"" : "<grep q=\"";
  answer += promptLine(query);
  answer += '"';
  if (scope) answer += " in=" + promptLine(*scope);
  if (ref) answer += " @ " + promptLine(tree_.headRef);
  answer += '>';
  if (capped) {
    answer += fmt::format(" ({} of {} matches shown)\n", lines.size(), total);
  } else {
    // The plural follows the count: "1 match", but "0 matches" and "2 matches".
    answer += fmt::format(" ({} match{})\n", total, total == 1 ? "" : "es");
  }
  std::size_t shown = 0;
  bool budgetHit = false;
  for (const std::string& line : lines) {
    // The header already counts towards the budget, and the extra 1 is the line's newline. A line
    // goes in whole or not at all, and the first that does not fit ends the list even if a later
    // one is shorter.
    if (answer.size() + line.size() + 1 > GrepTool::maxOutputBytes) {
      budgetHit = true;
      break;
    }
    answer += line + '\n';
    ++shown;
  }
  // At most one footer is written. The match cap takes precedence over the byte budget because its
  // footer gives an exact number; the budget footer is for searches whose matches were all kept
  // but did not all fit.
  if (capped) {
    answer += capFooter(total);
  } else if (budgetHit) {
    answer += fmt::format("(further matches truncated to stay under {} KB)\n", GrepTool::maxOutputBytes / 1024);
  } else if (total == 0) {
    answer += "(no matches)\n";
  }
  // The shown count covers the lines actually written and can be below both the kept lines and the
  // total; run reports it beside the total in its summary.
  return Search{std::move(answer), shown, total};
}

}  // namespace quorvex
