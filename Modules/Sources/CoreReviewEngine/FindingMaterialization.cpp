/*
 * Builds comments and annotations from raw findings as plain values; storing them is left to the
 * caller. The demotion test and the body builder share the same severity and impact helpers, so a
 * line finding of severity warning or error that passes the test has an impact to append. The
 * comment builder does not repeat that test, so a caller has to ask for it first and turn a
 * failing finding into a note. Diagnostics are built separately, from the finding and the outcome
 * of anchoring it.
 */
#include "CoreReviewEngine/FindingMaterialization.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/Time.h"

#include <utility>

namespace quorvex {

namespace {

// The result is a view into the argument, so the text passed in must outlive it; callers copy it
// into a string before handing it on.
std::string_view trimmedView(std::string_view value) { return text::trim(value, text::TrimSet::whitespacesAndNewlines); }

bool isWarningOrError(const std::optional<std::string>& severity) {
  if (!severity) return false;
  const std::string lower = text::lowercased(*severity);
  return lower == "warning" || lower == "error";
}

// Absence is passed through rather than printed, so that appendLine drops the whole line for a
// missing number.
std::optional<std::string> decimal(const std::optional<std::int64_t>& value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

}  // namespace

bool needsDemotion(const RawFinding& finding) {
  return isWarningOrError(finding.severity) && !trimmedImpact(finding).has_value();
}

// Path, line, severity and impact are deliberately not carried over. Without them the result no
// longer counts as a line finding, and commentBody returns its body as it stands.
RawFinding demotedToNote(const RawFinding& finding) {
  RawFinding note;
  note.kind = "note";
  note.section = finding.section;
  note.title = finding.title;
  note.body = finding.body;
  note.respondsTo = finding.respondsTo;
  return note;
}

// A parent outweighs the named kind except for counterpoint and agreement: "Tradeoff" with a
// parent becomes refinement, while "agreement" without one becomes note.
AnnotationKind annotationKind(const std::string& kind, bool hasParent) {
  const std::string lower = text::lowercased(kind);
  if (lower == "note") return hasParent ? AnnotationKind::refinement : AnnotationKind::note;
  if (lower == "diagnostic") return hasParent ? AnnotationKind::refinement : AnnotationKind::diagnostic;
  if (lower == "tradeoff") return hasParent ? AnnotationKind::refinement : AnnotationKind::tradeoff;
  if (lower == "counterpoint") return hasParent ? AnnotationKind::counterpoint : AnnotationKind::note;
  if (lower == "agreement") return hasParent ? AnnotationKind::agreement : AnnotationKind::note;
  return hasParent ? AnnotationKind::refinement : AnnotationKind::note;
}

std::optional<std::string> trimmedImpact(const RawFinding& finding) {
  if (!finding.impact) return std::nullopt;
  auto t = trimmedView(*finding.impact);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string commentBody(const RawFinding& finding) {
  if (isLineFinding(finding) && isWarningOrError(finding.severity)) {
    if (auto impact = trimmedImpact(finding)) {
      const std::string_view body = trimmedView(finding.body);
      if (body.empty()) return "Impact: " + *impact;
      // For example, the body " Leaks a handle. " with the impact "Crash" gives "Leaks a handle.",
      // an empty line, then "Impact: Crash".
      return std::string(body) + "\n\nImpact: " + *impact;
    }
  }
  return finding.body;
}

Comment comment(const RawFinding& finding, const ReviewID& reviewId, const std::optional<ReviewerID>& reviewer,
                const FindingHandles& handles) {
  // There are two fallbacks: absent text is looked up as "info", and text that names no severity
  // ends as info too. An odd severity therefore never stops a finding from becoming a comment.
  const auto severity =
      enumFromName<CommentSeverity>(text::lowercased(finding.severity.value_or("info"))).value_or(CommentSeverity::info);
  std::optional<FindingParent> parent;
  // A handle that is not in the map is not an error; the parent stays empty and the comment stands
  // on its own.
  if (finding.respondsTo && !handles.empty()) {
    if (auto it = handles.find(*finding.respondsTo); it != handles.end()) parent = it->second;
  }
  const CommentKind base = commentKindFromLenient(finding.kind).value_or(CommentKind::proposal);
  // This needs the result of the parent lookup, not just the presence of respondsTo, so a reply to
  // an unknown handle is treated as no reply.
  const CommentKind kind = normalized(base, parent.has_value());
  std::optional<std::string> title;
  if (finding.title) {
    auto t = trimmedView(*finding.title);
    if (!t.empty()) title = std::string(t);
  }
  return Comment(CommentID::random(), reviewId, finding.path.value_or(""), finding.line.value_or(0), severity, kind,
                 std::move(title), commentBody(finding), std::nullopt, std::nullopt, reviewer, parent, now());
}

void appendLine(std::string_view key, const std::optional<std::string>& value, std::vector<std::string>& lines) {
  if (!value) return;
  auto t = trimmedView(*value);
  if (t.empty()) return;
  lines.push_back(std::string(key) + ": " + std::string(t));
}

ReviewAnnotation annotation(const ReviewCommentAnchorDiagnostic& diagnostic, const RawFinding& finding,
                            const ReviewID& reviewId, const std::optional<ReviewerID>& reviewer) {
  // The first five lines are written unconditionally. The later ones go through appendLine and
  // vanish when absent or blank, so the number of lines varies but their order does not.
  std::vector<std::string> lines;
  lines.push_back("outcome: " + std::string(rawValue(diagnostic.outcome)));
  lines.push_back("reason: " + std::string(rawValue(diagnostic.reason)));
  lines.push_back("policy: " + diagnostic.policy.id);
  lines.push_back(std::string("allows_context_lines: ") + (diagnostic.policy.allowsContextLines ? "true" : "false"));
  lines.push_back("finding_kind: " + finding.kind);
  appendLine("requested_path", diagnostic.requestedPath, lines);
  appendLine("requested_line", decimal(diagnostic.requestedLine), lines);
  appendLine("resolved_path", diagnostic.resolvedPath, lines);
  appendLine("resolved_line", decimal(diagnostic.resolvedLine), lines);
  appendLine("base_ref", diagnostic.identity.baseRef, lines);
  appendLine("head_ref", diagnostic.identity.headRef, lines);
  appendLine("base_sha", diagnostic.identity.baseSha, lines);
  appendLine("head_sha", diagnostic.identity.headSha, lines);
  appendLine("finding_title", finding.title, lines);
  return ReviewAnnotation(ReviewAnnotationID::random(), reviewId, AnnotationKind::diagnostic, "comment_anchor",
                          joinedLines(lines), std::nullopt, std::nullopt, reviewer, now());
}

}  // namespace quorvex
