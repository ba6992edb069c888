/*
 * Turns the text that the git command prints into values that tests can compare with. The parsers
 * for diffs, numstat, status and worktree lists share one line splitter and keep no state between
 * calls. They expect well-formed git output and do little checking of their own. Two further
 * helpers run git against a separate index file: one prepares a copy in which untracked files are
 * registered, and the path it returns can be passed to the other, so the repository's own index
 * stays as it was.
 */
#include "GitOutput.h"

#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Text.h"
#include "TestSupport/GitRepoBuilder.h"

#include <stdexcept>

namespace quorvex::gitoutput {
namespace {

// A string shorter than the prefix compares unequal, because substr cuts the count to what is
// there.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Throws when the text doesn't begin with a number, including when it is empty.
std::int64_t toInt(std::string_view s) { return std::stoll(std::string(s)); }

// "@@ -12,3 +14 @@" -> (12, 14)
std::pair<std::int64_t, std::int64_t> hunkStarts(std::string_view header) {
  // The ranges stand before any function text that git adds after the second "@@", so the first
  // '-' and '+' are the right ones.
  const auto minus = header.find('-');
  const auto plus = header.find('+');
  auto number = [&](std::size_t at) {
    std::size_t end = at;
    while (end < header.size() && header[end] >= '0' && header[end] <= '9') ++end;
    return toInt(header.substr(at, end - at));
  };
  return {number(minus + 1), number(plus + 1)};
}

}  // namespace

// A feed ends a line, so "a\n" gives one line, "a\n\n" gives "a" and "", and empty output gives
// none. Carriage returns are kept.
std::vector<std::string> lines(std::string_view output) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < output.size()) {
    const auto feed = output.find('\n', start);
    if (feed == std::string_view::npos) {
      result.emplace_back(output.substr(start));
      break;
    }
    result.emplace_back(output.substr(start, feed - start));
    start = feed + 1;
  }
  return result;
}

// Walks the lines with a current file and a current hunk. Both point into vectors that may move
// when they grow, so file is set again after each append and hunk is cleared whenever a new file
// starts.
std::vector<DiffFile> parseUnifiedDiff(std::string_view output) {
  std::vector<DiffFile> files;
  DiffFile* file = nullptr;
  Hunk* hunk = nullptr;
  std::int64_t oldLine = 0;
  std::int64_t newLine = 0;
  bool inHeader = false;
  for (const std::string& raw : lines(output)) {
    std::string_view line = raw;
    if (startsWith(line, "diff --git ")) {
      std::string_view names = line.substr(std::string_view("diff --git ").size());
      // Both names must be the same path P, which makes the text 2 * length + 5 long. "a/x.c
      // b/x.c" has 11 characters, so the length is 3 and P is "x.c". Spaces in the path do no
      // harm, since nothing is split at them.
      const std::size_t length = (names.size() - 5) / 2;  // "a/P b/P"
      files.emplace_back(std::string(names.substr(2, length)), std::nullopt, std::vector<Hunk>{},
                         DiffFile::Status::modified, false);
      file = &files.back();
      hunk = nullptr;
      inHeader = true;
      continue;
    }
    if (file == nullptr) throw std::runtime_error("diff text before the first file header");
    if (inHeader) {
      if (startsWith(line, "new file mode")) file->status = DiffFile::Status::added;
      if (startsWith(line, "deleted file mode")) file->status = DiffFile::Status::removed;
      if (startsWith(line, "Binary files ")) file->isBinary = true;
      // Skips the rest of the header. Without this, "--- a/P" and "+++ b/P" would be taken for a
      // removed and an added line.
      if (!startsWith(line, "@@ ")) continue;
      inHeader = false;
    }
    if (startsWith(line, "@@ ")) {
      auto [oldStart, newStart] = hunkStarts(line);
      file->hunks.emplace_back(oldStart, newStart, std::vector<DiffLine>{});
      hunk = &file->hunks.back();
      // A side of length 0 starts at the line before; numbering still begins at 1 after it.
      oldLine = oldStart == 0 ? 1 : oldStart;
      newLine = newStart == 0 ? 1 : newStart;
      const auto oldPart = line.substr(line.find('-'), line.find(' ', line.find('-')) - line.find('-'));
      const auto newPart = line.substr(line.find('+'), line.find(' ', line.find('+')) - line.find('+'));
      if (oldPart.ends_with(",0")) oldLine = oldStart + 1;
      if (newPart.ends_with(",0")) newLine = newStart + 1;
      continue;
    }
    if (hunk == nullptr) throw std::runtime_error("diff line outside a hunk: " + raw);
    // A wholly empty line counts as blank context, so both counters still advance.
    const char origin = line.empty() ? ' ' : line[0];
    std::string_view content = line.empty() ? line : line.substr(1);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    std::string text = text::decodeUTF8Lossy(content);
    switch (origin) {
      // Only the counter of the side that has the line moves on; context lines move both.
      case '+': hunk->lines.emplace_back(DiffLine::Kind::added, text, std::nullopt, newLine++); break;
      case '-': hunk->lines.emplace_back(DiffLine::Kind::removed, text, oldLine++, std::nullopt); break;
      case '\\': {
        // libgit2 reports the marker as a line of its own (line feed, the marker text, line feed)
        // carrying the numbers of the line it follows.
        std::optional<std::int64_t> markerOld;
        std::optional<std::int64_t> markerNew;
        if (!hunk->lines.empty()) {
          markerOld = hunk->lines.back().oldLine;
          markerNew = hunk->lines.back().newLine;
        }
        hunk->lines.emplace_back(DiffLine::Kind::context, "\n" + std::string(line), markerOld, markerNew);
        break;
      }
      default: hunk->lines.emplace_back(DiffLine::Kind::context, text, oldLine++, newLine++); break;
    }
  }
  return files;
}

