// Diffs, findings and notes written compactly for the diff views' tests.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/UserComment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::fixtures {

/// Lines as " text" (context), "-text" (removed) or "+text" (added), numbered from the two starts.
inline Hunk hunkAt(std::int64_t oldStart, std::int64_t newStart, const std::vector<std::string>& markedLines) {
  std::vector<DiffLine> lines;
  std::int64_t oldLine = oldStart;
  std::int64_t newLine = newStart;
  for (const auto& marked : markedLines) {
    // The first character is only the marker, so each entry needs at least that one: a blank
    // context line is written " ", and substr throws std::out_of_range on an empty string.
    const std::string text = marked.substr(1);
    switch (marked[0]) {
      // Each kind advances only the sides it exists on. From starts 10 and 20, " a", "-b", "+c", "
      // d" become a at 10/20, b at old 11, c at new 21 and d at 12/22.
      case '-': lines.emplace_back(DiffLine::Kind::removed, text, oldLine++, std::nullopt); break;
      case '+': lines.emplace_back(DiffLine::Kind::added, text, std::nullopt, newLine++); break;
      default: lines.emplace_back(DiffLine::Kind::context, text, oldLine++, newLine++); break;
    }
  }
  return Hunk(oldStart, newStart, std::move(lines));
}

// The hunks come first because they are what a test varies; a file given nothing else is a
// modified text file at src/main.cpp.
inline DiffFile fileOf(std::vector<Hunk> hunks, std::string path = "src/main.cpp",
                       DiffFile::Status status = DiffFile::Status::modified, bool binary = false) {
  return DiffFile(std::move(path), std::nullopt, std::move(hunks), status, binary);
}

/// "l1", "l2", ... "l<count>".
inline std::vector<std::string> numberedLines(int count) {
  std::vector<std::string> lines;
  // Counts from 1 so that the text matches the line's number; a count of zero or less gives an
  // empty list.
  for (int i = 1; i <= count; ++i) lines.push_back("l" + std::to_string(i));
  return lines;
}

// Both IDs are drawn anew on each call, so two findings with the same text and line still differ,
// and none shares its review with another.
inline Comment finding(std::string path, std::int64_t line, CommentSeverity severity = CommentSeverity::warning,
                       std::string body = "finding") {
  return Comment(CommentID::random(), ReviewID::random(), std::move(path), line, severity, CommentKind::bug, std::nullopt,
                 std::move(body), std::nullopt, std::nullopt, std::nullopt, std::nullopt, Timestamp{});
}

// Without lineEnd the note has no end line. The branches are fixed as main and feature, so a view
// under test has to be given the same pair where it matches notes by branch.
inline UserComment note(std::string path, std::int64_t line, std::optional<std::int64_t> lineEnd = std::nullopt,
                        DiffSide side = DiffSide::new_, std::string body = "note") {
  return UserComment(UserCommentID::random(), RepoID(Uuid()), "main", "feature", std::move(path), side, line, lineEnd,
                     UserCommentType::note, std::move(body), Timestamp{}, Timestamp{});
}

}  // namespace quorvex::fixtures
