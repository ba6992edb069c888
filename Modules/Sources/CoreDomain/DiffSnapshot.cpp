// Building snapshots from diffs and back, equality, hashing and the JSON form.
#include "CoreDomain/DiffSnapshot.h"

#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

namespace {

// diffKind is the inverse of this mapping, so a new line kind needs a case in both or it comes
// back from a round trip as context.
DiffSnapshotLine::Kind snapshotKind(DiffLine::Kind kind) {
  switch (kind) {
    case DiffLine::Kind::context:
      return DiffSnapshotLine::Kind::context;
    case DiffLine::Kind::added:
      return DiffSnapshotLine::Kind::added;
    case DiffLine::Kind::removed:
      return DiffSnapshotLine::Kind::removed;
  }
  // Reached only by a value that matches no named case; such a line counts as unchanged.
  return DiffSnapshotLine::Kind::context;
}

DiffLine::Kind diffKind(DiffSnapshotLine::Kind kind) {
  switch (kind) {
    case DiffSnapshotLine::Kind::context:
      return DiffLine::Kind::context;
    case DiffSnapshotLine::Kind::added:
      return DiffLine::Kind::added;
    case DiffSnapshotLine::Kind::removed:
      return DiffLine::Kind::removed;
  }
  return DiffLine::Kind::context;
}

// Used when a snapshot is built, with fileStatus as the way back. Both fall back to modified for a
// value outside the named cases, the same value a new DiffSnapshotFile starts with.
DiffSnapshotFile::ChangeType changeType(DiffFile::Status status) {
  switch (status) {
    case DiffFile::Status::added:
      return DiffSnapshotFile::ChangeType::added;
    case DiffFile::Status::modified:
      return DiffSnapshotFile::ChangeType::modified;
    case DiffFile::Status::removed:
      return DiffSnapshotFile::ChangeType::removed;
    case DiffFile::Status::renamed:
      return DiffSnapshotFile::ChangeType::renamed;
  }
  return DiffSnapshotFile::ChangeType::modified;
}

DiffFile::Status fileStatus(DiffSnapshotFile::ChangeType type) {
  switch (type) {
    case DiffSnapshotFile::ChangeType::added:
      return DiffFile::Status::added;
    case DiffSnapshotFile::ChangeType::modified:
      return DiffFile::Status::modified;
    case DiffSnapshotFile::ChangeType::removed:
      return DiffFile::Status::removed;
    case DiffSnapshotFile::ChangeType::renamed:
      return DiffFile::Status::renamed;
  }
  return DiffFile::Status::modified;
}

}  // namespace

// Files, hunks and lines keep the diff's order, and texts are stored as strings of the snapshot's
// own. The two lookups compare paths byte for byte, whereas operator== compares them with
// textEqual, so a differently composed spelling of a path finds no language or lines here. oldPath
// and omissionReason are never set.
DiffSnapshot::DiffSnapshot(const std::vector<DiffFile>& diffFiles, const LanguagesByPath& languages,
                           const LinesByPath& postChangeLines) {
  files.reserve(diffFiles.size());
  for (const auto& diffFile : diffFiles) {
    DiffSnapshotFile file;
    file.path = diffFile.path;
    if (auto it = languages.find(diffFile.path); it != languages.end()) file.language = it->second;
    file.changeType = changeType(diffFile.status);
    file.isBinary = diffFile.isBinary;
    file.hunks.reserve(diffFile.hunks.size());
    for (const auto& hunk : diffFile.hunks) {
      DiffSnapshotHunk out;
      out.oldStart = hunk.oldStart;
      // Both counts come from the hunk's lines, not from a stored header. Two context lines, one
      // removed and three added give oldLines 3 and newLines 5.
      out.oldLines = hunk.oldSideLineCount();
      out.newStart = hunk.newStart;
      out.newLines = hunk.newSideLineCount();
      out.lines.reserve(hunk.lines.size());
      for (const auto& line : hunk.lines) {
        // The braces fill DiffSnapshotLine by position. oldLine and newLine have the same type, so
        // swapping them would still compile and silently exchange the two sides.
        out.lines.push_back({snapshotKind(line.kind), line.oldLine, line.newLine, line.text.str()});
      }
      file.hunks.push_back(std::move(out));
    }
    // A path without an entry leaves postChangeLines absent. An entry with no lines is stored as
    // present but empty, and the two states compare as different.
    if (auto it = postChangeLines.find(diffFile.path); it != postChangeLines.end()) file.postChangeLines = it->second;
    files.push_back(std::move(file));
  }
}

