// Diffs, comments and rendered items written compactly for the diff text surface's tests.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/UserComment.h"
#include "PlatformDiffText/DiffCommentInputs.h"
#include "PlatformDiffText/DiffRenderedItems.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::fixtures {

/// Lines as " text" (context), "-text" (removed) or "+text" (added), numbered from the two starts.
inline Hunk hunkAt(std::int64_t oldStart, std::int64_t newStart, const std::vector<std::string>& markedLines) {
  // The two counters move apart as lines go by: hunkAt(10, 20, {" a", "-b", "+c", " d"}) numbers a
  // 10/20, b 11 on the old side only, c 21 on the new side only, and d 12/22.
  std::vector<DiffLine> lines;
  std::int64_t oldLine = oldStart;
  std::int64_t newLine = newStart;
  for (const auto& marked : markedLines) {
    // An empty string has no marker and substr(1) throws std::out_of_range for it, so an empty
    // context line has to be written as a single space.
    const std::string text = marked.substr(1);
    switch (marked[0]) {
      case '-': lines.emplace_back(DiffLine::Kind::removed, text, oldLine++, std::nullopt); break;
      case '+': lines.emplace_back(DiffLine::Kind::added, text, std::nullopt, newLine++); break;
      // Any first character other than '-' or '+' counts as context and is still dropped, so text
      // passed without its leading space loses its first letter.
      default: lines.emplace_back(DiffLine::Kind::context, text, oldLine++, newLine++); break;
    }
  }
  return Hunk(oldStart, newStart, std::move(lines));
}

// The default path is the one finding() and note() put in their comments; with another path here,
// those comments name a different file.
inline DiffFile fileOf(std::vector<Hunk> hunks, std::string path = "src/main.cpp") {
  return DiffFile(std::move(path), std::nullopt, std::move(hunks), DiffFile::Status::modified, false);
}

/// "l1", "l2", ... "l<count>".
inline std::vector<std::string> numberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("l" + std::to_string(i));
  return lines;
}

inline Comment finding(std::int64_t line, CommentSeverity severity, std::string body = "finding") {
  return Comment(CommentID::random(), ReviewID(Uuid()), "src/main.cpp", line, severity, CommentKind::bug, std::nullopt,
                 std::move(body), std::nullopt, std::nullopt, std::nullopt, std::nullopt, Timestamp{});
}

inline UserComment note(std::int64_t line, DiffSide side, std::string body = "note") {
  return UserComment(UserCommentID(Uuid()), RepoID(Uuid()), "main", "feature", "src/main.cpp", side, line, std::nullopt,
                     UserCommentType::note, std::move(body), Timestamp{}, Timestamp{});
}

inline const char* kindLetter(AlignmentRow::Side::Kind kind) {
  switch (kind) {
    case AlignmentRow::Side::Kind::context: return "c";
    case AlignmentRow::Side::Kind::added: return "a";
    case AlignmentRow::Side::Kind::removed: return "r";
  }
  return "?";
}

inline std::string number(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "-"; }

/// A side as `c 3/4 "  text"`, then `{2-5}` per intra-line range, `^` when anchorable, `*` with a
/// gutter marker.
inline std::string describe(const AlignmentRow::Side& side) {
  std::ostringstream out;
  out << kindLetter(side.kind) << ' ' << number(side.oldLine) << '/' << number(side.newLine) << " \""
      << side.body.text() << '"';
  for (const auto& r : side.intraLineRanges) out << '{' << r.lowerBound << '-' << r.upperBound << '}';
  if (side.isAnchorable) out << '^';
  if (side.hasGutterMarker) out << '*';
  return out.str();
}

/// An alignment row as `(h,l) L[...] R[...]` (an absent side as `-`); a comment row as
/// `#12 new ai=1 user=0`.
inline std::string describe(const PlatformDiffText::Item& item) {
  std::ostringstream out;
  if (const auto* row = alignmentRow(item)) {
    out << '(' << row->id.hunkIdx << ',' << row->id.lineIdx << ") L" << (row->left ? "[" + describe(*row->left) + "]" : "-")
        << " R" << (row->right ? "[" + describe(*row->right) + "]" : "-");
  } else {
    // An item that is not an alignment row is read as a comment row without a further test. Only
    // the number of comments is printed, so their bodies have to be checked on the payload.
    const auto& c = *commentRow(item);
    out << '#' << c.payload.line << ' ' << diffSideName(c.payload.side) << " ai=" << c.payload.aiComments.size()
        << " user=" << c.payload.userComments.size();
  }
  return out.str();
}

// Gives one string per item in the same order, so a position in the result is also the item's
// index.
inline std::vector<std::string> describe(const std::vector<PlatformDiffText::Item>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(describe(item));
  return out;
}

/// A unified context row of plain text (for the layout and selection tests).
inline PlatformDiffText::Item lineItem(std::string text, AlignmentRow::Side::Kind kind = AlignmentRow::Side::Kind::context,
                                       bool split = false) {
  // Line numbers and the row id keep their defaults, so rows built here are told apart by content
  // and by position in the list, not by id.
  AlignmentRow::Side side;
  side.kind = kind;
  side.body = AttributedText(std::move(text));
  side.isAnchorable = true;
  AlignmentRow row;
  // Split puts the same side in both columns whatever the kind. Otherwise the row has a single
  // side, left for a removed line and right for the rest, which is where the unified selection
  // tests look for it.
  if (split) {
    row.left = side;
    row.right = side;
  } else if (kind == AlignmentRow::Side::Kind::removed) {
    row.left = side;
  } else {
    row.right = side;
  }
  return row;
}

inline PlatformDiffText::Item commentItem(std::int64_t line, DiffSide side, std::vector<Comment> ai = {},
                                          std::vector<UserComment> user = {}) {
  // Path, line and side are written into both the payload and the row id below; change them
  // together so that the two name the same place.
  DiffCommentAttachmentPayload payload{DiffCommentsRuntimeKey{Uuid()}, "src/main.cpp", line, side, std::move(ai),
                                       std::move(user)};
  return PlatformDiffText::CommentRow{CommentRowID{"src/main.cpp", line, side}, std::move(payload)};
}

}  // namespace quorvex::fixtures
