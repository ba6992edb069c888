/*
 * Builds throwaway repositories by running the git executable as a child process. Commands pass
 * through runGit, which attaches an environment computed for that call; gitIn turns a failed
 * result into an exception, and git fixes the folder to the working folder. The commit counter
 * feeds the dates in that environment, so it moves only after git has made a commit, and the same
 * steps give the same dates on every run.
 */
#include "TestSupport/GitRepoBuilder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quorvex {
namespace {

constexpr std::int64_t kFirstCommitTime = 1700000000;  // 2023-11-14 22:13:20 UTC

std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& a : arguments) {
    if (!text.empty()) text += ' ';
    text += a;
  }
  return text;
}

}  // namespace

// folder_ is declared before root_, so the directory exists when canonical resolves it; canonical
// throws on a missing path. home_ and path_ must be set and created before the first git call,
// which uses one as HOME and the other as its working directory.
GitRepoBuilder::GitRepoBuilder(const std::string& initialBranch)
    : folder_("quorvex-git"),
      // Canonical, so paths the fixture gives compare equal to the ones git and libgit2 print.
      root_(std::filesystem::canonical(folder_.path())) {
  home_ = root_ / "home";
  path_ = root_ / "repo";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(path_);
  git({"init", "--quiet", "--initial-branch=" + initialBranch});
}

// commitTime(0) is 1700000000 and commitTime(2) is 1700000120.
std::int64_t GitRepoBuilder::commitTime(std::int64_t n) { return kFirstCommitTime + 60 * n; }

// commits_ counts the commits already made, which is also the 0-based index of the next one. The
// "@" makes git read the number as seconds since 1970.
std::string GitRepoBuilder::nextCommitDate() const { return "@" + std::to_string(commitTime(commits_)) + " +0000"; }

std::map<std::string, std::string> GitRepoBuilder::environment() const {
  const char* pathVariable = std::getenv("PATH");
  const std::string date = nextCommitDate();
  // Git applies the numbered pairs like command-line configuration, so they win over the
  // repository's own. GIT_CONFIG_COUNT must match the number of pairs: a sixth pair would be
  // ignored until the count says 6.
  return {
      {"PATH", pathVariable != nullptr ? pathVariable : "/usr/bin:/bin"},
      {"HOME", home_.string()},
      {"XDG_CONFIG_HOME", (home_ / ".config").string()},
      {"LANG", "C"},
      {"LC_ALL", "C"},
      {"TZ", "UTC"},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_AUTHOR_NAME", "Quorvex Tests"},
      {"GIT_AUTHOR_EMAIL", "tests@quorvex.invalid"},
      {"GIT_AUTHOR_DATE", date},
      {"GIT_COMMITTER_NAME", "Quorvex Tests"},
      {"GIT_COMMITTER_EMAIL", "tests@quorvex.invalid"},
      {"GIT_COMMITTER_DATE", date},
      {"GIT_CONFIG_COUNT", "5"},
      {"GIT_CONFIG_KEY_0", "core.autocrlf"},
      {"GIT_CONFIG_VALUE_0", "false"},
      {"GIT_CONFIG_KEY_1", "core.quotePath"},
      {"GIT_CONFIG_VALUE_1", "false"},
      {"GIT_CONFIG_KEY_2", "commit.gpgSign"},
      {"GIT_CONFIG_VALUE_2", "false"},
      {"GIT_CONFIG_KEY_3", "advice.detachedHead"},
      {"GIT_CONFIG_VALUE_3", "false"},
      {"GIT_CONFIG_KEY_4", "gc.auto"},
      {"GIT_CONFIG_VALUE_4", "0"},
  };
}

// A non-zero exit of git is left in the result for the caller to judge.
ProcessResult GitRepoBuilder::runGit(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                                     std::optional<std::string> input) const {
  ProcessOptions options;
  options.executable = "git";
  options.arguments = arguments;
  options.environment = environment();
  options.workingDirectory = folder.string();
  options.standardInput = std::move(input);
  return runProcess(options);
}

std::string GitRepoBuilder::gitIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                                  std::optional<std::string> input) const {
  ProcessResult result = runGit(folder, arguments, std::move(input));
  if (!result.succeeded()) {
    throw std::runtime_error("git " + joined(arguments) + " failed in " + folder.string() + ": " +
                             result.standardError);
  }
  // A member of a local is not moved implicitly on return, so the explicit move spares a copy of
  // the output.
  return std::move(result.standardOutput);
}

