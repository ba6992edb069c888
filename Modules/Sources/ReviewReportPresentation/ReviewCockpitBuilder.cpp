/*
 * Works out the words and numbers of the cockpit card from plain values, with no state kept
 * between calls. build tallies the comments by kind, adds the notes, and passes the total through
 * level and verdict; finishedHeadline then lets that verdict head the card or replaces it when
 * answers were unreadable or no reviewer succeeded. sentenceReviewerNames supplies the names that
 * unreadableReviewerNames looks up by roster index, and that list and the one from
 * unreadableReviewerCauses go into finishedHeadline side by side, so their order must stay the
 * same. The remaining functions each format one line or size the bar.
 */
#include "ReviewReportPresentation/ReviewCockpitBuilder.h"

#include "CoreReviewEngine/UnreadableAnswerError.h"

#include <cstddef>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace quorvex {

namespace {

// One row of the breakdown table. A comment kind without a row here would still count in
// totalFindings but get no breakdown entry, and the bar would then fall short of its full width.
struct KindEntry {
  CommentKind kind;
  const char* label;
  SeverityTone tone;
};

// Bugs lead and proposals come third: not the declaration order of the kinds.
constexpr std::array<KindEntry, 8> kindOrder{{
    {CommentKind::bug, "Bugs", SeverityTone::error},
    {CommentKind::nit, "Nits", SeverityTone::warning},
    {CommentKind::proposal, "Proposals", SeverityTone::suggestion},
    {CommentKind::question, "Questions", SeverityTone::info},
    {CommentKind::explanation, "Explanations", SeverityTone::info},
    {CommentKind::counterpoint, "Counterpoints", SeverityTone::warning},
    {CommentKind::refinement, "Refinements", SeverityTone::suggestion},
    {CommentKind::agreement, "Agreements", SeverityTone::info},
}};

// A bug blocks whatever its severity, and an error blocks whatever its kind. level and verdict
// share this test, so a level 3 that comes from the comments has at least one blocking comment to
// count.
bool isBlocking(const Comment& c) { return c.kind == CommentKind::bug || c.severity == CommentSeverity::error; }

std::string notesWord(std::int64_t count) { return count == 1 ? "note" : "notes"; }

std::string findingsText(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " finding" : " findings");
}

}  // namespace

ReviewCockpitBuilder::Model ReviewCockpitBuilder::build(const std::vector<Comment>& comments,
                                                        const std::vector<ReviewAnnotation>& annotations,
                                                        std::optional<ReviewReadiness> readiness) {
  std::map<CommentKind, std::int64_t> tally;
  for (const auto& comment : comments) ++tally[comment.kind];
  // The runner's note of a reviewer that gave no review is no finding.
  const auto notes = static_cast<std::size_t>(std::count_if(annotations.begin(), annotations.end(),
                                                            [](const ReviewAnnotation& a) { return !isUnreadableAnswer(a); }));
  Model model;
  for (const auto& entry : kindOrder) {
    auto it = tally.find(entry.kind);
    // A kind that no comment has is absent from the tally, so an entry's count is at least 1.
    if (it != tally.end()) model.breakdown.push_back({entry.tone, entry.label, it->second});
  }
  if (notes > 0) model.breakdown.push_back({SeverityTone::info, "Notes", static_cast<std::int64_t>(notes)});
  // With 2 comments and 3 annotations, one of them an unreadable answer, the total is 4.
  model.totalFindings = static_cast<std::int64_t>(comments.size() + notes);

  int finalLevel = 0;
  if (model.totalFindings > 0) {
    int base = level(comments, model.totalFindings);
    finalLevel = base;
    if (readiness) {
      switch (*readiness) {
        case ReviewReadiness::readyToMerge:
        // A finding exists here, so base is already at least 1 and these two readiness values
        // leave it as it is. needsChanges lifts a 1 to 2 and leaves a 3 alone.
        case ReviewReadiness::minorComments: finalLevel = std::max(base, 1); break;
        case ReviewReadiness::needsChanges: finalLevel = std::max(base, 2); break;
        case ReviewReadiness::majorRework: finalLevel = 3; break;
      }
    }
  }
  model.verdict = verdict(finalLevel, comments, model.totalFindings);
  return model;
}

