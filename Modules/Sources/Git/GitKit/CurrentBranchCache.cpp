#include "GitKit/CurrentBranchCache.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

namespace quorvex {

namespace {

/// The first line of a small file, without its line end; none when it cannot be read.
std::optional<std::string> branchFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

/// The files that decide the current branch of the repository at `folder`, in the order they are
/// checked; none when its ".git" entry is not one this reads.
std::vector<std::string> branchDecidingFiles(const std::filesystem::path& folder) {
  const std::filesystem::path dotGit = folder / ".git";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(dotGit, error);
  std::filesystem::path gitDir;
  if (std::filesystem::is_directory(status)) {
    gitDir = dotGit;
  } else if (std::filesystem::is_regular_file(status)) {
    const std::optional<std::string> line = branchFirstLine(dotGit);
    constexpr std::string_view prefix = "gitdir: ";
    if (!line || !line->starts_with(prefix)) return {};
    gitDir = std::filesystem::path(line->substr(prefix.size()));
    if (gitDir.is_relative()) gitDir = folder / gitDir;
  } else {
    return {};
  }
  std::filesystem::path commonDir = gitDir;
  if (const std::optional<std::string> common = branchFirstLine(gitDir / "commondir")) {
    commonDir = std::filesystem::path(*common);
    if (commonDir.is_relative()) commonDir = gitDir / commonDir;
  }
  std::vector<std::string> files = {dotGit.string(), (gitDir / "commondir").string(), (gitDir / "HEAD").string(),
                                    (commonDir / "packed-refs").string()};
  const std::optional<std::string> head = branchFirstLine(gitDir / "HEAD");
  constexpr std::string_view symbolic = "ref: ";
  if (head && head->starts_with(symbolic)) {
    const std::string ref = head->substr(symbolic.size());
    // A ref that would leave the repository's folder is not one git writes: the entry is not kept.
    if (ref.find("..") != std::string::npos || ref.starts_with('/')) return {};
    files.push_back((commonDir / ref).string());
  }
  return files;
}

}  // namespace

std::optional<std::string> CurrentBranchCache::currentBranch(const std::filesystem::path& folder,
                                                             const std::function<std::optional<std::string>()>& read) {
  const std::string key = folder.lexically_normal().string();
  {
    const std::lock_guard lock(mutex_);
    const auto kept = entries_.find(key);
    if (kept != entries_.end()) {
      const bool unchanged = std::all_of(kept->second.decidedBy.begin(), kept->second.decidedBy.end(),
                                         [](const auto& entry) { return fileStampAt(entry.first) == entry.second; });
      if (unchanged) return kept->second.branch;
      entries_.erase(kept);
    }
  }
  const std::int64_t readStart = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
  // Taken before the read, so that a change made while it runs shows at the next check.
  Entry entry;
  for (std::string& file : branchDecidingFiles(folder)) {
    const Stamp stamp = fileStampAt(file);
    entry.decidedBy.emplace_back(std::move(file), stamp);
  }
  entry.branch = read();
  const bool settled = !entry.decidedBy.empty() &&
                       std::all_of(entry.decidedBy.begin(), entry.decidedBy.end(), [&](const auto& decided) {
                         return decided.second.mtimeSeconds + 1 < readStart;
                       });
  if (settled) {
    const std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, entry);
  }
  return entry.branch;
}

void CurrentBranchCache::keepOnly(const std::vector<std::filesystem::path>& folders) {
  std::set<std::string> keep;
  for (const std::filesystem::path& folder : folders) keep.insert(folder.lexically_normal().string());
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return !keep.contains(entry.first); });
}

std::size_t CurrentBranchCache::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace quorvex
