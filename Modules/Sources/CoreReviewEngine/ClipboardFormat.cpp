/*
 * Builds Markdown from a review's summary, annotations, comments and user notes, at the size of
 * one item, one file or section, or the whole review. Larger texts are joined from the smaller
 * builders' results, and empty parts are left out before joining so that no doubled separators
 * appear. Block forms keep the line breaks inside a body, while the one-line forms used in the
 * whole review collapse them. Every function works from its arguments alone.
 */
#include "CoreReviewEngine/ClipboardFormat.h"

#include "PlatformFoundation/Text.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace quorvex {

namespace {

std::string trimmed(std::string_view value) {
  return std::string(text::trim(value, text::TrimSet::whitespacesAndNewlines));
}

// Folds each run of whitespace, line breaks included, into one space, so a body of several lines
// stays a single list item. The space is written only when a further piece follows: "a \n\n b"
// gives "a b", and blank input gives an empty string.
std::string collapsed(std::string_view value) {
  std::string out;
  std::string piece;
  auto endPiece = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += piece;
    piece.clear();
  };
  const std::string_view t = text::trim(value, text::TrimSet::whitespacesAndNewlines);
  for (auto [offset, length, scalar] : text::ScalarView(t)) {
    if (text::isInTrimSet(scalar, text::TrimSet::whiteSpaceProperty)) {
      endPiece();
    } else {
      // Copies the scalar's whole byte range, so multi-byte characters are not split.
      piece.append(t.substr(offset, length));
    }
  }
  // The trimmed text ends in a non-space character, so the last piece is still pending here.
  endPiece();
  return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Changes only an ASCII a-z first byte and keeps the rest, so "someName" becomes "SomeName"; an
// empty name stays empty.
std::string capitalized(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// A title of nothing but whitespace counts as absent, so callers need only one test and never
// print a blank title line.
std::optional<std::string> trimmedTitle(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  auto t = trimmed(*title);
  if (t.empty()) return std::nullopt;
  return t;
}

// The stable sort keeps comments on the same line in the order they were given.
std::vector<Comment> byLine(std::vector<Comment> comments) {
  std::stable_sort(comments.begin(), comments.end(), [](const Comment& a, const Comment& b) { return a.line < b.line; });
  return comments;
}

// Canonically equivalent spellings of a path, such as a precomposed and a decomposed "é", fall
// into one group. The map has no defined order, so reviewMarkdown keeps its own list of paths.
template <typename T>
using PathGroups = std::unordered_map<std::string, std::vector<T>, text::CanonicalHash, text::CanonicalEqual>;

}  // namespace

std::string lineRangeLabel(const UserComment& comment) {
  // An old-side number would otherwise read as the line of that number in the new file.
  const std::string side = comment.side == DiffSide::old ? "removed " : "";
  if (!comment.lineEnd || *comment.lineEnd == comment.line) return side + "L" + std::to_string(comment.line);
  auto low = std::min(comment.line, *comment.lineEnd);
  auto high = std::max(comment.line, *comment.lineEnd);
  return side + "L" + std::to_string(low) + "-L" + std::to_string(high);
}

// The views point at string literals, so they stay valid after the call; a value outside the enum
// reads as "Info".
std::string_view AIReviewClipboardFormat::severityLabel(CommentSeverity severity) noexcept {
  switch (severity) {
    case CommentSeverity::info: return "Info";
    case CommentSeverity::suggestion: return "Minor";
    case CommentSeverity::warning: return "Major";
    case CommentSeverity::error: return "Critical";
  }
  return "Info";
}

std::string AIReviewClipboardFormat::kindLabel(CommentKind kind) { return capitalized(enumName(kind)); }
std::string AIReviewClipboardFormat::kindLabel(AnnotationKind kind) { return capitalized(enumName(kind)); }

std::string_view UserCommentReviewFormat::typeLabel(UserCommentType type) noexcept {
  switch (type) {
    case UserCommentType::note: return "Note";
    case UserCommentType::suggestion: return "Suggestion";
    case UserCommentType::issue: return "Issue";
    case UserCommentType::nit: return "Nit";
    case UserCommentType::explain: return "Question";
  }
  return "Note";
}

std::string AIReviewClipboardFormat::commentBlock(const Comment& comment) {
  std::vector<std::string> lines;
  lines.push_back("### " + comment.filePath + " L" + std::to_string(comment.line) + " [" + kindLabel(comment.kind) +
                  " / " + std::string(severityLabel(comment.severity)) + "]");
  auto title = trimmedTitle(comment.title);
  if (title) lines.push_back(*title);
  auto body = trimmed(comment.body);
  if (!body.empty()) {
    // The empty item becomes a blank line between title and body once joined; without a title the
    // body directly follows the heading.
    if (title) lines.emplace_back();
    lines.push_back(std::move(body));
  }
  return joined(lines, "\n");
}

std::string UserCommentReviewFormat::commentBlock(const UserComment& comment) {
  std::vector<std::string> lines;
  lines.push_back("### " + comment.filePath + " " + lineRangeLabel(comment) + " [You/" +
                  std::string(typeLabel(comment.type)) + "]");
  auto body = trimmed(comment.body);
  if (!body.empty()) lines.push_back(std::move(body));
  return joined(lines, "\n");
}

// The title is part of the heading here, so a body is always set off by a blank line.
std::string AIReviewClipboardFormat::annotationBlock(const ReviewAnnotation& annotation) {
  std::vector<std::string> lines;
  lines.push_back("### [" + kindLabel(annotation.kind) + "] " + trimmed(annotation.title));
  auto body = trimmed(annotation.body);
  if (!body.empty()) {
    lines.emplace_back();
    lines.push_back(std::move(body));
  }
  return joined(lines, "\n");
}

// The path is left out because reviewMarkdown lists these lines under a heading for their file.
std::string AIReviewClipboardFormat::commentLine(const Comment& comment) {
  std::string line = "- L" + std::to_string(comment.line) + " [" + kindLabel(comment.kind) + " / " +
                     std::string(severityLabel(comment.severity)) + "] ";
  if (auto title = trimmedTitle(comment.title)) line += *title + " \u2014 ";
  line += collapsed(comment.body);
  return line;
}

std::string AIReviewClipboardFormat::userCommentLine(const UserComment& comment) {
  return "- " + lineRangeLabel(comment) + " [You/" + std::string(UserCommentReviewFormat::typeLabel(comment.type)) +
         "] " + collapsed(comment.body);
}

// Notes on the same line go oldest first, and those that also share a creation time keep their
// given order.
std::vector<UserComment> AIReviewClipboardFormat::userCommentOrder(std::vector<UserComment> comments) {
  std::stable_sort(comments.begin(), comments.end(), [](const UserComment& a, const UserComment& b) {
    if (a.line != b.line) return a.line < b.line;
    return a.createdAt < b.createdAt;
  });
  return comments;
}

// Does not filter by path: the caller must pass only this file's comments, as `path` is used just
// for the heading. User notes come first, then the review's comments, each sorted by line within
// its own group rather than interleaved. With neither there is no text, not even the heading.
std::string AIReviewClipboardFormat::fileFindingsMarkdown(std::string_view path, const std::vector<Comment>& comments,
                                                          const std::vector<UserComment>& userComments) {
  if (comments.empty() && userComments.empty()) return {};
  std::vector<std::string> items;
  items.push_back("## Findings \u2014 " + std::string(path));
  for (const auto& note : userCommentOrder(userComments)) items.push_back(UserCommentReviewFormat::commentBlock(note));
  for (const auto& comment : byLine(comments)) items.push_back(commentBlock(comment));
  return joined(items, "\n\n");
}

std::string AIReviewClipboardFormat::sectionBlock(const std::optional<std::string>& section,
                                                  const std::vector<ReviewAnnotation>& annotations) {
  std::vector<std::string> items;
  items.push_back("## " + (section && !section->empty() ? *section : std::string("Architectural notes")));
  for (const auto& annotation : annotations) items.push_back(annotationBlock(annotation));
  return joined(items, "\n\n");
}

// Searches a list instead of using a map so that sections keep their order: annotations in
// sections A, B, A give A with the first and third, then B with the second.
std::string AIReviewClipboardFormat::architecturalNotes(const std::vector<ReviewAnnotation>& annotations) {
  if (annotations.empty()) return {};
  // Keys in order of first appearance; an absent section and an empty one are different keys.
  std::vector<std::pair<std::optional<std::string>, std::vector<ReviewAnnotation>>> groups;
  for (const auto& annotation : annotations) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
      // Once this test passes, both keys are present or both absent, so the dereferences on the
      // next line are reached only when both have a value.
      if (group.first.has_value() != annotation.section.has_value()) return false;
      return !group.first || text::canonicallyEqual(*group.first, *annotation.section);
    });
    if (it == groups.end()) {
      groups.emplace_back(annotation.section, std::vector<ReviewAnnotation>{});
      // The iterator was at the old end and the insertion may have moved the storage, so it is
      // taken again.
      it = std::prev(groups.end());
    }
    it->second.push_back(annotation);
  }
  std::vector<std::string> blocks;
  for (const auto& [section, members] : groups) blocks.push_back(sectionBlock(section, members));
  return joined(blocks, "\n\n");
}

