// The rules of the Diff tab's surface, as plain functions: what the surface shows (a placeholder, the
// loading indicator or the file split), the findings drawn with a file, and how a jump into the tab
// (a `DiffScrollTarget`) becomes one scroll request for the single-file view.
//
// Notes, findings and jumps name a path and a side; they are on the file that DiffFileIdentity's
// fileForLocation gives for them, so each half of a type change shows only its own.
//
//   DiffJumpResolution r = resolveDiffJump(target, inputs);
//   if (r.outcome == DiffJumpOutcome::finished) { resolved = r.resolved; target.reset(); }
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/HunkRefiner.h"
#include "CoreDomain/UserComment.h"
#include "FeaturesDiff/SingleFileDiffRules.h"
#include "HighlightKit/HighlightCache.h"
#include "PlatformDiffText/DiffCommentInputs.h"
#include "PlatformDiffText/DiffRenderedItems.h"
#include "PlatformFoundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// One jump into the Diff tab: a line of a file on a side; every jump has a fresh id.
struct DiffScrollTarget {
  Uuid id;
  std::string filePath;
  std::int64_t line = 0;
  DiffSide side = DiffSide::new_;

  DiffScrollTarget() = default;
  /// Draws a fresh random id.
  DiffScrollTarget(std::string filePath, std::int64_t line, DiffSide side);
  friend bool operator==(const DiffScrollTarget&, const DiffScrollTarget&) = default;
};

/// A scroll request worked out for one file (by id) in one view mode.
struct ResolvedScrollRequest {
  std::string fileId;
  DiffViewMode viewMode = DiffViewMode::unified;
  DiffScrollRequest request;
  friend bool operator==(const ResolvedScrollRequest&, const ResolvedScrollRequest&) = default;
};

enum class DiffSurfaceContent {
  /// "No Diff": nothing loaded and nothing loading.
  noDiff,
  /// The progress indicator: nothing loaded yet, a load running.
  loading,
  /// "No Changes": a diff without files.
  noChanges,
  /// The file list and the selected file.
  fileSplit,
};

/// A shown diff stays on screen while the next one loads.
[[nodiscard]] DiffSurfaceContent surfaceContent(const Diff* diff, bool isLoadingDiff) noexcept;

/// The findings on `file` (of `diff`), in order, moved onto lines the diff can show.
[[nodiscard]] std::vector<Comment> findingsOnFile(const Diff& diff, const DiffFile& file,
                                                  const std::vector<Comment>& reviewComments);

/// The comment inputs the single-file view renders `file` with: none without a comments controller;
/// else the findings by their (moved) line and the notes on the file.
[[nodiscard]] std::optional<DiffCommentInputs> fileCommentInputs(bool hasCommentsController,
                                                                 const DiffCommentsRuntimeKey& runtimeKey,
                                                                 const DiffFile& file,
                                                                 const std::vector<Comment>& snappedFindings,
                                                                 const std::vector<UserComment>& notesOnFile);

/// The line a jump lands on: an old-side target's line; for a new-side target on the line of a
/// finding of this file, the line that finding was moved to; else the target's line.
[[nodiscard]] std::int64_t scrollLine(const DiffScrollTarget& target, const Diff& diff, const DiffFile& file,
                                      const std::vector<Comment>& reviewComments,
                                      const std::vector<Comment>& snappedFindings);

/// The request offered to a file in a mode: the resolved one when it was worked out for both.
[[nodiscard]] std::optional<DiffScrollRequest> scrollRequestFor(const std::optional<ResolvedScrollRequest>& resolved,
                                                                const std::string& fileId, DiffViewMode mode);

/// What resolving a jump needs of the surface's current state.
struct DiffJumpInputs {
  const Diff* diff = nullptr;
  /// The controller's selected file id.
  std::optional<std::string> selectedFileId;
  /// The selected file of the diff, or null.
  const DiffFile* selectedFile = nullptr;
  /// The file's head lines are cached, or their read failed or was skipped.
  bool linesLoaded = false;
  const std::vector<std::string>* headLines = nullptr;
  const IntraLineLookup* intraLineLookup = nullptr;
  const HighlightedLineMap* syntaxByLine = nullptr;
  const std::vector<Comment>* reviewComments = nullptr;
  bool hasCommentsController = false;
  const std::vector<UserComment>* notesOnFile = nullptr;
  DiffViewMode viewMode = DiffViewMode::unified;
};

enum class DiffJumpOutcome {
  /// No target.
  none,
  /// The target's file is not the selected one, or its lines are not there yet: it stays pending.
  waits,
  /// The target is done (with a request when its line has a row): clear it.
  finished,
};

struct DiffJumpResolution {
  DiffJumpOutcome outcome = DiffJumpOutcome::none;
  std::optional<ResolvedScrollRequest> resolved;
};

/// Renders the selected file as the single-file view does and finds the row of the target's line
/// (a comment row hanging there first, at the top; else the line's row, centred). A binary file has
/// no rows: its target finishes at once.
[[nodiscard]] DiffJumpResolution resolveDiffJump(const std::optional<DiffScrollTarget>& target,
                                                 const DiffJumpInputs& inputs);

}  // namespace quorvex
