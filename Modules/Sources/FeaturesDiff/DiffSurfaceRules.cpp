/*
 * Decides what the diff surface shows and turns a jump to a line into a scroll request, with
 * functions that keep nothing between calls. Findings are filtered to one file and then snapped to
 * its lines; the snapped list feeds both the comment inputs and the line a jump lands on.
 * resolveDiffJump runs that whole chain, renders the file and looks up the target's row. Its
 * result carries a file id and a view mode, and scrollRequestFor hands it out just for that pair.
 */
#include "FeaturesDiff/DiffSurfaceRules.h"

#include "CoreReviewPromptSupport/FindingPrecisionGate.h"
#include "FeaturesDiff/DiffFileIdentity.h"
#include "PlatformDiffText/DiffItemRenderer.h"

#include <utility>

namespace quorvex {

DiffScrollTarget::DiffScrollTarget(std::string filePath, std::int64_t line, DiffSide side)
    : id(Uuid::random()), filePath(std::move(filePath)), line(line), side(side) {}

DiffSurfaceContent surfaceContent(const Diff* diff, bool isLoadingDiff) noexcept {
  if (diff != nullptr) return diff->files.empty() ? DiffSurfaceContent::noChanges : DiffSurfaceContent::fileSplit;
  return isLoadingDiff ? DiffSurfaceContent::loading : DiffSurfaceContent::noDiff;
}

namespace {

// Findings are looked up on the new side. An equal path is not enough, because both halves of a
// type change can carry it; locationIsOnFile picks the half.
std::vector<Comment> unsnappedFindingsOnFile(const Diff& diff, const DiffFile& file,
                                             const std::vector<Comment>& reviewComments) {
  std::vector<Comment> onFile;
  for (const auto& finding : reviewComments) {
    if (finding.filePath == file.path && locationIsOnFile(diff, file, finding.filePath, DiffSide::new_)) {
      onFile.push_back(finding);
    }
  }
  return onFile;
}

}  // namespace

std::vector<Comment> findingsOnFile(const Diff& diff, const DiffFile& file, const std::vector<Comment>& reviewComments) {
  return CommentLineAnchor::snap(unsnappedFindingsOnFile(diff, file, reviewComments), file);
}

std::optional<DiffCommentInputs> fileCommentInputs(bool hasCommentsController, const DiffCommentsRuntimeKey& runtimeKey,
                                                   const DiffFile& file, const std::vector<Comment>& snappedFindings,
                                                   const std::vector<UserComment>& notesOnFile) {
  if (!hasCommentsController) return std::nullopt;
  return diffCommentInputs(runtimeKey, file.path, commentsByLine(snappedFindings), notesOnFile);
}

std::int64_t scrollLine(const DiffScrollTarget& target, const Diff& diff, const DiffFile& file,
                        const std::vector<Comment>& reviewComments, const std::vector<Comment>& snappedFindings) {
  if (target.side == DiffSide::old) return target.line;
  for (const auto& finding : reviewComments) {
    if (finding.filePath != file.path || finding.line != target.line) continue;
    if (!locationIsOnFile(diff, file, finding.filePath, DiffSide::new_)) continue;
    for (const auto& snapped : snappedFindings) {
      if (snapped.id == finding.id) return snapped.line;
    }
    return target.line;
  }
  return target.line;
}

std::optional<DiffScrollRequest> scrollRequestFor(const std::optional<ResolvedScrollRequest>& resolved,
                                                  const std::string& fileId, DiffViewMode mode) {
  // A request points at a row of one rendering, so it means nothing for another file or for the
  // same file in the other mode.
  if (!resolved || resolved->fileId != fileId || resolved->viewMode != mode) return std::nullopt;
  return resolved->request;
}

DiffJumpResolution resolveDiffJump(const std::optional<DiffScrollTarget>& target, const DiffJumpInputs& inputs) {
  if (!target) return {DiffJumpOutcome::none, std::nullopt};
  const DiffFile* file = inputs.selectedFile;
  if (!inputs.selectedFileId || file == nullptr || inputs.diff == nullptr || file->id != *inputs.selectedFileId ||
      !locationIsOnFile(*inputs.diff, *file, target->filePath, target->side)) {
    return {DiffJumpOutcome::waits, std::nullopt};
  }
  // Tested before linesLoaded: the surface loads no lines for a binary file, so the target could
  // otherwise stay pending.
  if (file->isBinary) return {DiffJumpOutcome::finished, std::nullopt};
  if (!inputs.linesLoaded) return {DiffJumpOutcome::waits, std::nullopt};

  // Named empty values stand in for null inputs. A temporary in the conditional expressions below
  // would make them copy the whole container.
  static const std::vector<std::string> noLines;
  static const HighlightedLineMap noColours;
  static const std::vector<Comment> noFindings;
  static const std::vector<UserComment> noNotes;
  const std::vector<Comment>& reviewComments = inputs.reviewComments ? *inputs.reviewComments : noFindings;
  const std::vector<Comment> snapped = findingsOnFile(*inputs.diff, *file, reviewComments);
  const auto commentInputs = fileCommentInputs(inputs.hasCommentsController, DiffCommentsRuntimeKey{Uuid::random()},
                                               *file, snapped, inputs.notesOnFile ? *inputs.notesOnFile : noNotes);
  // These inputs must match what the file view renders with, since comment rows shift the rows
  // below them. The items are dropped on return, which is why a random runtime key will do.
  const DiffRenderedItems items = DiffItemRenderer::render(
      *file, inputs.headLines ? *inputs.headLines : noLines, inputs.intraLineLookup,
      inputs.syntaxByLine ? *inputs.syntaxByLine : noColours, commentInputs ? &*commentInputs : nullptr,
      renderMode(inputs.viewMode));
  const std::int64_t line = scrollLine(*target, *inputs.diff, *file, reviewComments, snapped);
  DiffJumpResolution resolution{DiffJumpOutcome::finished, std::nullopt};
  // A line without a row still finishes the jump, just without a request, so the target does not
  // wait for ever.
  if (auto row = items.scrollTarget(line, target->side)) {
    resolution.resolved = ResolvedScrollRequest{file->id, inputs.viewMode, DiffScrollRequest::fresh(*row)};
  }
  return resolution;
}

}  // namespace quorvex