// True exactly when reviewMarkdown gives non-empty text; the conditions mirror the ones there, so
// change both together.
bool AIReviewClipboardFormat::hasReviewMarkdown(const std::optional<ReviewSummary>& summary,
                                                const std::vector<ReviewAnnotation>& annotations,
                                                const std::vector<Comment>& comments,
                                                const std::vector<UserComment>& userComments) {
  return (summary && !trimmed(summary->body).empty()) || !annotations.empty() || !comments.empty() ||
         !userComments.empty();
}

std::string AIReviewClipboardFormat::reviewMarkdown(const std::optional<ReviewSummary>& summary,
                                                    const std::vector<ReviewAnnotation>& annotations,
                                                    const std::vector<Comment>& comments,
                                                    const std::vector<UserComment>& userComments) {
  std::vector<std::string> parts;
  if (summary) {
    auto body = trimmed(summary->body);
    if (!body.empty()) parts.push_back("## Summary\n\n" + body);
  }
  if (!annotations.empty()) parts.push_back(architecturalNotes(annotations));
  if (!comments.empty() || !userComments.empty()) {
    PathGroups<Comment> commentsByPath;
    PathGroups<UserComment> notesByPath;
    std::vector<std::string> paths;
    // Must run before the path is added to either map, or the path would look known and never be
    // listed. Comments on a, b, a and notes on b, c give the paths a, b, c, each spelled as first
    // seen.
    auto notePath = [&](const std::string& path) {
      if (!commentsByPath.contains(path) && !notesByPath.contains(path)) paths.push_back(path);
    };
    for (const auto& comment : comments) {
      notePath(comment.filePath);
      commentsByPath[comment.filePath].push_back(comment);
    }
    for (const auto& note : userComments) {
      notePath(note.filePath);
      notesByPath[note.filePath].push_back(note);
    }
    // Sorting makes the file order independent of the order of the findings, and it compares paths
    // by the same equivalence that groups them.
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return text::canonicalCompare(a, b) < 0; });
    std::vector<std::string> items{"## Findings"};
    for (const auto& path : paths) {
      std::vector<std::string> lines{"### " + path};
      // A path may have entries in only one of the maps, so each is looked up with find, which
      // adds no empty group.
      if (auto it = notesByPath.find(path); it != notesByPath.end()) {
        for (const auto& note : userCommentOrder(it->second)) lines.push_back(userCommentLine(note));
      }
      if (auto it = commentsByPath.find(path); it != commentsByPath.end()) {
        for (const auto& comment : byLine(it->second)) lines.push_back(commentLine(comment));
      }
      items.push_back(joined(lines, "\n"));
    }
    parts.push_back(joined(items, "\n\n"));
  }
  if (parts.empty()) return {};
  // The title goes in last, once there is something below it, so an empty review gives empty text
  // instead of a lone heading.
  parts.insert(parts.begin(), "# AI review");
  return joined(parts, "\n\n");
}

}  // namespace quorvex
