/*
 * Turns findings, notes, rendered rows and clicks into plain values for showing one file's diff,
 * without keeping state between calls. Findings are hashed into a signature that tells whether
 * rendered items can be reused, and are grouped by line before they join the notes in the comment
 * inputs. Rows and line numbers meet in lineOfRow, on which both the highlighted rows and the
 * click handling rest, so the two agree on which rows can be selected. Cases without an answer
 * come back as an empty optional or set instead of an error.
 */
#include "FeaturesDiff/SingleFileDiffRules.h"

#include <algorithm>

namespace quorvex {

std::string_view diffViewModeName(DiffViewMode mode) noexcept {
  return mode == DiffViewMode::sideBySide ? "sideBySide" : "unified";
}

// The match is exact, including case: "SideBySide" gives none.
std::optional<DiffViewMode> diffViewModeNamed(std::string_view name) noexcept {
  if (name == "unified") return DiffViewMode::unified;
  if (name == "sideBySide") return DiffViewMode::sideBySide;
  return std::nullopt;
}

DiffRenderMode renderMode(DiffViewMode mode) noexcept {
  return mode == DiffViewMode::sideBySide ? DiffRenderMode::split : DiffRenderMode::unified;
}

namespace {

// FNV-1a over the bytes fed, finished with a splitmix step.
class SignatureHasher {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      state_ ^= p[i];
      state_ *= 0x100000001b3ULL;
    }
  }
  // Feeds the value's bytes as they lie in memory, so the hash depends on the machine's byte
  // order.
  void integer(std::uint64_t value) { bytes(&value, sizeof value); }
  void text(std::string_view value) {
    // The length goes first so that neighbouring texts cannot run together: "ab", "c" feeds 2, ab,
    // 1, c, while "a", "bc" feeds 1, a, 2, bc.
    integer(value.size());
    bytes(value.data(), value.size());
  }
  void optionalText(const std::optional<std::string>& value) {
    // The flag separates an absent text, which feeds just 0, from an empty one, which feeds 1 and
    // then the length 0.
    integer(value ? 1 : 0);
    if (value) text(*value);
  }
  [[nodiscard]] std::uint64_t finish() const {
    std::uint64_t z = state_ + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// Hashing names instead of enumerator values keeps the signature the same if the enumerators are
// reordered.
std::string_view severityName(CommentSeverity severity) {
  switch (severity) {
    case CommentSeverity::info:
      return "info";
    case CommentSeverity::suggestion:
      return "suggestion";
    case CommentSeverity::warning:
      return "warning";
    case CommentSeverity::error:
      return "error";
  }
  // Reached only by a value outside the enumerators, which then counts as info.
  return "info";
}

}  // namespace

std::uint64_t aiCommentsSignature(const std::vector<Comment>& comments) {
  SignatureHasher hasher;
  hasher.integer(comments.size());
  for (const auto& comment : comments) {
    const auto& id = comment.id.value.bytes();
    hasher.bytes(id.data(), id.size());
    hasher.integer(static_cast<std::uint64_t>(comment.line));
    hasher.text(severityName(comment.severity));
    hasher.optionalText(comment.title);
    hasher.text(comment.body);
    hasher.optionalText(comment.agentId);
  }
  return hasher.finish();
}

std::unordered_map<std::int64_t, std::vector<Comment>> commentsByLine(const std::vector<Comment>& comments) {
  std::unordered_map<std::int64_t, std::vector<Comment>> byLine;
  for (const auto& comment : comments) byLine[comment.line].push_back(comment);
  return byLine;
}

DiffCommentInputs diffCommentInputs(const DiffCommentsRuntimeKey& runtimeKey, const std::string& filePath,
                                    std::unordered_map<std::int64_t, std::vector<Comment>> aiCommentsByNewLine,
                                    const std::vector<UserComment>& notes) {
  DiffCommentInputs inputs;
  inputs.runtimeKey = runtimeKey;
  inputs.filePath = filePath;
  // Taken over without a path check, unlike the notes below, so the caller must pass the findings
  // of this file.
  inputs.aiCommentsByNewLine = std::move(aiCommentsByNewLine);
  for (const auto& note : notes) {
    if (note.filePath != filePath) continue;
    const std::int64_t end = note.lineEnd.value_or(note.line);
    const std::int64_t first = std::min(note.line, end);
    const std::int64_t last = std::max(note.line, end);
    inputs.userCommentsByAnchor[DiffCommentInputs::AnchorKey{last, note.side}].push_back(note);
    for (std::int64_t j = first; j <= last; ++j) inputs.markerAnchors.insert(DiffCommentInputs::AnchorKey{j, note.side});
  }
  return inputs;
}

std::optional<DiffScrollRequest> initialScrollRequest(const DiffFile& file, bool headLinesEmpty,
                                                      const DiffRenderedItems& items, bool suppressInitialScroll,
                                                      const Uuid& id) {
  if (suppressInitialScroll || file.hunks.empty()) return std::nullopt;
  const std::int64_t start = file.hunks.front().newStart;
  if (start >= 2 && headLinesEmpty) return std::nullopt;
  if (items.itemIndexByNewLine.empty()) return std::nullopt;
  auto at = items.itemIndexByNewLine.find(std::max<std::int64_t>(start - 8, 1));
  if (at == items.itemIndexByNewLine.end()) at = items.itemIndexByNewLine.find(start);
  if (at == items.itemIndexByNewLine.end()) return std::nullopt;
  return DiffScrollRequest{id, at->second, DiffScrollAnchor::top};
}

std::optional<std::int64_t> lineOfRow(const DiffRenderedItems& items, std::int64_t index, DiffSide side) {
  // Checked while still signed, because a negative index would turn into a huge one in the cast
  // below.
  if (index < 0 || index >= static_cast<std::int64_t>(items.items.size())) return std::nullopt;
  const AlignmentRow* row = alignmentRow(items.items[static_cast<std::size_t>(index)]);
  if (row == nullptr) return std::nullopt;
  if (side == DiffSide::new_) return row->right ? row->right->newLine : std::nullopt;
  return row->left ? row->left->oldLine : std::nullopt;
}

std::set<std::int64_t> selectedRowIndices(const DiffRenderedItems& items,
                                          const std::optional<DiffCommentsController::LineSelection>& selection,
                                          const std::string& filePath) {
  std::set<std::int64_t> rows;
  if (!selection || selection->filePath != filePath) return rows;
  const LineRange range = selection->lines();
  for (std::size_t i = 0; i < items.items.size(); ++i) {
    const auto line = lineOfRow(items, static_cast<std::int64_t>(i), selection->side);
    if (line && *line >= range.lowerBound && *line <= range.upperBound) rows.insert(static_cast<std::int64_t>(i));
  }
  return rows;
}

std::optional<DiffCommentsController::LineSelection> selectionAfterClick(
    const DiffRenderedItems& items, std::int64_t index, DiffSide side, bool extend,
    const std::optional<DiffCommentsController::LineSelection>& current, const std::string& filePath) {
  const auto line = lineOfRow(items, index, side);
  if (!line) return std::nullopt;
  // With the anchor at 10, an extending click on 14 selects 10 to 14, and another on 7 then
  // selects 7 to 10, since the anchor is carried over. A click on the other side or in another
  // file starts afresh.
  if (extend && current && current->filePath == filePath && current->side == side) {
    return DiffCommentsController::LineSelection{filePath, side, current->anchorLine, *line};
  }
  return DiffCommentsController::LineSelection{filePath, side, *line, *line};
}

}  // namespace quorvex