// Annotations have no say here except through totalFindings, so a review with notes alone is level
// 1. A bug decides the level before warnings are looked at.
int ReviewCockpitBuilder::level(const std::vector<Comment>& comments, std::int64_t totalFindings) {
  if (std::any_of(comments.begin(), comments.end(), isBlocking)) return 3;
  if (std::any_of(comments.begin(), comments.end(),
                  [](const Comment& c) { return c.severity == CommentSeverity::warning; })) {
    return 2;
  }
  return totalFindings > 0 ? 1 : 0;
}

ReviewCockpitBuilder::Verdict ReviewCockpitBuilder::verdict(int level, const std::vector<Comment>& comments,
                                                            std::int64_t totalFindings) {
  if (level <= 0) return {SeverityTone::suggestion, "All clear", "Nothing to flag in this diff."};
  if (level == 1) {
    return {SeverityTone::suggestion, "Looks good to me",
            std::to_string(totalFindings) + " " + notesWord(totalFindings) + " worth a glance."};
  }
  if (level == 2) {
    // This can be 0 when needsChanges raised the level and no comment is a warning. detailSentence
    // then falls back to the total, so 3 nits read "3 notes to weigh before merge."
    auto warnings = std::count_if(comments.begin(), comments.end(), [](const Comment& c) {
      return c.severity == CommentSeverity::warning && c.kind != CommentKind::bug;
    });
    return {SeverityTone::warning, "Worth another pass",
            detailSentence(warnings, totalFindings, "to weigh", "more to consider")};
  }
  // With 2 bugs and 3 nits, blocking is 2 of 5 and the sentence is "2 to clear, 3 more to weigh."
  // A level of 3 that comes from majorRework alone may have none blocking, and the total is named
  // instead.
  auto blocking = std::count_if(comments.begin(), comments.end(), isBlocking);
  return {SeverityTone::error, "Needs a look", detailSentence(blocking, totalFindings, "to clear", "more to weigh")};
}

std::string ReviewCockpitBuilder::detailSentence(std::int64_t primaryCount, std::int64_t totalFindings,
                                                 const std::string& primaryPhrase,
                                                 const std::string& remainderPhrase) {
  if (primaryCount < 1) {
    return std::to_string(totalFindings) + " " + notesWord(totalFindings) + " to weigh before merge.";
  }
  // The rest takes in notes as well as the comments outside the primary count, because the total
  // holds both.
  std::int64_t rest = totalFindings - primaryCount;
  if (rest < 1) return std::to_string(primaryCount) + " " + primaryPhrase + " before merge.";
  return std::to_string(primaryCount) + " " + primaryPhrase + ", " + std::to_string(rest) + " " + remainderPhrase +
         ".";
}