// Only path, change type, binary flag and hunks reach the Diff. Language, omission reason and
// post-change lines are dropped, so a caller who needs the lines takes them from
// postChangeLinesByPath.
Diff::Diff(const DiffSnapshot& snapshot) {
  files.reserve(snapshot.files.size());
  for (const auto& file : snapshot.files) {
    // The file's line texts share one buffer, as in a diff the Git service builds (a file too large
    // for one gives each line its own).
    std::string texts;
    // Texts are joined without separators, in the same hunk and line order as the loop below. The
    // offsets used there are right only while both loops visit the lines alike.
    for (const auto& hunk : file.hunks) {
      for (const auto& line : hunk.lines) texts += line.content;
    }
    std::optional<DiffLineText::SharedBuffer> shared;
    // The choice is made once per file, on the total bytes of its lines; a total of exactly
    // kMaxSize still shares.
    if (texts.size() <= DiffLineText::kMaxSize) shared.emplace(texts);
    // Counts through the whole file and is not reset per hunk, because the buffer spans all hunks.
    // With lines "ab" and "cde" in the first hunk and "f" in the second, the offsets are 0, 2 and
    // 5.
    std::size_t offset = 0;
    std::vector<Hunk> hunks;
    hunks.reserve(file.hunks.size());
    for (const auto& hunk : file.hunks) {
      if (shared) {
        DiffLines::Packer lines(*shared, hunk.lines.size());
        for (const auto& line : hunk.lines) {
          // Offset and length are in bytes. An empty line gets length 0 and leaves the offset
          // where it is.
          lines.add(diffKind(line.kind), offset, line.content.size(), line.oldLine, line.newLine);
          offset += line.content.size();
        }
        hunks.emplace_back(hunk.oldStart, hunk.newStart, lines.finish());
        continue;
      }
      std::vector<DiffLine> lines;
      lines.reserve(hunk.lines.size());
      // DiffLine takes the text before the two line numbers, unlike the order of fields in
      // DiffSnapshotLine.
      for (const auto& line : hunk.lines) lines.emplace_back(diffKind(line.kind), line.content, line.oldLine, line.newLine);
      hunks.emplace_back(hunk.oldStart, hunk.newStart, std::move(lines));
    }
    files.emplace_back(file.path, std::nullopt, std::move(hunks), fileStatus(file.changeType), file.isBinary);
  }
}

// The result has the type the building constructor takes, so it can be passed back when a snapshot
// is made again from a rebuilt Diff. A file without post-change lines gets no entry, while one
// with an empty list does.
DiffSnapshot::LinesByPath DiffSnapshot::postChangeLinesByPath() const {
  LinesByPath byPath;
  for (const auto& file : files) {
    if (!file.postChangeLines) continue;
    byPath.try_emplace(file.path, *file.postChangeLines);
  }
  return byPath;
}

// Kind and numbers are compared first, so the costlier text comparison runs only when they agree.
// textEqual takes U+00E9 and U+0065 U+0301 as the same text; a plain string comparison would not.
bool operator==(const DiffSnapshotLine& a, const DiffSnapshotLine& b) {
  return a.kind == b.kind && a.oldLine == b.oldLine && a.newLine == b.newLine && textEqual(a.content, b.content);
}

bool operator==(const DiffSnapshotHunk& a, const DiffSnapshotHunk& b) {
  return a.oldStart == b.oldStart && a.oldLines == b.oldLines && a.newStart == b.newStart &&
         a.newLines == b.newLines && a.lines == b.lines;
}

// Short fields come first and the hunks and whole-file text last, so most differing files are told
// apart without walking their lines.
bool operator==(const DiffSnapshotFile& a, const DiffSnapshotFile& b) {
  return a.changeType == b.changeType && a.isBinary == b.isBinary && textEqual(a.path, b.path) &&
         textEqual(a.oldPath, b.oldPath) && textEqual(a.language, b.language) &&
         textEqual(a.omissionReason, b.omissionReason) && a.hunks == b.hunks &&
         textEqual(a.postChangeLines, b.postChangeLines);
}

bool operator==(const DiffSnapshot& a, const DiffSnapshot& b) { return a.files == b.files; }

// Content goes through addText, the counterpart of textEqual. Hashing its raw bytes would give
// equal lines different hashes and break lookups in unordered containers.
std::size_t hashValue(const DiffSnapshotLine& line) {
  return Hasher().add(enumName(line.kind)).add(line.oldLine).add(line.newLine).addText(line.content).finish();
}

std::size_t hashValue(const DiffSnapshotHunk& hunk) {
  std::size_t seed = 0;
  hashCombine(seed, std::hash<std::int64_t>{}(hunk.oldStart));
  hashCombine(seed, std::hash<std::int64_t>{}(hunk.oldLines));
  hashCombine(seed, std::hash<std::int64_t>{}(hunk.newStart));
  hashCombine(seed, std::hash<std::int64_t>{}(hunk.newLines));
  hashCombine(seed, hunk.lines.size());
  for (const auto& line : hunk.lines) hashCombine(seed, hashValue(line));
  return seed;
}

