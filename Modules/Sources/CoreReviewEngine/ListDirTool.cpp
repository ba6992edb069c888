/*
 * Answers a request to list one repository folder, or the tree below it, as indented text. A call
 * passes through plan, which tidies the path and builds the cache key, then run, which validates
 * the path and calls list. That fetches the top folder through entries and hands it to walk, which
 * goes depth first and calls entries again for each subfolder. The recursion shares one Walk, so
 * the entry cap covers the whole answer. A failure at the top folder is thrown, while one further
 * down becomes a line in the listing.
 */
#include "CoreReviewEngine/ListDirTool.h"

#include "PlatformFoundation/PromptText.h"

#include "PlatformFoundation/LocalizedStandardOrder.h"

#include <fmt/format.h>

#include <array>
#include <algorithm>
#include <utility>

namespace quorvex {

namespace {

constexpr std::string_view kMalformedListDirArguments =
    "Could not parse arguments. Expected {\"path\":\"...\"}; optional recursive is a boolean.";
// Eight digits, the most that the eight-column size field in walk can hold without pushing the
// name out of line.
constexpr std::int64_t kLargestShownSize = 99999999;

/// The case names, in the order of ListDirProblem::Case.
constexpr std::array<std::string_view, 6> kListDirCaseNames{"pathNotFound", "refUnresolved", "readFailed",
                                                     "absolutePath", "pathTraversal", "outsideRepoRoot"};

// An empty path means the repository root, and showing it as "." keeps the answer's header from
// having a blank there.
std::string shownPath(const std::string& path) { return path.empty() ? std::string(".") : path; }

}  // namespace

// Passed by reference through every level of the recursion, so what a subfolder writes counts
// against the same cap as its parents' entries.
struct ListDirExecutor::Walk {
  std::vector<std::string> lines;
  // Counts entries only. The "! could not list" notes go into lines uncounted, so lines can be
  // longer than this.
  std::size_t written = 0;
  // Set only when an entry had to be left out. Exactly 200 entries leave it false, and a 201st
  // sets it.
  bool truncated = false;
};

// The cap named in the description is formatted from maxEntries, so the text the model reads
// follows the limit that walk enforces.
const ToolDef& ListDirTool::definition() {
  static const ToolDef definition{
      std::string(name),
      fmt::format("List the contents of a directory at the review's head ref. Use this when you need to discover "
                  "what's adjacent to a changed file — sibling modules, parallel tests, convention docs — before "
                  "deciding what to read. Paths are repo-relative (no leading slash, no `..`); use `\"\"` or `\".\"` "
                  "for the repo root. Set `recursive` to walk the full subtree (bounded by the {}-entry cap; further "
                  "entries are truncated with a footer). Indent indicates depth; directories sort before files at "
                  "each level. Hidden dotfiles are included; the `.git` directory is excluded. Returns a structured "
                  "error string on a bad path or missing directory.",
                  maxEntries),
      toolParametersSchema({{"path", "string", R"(Repo-relative directory path. Use \"\" or \".\" for the repo root.)"},
                            {"recursive", "boolean", "When true, walk the full subtree (entry cap still applies)."}})};
  return definition;
}

ListDirArguments ListDirArguments::decode(std::string_view argumentsJSON) {
  const Json json = parseJson(argumentsJSON);
  const JsonObjectReader reader(json);
  return ListDirArguments{reader.required<std::string>("path"), reader.optional<bool>("recursive")};
}

ListDirProblem::ListDirProblem(Case kind, std::vector<ProblemField> fields, std::string message)
    : ToolProblemOf(kind, kListDirCaseNames, std::move(fields), std::move(message)) {}

ListDirProblem ListDirProblem::pathNotFound(std::string path) {
  return withField(Case::pathNotFound, "", path, "Directory not found: " + path);
}

ListDirProblem ListDirProblem::refUnresolved(std::string reference) {
  return withField(Case::refUnresolved, "", reference, "Could not resolve reference: " + reference);
}

ListDirProblem ListDirProblem::readFailed(std::string message) {
  return withField(Case::readFailed, "message", message, "Could not list the directory: " + message);
}

ListDirExecutor::ListDirExecutor(std::filesystem::path repoRoot, std::string headRef, const RepoSearch& search,
                                 RepoHandle repoHandle)
    : ToolExecutor({kMalformedListDirArguments, "Could not list the directory: "}),
      tree_(std::move(repoRoot), std::move(headRef), search, std::move(repoHandle)) {}

// Rewrites the path in place before the key is built from it. A missing recursive and an explicit
// false give the same key, so both share one cached answer.
ToolCallPlan ListDirExecutor::plan(ListDirArguments& arguments) const {
  arguments.path = tree_.pathAsMeant(trimSpacesAndTabs(arguments.path));
  return ToolCallPlan{cacheKey({arguments.path, arguments.recursive.value_or(false) ? "r" : ""}),
                      "path=" + shownPath(arguments.path), "path=" + arguments.path};
}

ToolOutcome ListDirExecutor::run(const ListDirArguments& arguments, const CancelToken& token) {
  const bool recursive = arguments.recursive.value_or(false);
  // Must come before list, which passes the path on to entries without a check of its own.
  validate(arguments.path);
  Listing listing = list(arguments.path, recursive, token);
  return ToolOutcome{std::move(listing.answer),
                     fmt::format("entries={} recursive={}", listing.entriesWritten, recursive)};
}

// Both spellings of the root return before the sandbox is asked. The ".git" rule applies to the
// disk alone; in a review of a ref, such a path goes on to the search like any other.
void ListDirExecutor::validate(const std::string& path) const {
  if (path.empty() || path == ".") return;
  if (auto problem = tree_.sandbox.check(path)) throw ListDirProblem::fromSandbox(*problem);
  // On disk ".git" is Git's own store, not a folder of the repository's files.
  if (tree_.isWorkingTree && hasGitDirectoryComponent(path)) {
    throw ListDirProblem::readFailed(std::string(kGitDirectoryRefusal));
  }
}

// Turns the failures of both sources, disk and search, into ListDirProblem, the one type that walk
// catches to carry on after a bad subfolder.
std::vector<RepoTreeEntry> ListDirExecutor::entries(const std::string& path) const {
  const std::optional<std::string> ref = tree_.revision();
  try {
    // On disk the folder is listed through the descriptor the sandbox resolved it to.
    if (tree_.isWorkingTree) return workingTreeEntries(tree_.sandbox, path);
    return tree_.search.listDirectory(tree_.repoHandle, ref, path);
  } catch (const RepoPathProblem& problem) {
    throw ListDirProblem::fromSandbox(problem.kind());
  } catch (const RepoSearchError& error) {
    // A missing folder is reported by the path that was asked for, the other kinds by the search's
    // own text.
    switch (error.kind()) {
      case RepoSearchError::Case::referenceNotFound: throw ListDirProblem::refUnresolved(error.text());
      case RepoSearchError::Case::pathNotFound: throw ListDirProblem::pathNotFound(path);
      case RepoSearchError::Case::processFailed:
      case RepoSearchError::Case::underlying: throw ListDirProblem::readFailed(error.text());
    }
    // Reached only by a kind the switch doesn't name.
    throw ListDirProblem::readFailed(errorDescription(error));
  }
}

ListDirExecutor::Listing ListDirExecutor::list(const std::string& path, bool recursive,
                                               const CancelToken& token) const {
  // Fetched outside walk, whose handler would turn a failure into a line. Here it reaches the
  // caller, so a bad top folder fails the whole call.
  std::vector<RepoTreeEntry> top = entries(path);
  // Taken before the vector is moved into walk, and not limited by the cap: a flat folder of 250
  // shows "(250 entries)" above 200 lines and the truncation footer.
  const std::size_t topCount = top.size();
  // The form used to join child paths: "src/" becomes "src", giving "src/lib" and not "src//lib",
  // and "." becomes empty, giving "lib" and not "./lib".
  std::string clean = path;
  while (!clean.empty() && clean.back() == '/') clean.pop_back();
  if (clean == ".") clean.clear();

  Walk state;
  walk(clean, std::move(top), 0, recursive, state, token);

  std::string answer = "<dir " + promptLine(shownPath(path));
  if (!tree_.isWorkingTree) answer += " @ " + promptLine(tree_.headRef);
  answer += ">";
  if (!recursive) answer += fmt::format(" ({} entries)", topCount);
  answer += '\n';
  for (const std::string& line : state.lines) answer += line + '\n';
  if (state.truncated) {
    answer += fmt::format("(truncated at {} entries; {} shown)\n", ListDirTool::maxEntries, state.written);
  } else if (topCount == 0) {
    answer += "(empty directory)\n";
  }
  return Listing{std::move(answer), state.written};
}

// Writes a folder's subtree directly below its own line, before its next sibling. The parameter
// entries hides the method of that name, hence this->entries further down.
void ListDirExecutor::walk(const std::string& path, std::vector<RepoTreeEntry> entries, std::size_t depth,
                           bool recursive, Walk& state, const CancelToken& token) const {
  token.throwIfCancelled();
  std::vector<RepoTreeEntry> directories;
  std::vector<RepoTreeEntry> files;
  for (RepoTreeEntry& entry : entries) {
    (entry.kind == RepoTreeEntry::Kind::directory ? directories : files).push_back(std::move(entry));
  }
  const auto order = LocalizedStandardOrder::current();
  auto nameOf = [](const RepoTreeEntry& entry) -> std::string_view { return entry.name; };
  order->stableSort(directories, nameOf);
  order->stableSort(files, nameOf);
  // The elements were moved from above, so they are dropped before the sorted groups go back into
  // the same vector.
  entries.clear();
  entries.insert(entries.end(), std::make_move_iterator(directories.begin()), std::make_move_iterator(directories.end()));
  entries.insert(entries.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));