std::string GitRepoBuilder::git(const std::vector<std::string>& arguments, std::optional<std::string> input) const {
  return gitIn(path_, arguments, std::move(input));
}

// The path must be relative: joining an absolute one would drop path_.
GitRepoBuilder& GitRepoBuilder::write(const std::string& relativePath, std::string_view bytes) {
  writeFile(path_ / relativePath, bytes);
  return *this;
}

// remove_all accepts a path that does not exist. The index keeps the file until the next stage.
GitRepoBuilder& GitRepoBuilder::remove(const std::string& relativePath) {
  std::filesystem::remove_all(path_ / relativePath);
  return *this;
}

GitRepoBuilder& GitRepoBuilder::stage(const std::vector<std::string>& paths) {
  std::vector<std::string> arguments{"add"};
  if (paths.empty()) {
    arguments.emplace_back("-A");
  } else {
    // Ends the options, so a file name that starts with a dash is still taken as a path.
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), paths.begin(), paths.end());
  }
  git(arguments);
  return *this;
}

// With nothing to commit git fails, so this throws and the counter stays as it was.
std::string GitRepoBuilder::commit(const std::string& message) {
  stage();
  git({"commit", "--quiet", "--no-verify", "-m", message});
  ++commits_;
  return revParse("HEAD");
}

std::string GitRepoBuilder::commitFiles(const std::vector<std::pair<std::string, std::string>>& files,
                                        const std::string& message) {
  for (const auto& [file, bytes] : files) write(file, bytes);
  return commit(message);
}

// Nothing is staged here, but --allow-empty only lifts git's refusal: changes already in the index
// would go into this commit.
std::string GitRepoBuilder::commitEmpty(const std::string& message) {
  git({"commit", "--quiet", "--no-verify", "--allow-empty", "-m", message});
  ++commits_;
  return revParse("HEAD");
}

void GitRepoBuilder::branch(const std::string& name, const std::string& startPoint) {
  git({"branch", "--quiet", name, startPoint});
}

// The trailing "--" makes git take the argument as a revision even when a file has the same name.
void GitRepoBuilder::checkout(const std::string& revision) { git({"checkout", "--quiet", revision, "--"}); }

void GitRepoBuilder::checkoutNewBranch(const std::string& name, const std::string& startPoint) {
  git({"checkout", "--quiet", "-b", name, startPoint});
}

// An orphan checkout keeps the old index and files. Without the rm, a following commitEmpty would
// record the old branch's files; --ignore-unmatch lets it pass when the index is already empty.
void GitRepoBuilder::checkoutOrphan(const std::string& name) {
  git({"checkout", "--quiet", "--orphan", name});
  git({"rm", "-r", "--quiet", "--cached", "--ignore-unmatch", "."});
  // Only the tracked files go; the .git folder stays.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    if (entry.path().filename() != ".git") std::filesystem::remove_all(entry.path());
  }
}

void GitRepoBuilder::detach(const std::string& revision) { git({"checkout", "--quiet", "--detach", revision}); }

// The folder lies beside "repo" and "home", so those two names are taken. Git refuses a branch
// that is checked out elsewhere, such as the initial one while the working folder is still on it.
std::filesystem::path GitRepoBuilder::addWorktree(const std::string& folderName, const std::string& branch) {
  const std::filesystem::path folder = root_ / folderName;
  git({"worktree", "add", "--quiet", folder.string(), branch});
  return folder;
}

std::filesystem::path GitRepoBuilder::addWorktreeWithNewBranch(const std::string& folderName,
                                                               const std::string& newBranch,
                                                               const std::string& startPoint) {
  const std::filesystem::path folder = root_ / folderName;
  git({"worktree", "add", "--quiet", "-b", newBranch, folder.string(), startPoint});
  return folder;
}

// "^{commit}" peels an annotated tag to its commit and makes git fail for a tree or blob. Git's
// closing newline is cut off, so ids compare equal as strings.
std::string GitRepoBuilder::revParse(const std::string& revision) const {
  std::string out = git({"rev-parse", "--verify", "--end-of-options", revision + "^{commit}"});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The stream carries its own dates and does not move commits_. Only objects and refs change; the
// index and working folder stay as they were.
void GitRepoBuilder::fastImport(std::string_view stream) {
  git({"fast-import", "--quiet"}, std::string(stream));
}

}  // namespace quorvex
