#include "CoreReviewEngine/UnreadableAnswerError.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/Time.h"

#include <algorithm>
#include <utility>

namespace quorvex {

bool isUnreadableAnswer(const ReviewAnnotation& annotation) {
  return annotation.kind == AnnotationKind::diagnostic && annotation.title == unreadableAnswerTitle;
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
  const std::string_view trimmed = text::trim(answer, text::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return std::nullopt;
  return ReviewAnnotation(ReviewAnnotationID::random(), reviewId, AnnotationKind::diagnostic,
                          std::string(unreadableAnswerTitle), std::string(trimmed), std::nullopt, std::nullopt,
                          std::move(reviewer), now());
}

std::string unreadableAnswerText(const std::vector<std::string>& names, bool othersAnswered,
                                 UnreadableAnswerer answerer) {
  const bool agent = answerer == UnreadableAnswerer::agent;
  const bool someAgent = answerer != UnreadableAnswerer::model;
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
  const char* other = agent ? "agent." : someAgent ? "reviewer." : "model.";
  return text + ", so this review has no verdict. Re-run the review, or choose another " + other;
}

UnreadableAnswerError::UnreadableAnswerError(std::vector<std::string> names, std::vector<ReviewerID> reviewers,
                                             bool othersAnswered, UnreadableAnswerer answerer)
    : names_(std::move(names)),
      reviewers_(std::move(reviewers)),
      othersAnswered_(othersAnswered),
      text_(unreadableAnswerText(names_, othersAnswered_, answerer)) {}

}  // namespace quorvex