  const std::string indent(depth * 2, ' ');
  for (const RepoTreeEntry& entry : entries) {
    // Tested before an entry is written, so reaching the cap exactly doesn't count as truncation.
    if (state.written >= ListDirTool::maxEntries) {
      state.truncated = true;
      return;
    }
    if (entry.kind == RepoTreeEntry::Kind::directory) {
      state.lines.push_back(indent + "D " + promptLine(entry.name) + "/");
    } else {
      const std::string size =
          entry.byteSize <= kLargestShownSize ? fmt::format("{:8}", entry.byteSize) : std::string(">9.9M");
      state.lines.push_back(indent + "F " + size + " " + promptLine(entry.name));
    }
    ++state.written;
    if (!recursive || entry.kind != RepoTreeEntry::Kind::directory) continue;

    const std::string child = path.empty() ? entry.name : path + "/" + entry.name;
    // Places a failure note where the folder's children would have stood: at depth 1 that is four
    // blanks.
    const std::string childIndent((depth + 1) * 2, ' ');
    // A subfolder that can't be listed costs one note and its siblings still follow. Exceptions of
    // other types, such as a cancellation, pass through.
    try {
      // On disk a folder is entered only while it still lies inside the repository: the listing
      // reports links as files, and this catches a folder swapped for a link since.
      if (tree_.isWorkingTree) {
        if (auto problem = tree_.sandbox.check(child)) throw ListDirProblem::fromSandbox(*problem);
      }
      std::vector<RepoTreeEntry> childEntries = this->entries(child);
      walk(child, std::move(childEntries), depth + 1, recursive, state, token);
    } catch (const ListDirProblem& problem) {
      state.lines.push_back(childIndent + "! could not list " + child + ": " + problem.description());
    }
    // Once the cap is met in a subfolder, each level above returns in turn without looking at its
    // remaining siblings.
    if (state.truncated) return;
  }
}

}  // namespace quorvex
