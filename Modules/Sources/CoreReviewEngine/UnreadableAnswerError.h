// A review whose reviewer answered with text that holds no review (prose, broken JSON): the answer is
// kept as a diagnostic annotation titled `unreadableAnswerTitle`, and the run ends with this error
// once every reviewer has finished, so the review is stored failed and never reads as a passing one.
// In a panel the reviewers that did answer keep their findings, title and summary.
//
//   if (auto note = unreadableAnswerNote(reply, reviewId, reviewer)) overview.appendAnnotation(*note);
//   if (isUnreadableAnswer(annotation)) …   // only a note titled unreadableAnswerTitle
//   UnreadableAnswerError{{"Scripted"}, {id}, true}.what();
//   // "The answer of Scripted could not be read; the other reviewers' findings are kept. Re-run …"
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Reviewer.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The title of the diagnostic annotation that keeps an answer that could not be read.
inline constexpr std::string_view unreadableAnswerTitle = "unreadable_answer";

/// A diagnostic annotation holding an answer that could not be read: one titled
/// `unreadableAnswerTitle`, the mark a pass leaves. Other diagnostics (titled or not) are not.
[[nodiscard]] bool isUnreadableAnswer(const ReviewAnnotation& annotation);

/// A stored panel whose unreadable-answer notes name some reviewers of `roster` but not all: the
/// others answered and their findings are kept, so the review reads as a report with the failure.
[[nodiscard]] bool othersAnsweredBesideUnreadable(const std::vector<ReviewAnnotation>& annotations,
                                                  const std::vector<Reviewer>& roster);

/// The diagnostic annotation that keeps `answer` (trimmed) of `reviewer`; none for a blank answer.
[[nodiscard]] std::optional<ReviewAnnotation> unreadableAnswerNote(std::string_view answer, const ReviewID& reviewId,
                                                                   std::optional<ReviewerID> reviewer);

/// Who gave an answer that could not be read: what the sentence offers to choose instead. `mixed`
/// for models and agents together.
enum class UnreadableAnswerer { model, agent, mixed };

/// The sentence for reviewers whose answers could not be read. `names` are their display names (none
/// known: "The reviewer's answer", or "The agent's answer"); `othersAnswered` when further reviewers
/// of the panel did answer. Without others it ends "choose another model.", "… agent." or, for a
/// mixed panel, "… reviewer.".
[[nodiscard]] std::string unreadableAnswerText(const std::vector<std::string>& names, bool othersAnswered,
                                               UnreadableAnswerer answerer = UnreadableAnswerer::model);

class UnreadableAnswerError : public std::exception {
 public:
  UnreadableAnswerError(std::vector<std::string> names, std::vector<ReviewerID> reviewers, bool othersAnswered,
                        UnreadableAnswerer answerer = UnreadableAnswerer::model);

  /// Display names of the reviewers whose answers could not be read, in roster order.
  [[nodiscard]] const std::vector<std::string>& names() const noexcept { return names_; }
  /// Their ids; empty for a pass without a reviewer.
  [[nodiscard]] const std::vector<ReviewerID>& reviewers() const noexcept { return reviewers_; }
  [[nodiscard]] bool othersAnswered() const noexcept { return othersAnswered_; }
  /// `unreadableAnswerText` of the names.
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::vector<std::string> names_;
  std::vector<ReviewerID> reviewers_;
  bool othersAnswered_;
  std::string text_;
};

}  // namespace quorvex
