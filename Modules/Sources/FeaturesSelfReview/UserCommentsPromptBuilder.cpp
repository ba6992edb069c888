/*
 * Turns notes into prompt text in one pass: build() groups them by path, sorts each group and
 * appends a heading and list items to one string. openingParagraph() words the start from the refs
 * of the first note as passed in, before any sorting. For notes on the old side, quotedLines()
 * fetches the removed text and quoteBlock() fences it beneath the item. Nothing is kept between
 * calls.
 */
#include "FeaturesSelfReview/UserCommentsPromptBuilder.h"

#include "CoreDomain/Repo.h"
#include "FeaturesDiff/DiffFileIdentity.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/PromptText.h"
#include "PlatformFoundation/Text.h"
#include "ReviewPresentation/DiffSnippet.h"

#include <algorithm>
#include <map>

namespace quorvex::UserCommentsPromptBuilder {

namespace {

// Begins with a space because it is appended straight after a ref, a sha or a phrase.
constexpr const char* kRequest =
    " and have collected notes anchored to specific lines. Please look up each referenced line and address the note.";

/// Paths equal as text form one group; groups in ascending order.
struct PathOrder {
  // The map treats two paths as the same key when neither orders before the other, so spellings
  // that compare as equal share one section, headed by the spelling met first.
  bool operator()(const std::string& a, const std::string& b) const { return text::canonicalCompare(a, b) < 0; }
};

std::string lineLabel(const UserComment& comment) {
  const std::string side = comment.side == DiffSide::old ? "old (removed) " : "";
  if (!comment.lineEnd || *comment.lineEnd == comment.line) return side + "line " + std::to_string(comment.line);
  return side + "lines " + std::to_string(comment.line) + "\u2013" + std::to_string(*comment.lineEnd);
}

/// The removed lines an old-side note is about, as the diff holds them; none without them.
std::vector<std::string> quotedLines(const UserComment& comment, const Diff* diff) {
  // New-side notes are never quoted, and without a diff there is nothing to quote from; the empty
  // result makes build() leave the block out.
  if (comment.side != DiffSide::old || diff == nullptr) return {};
  const DiffFile* file = fileForLocation(*diff, comment.filePath, comment.side);
  if (file == nullptr) return {};
  const LineRange range = comment.lineRange();
  std::vector<std::string> quoted;
  for (auto& line : DiffSnippet::lines(*file, DiffSide::old, range.lowerBound, range.upperBound, {})) {
    // Keeps only the lines marked as anchors, so any other line of the snippet stays out of the
    // quote.
    if (line.isAnchor) quoted.push_back(std::move(line.text));
  }
  return quoted;
}

/// A fenced block under the note's list item; the fence is longer than any backtick run inside.
std::string quoteBlock(const std::vector<std::string>& lines) {
  std::size_t longestRun = 0;
  for (const auto& line : lines) {
    std::size_t run = 0;
    for (const char c : line) {
      // Any other character resets the count, and run starts at 0 for each line, so backticks
      // never add up across a line break.
      run = c == '`' ? run + 1 : 0;
      longestRun = std::max(longestRun, run);
    }
  }
  // One backtick more than the longest run, and at least three: a quoted line containing ``` gets
  // a fence of four, so it cannot close the block early.
  const std::string fence(std::max<std::size_t>(3, longestRun + 1), '`');
  std::string block = "\n  " + fence;
  // The two-space indent matches the width of "- ", which keeps the block inside the note's list
  // item in Markdown.
  for (const auto& line : lines) block += "\n  " + line;
  return block + "\n  " + fence;
}

}  // namespace

std::string openingParagraph(const std::string& baseRef, const std::string& headRef) {
  // The working-tree marker is checked before a route is made from the refs, so this head gets its
  // wording whatever the base is.
  if (headRef == RepoDetailController::workingTreeCommentHead) {
    return std::string("I'm reviewing the uncommitted changes in my working tree") + kRequest;
  }
  const RepoRoute route = RepoRoute::fromHeadAndBase(headRef, baseRef);
  switch (route.which()) {
    case RepoRoute::Case::workingTree:
      return std::string("I'm reviewing the uncommitted changes in my working tree") + kRequest;
    case RepoRoute::Case::commit:
      return "I'm reviewing the changes of commit " + route.commitPayload()->sha + kRequest;
    case RepoRoute::Case::branchAgainstBase:
      return "I'm reviewing the local branch " + promptLine(headRef) + " against " + promptLine(baseRef) + kRequest;
  }
  return std::string("I'm reviewing changes") + kRequest;
}

std::string build(const std::vector<UserComment>& comments, const Diff* diff) {
  // This return must come before the front() calls below, which need at least one note.
  if (comments.empty()) return {};

  std::map<std::string, std::vector<const UserComment*>, PathOrder> byPath;
  // The groups hold pointers into `comments`, which outlives the map, so no note is copied.
  for (const auto& comment : comments) byPath[comment.filePath].push_back(&comment);

  std::string prompt = openingParagraph(comments.front().baseRef, comments.front().headRef);
  for (auto& [path, notes] : byPath) {
    // Notes with the same line and creation time keep their input order, so the same input gives
    // the same prompt.
    std::stable_sort(notes.begin(), notes.end(), [](const UserComment* a, const UserComment* b) {
      if (a->line != b->line) return a->line < b->line;
      return a->createdAt < b->createdAt;
    });
    prompt += "\n\n### " + promptLine(path);
    for (const auto* note : notes) {
      prompt += "\n- " + lineLabel(*note) + " [" + std::string(enumName(note->type)) + "]: ";
      // Trims only the ends; line breaks within the body stay.
      prompt += text::trim(note->body, text::TrimSet::whitespacesAndNewlines);
      if (const auto quoted = quotedLines(*note, diff); !quoted.empty()) prompt += quoteBlock(quoted);
    }
  }
  return prompt;
}

}  // namespace quorvex::UserCommentsPromptBuilder