// The tests run from strongest to weakest: unreadable answers first, then whether any reviewer
// succeeded, and the verdict on the findings last. Moving the outcome test up would hide the
// unreadable reviewers whenever nobody succeeded.
CockpitHeadline finishedHeadline(const ReviewCockpitBuilder::Model& model,
                                 const std::vector<ReviewerOutcome>& outcomes,
                                 const std::vector<std::string>& unreadableReviewers,
                                 const std::vector<UnreadableAnswerCause>& unreadableCauses, bool othersAnswered) {
  if (!unreadableReviewers.empty()) {
    std::vector<std::string> named;
    for (const auto& name : unreadableReviewers) {
      if (!name.empty()) named.push_back(name);
    }
    // Says whose answer it was, a lone reviewer's too, unless one of them is not known. The card's
    // detail is one short sentence: the failure panel and the stored reason carry the way on.
    std::vector<UnreadableAnswerCause> causes = unreadableCauses;
    // A shorter list means that at least one name was empty. The names are then dropped altogether
    // and the causes shrink to a single entry, since they would otherwise run parallel to names
    // that are gone. Two equal causes keep that cause; two different ones become unreadable.
    if (named.size() != unreadableReviewers.size()) {
      named.clear();
      // One unnamed reviewer: its cause when all agree, else unreadable.
      const bool agree = !causes.empty() && std::all_of(causes.begin(), causes.end(),
                                                        [&](UnreadableAnswerCause c) { return c == causes.front(); });
      causes = {agree ? causes.front() : UnreadableAnswerCause::unreadable};
    }
    // Both conditions are needed: with no findings the verdict would be "All clear", so a total of
    // 0 goes on to the error line even when others answered.
    if (othersAnswered && model.totalFindings > 0) {
      // The other reviewers' findings are shown: their verdict heads the card.
      return {model.verdict.tone, model.verdict.headline,
              model.verdict.detail + " " + answerFailureClauses(named, causes) + "."};
    }
    return {SeverityTone::error, "Review could not be read", answerFailureClauses(named, causes) + "."};
  }
  bool anySucceeded = std::any_of(outcomes.begin(), outcomes.end(), [](const ReviewerOutcome& o) {
    return o.which == ReviewerOutcome::Case::succeeded;
  });
  // One success is enough for the verdict to stand, however many other reviewers failed. An empty
  // list means the outcomes are not known, not that nobody succeeded.
  if (outcomes.empty() || anySucceeded) {
    return {model.verdict.tone, model.verdict.headline, model.verdict.detail};
  }
  // With 2 findings left behind by the failed passes this becomes "No reviewer finished its pass;
  // 2 findings were kept."
  std::string detail = "No reviewer finished its pass";
  if (model.totalFindings > 0) {
    detail += "; " + findingsText(model.totalFindings) + (model.totalFindings == 1 ? " was" : " were") + " kept";
  }
  return {std::nullopt, "Reviewers did not finish", detail + "."};
}

std::string runningDetail(std::int64_t totalFindings) {
  if (totalFindings == 0) return "Scanning the diff…";
  return findingsText(totalFindings) + " so far.";
}

std::string tokenText(const std::optional<ReviewSummary>& summary) {
  // The dash needs both counts to be absent. If only one is present the other adds 0, and a
  // present count of 0 is shown as "0".
  if (!summary || (!summary->promptTokens && !summary->completionTokens)) return "—";
  std::int64_t sum = summary->promptTokens.value_or(0) + summary->completionTokens.value_or(0);
  if (sum < 1000) return std::to_string(sum);
  char text[32];
  // One decimal, rounded: 12345 gives "12.3k". There is no larger unit, so 2500000 gives
  // "2500.0k".
  std::snprintf(text, sizeof text, "%.1fk", static_cast<double>(sum) / 1000.0);
  return text;
}

std::string cockpitElapsedText(std::chrono::system_clock::time_point startedAt, std::chrono::system_clock::time_point now) {
  // The cast drops the fraction: 65.9 seconds become 65 and show as "1:05". 3725 seconds show as
  // "62:05", as there is no hour part.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - startedAt).count();
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return text;
}

std::string reviewerCountText(std::size_t slotCount) {
  std::size_t shown = std::max<std::size_t>(slotCount, 1);
  return std::to_string(shown) + (slotCount < 2 ? " reviewer" : " reviewers");
}

std::string reviewerDetailText(const std::vector<std::string>& makerNames,
                               const std::optional<ReviewSummary>& summary, ReviewMode mode) {
  std::vector<std::string> parts;
  if (!makerNames.empty()) {
    for (const auto& name : makerNames) {
      // The search through the parts keeps the order of first appearance, so makers A, B, A in
      // parallel mode give "A · B · parallel".
      if (std::find(parts.begin(), parts.end(), name) == parts.end()) parts.push_back(name);
    }
  } else if (summary) {
    parts.push_back(summary->model);
  }
  switch (mode) {
    case ReviewMode::parallel: parts.emplace_back("parallel"); break;
    case ReviewMode::sequential: parts.emplace_back("sequential"); break;
  }
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : " · ") + part;
  return text;
}

