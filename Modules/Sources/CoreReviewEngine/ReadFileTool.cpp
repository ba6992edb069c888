/*
 * Answers a read_file call with numbered lines of one file from the reviewed tree. Planning
 * rewrites the path inside the arguments and derives the cache key from it; running then validates
 * the path, reads the whole file and cuts the slice in memory. The order matters, since validation
 * is what keeps a refused path from reaching the reader. Failures travel as ReadFileProblem
 * exceptions whose message is the text of the answer.
 */
#include "CoreReviewEngine/ReadFileTool.h"

#include "PlatformFoundation/PromptText.h"

#include "GitKit/GitError.h"

#include <fmt/format.h>

#include <array>
#include <algorithm>
#include <utility>

namespace quorvex {

namespace {

// Shared by ReadFileProblem and the base executor's setup, so both report bad arguments in the
// same words.
constexpr std::string_view kMalformedReadFileArguments =
    "Could not parse arguments. Expected {\"path\":\"...\"}; optional start_line/end_line are integers.";

/// The case names, in the order of ReadFileProblem::Case.
constexpr std::array<std::string_view, 7> kReadFileCaseNames{"unknownTool",  "readFailed",    "malformedArguments", "emptyPath",
                                                     "absolutePath", "pathTraversal", "outsideRepoRoot"};

// Keeps an absent bound distinct from every number in the cache key: no start_line gives an empty
// part, start_line 0 gives "0".
std::string decimalOrEmpty(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

}  // namespace

const ToolDef& ReadFileTool::definition() {
  static const ToolDef definition{
      std::string(name),
      "Read a tracked file at the review's head ref and return its contents with line numbers. Use this when a "
      "finding depends on code outside the changed hunks — a helper in an unchanged file, a callee's signature, a "
      "project convention doc. If the exact repo-relative path is already known, call this directly instead of "
      "listing directories first. Paths are repo-relative (no leading slash, no `..`). Optionally request a slice "
      "with `start_line` / `end_line` (1-based, inclusive). Returns a structured error string on a bad path or "
      "missing file; the review continues either way.",
      toolParametersSchema({{"path", "string", "Repo-relative file path."},
                            {"start_line", "integer", "Optional 1-based start line (inclusive).", true},
                            {"end_line", "integer", "Optional 1-based end line (inclusive).", true}})};
  return definition;
}

// Checks types only. Zero, negative or reversed bounds pass through and are settled in render.
ReadFileArguments ReadFileArguments::decode(std::string_view argumentsJSON) {
  const Json json = parseJson(argumentsJSON);
  const JsonObjectReader reader(json);
  return ReadFileArguments{reader.required<std::string>("path"), reader.optional<std::int64_t>("start_line"),
                           reader.optional<std::int64_t>("end_line")};
}

// The kind is paired with kReadFileCaseNames by position, so a new enum case needs its name at the
// same place in that array.
ReadFileProblem::ReadFileProblem(Case kind, std::vector<ProblemField> fields, std::string message)
    : ToolProblemOf(kind, kReadFileCaseNames, std::move(fields), std::move(message)) {}

ReadFileProblem ReadFileProblem::unknownTool(std::string name) {
  return withField(Case::unknownTool, "", name, "Unknown tool '" + name + "'. The only tool available is 'read_file'.");
}

ReadFileProblem ReadFileProblem::readFailed(std::string message) {
  return withField(Case::readFailed, "message", message, "Could not read the file: " + message);
}

ReadFileProblem ReadFileProblem::malformedArguments() {
  return ReadFileProblem(Case::malformedArguments, {}, std::string(kMalformedReadFileArguments));
}

ReadFileProblem ReadFileProblem::emptyPath() {
  return ReadFileProblem(Case::emptyPath, {}, "Path is empty. Provide a repo-relative file path.");
}

// reader_ is built from tree_, so tree_ must stay declared before it in the class: members are
// initialised in declaration order.
ReadFileExecutor::ReadFileExecutor(std::filesystem::path repoRoot, std::string headRef, GitService& git,
                                   const RepoSearch& search, RepoHandle repoHandle, const FileContentReader& fileReader)
    : ToolExecutor({kMalformedReadFileArguments, "Could not read the file: "}),
      tree_(std::move(repoRoot), std::move(headRef), search, std::move(repoHandle)),
      reader_(tree_, git, fileReader) {}

ToolCallPlan ReadFileExecutor::plan(ReadFileArguments& arguments) const {
  // Written back before the key is built, so " a.cpp" and "a.cpp" share one cached answer.
  arguments.path = tree_.pathAsMeant(trimSpacesAndTabs(arguments.path));
  std::string key = cacheKey({arguments.path, decimalOrEmpty(arguments.startLine), decimalOrEmpty(arguments.endLine)});
  std::string subject = "path=" + arguments.path;
  return ToolCallPlan{std::move(key), subject, subject};
}

ToolOutcome ReadFileExecutor::run(const ReadFileArguments& arguments, const CancelToken& token) {
  validate(arguments.path);
  const std::vector<std::string> lines = read(arguments.path, token);
  std::string answer = render(arguments.path, lines, arguments.startLine, arguments.endLine);
  // The logged count is that of the whole file, not of the slice: "slice=10-20 lines=300".
  return ToolOutcome{std::move(answer), fmt::format("slice={} lines={}",
                                                    sliceLabel(arguments.startLine, arguments.endLine), lines.size())};
}

std::string ReadFileExecutor::unknownTool(const std::string& called) const {
  return ReadFileProblem::unknownTool(called).message();
}

void ReadFileExecutor::validate(const std::string& path) const {
  if (path.empty()) throw ReadFileProblem::emptyPath();
  // A result from the sandbox means refusal; no result lets the path through.
  if (auto problem = tree_.sandbox.check(path)) throw ReadFileProblem::fromSandbox(*problem);
}

// Turns the two expected read failures into readFailed. Other exceptions, such as a cancellation,
// pass through to the caller.
std::vector<std::string> ReadFileExecutor::read(const std::string& path, const CancelToken& token) const {
  try {
    return reader_.lines(path, false, token);
  } catch (const GitError& error) {
    throw ReadFileProblem::readFailed(errorDescription(error));
  } catch (const FileReadError& error) {
    throw ReadFileProblem::readFailed(errorDescription(error));
  }
}

// Shows the bounds as requested, before any clamping: 5 to 9999 on a file of 40 lines is still
// "5-9999".
std::string ReadFileExecutor::sliceLabel(std::optional<std::int64_t> startLine, std::optional<std::int64_t> endLine) {
  if (!startLine && !endLine) return "full";
  if (!startLine) return fmt::format("1-{}", *endLine);
  if (!endLine) return fmt::format("{}-eof", *startLine);
  return fmt::format("{}-{}", *startLine, *endLine);
}

std::string ReadFileExecutor::render(const std::string& path, const std::vector<std::string>& lines,
                                     std::optional<std::int64_t> startLine, std::optional<std::int64_t> endLine) {
  const auto count = static_cast<std::int64_t>(lines.size());
  // Must come before the slice arithmetic, where a count of 0 would give last 0 < first 1 and be
  // reported as an empty slice.
  if (count == 0) return "<" + promptLine(path) + "> (empty file)\n";
  const std::int64_t first = startLine && *startLine > 1 ? *startLine : 1;
  // Capped only from above. An end of 0, or a start of 50 in a file of 40 lines, leaves last below
  // first and gets the empty-slice answer.
  const std::int64_t last = endLine ? std::min(*endLine, count) : count;
  if (last < first) return fmt::format("<{}> (empty slice: start_line={} > end_line={})\n", promptLine(path), first, last);
  // first <= last <= count here, so the sum cannot overflow.
  const std::int64_t shownLast = std::min(last, first + ReadFileTool::maxLines - 1);

  std::string answer = "<" + promptLine(path) + ">";
  if (!startLine && !endLine) {
    if (shownLast < count) {
      answer += fmt::format(" (lines 1\u2013{} of {}; truncated at {} lines)", shownLast, count, ReadFileTool::maxLines);
    } else {
      answer += fmt::format(" ({} lines)", count);
    }
  } else {
    answer += fmt::format(" (lines {}\u2013{} of {})", first, shownLast, count);
  }
  answer += '\n';
  for (std::int64_t n = first; n <= shownLast; ++n) {
    answer += fmt::format("[{:4}] ", n);
    // Numbers are 1-based and the vector 0-based. 1 <= first and shownLast <= count keep the index
    // in range.
    answer += lines[static_cast<std::size_t>(n - 1)];
    answer += '\n';
  }
  return answer;
}

}  // namespace quorvex
