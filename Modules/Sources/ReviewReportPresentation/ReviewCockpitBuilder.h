// The verdict of a review and its findings counted by kind, as the review cockpit shows them, and the
// cockpit's other display rules (token use, elapsed time, reviewer lines, the breakdown bar).
//
//   auto model = ReviewCockpitBuilder::build(comments, annotations, summary ? summary->readiness : std::nullopt);
//   model.verdict.headline;   // "Needs a look"
//
// Pure functions of their arguments, callable from any thread; nothing is cached.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Review.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "DesignSystemTokens/Tones.h"
#include "ReviewPresentation/ReviewerSlot.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct ReviewCockpitBuilder {
  ReviewCockpitBuilder() = delete;

  struct Verdict {
    SeverityTone tone = SeverityTone::suggestion;
    std::string headline;
    std::string detail;
    friend bool operator==(const Verdict&, const Verdict&) = default;
  };

  /// One finding kind that occurs; its label is unique within a breakdown.
  struct SeverityCount {
    SeverityTone tone = SeverityTone::info;
    /// The plural label ("Bugs"), also for a count of 1.
    std::string label;
    /// At least 1.
    std::int64_t count = 0;
    [[nodiscard]] const std::string& id() const noexcept { return label; }
    friend bool operator==(const SeverityCount&, const SeverityCount&) = default;
  };

  struct Model {
    Verdict verdict;
    /// Comments plus annotations.
    std::int64_t totalFindings = 0;
    /// Bugs, Nits, Proposals, Questions, Explanations, Counterpoints, Refinements, Agreements, Notes:
    /// the kinds that occur, in that order.
    std::vector<SeverityCount> breakdown;
    friend bool operator==(const Model&, const Model&) = default;
  };

  /// Every comment counts, replies included; a readiness raises the level but never lowers it, and
  /// is ignored when there is no finding.
  [[nodiscard]] static Model build(const std::vector<Comment>& comments,
                                   const std::vector<ReviewAnnotation>& annotations,
                                   std::optional<ReviewReadiness> readiness);
  /// 3 with a bug or an error, else 2 with a warning, else 1 with any finding, else 0.
  [[nodiscard]] static int level(const std::vector<Comment>& comments, std::int64_t totalFindings);
  [[nodiscard]] static Verdict verdict(int level, const std::vector<Comment>& comments, std::int64_t totalFindings);
  /// "2 to clear, 3 more to weigh.", "2 to clear before merge." or "3 notes to weigh before merge.".
  [[nodiscard]] static std::string detailSentence(std::int64_t primaryCount, std::int64_t totalFindings,
                                                  const std::string& primaryPhrase,
                                                  const std::string& remainderPhrase);
};

/// The verdict line of a finished review. The verdict judges the findings only when a reviewer
/// finished its pass: when outcomes are known and none succeeded (every reviewer failed or was
/// cancelled), the line says so in a neutral tone (`tone` absent) instead of calling the diff clear.
/// No outcomes (a review opened after the run) keeps the verdict. An answer that could not be read
/// overrides both: "Review could not be read" in the error tone, naming the reviewers whose answers
/// could not be read (`unreadableReviewers`, as sentenceReviewerNames gives them; an empty name stands
/// for a reviewer not known by name, and then none is named).
struct CockpitHeadline {
  /// Absent for the neutral line.
  std::optional<SeverityTone> tone;
  std::string headline;
  std::string detail;
  friend bool operator==(const CockpitHeadline&, const CockpitHeadline&) = default;
};

/// `unreadableCauses` parallel to `unreadableReviewers` (none: every answer could not be read).
/// `othersAnswered`: further reviewers of the panel answered; when their findings are shown, the
/// verdict of those findings heads the card and the detail adds whose answer failed.
[[nodiscard]] CockpitHeadline finishedHeadline(const ReviewCockpitBuilder::Model& model,
                                               const std::vector<ReviewerOutcome>& outcomes,
                                               const std::vector<std::string>& unreadableReviewers = {},
                                               const std::vector<UnreadableAnswerCause>& unreadableCauses = {},
                                               bool othersAnswered = false);

/// The reviewers of a panel as a sentence names them, as the reviewer panel shows them: an external
/// agent by its own name; a model by its maker name and model id ("OpenAI gpt-5"), so that two models
/// of one maker are told apart, or by its model id alone when the maker is not known or the model is
/// an MCP client's.
[[nodiscard]] std::vector<std::string> sentenceReviewerNames(const std::vector<ReviewerSlot>& panel);

/// The names of the reviewers whose answers could not be read (the unreadable-answer diagnostics),
/// each once in roster order, from `rosterNames` (sentenceReviewerNames of the roster's slots; the
/// model when a name is missing); "" for a diagnostic of no roster reviewer.
[[nodiscard]] std::vector<std::string> unreadableReviewerNames(const std::vector<ReviewAnnotation>& annotations,
                                                               const std::vector<Reviewer>& roster,
                                                               const std::vector<std::string>& rosterNames);
/// What happened to each of those answers (no text, cut at the output limit, unreadable), in the
/// same order.
[[nodiscard]] std::vector<UnreadableAnswerCause> unreadableReviewerCauses(
    const std::vector<ReviewAnnotation>& annotations, const std::vector<Reviewer>& roster);

/// "Scanning the diff…" before the first finding, else "1 finding so far." / "7 findings so far.".
[[nodiscard]] std::string runningDetail(std::int64_t totalFindings);
/// Prompt plus completion tokens, the present ones: "—" with none, "999", "1.0k", "12.3k".
[[nodiscard]] std::string tokenText(const std::optional<ReviewSummary>& summary);
/// "m:ss" of the whole seconds from `startedAt` to `now`, negative times as 0; minutes not capped.
[[nodiscard]] std::string cockpitElapsedText(std::chrono::system_clock::time_point startedAt,
                                      std::chrono::system_clock::time_point now);
/// "1 reviewer" for none or one, else "N reviewers".
[[nodiscard]] std::string reviewerCountText(std::size_t slotCount);
/// The distinct maker names in order (or, without any, the summary's model), then the mode word,
/// joined by " · ".
[[nodiscard]] std::string reviewerDetailText(const std::vector<std::string>& makerNames,
                                             const std::optional<ReviewSummary>& summary, ReviewMode mode);
/// The widths of the breakdown bar's capsules in a bar `width` wide, 3 points apart.
[[nodiscard]] std::vector<double> breakdownBarWidths(const ReviewCockpitBuilder::Model& model, double width);

}  // namespace quorvex
