// What the Self Review tab shows, derived from the notes and the loaded diff: the notes that lie on
// files of the diff (in path, line and creation order), the summary above them, each card's location
// label, type chip and code snippet, and the prompt made of those notes. Pure functions; never fail.
//
//   auto visible = SelfReviewContent::visibleComments(comments, diff ? &*diff : nullptr);
//   std::string summary = SelfReviewContent::summaryText(visible);      // "3 notes on 2 files"
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/UserComment.h"
#include "HighlightKit/HighlightCache.h"
#include "ReviewPresentation/DiffSnippet.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex {

/// Post-change lines by file path, for the files loaded so far.
using HeadLinesByPath = std::unordered_map<std::string, std::vector<std::string>>;
/// Syntax-coloured post-change lines by file path (lines by new-side number, from 1).
using HighlightedByFile = std::unordered_map<std::string, std::shared_ptr<const HighlightedLineMap>>;

namespace SelfReviewContent {

/// The notes on files of `diff` (by path; a renamed file's old path is not one), sorted by path (as
/// texts order), then line, then creation time; notes equal in all three keep their given order. None
/// without a diff.
[[nodiscard]] std::vector<UserComment> visibleComments(const std::vector<UserComment>& comments, const Diff* diff);

/// The number of distinct paths among the notes.
[[nodiscard]] std::size_t fileCount(const std::vector<UserComment>& visible);

/// "1 note on 1 file", "3 notes on 2 files".
[[nodiscard]] std::string summaryText(const std::vector<UserComment>& visible);

/// The prompt the editor is filled with: the prompt builder's text for the notes, in their order,
/// removed lines quoted from `diff`.
[[nodiscard]] std::string prompt(const std::vector<UserComment>& visible, const Diff* diff = nullptr);

/// "path:12", or "path:12–15" for a range (an en dash; the ends as stored, so "path:12–9" too).
[[nodiscard]] std::string locationLabel(const UserComment& comment);

/// What a card names a note by: its location label, followed by " (removed)" for a note on the old
/// side's (removed) lines.
[[nodiscard]] std::string cardLocationLabel(const UserComment& comment);

/// How a note's type is shown: the chip's text and the badge's symbol.
struct NoteTypeStyle {
  std::string_view chipText;
  std::string_view symbol;
};
[[nodiscard]] NoteTypeStyle noteTypeStyle(UserCommentType type);

/// The code a note is anchored to: its lines (the smaller end first) on its side of its file in the
/// diff, with the file's post-change lines when they are loaded. Of two files sharing the note's path
/// (a type change), the removed one serves the old side and the other the new side.
[[nodiscard]] std::vector<SnippetLine> snippet(const UserComment& comment, const Diff* diff,
                                               const HeadLinesByPath& headLinesByPath);

/// The syntax colours a note's snippet is drawn with: its file's for a new-side note, none for an
/// old-side note (the colours are those of the post-change text) or a file not highlighted yet.
[[nodiscard]] std::shared_ptr<const HighlightedLineMap> highlightedLines(const UserComment& comment,
                                                                         const HighlightedByFile& highlightedByFile);

}  // namespace SelfReviewContent

}  // namespace quorvex
