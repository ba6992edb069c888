/*
 * Decides where a finding's comment goes by comparing its target code with the commentable lines
 * of the matched file. resolve first settles identity, anchor fields, file and snippet, each with
 * its own rejection reason, then tries the requested line and only after that searches the whole
 * file. Both sides of a comparison pass through normalizedLine, so a change to the stripping rules
 * affects the snippet and the diff alike. The remaining functions convert reasons and outcomes to
 * and from their text and compare results.
 */
#include "CoreReviewPromptSupport/ReviewCommentAnchorResolver.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/TextUnits.h"
#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

namespace {

using AnchorReason = ReviewCommentAnchorDiagnosticReason;
using Outcome = ReviewCommentAnchorDiagnostic::Outcome;

// The reverse lookup from text walks this list. A reason added to the enum but not here could be
// written by rawValue and never read back.
constexpr std::array kReasons{AnchorReason::missingAnchorFields, AnchorReason::fileNotInDiff,    AnchorReason::ambiguousFile,
                              AnchorReason::nonTextualDiff,      AnchorReason::lineNotCommentable, AnchorReason::missingTargetCode,
                              AnchorReason::snippetMismatch,     AnchorReason::ambiguousSnippet, AnchorReason::staleAnchor,
                              AnchorReason::relocatedSnippet};

std::string_view trimWhitespace(std::string_view s) { return text::trim(s, text::TrimSet::spacesAndTab); }

// Goes by Unicode category, so digits of other scripts count as well, while "-3" fails on its
// sign. Empty text gives true.
bool isNumericText(std::string_view s) {
  for (const auto element : text::ScalarView(s)) {
    if (text::generalCategoryGroup(element.scalar) != text::GeneralCategoryGroup::number) return false;
  }
  return true;
}

// The scalars that end a line in a target code. CR and LF are separate entries, so a CRLF pair
// makes two breaks with an empty part between them, which normalizedSnippet drops.
bool isLineBreak(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

/// The commentable lines with their normalised texts, worked out once per resolution.
struct NormalizedLine {
  // The diff's own text in normalised form, also when the changed file now holds something else.
  std::string text;
  // False only when a post-change text is present and differs from the diff's text after
  // normalising.
  bool fresh = true;
};
using NormalizedLines = std::map<std::int64_t, NormalizedLine>;

// Does the normalising up front because the search in resolve tests the snippet at each line, and
// would otherwise normalise the same texts again and again.
NormalizedLines normalize(const ReviewCommentAnchorResolver::CommentableLines& lines) {
  NormalizedLines out;
  for (const auto& [number, line] : lines) {
    NormalizedLine n{ReviewCommentAnchorResolver::normalizedLine(line->text), true};
    if (line->postChangeText) {
      n.fresh = text::canonicallyEqual(ReviewCommentAnchorResolver::normalizedLine(*line->postChangeText), n.text);
    }
    out.emplace(number, std::move(n));
  }
  return out;
}

// Needs an unbroken run of line numbers: a snippet of two lines at 10 matches only if 10 and 11
// are both in the map. An empty snippet would match anywhere, which normalizedSnippet rules out by
// never returning an empty list.
bool matchesAt(const std::vector<std::string>& snippet, std::int64_t start, const NormalizedLines& lines) {
  for (std::size_t i = 0; i < snippet.size(); ++i) {
    const auto it = lines.find(start + static_cast<std::int64_t>(i));
    if (it == lines.end() || !text::canonicallyEqual(it->second.text, snippet[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view rawValue(ReviewCommentAnchorDiagnosticReason reason) noexcept {
  switch (reason) {
    case AnchorReason::missingAnchorFields: return "missing_anchor_fields";
    case AnchorReason::fileNotInDiff: return "file_not_in_diff";
    case AnchorReason::ambiguousFile: return "ambiguous_file";
    case AnchorReason::nonTextualDiff: return "non_textual_diff";
    case AnchorReason::lineNotCommentable: return "line_not_commentable";
    case AnchorReason::missingTargetCode: return "missing_target_code";
    case AnchorReason::snippetMismatch: return "snippet_mismatch";
    case AnchorReason::ambiguousSnippet: return "ambiguous_snippet";
    case AnchorReason::staleAnchor: return "stale_anchor";
    case AnchorReason::relocatedSnippet: return "relocated_snippet";
  }
  return {};
}

std::optional<ReviewCommentAnchorDiagnosticReason> reviewCommentAnchorDiagnosticReasonFromRawValue(
    std::string_view text) noexcept {
  for (const AnchorReason r : kReasons) {
    if (rawValue(r) == text) return r;
  }
  return std::nullopt;
}

std::string_view rawValue(ReviewCommentAnchorDiagnostic::Outcome outcome) noexcept {
  switch (outcome) {
    case Outcome::rejected: return "rejected";
    case Outcome::relocated: return "relocated";
  }
  return {};
}

std::optional<ReviewCommentAnchorDiagnostic::Outcome> reviewCommentAnchorOutcomeFromRawValue(std::string_view text) noexcept {
  if (text == "rejected") return Outcome::rejected;
  if (text == "relocated") return Outcome::relocated;
  return std::nullopt;
}

// Paths compare by canonical equivalence, so a composed and a decomposed "é" name the same file.
// The defaulted comparison of ReviewCommentAnchorResolution relies on this operator and the one
// for diagnostics.
bool operator==(const ResolvedCommentAnchor& a, const ResolvedCommentAnchor& b) {
  return text::canonicallyEqual(a.path, b.path) && a.line == b.line;
}

bool operator==(const ReviewCommentAnchorDiagnostic& a, const ReviewCommentAnchorDiagnostic& b) {
  return a.outcome == b.outcome && a.reason == b.reason && textEqual(a.requestedPath, b.requestedPath) &&
         a.requestedLine == b.requestedLine && textEqual(a.resolvedPath, b.resolvedPath) &&
         a.resolvedLine == b.resolvedLine && a.identity == b.identity && a.policy == b.policy;
}

// Peels from the outside in: outer white space, the bracket marker, then one sign. "[  12] +
// foo();" becomes "+ foo();" and then "foo();".
std::string ReviewCommentAnchorResolver::strippingDiffDecoration(std::string_view input) {
  std::string_view t = textunits::trimWhitespaceAndNewlines(input);
  if (!t.empty() && t[0] == '[' && textunits::isStandaloneCharacter(t, 0)) {
    std::size_t close = std::string_view::npos;
    // Takes the first closing bracket that stands as a character of its own; one that does not is
    // passed over and the search goes on behind it.
    for (std::size_t i = t.find(']'); i != std::string_view::npos; i = t.find(']', i + 1)) {
      if (textunits::isStandaloneCharacter(t, i)) {
        close = i;
        break;
      }
    }
    if (close != std::string_view::npos) {
      const std::string_view marker = trimWhitespace(t.substr(1, close - 1));
      // Other bracketed text is code and stays: "[x] = 1" keeps its bracket, while "[ 12] x" loses
      // it.
      if (marker.empty() || isNumericText(marker) || marker == "---") t = trimWhitespace(t.substr(close + 1));
    }
  }
  if (!t.empty() && (t[0] == '+' || t[0] == '-') && textunits::isStandaloneCharacter(t, 0)) {
    t = trimWhitespace(t.substr(1));
  }
  return std::string(t);
}

// Removes white space inside the line as well as around it, so "a  =  b" and "a=b" become equal
// and changes of indentation or spacing do not prevent a match.
std::string ReviewCommentAnchorResolver::removingWhitespace(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (const auto [offset, length, scalar] : text::ScalarView(input)) {
    if (text::isInTrimSet(scalar, text::TrimSet::whitespacesAndNewlines)) continue;
    out.append(input.substr(offset, length));
  }
  return out;
}

std::string ReviewCommentAnchorResolver::normalizedLine(std::string_view input) {
  return removingWhitespace(strippingDiffDecoration(input));
}

std::optional<std::vector<std::string>> ReviewCommentAnchorResolver::normalizedSnippet(
    const std::optional<std::string>& targetCode) {
  if (!targetCode) return std::nullopt;
  std::vector<std::string> parts;
  const std::string_view code = *targetCode;
  std::size_t partStart = 0;
  // Normalises the part from partStart up to the given end. Parts that are empty, blank or only a
  // marker add nothing to the snippet.
  const auto take = [&](std::size_t end) {
    if (end > partStart) {
      std::string normalized = normalizedLine(code.substr(partStart, end - partStart));
      if (!normalized.empty()) parts.push_back(std::move(normalized));
    }
  };
  for (const auto [offset, length, scalar] : text::ScalarView(code)) {
    if (!isLineBreak(scalar)) continue;
    take(offset);
    partStart = offset + length;
  }
  // The last line has no break after it and would be lost without this call.
  take(code.size());
  // A target code of nothing but blanks or markers is treated like an absent one, and resolve
  // rejects both as missingTargetCode.
  if (parts.empty()) return std::nullopt;
  return parts;
}

// The same test as matchesAt, but over the lines as the anchors give them, normalising each text
// as it goes.
bool ReviewCommentAnchorResolver::snippetMatches(const std::vector<std::string>& snippet, std::int64_t line,
                                                 const CommentableLines& lines) {
  for (std::size_t i = 0; i < snippet.size(); ++i) {
    const auto it = lines.find(line + static_cast<std::int64_t>(i));
    if (it == lines.end() || !text::canonicallyEqual(normalizedLine(it->second->text), snippet[i])) return false;
  }
  return true;
}

std::set<std::int64_t> ReviewCommentAnchorResolver::snippetCandidates(const std::vector<std::string>& snippet,
                                                                      const CommentableLines& lines) {
  std::set<std::int64_t> candidates;
  for (const auto& entry : lines) {
    if (snippetMatches(snippet, entry.first, lines)) candidates.insert(entry.first);
  }
  return candidates;
}

// A line that is not in the map is not fresh, whereas a line without a post-change text is.
bool ReviewCommentAnchorResolver::isFresh(std::int64_t line, const CommentableLines& lines) {
  const auto it = lines.find(line);
  if (it == lines.end()) return false;
  const ReviewedDiffCommentLine& l = *it->second;
  return !l.postChangeText || text::canonicallyEqual(normalizedLine(*l.postChangeText), normalizedLine(l.text));
}

ReviewCommentAnchorResolution ReviewCommentAnchorResolver::resolve(const RawFinding& finding,
                                                                   const ReviewedDiffCommentAnchors& anchors,
                                                                   const std::optional<ReviewedDiffIdentity>& expected) {
  const auto rejected = [&](AnchorReason reason) {
    return ReviewCommentAnchorResolution::rejected(ReviewCommentAnchorDiagnostic{.outcome = Outcome::rejected,
                                                                                 .reason = reason,
                                                                                 .requestedPath = finding.path,
                                                                                 .requestedLine = finding.line,
                                                                                 .resolvedPath = std::nullopt,
                                                                                 .resolvedLine = std::nullopt,
                                                                                 .identity = anchors.identity,
                                                                                 .policy = anchors.policy});
  };

  // Comes first because a finding made against another state of the diff says nothing reliable
  // about this one's files and lines. Without an expected identity the test is skipped.
  if (expected && !(*expected == anchors.identity)) return rejected(AnchorReason::staleAnchor);
  if (!finding.hasPathLineAndSeverity()) return rejected(AnchorReason::missingAnchorFields);

  const ReviewedDiffFileMatch match = anchors.fileMatch(*finding.path);
  switch (match.which) {
    case ReviewedDiffFileMatch::Case::ambiguous: return rejected(AnchorReason::ambiguousFile);
    case ReviewedDiffFileMatch::Case::missing: return rejected(AnchorReason::fileNotInDiff);
    case ReviewedDiffFileMatch::Case::matched: break;
  }
  // The file is read only here, after the switch has returned for the ambiguous and missing cases.
  const ReviewedDiffAnchorFile& file = *match.file;
  if (!file.anchorStatus.isTextual()) return rejected(AnchorReason::nonTextualDiff);

  const std::optional<std::vector<std::string>> snippet = normalizedSnippet(finding.targetCode);
  if (!snippet) return rejected(AnchorReason::missingTargetCode);

  const NormalizedLines lines = normalize(file.commentableLinesByNewLine());
  const std::int64_t requested = *finding.line;
  const bool requestedIsCommentable = lines.contains(requested);
  // The requested line wins outright: if the snippet stands there and is fresh, other places with
  // the same code are not looked at and cannot make it ambiguous. The lookup with at() is reached
  // only when the line is in the map.
  if (requestedIsCommentable && matchesAt(*snippet, requested, lines) && lines.at(requested).fresh) {
    // Uses the matched file's path, not the spelling in the finding.
    return ReviewCommentAnchorResolution::accepted({file.path, requested});
  }

  // All matches are collected next to the fresh ones, because ambiguity is judged on all of them
  // and relocation needs a fresh one.
  std::vector<std::int64_t> candidates;
  std::vector<std::int64_t> freshCandidates;
  for (const auto& [number, line] : lines) {
    if (!matchesAt(*snippet, number, lines)) continue;
    candidates.push_back(number);
    if (line.fresh) freshCandidates.push_back(number);
  }
  // Stale matches count here too: with the snippet at 10 (stale) and 40 (fresh) the finding is
  // rejected, not moved to 40.
  if (candidates.size() >= 2) return rejected(AnchorReason::ambiguousSnippet);
  // At most one match is left at this point. If it is fresh it differs from the requested line,
  // which would have been accepted above.
  if (freshCandidates.size() == 1) {
    const std::int64_t line = freshCandidates.front();
    return ReviewCommentAnchorResolution::relocated({file.path, line},
                                                    ReviewCommentAnchorDiagnostic{.outcome = Outcome::relocated,
                                                                                  .reason = AnchorReason::relocatedSnippet,
                                                                                  .requestedPath = finding.path,
                                                                                  .requestedLine = finding.line,
                                                                                  .resolvedPath = file.path,
                                                                                  .resolvedLine = line,
                                                                                  .identity = anchors.identity,
                                                                                  .policy = anchors.policy});
  }
  // The code stands in exactly one place in the diff, but the changed file no longer holds it
  // there.
  if (candidates.size() == 1) return rejected(AnchorReason::staleAnchor);
  // With no match anywhere, the reason depends on the requested line: snippetMismatch if a comment
  // could go there, lineNotCommentable if not.
  return rejected(requestedIsCommentable ? AnchorReason::snippetMismatch : AnchorReason::lineNotCommentable);
}

std::optional<ResolvedCommentAnchor> ReviewCommentAnchorResolver::resolvedAnchor(const RawFinding& finding,
                                                                                 const Diff& diff,
                                                                                 const PostChangeLines& postChangeLines) {
  const ReviewedDiffCommentAnchors anchors(diff, ReviewedDiffIdentity::empty(),
                                           ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines(),
                                           postChangeLines, std::nullopt);
  // Passing no expected identity keeps the empty identity of these anchors from being compared.
  // The anchor is copied into the return value before the temporary resolution goes away.
  return resolve(finding, anchors, std::nullopt).anchor();
}

}  // namespace quorvex