// Covers the same fields as operator==. A field added to the hash but not to the comparison could
// make equal files hash differently. The hunk count goes in ahead of the hunk hashes, so the
// length of the list is part of the value.
std::size_t hashValue(const DiffSnapshotFile& file) {
  Hasher hasher;
  hasher.addText(file.path)
      .addText(file.oldPath)
      .addText(file.language)
      .add(enumName(file.changeType))
      .add(file.isBinary)
      .addText(file.omissionReason)
      .addRaw(file.hunks.size());
  for (const auto& hunk : file.hunks) hasher.addRaw(hashValue(hunk));
  return hasher.addText(file.postChangeLines).finish();
}

std::size_t hashValue(const DiffSnapshot& snapshot) {
  std::size_t seed = 0;
  hashCombine(seed, snapshot.files.size());
  for (const auto& file : snapshot.files) hashCombine(seed, hashValue(file));
  return seed;
}

DiffSnapshotLine JsonCoding<DiffSnapshotLine>::decode(const Json& value, std::string_view path) {
  JsonObjectReader r(value, std::string(path));
  DiffSnapshotLine line;
  line.kind = r.required<DiffSnapshotLine::Kind>("kind");
  line.oldLine = r.optional<std::int64_t>("oldLine");
  line.newLine = r.optional<std::int64_t>("newLine");
  line.content = r.required<std::string>("content");
  return line;
}

Json JsonCoding<DiffSnapshotLine>::encode(const DiffSnapshotLine& line) {
  JsonObjectWriter w;
  w.set("kind", line.kind);
  w.setOptional("oldLine", line.oldLine);
  w.setOptional("newLine", line.newLine);
  w.set("content", line.content);
  return w.take();
}

// The line counts are taken as stored and not compared with the decoded lines. They take part in
// equality and hashing, but the Diff constructor does not read them.
DiffSnapshotHunk JsonCoding<DiffSnapshotHunk>::decode(const Json& value, std::string_view path) {
  JsonObjectReader r(value, std::string(path));
  DiffSnapshotHunk hunk;
  hunk.oldStart = r.required<std::int64_t>("oldStart");
  hunk.oldLines = r.required<std::int64_t>("oldLines");
  hunk.newStart = r.required<std::int64_t>("newStart");
  hunk.newLines = r.required<std::int64_t>("newLines");
  hunk.lines = r.required<std::vector<DiffSnapshotLine>>("lines");
  return hunk;
}

Json JsonCoding<DiffSnapshotHunk>::encode(const DiffSnapshotHunk& hunk) {
  JsonObjectWriter w;
  w.set("oldStart", hunk.oldStart);
  w.set("oldLines", hunk.oldLines);
  w.set("newStart", hunk.newStart);
  w.set("newLines", hunk.newLines);
  w.set("lines", hunk.lines);
  return w.take();
}

// An absent postChangeLines stays absent and an empty array becomes an empty list, which keeps the
// distinction made when the snapshot was built. Member names here must match those in encode.
DiffSnapshotFile JsonCoding<DiffSnapshotFile>::decode(const Json& value, std::string_view path) {
  JsonObjectReader r(value, std::string(path));
  DiffSnapshotFile file;
  file.path = r.required<std::string>("path");
  file.oldPath = r.optional<std::string>("oldPath");
  file.language = r.optional<std::string>("language");
  file.changeType = r.required<DiffSnapshotFile::ChangeType>("changeType");
  file.isBinary = r.required<bool>("isBinary");
  file.omissionReason = r.optional<std::string>("omissionReason");
  file.hunks = r.required<std::vector<DiffSnapshotHunk>>("hunks");
  file.postChangeLines = r.optional<std::vector<std::string>>("postChangeLines");
  return file;
}

// Writes oldPath when a file has one, even though rebuilding a Diff ignores it, so decoding the
// result restores it.
Json JsonCoding<DiffSnapshotFile>::encode(const DiffSnapshotFile& file) {
  JsonObjectWriter w;
  w.set("path", file.path);
  w.setOptional("oldPath", file.oldPath);
  w.setOptional("language", file.language);
  w.set("changeType", file.changeType);
  w.set("isBinary", file.isBinary);
  w.setOptional("omissionReason", file.omissionReason);
  w.set("hunks", file.hunks);
  w.setOptional("postChangeLines", file.postChangeLines);
  return w.take();
}

// The file list is wrapped in an object under "files" rather than being the top-level array.
DiffSnapshot JsonCoding<DiffSnapshot>::decode(const Json& value, std::string_view path) {
  JsonObjectReader r(value, std::string(path));
  return DiffSnapshot(r.required<std::vector<DiffSnapshotFile>>("files"));
}

Json JsonCoding<DiffSnapshot>::encode(const DiffSnapshot& snapshot) {
  JsonObjectWriter w;
  w.set("files", snapshot.files);
  return w.take();
}

}  // namespace quorvex
