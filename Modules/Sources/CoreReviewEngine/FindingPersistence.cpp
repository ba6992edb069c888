// The checks every decoded finding goes through before it is stored, one row per write: body measure
// and degenerate log (model reviewers), anchoring of line findings with diagnostics for relocated and
// rejected anchors, the optional precision gate (model reviewers), the demotion of an unexplained
// warning or error to a note, and the comment or annotation itself. One answer's findings are taken in
// up to a bound; the rest are left out with a note that says how many were kept.
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/RunnerLog.h"
#include "PlatformFoundation/Text.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace quorvex {

namespace {

// Stops at the first scalar in a Unicode letter or number category. An empty body, or one such as
// "--", gives false.
bool hasLetterOrNumber(std::string_view body) {
  for (auto [offset, length, scalar] : text::ScalarView(body)) {
    (void)offset;
    (void)length;
    const auto group = text::generalCategoryGroup(scalar);
    if (group == text::GeneralCategoryGroup::letter || group == text::GeneralCategoryGroup::number) return true;
  }
  return false;
}

// 2000 as "2,000".
std::string groupedFindingCount(std::size_t count) {
  std::string digits = std::to_string(count);
  // Commas go in from the right, so the positions still to come do not shift: 1234567 gets one at
  // 4, then one at 1, giving "1,234,567". The index is signed because a two-digit count starts at
  // -1, which must end the loop at once.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

ReviewAnnotation findingLimitNote(const ReviewID& reviewId, const std::optional<ReviewerID>& reviewer) {
  const std::string count = groupedFindingCount(DiffReviewRunner::maxFindingsPerAnswer);
  std::string body = "This answer held more than " + count + " findings. The first " + count +
                     " were kept and the rest were left out.";
  return ReviewAnnotation(ReviewAnnotationID::random(), reviewId, AnnotationKind::diagnostic, "finding_limit",
                          std::move(body), std::nullopt, std::nullopt, reviewer, now());
}

}  // namespace

// Takes one finding from anchoring to its stored form. The tally is the record of what was
// written: stored findings go to persisted and extra annotations to diagnostics, and
// withdrawFindings relies on both lists to undo the writes.
void DiffReviewRunner::storeFinding(const RawFinding& finding, const ReviewID& reviewId,
                                    const std::optional<ReviewerID>& reviewer, const FindingHandles& handles,
                                    const Diff& diff, const PreparedReviewInputs& inputs, bool useGate,
                                    FindingTally& tally, const CancelToken& token) const {
  if (tally.taken >= maxFindingsPerAnswer) {
    // The flag lives in the tally, so the note is stored once however many further findings are
    // offered with the same tally.
    if (!tally.limitNoted) {
      const ReviewAnnotation note = findingLimitNote(reviewId, reviewer);
      overviewRepo_->appendAnnotation(note);
      tally.diagnostics.push_back(note.id);
      tally.limitNoted = true;
    }
    return;
  }
  // Counted before anchoring and the gate, so findings that are rejected or dropped later also use
  // up the bound.
  ++tally.taken;
  std::vector<PersistedFinding>& persisted = tally.persisted;
  const bool lineFinding = isLineFinding(finding);
  std::optional<ReviewCommentAnchorDiagnostic> relocation;
  // The copy receives the resolved anchor while the original keeps the requested one, which the
  // diagnostics need to report.
  RawFinding candidate = finding;
  if (lineFinding) {
    const auto resolution = ReviewCommentAnchorResolver::resolve(finding, inputs.commentAnchors, std::nullopt);
    switch (resolution.which()) {
      case ReviewCommentAnchorResolution::Case::rejected: {
        // A rejected anchor ends the finding here: only the diagnostic is stored, and the gate is
        // never asked.
        const ReviewAnnotation rejected = annotation(*resolution.diagnostic(), finding, reviewId, reviewer);
        overviewRepo_->appendAnnotation(rejected);
        tally.diagnostics.push_back(rejected.id);
        return;
      }
      case ReviewCommentAnchorResolution::Case::relocated:
        relocation = resolution.diagnostic();
        candidate = finding.withAnchor(resolution.anchor()->path, resolution.anchor()->line);
        break;
      case ReviewCommentAnchorResolution::Case::accepted:
        candidate = finding.withAnchor(resolution.anchor()->path, resolution.anchor()->line);
        break;
    }
  }
  // Runs after anchoring so that the gate judges the finding at its resolved path and line.
  // Without a configured gate every finding passes.
  if (useGate && findingPrecisionGate_) {
    const bool keep = findingPrecisionGate_(candidate, diff, token);
    // A gate cut short by the cancel decided nothing; the cancelled pass stores nothing more.
    token.throwIfCancelled();
    if (!keep) return;
  }
  // Written only once the gate has kept the finding, so a dropped finding leaves no relocation
  // diagnostic behind.
  if (relocation) {
    const ReviewAnnotation relocated = annotation(*relocation, finding, reviewId, reviewer);
    overviewRepo_->appendAnnotation(relocated);
    tally.diagnostics.push_back(relocated.id);
  }

  if (lineFinding) {
    if (needsDemotion(candidate)) {
      // Control continues to the annotation write below. The note keeps its reply handle, so with
      // a known parent it is stored as a refinement rather than a note.
      candidate = demotedToNote(candidate);
    } else {
      Comment stored = comment(candidate, reviewId, reviewer, handles);
      // The id is copied first because the comment is moved into the insert on the next line.
      const CommentID id = stored.id;
      commentsRepo_->insert({std::move(stored)});
      persisted.push_back(PersistedFinding{std::move(candidate), FindingParent::comment(id)});
      return;
    }
  }

  std::optional<FindingParent> parent;
  if (candidate.respondsTo && !handles.empty()) {
    if (auto it = handles.find(*candidate.respondsTo); it != handles.end()) parent = it->second;
  }
  // Only demoted findings and those that never had a full anchor get here. Neither is a line
  // finding, so commentBody returns the body unchanged.
  ReviewAnnotation stored(ReviewAnnotationID::random(), reviewId, annotationKind(candidate.kind, parent.has_value()),
                          candidate.title.value_or(""), commentBody(candidate), candidate.section, parent, reviewer,
                          now());
  const ReviewAnnotationID id = stored.id;
  overviewRepo_->appendAnnotation(stored);
  persisted.push_back(PersistedFinding{std::move(candidate), FindingParent::annotation(id)});
}

// Measures and stores the findings in the order given. Each is written before the next is looked
// at, so an exception or a cancel leaves the earlier ones stored and listed in the tally.
void DiffReviewRunner::persistFindings(const std::vector<RawFinding>& findings, FindingTally& tally,
                                       const std::string& model, const std::optional<std::string>& displayName,
                                       const ReviewID& reviewId, const std::optional<ReviewerID>& reviewer,
                                       const FindingHandles& handles, const Diff& diff,
                                       const PreparedReviewInputs& inputs, const CancelToken& token) const {
  for (const RawFinding& finding : findings) {
    if (tally.taken >= maxFindingsPerAnswer) {
      // Past the bound nothing more is measured: the first finding left out stores the note.
      storeFinding(finding, reviewId, reviewer, handles, diff, inputs, true, tally, token);
      return;
    }
    // Measured in graphemes after trimming, so a blank body counts as 0 and an accented letter as
    // one.
    const auto bodyChars = static_cast<std::int64_t>(
        text::graphemeCount(text::trim(finding.body, text::TrimSet::whitespacesAndNewlines)));
    tally.shortestBody = std::min(tally.shortestBody, bodyChars);
    // Both conditions must hold: "--" is degenerate, "ok" is not because it has letters, and "..."
    // is not because it reaches 3. A degenerate finding is logged and flagged but still goes on to
    // be stored.
    if (bodyChars < 3 && !hasLetterOrNumber(finding.body)) {
      tally.degenerateSeen = true;
      runnerlog::logger().error(
          "degenerate finding: model={} reviewer={} kind={} anchored={} line={} bodyChars={}", model,
          runnerlog::reviewerLabel(displayName), finding.kind, isLineFinding(finding), finding.line.value_or(-1),
          text::graphemeCount(finding.body));
    }
    storeFinding(finding, reviewId, reviewer, handles, diff, inputs, true, tally, token);
  }
}

// Deletes everything the tally lists as written, sorting the stored ids by type because comments
// and annotations live in different repositories.
void DiffReviewRunner::withdrawFindings(FindingTally& tally) const {
  std::vector<CommentID> comments;
  std::vector<ReviewAnnotationID> annotations = std::move(tally.diagnostics);
  for (const PersistedFinding& finding : tally.persisted) {
    if (auto id = finding.id.commentId()) comments.push_back(*id);
    if (auto id = finding.id.annotationId()) annotations.push_back(*id);
  }
  commentsRepo_->deleteComments(comments);
  overviewRepo_->deleteAnnotations(annotations);
  tally.persisted.clear();
  tally.diagnostics.clear();
  // With the count and the flag reset, findings stored later under this tally get the full bound
  // and a limit note of their own. The shortest body and the degenerate flag are kept.
  tally.taken = 0;
  tally.limitNoted = false;
}

}  // namespace quorvex
