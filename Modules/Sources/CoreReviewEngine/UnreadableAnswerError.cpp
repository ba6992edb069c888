#include "CoreReviewEngine/UnreadableAnswerError.h"

#include "PlatformFoundation/Hashing.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/Time.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvex {

namespace {

// The runner's mark: an annotation id whose second half is a digest of its first half, the review and
// the reviewer. Ids of every other annotation are random (version 4), so they match by chance only.
std::array<std::uint8_t, 32> markDigest(const ReviewID& review, const std::optional<ReviewerID>& reviewer,
                                        const std::array<std::uint8_t, 16>& id) {
  std::string text = "quorvex.answer-failure\n" + review.description() + "\n";
  if (reviewer) text += reviewer->rawValue;
  text += '\n';
  text.append(reinterpret_cast<const char*>(id.data()), 8);
  return sha256(text);
}

ReviewAnnotationID markedAnnotationID(const ReviewID& review, const std::optional<ReviewerID>& reviewer) {
  std::array<std::uint8_t, 16> bytes = Uuid::random().bytes();
  const auto digest = markDigest(review, reviewer, bytes);
  std::copy_n(digest.begin(), 8, bytes.begin() + 8);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant, as a random id has
  return ReviewAnnotationID(Uuid(bytes));
}

bool carriesMark(const ReviewAnnotation& annotation) {
  const auto& bytes = annotation.id.value.bytes();
  const auto digest = markDigest(annotation.reviewId, annotation.reviewer, bytes);
  if ((bytes[8] & 0x3F) != (digest[0] & 0x3F)) return false;
  return std::equal(digest.begin() + 1, digest.begin() + 8, bytes.begin() + 9);
}

std::string_view titleOf(UnreadableAnswerCause cause) {
  switch (cause) {
    case UnreadableAnswerCause::unreadable: return unreadableAnswerTitle;
    case UnreadableAnswerCause::empty: return emptyAnswerTitle;
    case UnreadableAnswerCause::cut: return cutAnswerTitle;
  }
  return unreadableAnswerTitle;
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string who;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) who += i + 1 == names.size() ? " and " : ", ";
    who += names[i];
  }
  return who;
}

// What happened to the answers of `names` (none: one unnamed reviewer), without the sentence's end.
std::string failureClause(UnreadableAnswerCause cause, const std::vector<std::string>& names, bool agent) {
  const std::string who = joinedNames(names);
  switch (cause) {
    case UnreadableAnswerCause::unreadable:
      if (names.empty()) return agent ? "The agent\u2019s answer could not be read" : "The reviewer\u2019s answer could not be read";
      return (names.size() == 1 ? "The answer of " : "The answers of ") + who + " could not be read";
    case UnreadableAnswerCause::empty:
      if (names.empty()) return agent ? "The agent gave no answer" : "The reviewer gave no answer";
      return who + " gave no answer";
    case UnreadableAnswerCause::cut:
      if (names.empty()) {
        return agent ? "The agent\u2019s answer was cut off at its output limit"
                     : "The reviewer\u2019s answer was cut off at the model\u2019s output limit";
      }
      if (names.size() == 1) return "The answer of " + who + " was cut off at the " + (agent ? "agent" : "model") + "\u2019s output limit";
      return "The answers of " + who + " were cut off at the output limit";
  }
  return {};
}

// What to do next when no other reviewer answered: another reviewer of the same kind, or for a
// client's model another model in that client.
std::string rerunOrChoose(UnreadableAnswerer answerer, const std::vector<std::string>& names) {
  switch (answerer) {
    case UnreadableAnswerer::model: return "Re-run the review, or choose another model.";
    case UnreadableAnswerer::agent: return "Re-run the review, or choose another agent.";
    case UnreadableAnswerer::mixed: return "Re-run the review, or choose another reviewer.";
    case UnreadableAnswerer::clientModel:
      if (names.size() != 1) return "Re-run the review, or choose another model in the MCP client.";
      return "Re-run the review, or choose another model in " + names.front() + ".";
  }
  return "Re-run the review.";
}

}  // namespace

bool isUnreadableAnswer(const ReviewAnnotation& annotation) {
  // The title alone is no mark: a model's own diagnostic finding can carry any title.
  if (annotation.kind != AnnotationKind::diagnostic || annotation.clientId) return false;
  return carriesMark(annotation);
}

std::optional<UnreadableAnswerCause> unreadableAnswerCause(const ReviewAnnotation& annotation) {
  if (!isUnreadableAnswer(annotation)) return std::nullopt;
  if (annotation.title == emptyAnswerTitle) return UnreadableAnswerCause::empty;
  if (annotation.title == cutAnswerTitle) return UnreadableAnswerCause::cut;
  return UnreadableAnswerCause::unreadable;
}

UnreadableAnswerCause unreadableAnswerCause(std::string_view answer, bool stoppedAtOutputLimit) {
  if (stoppedAtOutputLimit) return UnreadableAnswerCause::cut;
  if (text::trim(answer, text::TrimSet::whitespacesAndNewlines).empty()) return UnreadableAnswerCause::empty;
  return UnreadableAnswerCause::unreadable;
}

ReviewAnnotation answerFailureNote(UnreadableAnswerCause cause, std::string_view answer, const ReviewID& reviewId,
                                   std::optional<ReviewerID> reviewer) {
  const std::string_view trimmed = text::trim(answer, text::TrimSet::whitespacesAndNewlines);
  // A long answer is quoted by its start only: the note is drawn as it is and stored with the review.
  std::string body(text::prefixGraphemes(trimmed.substr(0, std::min(trimmed.size(), 4 * failureNoteExcerptCharacters)),
                                         failureNoteExcerptCharacters));
  if (body.size() < trimmed.size()) {
    body += "\n\n… The answer went on for " + std::to_string(trimmed.size() - body.size()) +
            " more bytes; only its start is kept here.";
  }
  if (body.empty()) {
    body = cause == UnreadableAnswerCause::cut ? "The answer reached the output limit before it held any text."
                                               : "The reviewer ended its answer without any text.";
  }
  ReviewAnnotationID id = markedAnnotationID(reviewId, reviewer);
  return ReviewAnnotation(id, reviewId, AnnotationKind::diagnostic, std::string(titleOf(cause)), std::move(body),
                          std::nullopt, std::nullopt, std::move(reviewer), now());
}

