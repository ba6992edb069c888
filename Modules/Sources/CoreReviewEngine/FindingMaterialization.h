// How a reviewer's decoded findings become the stored shapes: a line comment from an anchored finding
// (severity and kind fixed up, title trimmed, reply linked through the run's handle map, impact
// appended to the body of a warning or error), the body every annotation made from a finding gets,
// and the diagnostic annotation "comment_anchor" that records why a finding's anchor was relocated or
// rejected.
//
//   Comment c = comment(anchoredFinding, reviewId, reviewerId, handles);
//   ReviewAnnotation d = annotation(diagnostic, findingAsDecoded, reviewId, reviewerId);
//
// Pure functions apart from the new identifier and the current time the results get.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewPromptSupport/ReviewCommentAnchorResolver.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex {

/// Handle text ("F3") to the stored finding it names; filled by a sequential panel, empty otherwise.
using FindingHandles = std::unordered_map<std::string, FindingParent>;

/// A line finding: path, line and severity all present.
[[nodiscard]] inline bool isLineFinding(const RawFinding& finding) { return finding.hasPathLineAndSeverity(); }

/// The impact trimmed of whitespace and newlines; absent when absent or blank.
[[nodiscard]] std::optional<std::string> trimmedImpact(const RawFinding& finding);

/// For a line finding of severity warning or error (any letter case) with a non-blank impact: the
/// trimmed body, a blank line and "Impact: <impact>" (the impact line alone for a blank body).
/// Otherwise the body unchanged.
[[nodiscard]] std::string commentBody(const RawFinding& finding);

/// The comment of an anchored finding: severity from the lower-cased text ("info" when absent, info
/// for unknown text); parent from `handles` under the exact `respondsTo` key; kind from the lenient
/// kind (proposal when unknown) brought into line with whether a parent was found; trimmed title.
[[nodiscard]] Comment comment(const RawFinding& finding, const ReviewID& reviewId,
                              const std::optional<ReviewerID>& reviewer, const FindingHandles& handles);

/// The diagnostic annotation (title "comment_anchor") of a relocated or rejected anchor, from the
/// finding as the reviewer gave it. Its body is one "key: value" line per fact, in a fixed order.
[[nodiscard]] ReviewAnnotation annotation(const ReviewCommentAnchorDiagnostic& diagnostic, const RawFinding& finding,
                                          const ReviewID& reviewId, const std::optional<ReviewerID>& reviewer);

/// True for a finding of severity warning or error (any letter case) without a non-blank impact: not
/// worth a line comment.
[[nodiscard]] bool needsDemotion(const RawFinding& finding);
/// The note such a finding becomes: kind "note" with its section, title, body and reply handle.
[[nodiscard]] RawFinding demotedToNote(const RawFinding& finding);
/// The annotation kind of a finding kind (any letter case): note, diagnostic and tradeoff as named
/// (refinement when replying), counterpoint and agreement only as replies, everything else a note
/// (refinement when replying).
[[nodiscard]] AnnotationKind annotationKind(const std::string& kind, bool hasParent);

/// Appends "<key>: <trimmed value>" unless the value is absent or blank.
void appendLine(std::string_view key, const std::optional<std::string>& value, std::vector<std::string>& lines);

}  // namespace quorvex