// Shares out what is left after the gaps in proportion to the counts. Counts 2, 1 and 1 in a width
// of 106 leave 100 after two gaps of 3, which gives 50, 25 and 25.
std::vector<double> breakdownBarWidths(const ReviewCockpitBuilder::Model& model, double width) {
  const auto n = static_cast<double>(model.breakdown.size());
  // A bar too narrow for its gaps gives widths of 0 instead of negative ones.
  double usable = std::max(0.0, width - 3.0 * (n - 1));
  double total = static_cast<double>(std::max<std::int64_t>(model.totalFindings, 1));
  std::vector<double> widths;
  for (const auto& entry : model.breakdown) widths.push_back(usable * static_cast<double>(entry.count) / total);
  return widths;
}

// Pushes exactly one name for each slot, even an empty one, so the result can be indexed like the
// panel. Skipping a slot would shift later names onto the wrong reviewers in
// unreadableReviewerNames.
std::vector<std::string> sentenceReviewerNames(const std::vector<ReviewerSlot>& panel) {
  std::vector<std::string> names;
  names.reserve(panel.size());
  for (const ReviewerSlot& slot : panel) {
    if (slot.reviewer.id().isACP()) {
      names.push_back(slot.makerName);
    } else if (slot.makerName.empty() || slot.makerName == "Unknown" || isMCPClientModel(slot.reviewer)) {
      // An MCP client's model goes by the name the client gave it.
      names.push_back(slot.modelSlug);
    } else {
      names.push_back(slot.makerName + " " + slot.modelSlug);
    }
  }
  return names;
}

std::vector<std::string> unreadableReviewerNames(const std::vector<ReviewAnnotation>& annotations,
                                                 const std::vector<Reviewer>& roster,
                                                 const std::vector<std::string>& rosterNames) {
  // Flags by roster position keep roster order whatever the order of the annotations, and several
  // notes about one reviewer still yield one name.
  std::vector<bool> unread(roster.size(), false);
  bool unknown = false;
  for (const auto& annotation : annotations) {
    if (!isUnreadableAnswer(annotation)) continue;
    bool matched = false;
    for (std::size_t i = 0; i < roster.size(); ++i) {
      if (annotation.reviewer && roster[i].id() == *annotation.reviewer) {
        unread[i] = true;
        matched = true;
      }
    }
    // Reached by a note without a reviewer and by one whose reviewer is not in the roster.
    if (!matched) unknown = true;
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < roster.size(); ++i) {
    if (unread[i]) names.push_back(i < rosterNames.size() ? rosterNames[i] : roster[i].model);
  }
  // One empty name stands for all the unmatched notes together. It makes finishedHeadline drop the
  // other names too.
  if (unknown) names.emplace_back();
  return names;
}

// The result lines up with the names only while isUnreadableAnswer and unreadableAnswerCause pick
// out the same annotations and both functions match reviewers alike. Change the matching in both
// together.
std::vector<UnreadableAnswerCause> unreadableReviewerCauses(const std::vector<ReviewAnnotation>& annotations,
                                                            const std::vector<Reviewer>& roster) {
  // The same walk as unreadableReviewerNames: roster order, then one entry for notes of no reviewer.
  std::vector<std::optional<UnreadableAnswerCause>> byReviewer(roster.size());
  std::optional<UnreadableAnswerCause> unknown;
  for (const auto& annotation : annotations) {
    const auto cause = unreadableAnswerCause(annotation);
    if (!cause) continue;
    bool matched = false;
    for (std::size_t i = 0; i < roster.size(); ++i) {
      if (annotation.reviewer && roster[i].id() == *annotation.reviewer) {
        // The first cause found for a reviewer stays; later notes about the same one do not
        // replace it.
        if (!byReviewer[i]) byReviewer[i] = cause;
        matched = true;
      }
    }
    if (!matched && !unknown) unknown = cause;
  }
  std::vector<UnreadableAnswerCause> causes;
  for (const auto& cause : byReviewer) {
    if (cause) causes.push_back(*cause);
  }
  if (unknown) causes.push_back(*unknown);
  return causes;
}

}  // namespace quorvex
