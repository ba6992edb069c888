// The reasoning a model writes into its answer text, told apart from the answer: servers that do not
// split a reasoning model's thoughts out (a reasoning model on vLLM without a reasoning parser,
// llama.cpp with "--reasoning-format none", Ollama and LM Studio with reasoning separation off) send
// them as content between "<think>" and "</think>" (or "<thinking>" and "</thinking>"). What stands
// between the tags is reasoning, never the answer; an opening tag that never closes makes the rest
// of the text reasoning. A closing tag without an opening one (a chat template that put the opening
// tag into the prompt) makes everything before it reasoning: the answer starts again after it.
//
// A tag counts only outside the strings of an open JSON object, so a review quoting the tags in a
// finding keeps them. Tags are matched without regard to letter case.
//
//   AnswerReasoningFilter filter;
//   for (chunk : stream) { auto part = filter.feed(chunk); if (part.restarted) reset(); use(part.answer); }
//   use(filter.finish().answer);
//   AnswerReasoningFilter::answerOf("<think>draft</think>{...}") == "{...}"
//
// A plain value; not thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

class AnswerReasoningFilter {
 public:
  struct Part {
    /// Answer text of this piece, after the restart when there was one.
    std::string answer;
    /// Reasoning text of this piece.
    std::string reasoning;
    /// A closing tag without an opening one came: the answer handed out before is reasoning.
    bool restarted = false;
  };

  /// The next piece of the text; a tag cut between pieces is held back until it is known.
  [[nodiscard]] Part feed(std::string_view chunk);
  /// The text held back at the end.
  [[nodiscard]] Part finish();

  /// The answer of a whole text: what stands outside the reasoning, after the last restart.
  [[nodiscard]] static std::string answerOf(std::string_view text);

 private:
  void take(char c, Part& part);

  std::string pending_;
  bool inReasoning_ = false;
  // The answer's JSON nesting, for telling a tag in a string apart.
  std::size_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
};

}  // namespace quorvex
