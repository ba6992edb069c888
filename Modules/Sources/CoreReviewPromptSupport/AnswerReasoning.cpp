#include "CoreReviewPromptSupport/AnswerReasoning.h"

#include <array>

namespace quorvex {

namespace {

struct ReasoningTag {
  std::string_view text;
  bool closing;
};

constexpr std::array<ReasoningTag, 4> kReasoningTags{ReasoningTag{"<think>", false}, ReasoningTag{"<thinking>", false},
                                                     ReasoningTag{"</think>", true}, ReasoningTag{"</thinking>", true}};

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

enum class TagMatch { none, partial, whole };

TagMatch matchTag(std::string_view text, std::size_t at, std::string_view tag) {
  for (std::size_t k = 0; k < tag.size(); ++k) {
    if (at + k >= text.size()) return TagMatch::partial;
    if (lowered(text[at + k]) != tag[k]) return TagMatch::none;
  }
  return TagMatch::whole;
}

}  // namespace

void AnswerReasoningFilter::take(char c, Part& part) {
  if (inReasoning_) {
    part.reasoning += c;
    return;
  }
  part.answer += c;
  if (depth_ == 0) {
    if (c == '{') depth_ = 1;
    return;
  }
  if (inString_) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      inString_ = false;
    }
    return;
  }
  if (c == '"') inString_ = true;
  if (c == '{') ++depth_;
  if (c == '}') --depth_;
}

AnswerReasoningFilter::Part AnswerReasoningFilter::feed(std::string_view chunk) {
  std::string text = std::move(pending_);
  pending_.clear();
  text.append(chunk);
  Part part;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool tagsCount = inReasoning_ || depth_ == 0 || !inString_;
    if (text[i] != '<' || !tagsCount) {
      take(text[i], part);
      continue;
    }
    const ReasoningTag* found = nullptr;
    bool partial = false;
    for (const ReasoningTag& tag : kReasoningTags) {
      const TagMatch match = matchTag(text, i, tag.text);
      if (match == TagMatch::whole) {
        found = &tag;
        break;
      }
      partial = partial || match == TagMatch::partial;
    }
    if (found == nullptr) {
      if (partial) {
        pending_ = text.substr(i);
        return part;
      }
      take(text[i], part);
      continue;
    }
    i += found->text.size() - 1;
    if (!found->closing) {
      if (inReasoning_) part.reasoning += found->text;
      inReasoning_ = true;
    } else if (inReasoning_) {
      inReasoning_ = false;
    } else {
      // Everything before a closing tag that opened nowhere in the answer was reasoning.
      part.reasoning += part.answer;
      part.answer.clear();
      part.restarted = true;
      depth_ = 0;
      inString_ = false;
      escaped_ = false;
    }
  }
  return part;
}

AnswerReasoningFilter::Part AnswerReasoningFilter::finish() {
  Part part;
  const std::string rest = std::move(pending_);
  pending_.clear();
  for (const char c : rest) take(c, part);
  return part;
}

std::string AnswerReasoningFilter::answerOf(std::string_view text) {
  AnswerReasoningFilter filter;
  std::string answer;
  for (Part part : {filter.feed(text), filter.finish()}) {
    if (part.restarted) answer.clear();
    answer += part.answer;
  }
  return answer;
}

}  // namespace quorvex
