/*
 * Drops weak findings one at a time and moves comments onto lines the diff can carry. evaluate
 * runs its tests in a fixed order and returns the first reason that applies: anchor, then repeat,
 * then wording. The phrase tests and the duplicate key share normalizedText, so a change there
 * alters what counts as a repeat as well as which phrases match. The only state is the caller's
 * set, which must live as long as repeats are to be recognised.
 */
#include "CoreReviewPromptSupport/FindingPrecisionGate.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/TextUnits.h"

#include <fmt/format.h>

namespace quorvex {

namespace {

using Reason = FindingPrecisionRejectionReason;

template <std::size_t N>
bool containsAny(std::string_view haystack, const std::array<std::string_view, N>& needles) {
  for (const std::string_view needle : needles) {
    if (haystack.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string_view rawValue(FindingPrecisionRejectionReason reason) noexcept {
  switch (reason) {
    case Reason::invalidAnchor: return "invalid_anchor";
    case Reason::weakEvidence: return "weak_evidence";
    case Reason::duplicate: return "duplicate";
    case Reason::multiIssueBody: return "multi_issue_body";
    case Reason::nonActionableStyleAdvice: return "non_actionable_style_advice";
  }
  return {};
}

// Compares the text with each listed reason's rawValue, so the spellings stand in one place. A new
// reason must join this list too, or its text gives nothing.
std::optional<FindingPrecisionRejectionReason> findingPrecisionRejectionReasonFromRawValue(std::string_view text) noexcept {
  for (const Reason r : {Reason::invalidAnchor, Reason::weakEvidence, Reason::duplicate, Reason::multiIssueBody,
                         Reason::nonActionableStyleAdvice}) {
    if (rawValue(r) == text) return r;
  }
  return std::nullopt;
}

std::string FindingPrecisionGate::normalizedText(std::string_view input) {
  const std::string lowered = text::lowercased(input);
  std::string out;
  out.reserve(lowered.size());
  bool pendingSpace = false;
  for (const auto [offset, length, scalar] : text::ScalarView(lowered)) {
    if (!text::isAlphanumericScalar(scalar)) {
      // Separators only mark a space as due, and only once something was written; it goes out with
      // the next kept scalar. "  Fix -- the Bug! " becomes "fix the bug", with no space at either
      // end.
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out.append(std::string_view(lowered).substr(offset, length));
  }
  return out;
}

std::string FindingPrecisionGate::duplicateKey(const RawFinding& finding) {
  std::string key = text::lowercased(finding.kind);
  key += '\0';
  if (finding.path) key += *finding.path;
  key += '\0';
  if (finding.line) key += fmt::format("{}", *finding.line);
  key += '\0';
  key += normalizedText(finding.body);
  return key;
}

bool FindingPrecisionGate::hasPartialAnchor(const RawFinding& finding) {
  const int present = (finding.path ? 1 : 0) + (finding.line ? 1 : 0) + (finding.severity ? 1 : 0);
  return present == 1 || present == 2;
}

bool FindingPrecisionGate::lineIsInDiff(const RawFinding& finding, const Diff* diff) {
  if (diff == nullptr) return true;
  if (!finding.path || !finding.line || *finding.line < 1) return false;
  for (const DiffFile& file : diff->files) {
    if (!text::canonicallyEqual(file.path, *finding.path)) continue;
    if (file.isBinary) return false;
    for (const Hunk& hunk : file.hunks) {
      for (const DiffLine& line : hunk.lines) {
        if (line.kind != DiffLine::Kind::removed && line.newLine == finding.line) return true;
      }
    }
    return false;
  }
  return false;
}

bool FindingPrecisionGate::containsMultipleIssues(const RawFinding& finding) {
  return containsAny(normalizedText(finding.body), multiIssuePhrases);
}

bool FindingPrecisionGate::isNonActionableStyleAdvice(const RawFinding& finding) {
  // The space keeps the title's last word from running into the body's first.
  std::string joined = finding.title ? *finding.title + " " : std::string();
  joined += finding.body;
  const std::string normalized = normalizedText(joined);
  return containsAny(normalized, styleAdviceWords) && !containsAny(normalized, impactWords);
}

std::string FindingPrecisionGate::alphanumericScalars(std::string_view input) {
  std::string out;
  for (const auto [offset, length, scalar] : text::ScalarView(input)) {
    if (text::isAlphanumericScalar(scalar)) out.append(input.substr(offset, length));
  }
  return out;
}

std::optional<FindingPrecisionRejectionReason> FindingPrecisionGate::evaluate(const RawFinding& finding,
                                                                              const Diff* diff,
                                                                              std::unordered_set<std::string>& seen) {
  if (hasPartialAnchor(finding)) return Reason::invalidAnchor;
  const bool anchored = finding.hasPathLineAndSeverity();
  if (anchored && !lineIsInDiff(finding, diff)) return Reason::invalidAnchor;
  // The key is stored before the wording tests, so a second copy of a finding rejected below comes
  // back as duplicate.
  if (!seen.insert(duplicateKey(finding)).second) return Reason::duplicate;
  // A finding with no anchor at all skips the wording tests and passes unless it is a repeat.
  if (!anchored) return std::nullopt;
  if (containsMultipleIssues(finding)) return Reason::multiIssueBody;
  if (isNonActionableStyleAdvice(finding)) return Reason::nonActionableStyleAdvice;
  // "ok!" keeps two scalars and counts as weak; "bug" keeps three and passes.
  if (textunits::scalarCount(alphanumericScalars(textunits::trimWhitespaceAndNewlines(finding.body))) < 3) {
    return Reason::weakEvidence;
  }
  return std::nullopt;
}

std::set<std::int64_t> CommentLineAnchor::commentableLines(const DiffFile& file) {
  std::set<std::int64_t> lines;
  for (const Hunk& hunk : file.hunks) {
    for (const DiffLine& line : hunk.lines) {
      if (line.newLine && !textunits::trimBlanks(line.text).empty()) lines.insert(*line.newLine);
    }
  }
  return lines;
}

std::vector<Comment> CommentLineAnchor::snap(const std::vector<Comment>& comments, const DiffFile& file) {
  const std::set<std::int64_t> lines = commentableLines(file);
  std::vector<Comment> out = comments;
  for (Comment& comment : out) {
    if (!text::canonicallyEqual(comment.filePath, file.path) || lines.contains(comment.line)) continue;
    // The nearest commentable line above: the largest one below the comment's line.
    auto it = lines.lower_bound(comment.line);
    // Nothing lies above the comment, or the set is empty, and stepping back from begin() would be
    // undefined. With lines {10, 12, 20} a comment on 15 moves to 12, one on 25 to 20, and one on
    // 5 stays.
    if (it == lines.begin()) continue;
    --it;
    if (*it >= 1) comment.line = *it;
  }
  return out;
}

}  // namespace quorvex
