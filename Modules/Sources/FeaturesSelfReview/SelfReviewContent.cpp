/*
 * Turns the stored notes and an optional diff into the values the tab displays. visibleComments
 * comes first: fileCount, summaryText and prompt take its result and filter nothing themselves,
 * while the labels, the snippet and the colours work on one note at a time. Nothing is kept
 * between calls, and without a diff both visibleComments and snippet return an empty list.
 */
#include "FeaturesSelfReview/SelfReviewContent.h"

#include "FeaturesDiff/DiffFileIdentity.h"
#include "FeaturesSelfReview/UserCommentsPromptBuilder.h"
#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"

#include <algorithm>

namespace quorvex::SelfReviewContent {

std::vector<UserComment> visibleComments(const std::vector<UserComment>& comments, const Diff* diff) {
  if (diff == nullptr) return {};
  const DiffPathSet paths = diff->filePaths();
  std::vector<UserComment> visible;
  for (const auto& comment : comments) {
    if (paths.contains(comment.filePath)) visible.push_back(comment);
  }
  std::stable_sort(visible.begin(), visible.end(), [](const UserComment& a, const UserComment& b) {
    if (const int order = text::canonicalCompare(a.filePath, b.filePath); order != 0) return order < 0;
    if (a.line != b.line) return a.line < b.line;
    return a.createdAt < b.createdAt;
  });
  return visible;
}

std::size_t fileCount(const std::vector<UserComment>& visible) {
  // The same set type that visibleComments filters with, so both agree on which paths count as
  // equal.
  DiffPathSet paths;
  for (const auto& comment : visible) paths.insert(comment.filePath);
  return paths.size();
}

std::string summaryText(const std::vector<UserComment>& visible) {
  const std::size_t notes = visible.size();
  const std::size_t files = fileCount(visible);
  // Only exactly 1 takes the singular, so an empty list reads "0 notes on 0 files".
  return std::to_string(notes) + (notes == 1 ? " note" : " notes") + " on " + std::to_string(files) +
         (files == 1 ? " file" : " files");
}

std::string prompt(const std::vector<UserComment>& visible, const Diff* diff) {
  return UserCommentsPromptBuilder::build(visible, diff);
}

std::string locationLabel(const UserComment& comment) {
  std::string label = visiblePath(comment.filePath) + ":" + std::to_string(comment.line);
  // Reading lineEnd relies on isMultiLine being true only when it is set.
  if (comment.isMultiLine()) label += "\u2013" + std::to_string(*comment.lineEnd);
  return label;
}

std::string cardLocationLabel(const UserComment& comment) {
  return locationLabel(comment) + (comment.side == DiffSide::old ? " (removed)" : "");
}

NoteTypeStyle noteTypeStyle(UserCommentType type) {
  switch (type) {
    case UserCommentType::note:
      return {"note", "note.text"};
    case UserCommentType::suggestion:
      return {"suggestion", "lightbulb"};
    case UserCommentType::issue:
      return {"issue", "exclamationmark.octagon"};
    case UserCommentType::nit:
      return {"nit", "scissors"};
    case UserCommentType::explain:
      return {"explain", "questionmark"};
  }
  // Reached by a value that matches no case, which is then shown as a plain note.
  return {"note", "note.text"};
}

std::vector<SnippetLine> snippet(const UserComment& comment, const Diff* diff, const HeadLinesByPath& headLinesByPath) {
  if (diff == nullptr) return {};
  const DiffFile* file = fileForLocation(*diff, comment.filePath, comment.side);
  if (file == nullptr) return {};
  const LineRange range = comment.lineRange();
  // An lvalue to stand in for a file whose lines are not loaded: with a temporary instead, the
  // conditional below would copy the whole file's lines.
  static const std::vector<std::string> none;
  const auto head = headLinesByPath.find(comment.filePath);
  return DiffSnippet::lines(*file, comment.side, range.lowerBound, range.upperBound,
                            head == headLinesByPath.end() ? none : head->second);
}

std::shared_ptr<const HighlightedLineMap> highlightedLines(const UserComment& comment,
                                                           const HighlightedByFile& highlightedByFile) {
  if (comment.side == DiffSide::old) return nullptr;
  const auto entry = highlightedByFile.find(comment.filePath);
  return entry == highlightedByFile.end() ? nullptr : entry->second;
}

}  // namespace quorvex::SelfReviewContent