std::vector<NumstatRow> parseNumstat(std::string_view output) {
  std::vector<NumstatRow> rows;
  for (const std::string& line : lines(output)) {
    // In "3\t1\ta.txt" the tabs are at 1 and 3, which gives "3", "1" and the path from position 4.
    const auto tab1 = line.find('\t');
    const auto tab2 = line.find('\t', tab1 + 1);
    NumstatRow row;
    row.path = line.substr(tab2 + 1);
    const std::string added = line.substr(0, tab1);
    const std::string removed = line.substr(tab1 + 1, tab2 - tab1 - 1);
    // Git prints "-" instead of counts for binary files, which stoll would reject.
    if (added == "-") {
      row.isBinary = true;
    } else {
      row.added = std::stoll(added);
      row.removed = std::stoll(removed);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

PorcelainStatus parseStatusV2(std::string_view output) {
  PorcelainStatus status;
  for (const std::string& line : lines(output)) {
    if (line.empty()) continue;
    if (line[0] == '?') {
      ++status.unstaged;
      status.untracked.push_back(line.substr(2));
      continue;
    }
    if (line[0] != '1' && line[0] != '2') continue;  // headers, unmerged and ignored entries
    // Entries look like "1 XY ...", where X compares the index with HEAD and Y the working folder
    // with the index; '.' means unchanged. A file marked "MM" is counted on both sides.
    const char x = line[2];
    const char y = line[3];
    if (x != '.') ++status.staged;
    if (y != '.') ++status.unstaged;
  }
  return status;
}

std::string gitWithIndex(const GitRepoBuilder& repo, const std::filesystem::path& index,
                         const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.executable = "git";
  options.arguments = {"-C", repo.path().string()};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  std::map<std::string, std::string> environment = repo.environment();
  // Makes git read and write the given index instead of the one in the repository. It is set after
  // copying the builder's environment, so it wins over a value there.
  environment["GIT_INDEX_FILE"] = index.string();
  options.environment = std::move(environment);
  const ProcessResult result = runProcess(options);
  if (!result.succeeded()) throw std::runtime_error("git failed: " + result.standardError);
  return result.standardOutput;
}

std::filesystem::path intentToAddIndex(const GitRepoBuilder& repo) {
  const std::filesystem::path index = repo.root() / "intent-to-add.index";
  // Overwriting lets a repeated call start from the repository's present index. The copy throws if
  // the repository has no index file yet.
  std::filesystem::copy_file(repo.path() / ".git" / "index", index, std::filesystem::copy_options::overwrite_existing);
  const std::vector<std::string> untracked = lines(gitWithIndex(repo, index, {"ls-files", "--others", "--exclude-standard"}));
  if (!untracked.empty()) {
    // Registers the paths without their content, so a later diff against this index shows them as
    // new files. The "--" keeps a path that starts with a dash from being read as an option.
    std::vector<std::string> add = {"add", "--intent-to-add", "--"};
    add.insert(add.end(), untracked.begin(), untracked.end());
    gitWithIndex(repo, index, add);
  }
  return index;
}

std::map<std::string, std::filesystem::path> parseWorktreeList(std::string_view output) {
  std::map<std::string, std::filesystem::path> result;
  std::filesystem::path current;
  for (const std::string& line : lines(output)) {
    // The path line comes before the branch line of the same worktree, so it is remembered until
    // then. A worktree without a branch, such as one with a detached HEAD, gets no entry.
    if (startsWith(line, "worktree ")) current = line.substr(9);
    if (startsWith(line, "branch refs/heads/")) result[line.substr(18)] = current;
  }
  return result;
}

}  // namespace quorvex::gitoutput
