// The self-contained, storable form of the diff a review ran against.
//
// A snapshot is stored with its review (as JSON text) so the review can be shown and served without
// the repository; the MCP server embeds its file objects unchanged in its diff payload. Compared with
// the live Diff it adds per file a language, an omission reason and optionally the file's text after
// the change, and per hunk the line counts of both sides; it drops the file's id and keeps no former
// path.
//
//   DiffSnapshot snapshot(diff.files, languagesByPath, postChangeLinesByPath);
//   std::string stored = encodeJsonText(snapshot);
//   Diff shown(decodeJsonText<DiffSnapshot>(stored));
//
// JSON: member names are the field names; absent optionals are left out. Decoding requires every
// non-optional member ("isBinary" too), reads a missing or null optional as absent, ignores unknown
// members and throws JsonError on a wrong type or an unknown case name.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "PlatformFoundation/Json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvex {

/// One line of a snapshot hunk. The field order differs from DiffLine's: the text comes last.
struct DiffSnapshotLine {
  enum class Kind { context, added, removed };

  Kind kind = Kind::context;
  std::optional<std::int64_t> oldLine;
  std::optional<std::int64_t> newLine;
  /// The line's text without terminator (DiffLine's `text`).
  std::string content;

  friend bool operator==(const DiffSnapshotLine& a, const DiffSnapshotLine& b);
};

struct DiffSnapshotHunk {
  std::int64_t oldStart = 0;
  /// Lines on the old side (context plus removed), as stored; a rebuilt Hunk recounts from its lines.
  std::int64_t oldLines = 0;
  std::int64_t newStart = 0;
  /// Lines on the new side (context plus added).
  std::int64_t newLines = 0;
  std::vector<DiffSnapshotLine> lines;

  friend bool operator==(const DiffSnapshotHunk& a, const DiffSnapshotHunk& b);
};

struct DiffSnapshotFile {
  enum class ChangeType { added, modified, removed, renamed };

  std::string path;
  /// Former path; snapshots this system builds leave it absent, and rebuilding ignores it.
  std::optional<std::string> oldPath;
  /// Lower-case language name supplied by the builder's caller.
  std::optional<std::string> language;
  ChangeType changeType = ChangeType::modified;
  bool isBinary = false;
  /// Why the hunks were left out ("userExcludedPath", "wholeFileDeletion", "binary", "lockFile",
  /// "largeFile", "diffBudget"); only the MCP server's trimmed copies carry one.
  std::optional<std::string> omissionReason;
  std::vector<DiffSnapshotHunk> hunks;
  /// The whole file after the change, one element per line without terminators.
  std::optional<std::vector<std::string>> postChangeLines;

  friend bool operator==(const DiffSnapshotFile& a, const DiffSnapshotFile& b);
};

struct DiffSnapshot {
  using LanguagesByPath = std::unordered_map<std::string, std::string>;
  using LinesByPath = std::unordered_map<std::string, std::vector<std::string>>;

  std::vector<DiffSnapshotFile> files;

  DiffSnapshot() = default;
  explicit DiffSnapshot(std::vector<DiffSnapshotFile> files) : files(std::move(files)) {}
  /// Builds a snapshot of a diff's files. Languages and post-change lines are looked up by the
  /// file's exact path; entries for paths that are not among the files are ignored. Never fails.
  DiffSnapshot(const std::vector<DiffFile>& diffFiles, const LanguagesByPath& languages,
               const LinesByPath& postChangeLines);

  /// Path to post-change lines for the files that carry them. When two files share a path (only a
  /// hand-made snapshot can do that) the first one's lines are kept.
  [[nodiscard]] LinesByPath postChangeLinesByPath() const;

  friend bool operator==(const DiffSnapshot& a, const DiffSnapshot& b);
};

/// Hash values agree with operator== (texts by canonical equivalence); never stored or sent.
[[nodiscard]] std::size_t hashValue(const DiffSnapshotLine& line);
[[nodiscard]] std::size_t hashValue(const DiffSnapshotHunk& hunk);
[[nodiscard]] std::size_t hashValue(const DiffSnapshotFile& file);
[[nodiscard]] std::size_t hashValue(const DiffSnapshot& snapshot);

template <>
struct JsonEnumNames<DiffSnapshotLine::Kind> {
  static constexpr std::array names{"context", "added", "removed"};
};

template <>
struct JsonEnumNames<DiffSnapshotFile::ChangeType> {
  static constexpr std::array names{"added", "modified", "removed", "renamed"};
};

template <>
struct JsonCoding<DiffSnapshotLine> {
  static DiffSnapshotLine decode(const Json& value, std::string_view path);
  static Json encode(const DiffSnapshotLine& line);
};

template <>
struct JsonCoding<DiffSnapshotHunk> {
  static DiffSnapshotHunk decode(const Json& value, std::string_view path);
  static Json encode(const DiffSnapshotHunk& hunk);
};

template <>
struct JsonCoding<DiffSnapshotFile> {
  static DiffSnapshotFile decode(const Json& value, std::string_view path);
  static Json encode(const DiffSnapshotFile& file);
};

template <>
struct JsonCoding<DiffSnapshot> {
  static DiffSnapshot decode(const Json& value, std::string_view path);
  static Json encode(const DiffSnapshot& snapshot);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::DiffSnapshotLine> {
  std::size_t operator()(const quorvex::DiffSnapshotLine& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::DiffSnapshotHunk> {
  std::size_t operator()(const quorvex::DiffSnapshotHunk& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::DiffSnapshotFile> {
  std::size_t operator()(const quorvex::DiffSnapshotFile& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::DiffSnapshot> {
  std::size_t operator()(const quorvex::DiffSnapshot& v) const { return quorvex::hashValue(v); }
};
