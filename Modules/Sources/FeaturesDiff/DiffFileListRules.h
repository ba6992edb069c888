// What the Diff tab's file list shows, as plain rules: the folder groups, the summary line, the change
// badge of a row, its line counts, the severity dots of its findings, the list's ideal width and the
// caption of a binary file's placeholder.
//
// A group's files are light entries (id, path, name, status, binary flag, line counts) rather than
// whole `DiffFile`s, so that grouping a diff of thousands of files never copies its hunks. Files are
// told apart by `DiffFile::id`: the two halves of a type change are two entries of one folder.
//
//   std::vector<DiffFileGroup> groups = DiffFileGrouper::group(diff.files);
//   DiffFileListSummary totals = DiffFileListSummary::of(groups);   // "12 files changed", +40, −3
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "DesignSystemTokens/DynamicColor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex {

/// One row of the file list.
struct DiffFileListEntry {
  /// `DiffFile::id`: the row's identity and the selection's value.
  std::string id;
  std::string path;
  /// The last path component as drawn (visiblePath: controls written out), the row's title.
  std::string name;
  DiffFile::Status status = DiffFile::Status::modified;
  bool isBinary = false;
  DiffFile::LineCounts lineCounts;

  [[nodiscard]] static DiffFileListEntry of(const DiffFile& file);
  friend bool operator==(const DiffFileListEntry&, const DiffFileListEntry&) = default;
};

/// The files of one folder.
struct DiffFileGroup {
  /// The folder ("src/app"), or "<root>" for files at the repository root.
  std::string id;
  /// The folder as shown: the same path as drawn (visiblePath), or "/" for the root.
  std::string displayName;
  /// Sorted by path.
  std::vector<DiffFileListEntry> files;

  friend bool operator==(const DiffFileGroup&, const DiffFileGroup&) = default;
};

class DiffFileGrouper {
 public:
  DiffFileGrouper() = delete;

  /// One group per parent folder: the root first, then the folders in ascending order, each with its
  /// files sorted by path (stable). Order is that of Unicode scalars after NFC, case-sensitive.
  [[nodiscard]] static std::vector<DiffFileGroup> group(const std::vector<DiffFile>& files);
  /// The folder key of a path: the path without its last component ("" at the root; one trailing
  /// "/" is dropped first; "/x" gives "/").
  [[nodiscard]] static std::string folderKey(std::string_view path);
};

/// The last path component ("main.c" of "src/app/main.c"; a trailing "/" is dropped first).
[[nodiscard]] std::string fileListLastPathComponent(std::string_view path);

/// The summary line's figures: every file counts; the totals leave binary files out.
struct DiffFileListSummary {
  std::int64_t fileCount = 0;
  std::int64_t added = 0;
  std::int64_t removed = 0;

  [[nodiscard]] static DiffFileListSummary of(const std::vector<DiffFileGroup>& groups);
  friend bool operator==(const DiffFileListSummary&, const DiffFileListSummary&) = default;
};

/// "1 file changed", "0 files changed", "12 files changed".
[[nodiscard]] std::string filesChangedText(std::int64_t count);
/// "+" and the count when at least 1, else nothing.
[[nodiscard]] std::optional<std::string> addedCountText(std::int64_t count);
/// The minus sign U+2212 and the count when at least 1, else nothing.
[[nodiscard]] std::optional<std::string> removedCountText(std::int64_t count);

/// The one-letter change badge of a row.
struct DiffStatusBadge {
  char letter = 'M';
  DynamicColor ink;
  DynamicColor fill;
  friend bool operator==(const DiffStatusBadge&, const DiffStatusBadge&) = default;
};
/// A green, M accent-ink on accent-soft, D red, R accent; fills at the status colour's low opacity.
[[nodiscard]] DiffStatusBadge statusBadge(DiffFile::Status status);

/// The severities present among a file's findings, in the order error, warning, suggestion, info.
[[nodiscard]] std::vector<CommentSeverity> severityDots(const std::vector<Comment>& findings);
/// The colour of a severity dot: system red, orange, indigo, blue.
[[nodiscard]] DynamicColor severityDotColor(CommentSeverity severity);

/// The findings of each file of `diff`, keyed by file id, each list in the order given. A finding is
/// on the file its path names on the new side (of a type change, the half that is not the removal);
/// findings of paths outside the diff are left out.
[[nodiscard]] std::unordered_map<std::string, std::vector<Comment>> findingsByFileId(const Diff& diff,
                                                                                    const std::vector<Comment>& findings);

/// The list's widths, in points.
struct DiffFileListWidths {
  static constexpr double minimum = 220;
  static constexpr double standard = 320;
  static constexpr double maximum = 640;
};

/// The widest file name (as `measure` gives it in the row font) plus 180, rounded up, between the
/// standard and the maximum width; the standard width without files. `upperBound`, when given, bounds
/// a name's width without measuring it (none: no bound known): a name whose bound cannot widen the
/// result is not measured, nor is any name once the result is the maximum.
[[nodiscard]] double idealFileListWidth(
    const std::vector<DiffFileGroup>& groups, const std::function<double(std::string_view)>& measure,
    const std::function<std::optional<double>(std::string_view)>& upperBound = {});

/// "Binary file " followed by added, changed, removed or renamed.
[[nodiscard]] std::string binaryFileCaption(DiffFile::Status status);

}  // namespace quorvex
