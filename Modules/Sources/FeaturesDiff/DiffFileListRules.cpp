/*
 * Turns a diff's files and findings into what the file list draws: sorted folder groups, totals,
 * captions, badges, dots and a width. Grouping comes first, since the totals and the width are
 * computed from the finished groups and not from the diff. Files are reached by path when grouping
 * and by id when findings are attached. The functions keep no state between calls, so each result
 * depends on the arguments and, for colours, on the standard palettes.
 */
#include "FeaturesDiff/DiffFileListRules.h"

#include "DesignSystemTokens/Palette.h"
#include "FeaturesDiff/DiffFileIdentity.h"
#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace quorvex {

namespace {

std::string_view withoutTrailingSlash(std::string_view path) {
  // The size test keeps a lone "/" from becoming empty. One slash goes at most: "a//" becomes
  // "a/".
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

DiffFileListEntry DiffFileListEntry::of(const DiffFile& file) {
  return DiffFileListEntry{file.id, file.path, visiblePath(fileListLastPathComponent(file.path)), file.status, file.isBinary,
                           file.lineCounts()};
}

std::string fileListLastPathComponent(std::string_view path) {
  path = withoutTrailingSlash(path);
  const auto slash = path.rfind('/');
  // "/" is returned whole; cutting after its slash would leave an empty name.
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string DiffFileGrouper::folderKey(std::string_view path) {
  path = withoutTrailingSlash(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // Without this case "/x" would yield an empty key and land among the root files.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::vector<DiffFileGroup> DiffFileGrouper::group(const std::vector<DiffFile>& files) {
  // NFC forms compared bytewise: UTF-8 byte order is scalar order.
  struct Keyed {
    std::string sortKey;
    DiffFileListEntry entry;
  };
  std::map<std::string, std::vector<Keyed>> byFolder;
  // The first spelling met of each folder. Spellings that differ only in normalisation share one
  // group, which is labelled with this one.
  std::map<std::string, std::string> folderByNfc;
  for (const auto& file : files) {
    std::string folder = folderKey(file.path);
    std::string folderNfc = text::nfc(folder);
    // Must come before the next statement, which moves the key away.
    folderByNfc.try_emplace(folderNfc, folder);
    byFolder[std::move(folderNfc)].push_back(Keyed{text::nfc(file.path), DiffFileListEntry::of(file)});
  }
  std::vector<DiffFileGroup> groups;
  groups.reserve(byFolder.size());
  // std::map orders the empty key first, then byte order.
  for (auto& [nfcKey, keyed] : byFolder) {
    // Stable, so that files with the same path keep the order they have in the diff.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.sortKey < b.sortKey; });
    DiffFileGroup group;
    const std::string& key = folderByNfc[nfcKey];
    group.id = key.empty() ? "<root>" : key;
    group.displayName = key.empty() ? "/" : visiblePath(key);
    group.files.reserve(keyed.size());
    for (auto& k : keyed) group.files.push_back(std::move(k.entry));
    groups.push_back(std::move(group));
  }
  return groups;
}

DiffFileListSummary DiffFileListSummary::of(const std::vector<DiffFileGroup>& groups) {
  DiffFileListSummary summary;
  for (const auto& group : groups) {
    summary.fileCount += static_cast<std::int64_t>(group.files.size());
    for (const auto& file : group.files) {
      if (file.isBinary) continue;
      summary.added += file.lineCounts.added;
      summary.removed += file.lineCounts.removed;
    }
  }
  return summary;
}

std::string filesChangedText(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " file changed" : " files changed");
}

std::optional<std::string> addedCountText(std::int64_t count) {
  if (count < 1) return std::nullopt;
  std::string text = "+";
  text += std::to_string(count);
  return text;
}

std::optional<std::string> removedCountText(std::int64_t count) {
  if (count < 1) return std::nullopt;
  return "\u2212" + std::to_string(count);
}

DiffStatusBadge statusBadge(DiffFile::Status status) {
  const Palette& p = Palette::standard();
  switch (status) {
    case DiffFile::Status::added:
      return {'A', p.success, p.success.withOpacity(0.22)};
    case DiffFile::Status::modified:
      return {'M', p.accentInk, p.accentSoft};
    case DiffFile::Status::removed:
      return {'D', p.danger, p.danger.withOpacity(0.22)};
    case DiffFile::Status::renamed:
      return {'R', p.accent, p.accent.withOpacity(0.2)};
  }
  // Reached only by a value outside the enumerators, which is shown as modified.
  return {'M', p.accentInk, p.accentSoft};
}

std::vector<CommentSeverity> severityDots(const std::vector<Comment>& findings) {
  std::vector<CommentSeverity> dots;
  // The outer loop runs over severities, not findings, which fixes the order and yields each
  // severity at most once.
  for (CommentSeverity severity :
       {CommentSeverity::error, CommentSeverity::warning, CommentSeverity::suggestion, CommentSeverity::info}) {
    if (std::any_of(findings.begin(), findings.end(), [&](const Comment& c) { return c.severity == severity; })) {
      dots.push_back(severity);
    }
  }
  return dots;
}

DynamicColor severityDotColor(CommentSeverity severity) {
  const SystemColors& system = SystemColors::standard();
  switch (severity) {
    case CommentSeverity::error:
      return system.red;
    case CommentSeverity::warning:
      return system.orange;
    case CommentSeverity::suggestion:
      return system.indigo;
    case CommentSeverity::info:
      return system.blue;
  }
  return system.blue;
}

std::unordered_map<std::string, std::vector<Comment>> findingsByFileId(const Diff& diff,
                                                                      const std::vector<Comment>& findings) {
  std::unordered_map<std::string, std::vector<Comment>> result;
  std::unordered_map<std::string, const DiffFile*> fileByPath;
  for (const auto& finding : findings) {
    // Caches the lookup by path, a null result included, so that many findings on one path scan
    // the diff's files once.
    auto [at, inserted] = fileByPath.try_emplace(finding.filePath, nullptr);
    if (inserted) at->second = fileForLocation(diff, finding.filePath, DiffSide::new_);
    if (at->second != nullptr) result[at->second->id].push_back(finding);
  }
  return result;
}

double idealFileListWidth(const std::vector<DiffFileGroup>& groups,
                          const std::function<double(std::string_view)>& measure,
                          const std::function<std::optional<double>(std::string_view)>& upperBound) {
  constexpr double kPadding = 180;
  double widest = 0;
  for (const auto& group : groups) {
    for (const auto& file : group.files) {
      // Leaves only the inner loop, but the same test stops every later group at its first file.
      if (widest >= DiffFileListWidths::maximum) break;
      if (upperBound) {
        const std::optional<double> bound = upperBound(file.name);
        // With nothing wide seen yet, a bound of 140 is skipped, as 140 + 180 only reaches the
        // standard 320. Once the widest is 400, bounds up to 220 are skipped. Skipped names cannot
        // change the result, which is raised to the standard width below.
        if (bound && *bound + kPadding <= std::max(DiffFileListWidths::standard, widest)) continue;
      }
      widest = std::max(widest, measure(file.name) + kPadding);
    }
  }
  // A widest name of 150.3 gives 330.3, rounded up to 331; one of 500 gives 680, cut to 640.
  const double ideal = std::max(DiffFileListWidths::standard, std::ceil(widest));
  return std::min(ideal, DiffFileListWidths::maximum);
}

std::string binaryFileCaption(DiffFile::Status status) {
  switch (status) {
    case DiffFile::Status::added:
      return "Binary file added";
    case DiffFile::Status::modified:
      return "Binary file changed";
    case DiffFile::Status::removed:
      return "Binary file removed";
    case DiffFile::Status::renamed:
      return "Binary file renamed";
  }
  return "Binary file changed";
}

}  // namespace quorvex
