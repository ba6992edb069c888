// A review whose reviewer gave no review: text that holds none (prose, broken JSON), no text at all,
// or an answer cut off at the model's output limit. The answer is kept as a diagnostic annotation
// that carries the runner's mark, and the run ends with this error once every reviewer has finished,
// so the review is stored failed and never reads as a passing one. In a panel the reviewers that did
// answer keep their findings, title and summary.
//
//   overview.appendAnnotation(answerFailureNote(UnreadableAnswerCause::empty, reply, reviewId, reviewer));
//   if (isUnreadableAnswer(annotation)) …   // only a note the runner wrote for such an answer
//   UnreadableAnswerError{{"Scripted"}, {id}, true}.what();
//   // "The answer of Scripted could not be read; the other reviewers' findings are kept. Re-run …"
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Reviewer.h"
#include "PlatformFoundation/Json.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// Why a pass holds nothing of a review.
enum class UnreadableAnswerCause {
  /// It answered with text that holds no review (prose, broken JSON).
  unreadable,
  /// It answered without any text.
  empty,
  /// Its answer stopped at the model's output limit before it held a review.
  cut,
};

template <>
struct JsonEnumNames<UnreadableAnswerCause> {
  static constexpr std::array names{"unreadable", "empty", "cut"};
};

/// The titles of the diagnostic annotations that keep such answers, one per cause.
inline constexpr std::string_view unreadableAnswerTitle = "Answer could not be read";
inline constexpr std::string_view emptyAnswerTitle = "No answer";
inline constexpr std::string_view cutAnswerTitle = "Answer cut off";
/// The title such a note had before it carried the runner's mark. A note of that title is no longer
/// taken for one: a model's own diagnostic finding can be titled so.
inline constexpr std::string_view storedUnreadableAnswerTitle = "unreadable_answer";

/// A diagnostic annotation the runner wrote for an answer that held no review: its id carries the
/// runner's mark (no MCP client and no model chooses an annotation's id). Other diagnostics, a
/// model's finding and any note an MCP client appended, whatever their titles, are not.
[[nodiscard]] bool isUnreadableAnswer(const ReviewAnnotation& annotation);
/// The cause of such a note (by its title); none for any other annotation.
[[nodiscard]] std::optional<UnreadableAnswerCause> unreadableAnswerCause(const ReviewAnnotation& annotation);

/// A stored panel whose unreadable-answer notes name some reviewers of `roster` but not all: the
/// others answered and their findings are kept, so the review reads as a report with the failure.
[[nodiscard]] bool othersAnsweredBesideUnreadable(const std::vector<ReviewAnnotation>& annotations,
                                                  const std::vector<Reviewer>& roster);

/// The diagnostic annotation that keeps `answer` (trimmed) of `reviewer`; none for a blank answer.
[[nodiscard]] std::optional<ReviewAnnotation> unreadableAnswerNote(std::string_view answer, const ReviewID& reviewId,
                                                                   std::optional<ReviewerID> reviewer);
/// The most characters of an answer a failure note quotes.
inline constexpr std::size_t failureNoteExcerptCharacters = 4000;
/// The diagnostic annotation for an answer of `cause`, titled by the cause and marked as the
/// runner's: its body is the trimmed answer (its first `failureNoteExcerptCharacters` characters and
/// a sentence saying how much more there was, when longer), or (when blank) a sentence saying there
/// was none.
[[nodiscard]] ReviewAnnotation answerFailureNote(UnreadableAnswerCause cause, std::string_view answer,
                                                 const ReviewID& reviewId, std::optional<ReviewerID> reviewer);
/// The cause of a pass that decoded nothing of a review: `cut` when its last turn stopped at the
/// output limit, `empty` when `answer` is blank, else `unreadable`.
[[nodiscard]] UnreadableAnswerCause unreadableAnswerCause(std::string_view answer, bool stoppedAtOutputLimit);

/// Who gave an answer that could not be read: what the sentence offers to choose instead. `mixed`
/// for models and agents together; `clientModel` for the model of an MCP client, chosen in that
/// client (the sentence's name is the client's).
enum class UnreadableAnswerer { model, agent, mixed, clientModel };

/// The sentence for reviewers whose answers could not be read. `names` are their display names (none
/// known: "The reviewer's answer", or "The agent's answer"); `othersAnswered` when further reviewers
/// of the panel did answer. Without others it ends "choose another model.", "… agent." or, for a
/// mixed panel, "… reviewer.".
[[nodiscard]] std::string unreadableAnswerText(const std::vector<std::string>& names, bool othersAnswered,
                                               UnreadableAnswerer answerer = UnreadableAnswerer::model);
/// The sentence for reviewers whose answers held no review, each with its cause (`causes[i]` of
/// `names[i]`; without names, one unnamed reviewer of `causes.front()`). An answer cut at the output
/// limit says so and what to change; one without text says the reviewer gave no answer; answers of
/// the cause `unreadable` only read as unreadableAnswerText.
/// What happened to the answers of `names` (as answerFailureText pairs them with `causes`), without
/// the sentence's end: "The answers of A and C could not be read and B gave no answer".
[[nodiscard]] std::string answerFailureClauses(const std::vector<std::string>& names,
                                               const std::vector<UnreadableAnswerCause>& causes,
                                               UnreadableAnswerer answerer = UnreadableAnswerer::model);
[[nodiscard]] std::string answerFailureText(const std::vector<std::string>& names,
                                            const std::vector<UnreadableAnswerCause>& causes, bool othersAnswered,
                                            UnreadableAnswerer answerer = UnreadableAnswerer::model);

class UnreadableAnswerError : public std::exception {
 public:
  /// `causes` parallel to `names` (one for an unnamed reviewer); none means every answer was unreadable.
  UnreadableAnswerError(std::vector<std::string> names, std::vector<ReviewerID> reviewers, bool othersAnswered,
                        UnreadableAnswerer answerer = UnreadableAnswerer::model,
                        std::vector<UnreadableAnswerCause> causes = {});

  /// Display names of the reviewers whose answers could not be read, in roster order.
  [[nodiscard]] const std::vector<std::string>& names() const noexcept { return names_; }
  /// Their ids; empty for a pass without a reviewer.
  [[nodiscard]] const std::vector<ReviewerID>& reviewers() const noexcept { return reviewers_; }
  [[nodiscard]] bool othersAnswered() const noexcept { return othersAnswered_; }
  [[nodiscard]] const std::vector<UnreadableAnswerCause>& causes() const noexcept { return causes_; }
  /// `answerFailureText` of the names and causes.
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::vector<std::string> names_;
  std::vector<ReviewerID> reviewers_;
  bool othersAnswered_;
  std::vector<UnreadableAnswerCause> causes_;
  std::string text_;
};

}  // namespace quorvex
