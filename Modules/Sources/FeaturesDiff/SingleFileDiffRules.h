// The rules of the single-file diff view, as plain functions: the view mode and its stored name, the
// key of the one rendered-items entry it keeps, the comment inputs of a file (findings by line, notes
// under the last line of their range with every spanned line marked), the initial scroll, the rows a
// line selection covers and the selection a click makes.
//
//   RenderedItemsKey key{renderMode(mode), file.id, contentVersion, notesVersion, aiCommentsSignature(ai), runtime};
//   DiffCommentInputs inputs = diffCommentInputs(runtime, file.path, commentsByLine(ai), notesOnFile);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/UserComment.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "PlatformDiffText/DiffCommentInputs.h"
#include "PlatformDiffText/DiffRenderedItems.h"
#include "PlatformFoundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex {

/// How the Diff tab shows a file: one column, or old and new side by side.
enum class DiffViewMode { unified, sideBySide };

/// "unified" or "sideBySide", the stored form.
[[nodiscard]] std::string_view diffViewModeName(DiffViewMode mode) noexcept;
/// The mode of a stored name; none for any other text.
[[nodiscard]] std::optional<DiffViewMode> diffViewModeNamed(std::string_view name) noexcept;
/// `split` for side by side, else `unified`.
[[nodiscard]] DiffRenderMode renderMode(DiffViewMode mode) noexcept;

/// A 64-bit hash over the count of findings and, for each in order, its id, line, severity name,
/// title, body and agent id (absent and present told apart). Kind, review, client, reviewer, parent
/// and creation time are left out.
[[nodiscard]] std::uint64_t aiCommentsSignature(const std::vector<Comment>& comments);

/// What decides whether the rendered items can be reused.
struct RenderedItemsKey {
  DiffRenderMode mode = DiffRenderMode::unified;
  std::string fileId;
  std::int64_t diffContentVersion = 0;
  std::int64_t userCommentsVersion = 0;
  std::uint64_t aiCommentsSignature = 0;
  DiffCommentsRuntimeKey runtimeKey;
  friend bool operator==(const RenderedItemsKey&, const RenderedItemsKey&) = default;
};

/// Findings grouped by their line, each list in the given order.
[[nodiscard]] std::unordered_map<std::int64_t, std::vector<Comment>> commentsByLine(const std::vector<Comment>& comments);

/// The comment inputs of one file: the findings by new-side line as given, and each note (in the given
/// order) listed under the last line of its range on its side, every line of the range marked.
[[nodiscard]] DiffCommentInputs diffCommentInputs(const DiffCommentsRuntimeKey& runtimeKey, const std::string& filePath,
                                                  std::unordered_map<std::int64_t, std::vector<Comment>> aiCommentsByNewLine,
                                                  const std::vector<UserComment>& notes);

/// The scroll made when a file is first shown: to the row of line max(t − 8, 1), else t, where t is
/// the first hunk's new start, anchored at the top. None when suppressed, without hunks, without line
/// rows, or when t ≥ 2 and the head lines are not there.
[[nodiscard]] std::optional<DiffScrollRequest> initialScrollRequest(const DiffFile& file, bool headLinesEmpty,
                                                                    const DiffRenderedItems& items,
                                                                    bool suppressInitialScroll, const Uuid& id);

/// The line a row shows on a side: the new number of its right side, the old number of its left
/// side; none for a comment row, an index outside the items or a side without that number.
[[nodiscard]] std::optional<std::int64_t> lineOfRow(const DiffRenderedItems& items, std::int64_t index, DiffSide side);

/// The line rows a selection on this file covers (none for a selection of another path).
[[nodiscard]] std::set<std::int64_t> selectedRowIndices(
    const DiffRenderedItems& items, const std::optional<DiffCommentsController::LineSelection>& selection,
    const std::string& filePath);

/// The selection after a click on a row's side: with Shift on the current selection's file and side,
/// the anchor stays and the clicked line becomes the extent; otherwise the clicked line alone. None
/// when the click names no line.
[[nodiscard]] std::optional<DiffCommentsController::LineSelection> selectionAfterClick(
    const DiffRenderedItems& items, std::int64_t index, DiffSide side, bool extend,
    const std::optional<DiffCommentsController::LineSelection>& current, const std::string& filePath);

}  // namespace quorvex