bool othersAnsweredBesideUnreadable(const std::vector<ReviewAnnotation>& annotations,
                                    const std::vector<Reviewer>& roster) {
  std::size_t unread = 0;
  for (const Reviewer& reviewer : roster) {
    const ReviewerID id = reviewer.id();
    const bool noted = std::any_of(annotations.begin(), annotations.end(), [&](const ReviewAnnotation& annotation) {
      return isUnreadableAnswer(annotation) && annotation.reviewer == id;
    });
    unread += noted ? 1 : 0;
  }
  return unread > 0 && unread < roster.size();
}

std::optional<ReviewAnnotation> unreadableAnswerNote(std::string_view answer, const ReviewID& reviewId,
                                                     std::optional<ReviewerID> reviewer) {
  if (text::trim(answer, text::TrimSet::whitespacesAndNewlines).empty()) return std::nullopt;
  return answerFailureNote(UnreadableAnswerCause::unreadable, answer, reviewId, std::move(reviewer));
}

std::string unreadableAnswerText(const std::vector<std::string>& names, bool othersAnswered,
                                 UnreadableAnswerer answerer) {
  const bool agent = answerer == UnreadableAnswerer::agent;
  std::string who;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) who += i + 1 == names.size() ? " and " : ", ";
    who += names[i];
  }
  std::string text;
  if (names.empty()) {
    text = agent ? "The agent\u2019s answer could not be read" : "The reviewer\u2019s answer could not be read";
  } else if (names.size() == 1) {
    text = "The answer of " + who + " could not be read";
  } else {
    text = "The answers of " + who + " could not be read";
  }
  if (othersAnswered) {
    return text + "; the other reviewers\u2019 findings are kept. Re-run the review, or choose another reviewer.";
  }
  return text + ", so this review has no verdict. " + rerunOrChoose(answerer, names);
}

std::string answerFailureClauses(const std::vector<std::string>& names, const std::vector<UnreadableAnswerCause>& causes,
                                 UnreadableAnswerer answerer) {
  const auto causeOf = [&](std::size_t i) { return i < causes.size() ? causes[i] : UnreadableAnswerCause::unreadable; };
  const bool agent = answerer == UnreadableAnswerer::agent;
  std::vector<std::string> clauses;
  for (const UnreadableAnswerCause cause :
       {UnreadableAnswerCause::unreadable, UnreadableAnswerCause::empty, UnreadableAnswerCause::cut}) {
    std::vector<std::string> named;
    bool any = false;
    if (names.empty()) {
      any = causeOf(0) == cause;
    } else {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (causeOf(i) != cause) continue;
        named.push_back(names[i]);
        any = true;
      }
    }
    if (!any) continue;
    std::string clause = failureClause(cause, named, agent);
    if (!clauses.empty() && clause.starts_with("The ")) clause[0] = 't';
    clauses.push_back(std::move(clause));
  }
  return joinedNames(clauses);
}

std::string answerFailureText(const std::vector<std::string>& names, const std::vector<UnreadableAnswerCause>& causes,
                              bool othersAnswered, UnreadableAnswerer answerer) {
  const bool allUnreadable = std::all_of(causes.begin(), causes.end(), [](UnreadableAnswerCause c) {
    return c == UnreadableAnswerCause::unreadable;
  });
  if (allUnreadable) return unreadableAnswerText(names, othersAnswered, answerer);
  const bool agent = answerer == UnreadableAnswerer::agent;
  const bool allCut = std::all_of(causes.begin(), causes.end(), [](UnreadableAnswerCause c) {
    return c == UnreadableAnswerCause::cut;
  });
  std::string text = answerFailureClauses(names, causes, answerer);
  std::string action = othersAnswered ? std::string("Re-run the review, or choose another reviewer.")
                                      : rerunOrChoose(answerer, names);
  if (allCut && answerer == UnreadableAnswerer::clientModel) {
    // A client's model answers within the length Quorvex's sampling request asks for, not within a
    // limit of the model: a model with a larger one would be cut off at the same place.
    const std::string_view modelLimit = "the model\u2019s output limit";
    if (const auto at = text.find(modelLimit); at != std::string::npos) {
      text.replace(at, modelLimit.size(), "the length Quorvex asks the client for");
    }
    action = "Re-run the review with a narrower scope of changes or a lower reasoning effort.";
  } else if (allCut && !agent) {
    action = "Re-run the review with a narrower scope of changes or a lower reasoning effort, or choose a model with a "
             "larger output limit.";
  }
  if (othersAnswered) return text + "; the other reviewers\u2019 findings are kept. " + action;
  return text + ", so this review has no verdict. " + action;
}

UnreadableAnswerError::UnreadableAnswerError(std::vector<std::string> names, std::vector<ReviewerID> reviewers,
                                             bool othersAnswered, UnreadableAnswerer answerer,
                                             std::vector<UnreadableAnswerCause> causes)
    : names_(std::move(names)),
      reviewers_(std::move(reviewers)),
      othersAnswered_(othersAnswered),
      causes_(std::move(causes)),
      text_(answerFailureText(names_, causes_, othersAnswered_, answerer)) {}

}  // namespace quorvex
