#include "CoreReviewEngine/UnreadableAnswerError.h"

#include <utility>

namespace quorvex {

bool isUnreadableAnswer(const ReviewAnnotation& annotation) {
  return annotation.kind == AnnotationKind::diagnostic &&
         (annotation.title == unreadableAnswerTitle || annotation.title.empty());
}

std::string unreadableAnswerText(const std::vector<std::string>& names, bool othersAnswered) {
  std::string who;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) who += i + 1 == names.size() ? " and " : ", ";
    who += names[i];
  }
  std::string text;
  if (names.empty()) text = "The reviewer\u2019s answer could not be read";
  else if (names.size() == 1) text = "The answer of " + who + " could not be read";
  else text = "The answers of " + who + " could not be read";
  if (othersAnswered) {
    return text + "; the other reviewers\u2019 findings are kept. Re-run the review, or choose another reviewer.";
  }
  return text + ", so this review has no verdict. Re-run the review, or choose another model.";
}

UnreadableAnswerError::UnreadableAnswerError(std::vector<std::string> names, std::vector<ReviewerID> reviewers,
                                             bool othersAnswered)
    : names_(std::move(names)),
      reviewers_(std::move(reviewers)),
      othersAnswered_(othersAnswered),
      text_(unreadableAnswerText(names_, othersAnswered_)) {}

}  // namespace quorvex
