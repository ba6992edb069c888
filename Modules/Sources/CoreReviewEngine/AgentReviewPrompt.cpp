/*
 * Assembles the agent's prompt as a list of parts that build joins with newlines, leaving out the
 * optional ones that have nothing to say. Fixed wording comes from prompttexts, while the intent,
 * the notes, earlier reviews and the diff go through appendPromptCode and stand between element
 * tags. The section builders hold no state between calls, apart from the method text, which is
 * kept after its first use.
 */
#include "CoreReviewEngine/AgentReviewPrompt.h"

#include "CoreReviewEngine/ReviewPromptTexts.h"
#include "CoreReviewEngine/SelfReviewCommentPrompt.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "PlatformFoundation/PromptText.h"
#include "PlatformFoundation/TextUnits.h"

#include <fmt/format.h>

namespace quorvex {

// The reference stays valid until the program ends, and C++ guarantees that threads racing on the
// first call see one finished string.
const std::string& AgentReviewPrompt::methodSection() {
  static const std::string section = fmt::format("\n## How to review\n{}\n\n{}\n\n{}", prompttexts::agentHowToReviewParagraph,
                                                 DiffReviewPrompt::rubricSection(), DiffReviewPrompt::importanceSection());
  return section;
}

std::string AgentReviewPrompt::fileAccessSection(const std::optional<std::string>& hostReadTool) {
  std::string out(prompttexts::agentFileAccessLead);
  // Only the hint in the middle depends on the tool; lead and tail are the same for every agent.
  if (hostReadTool) {
    out += prompttexts::agentReadHintHostToolLead;
    out += '`';
    out += *hostReadTool;
    out += '`';
    out += prompttexts::agentReadHintHostToolTail;
  } else {
    out += prompttexts::agentReadHintOwnTool;
  }
  out += prompttexts::agentFileAccessTail;
  return out;
}

// Writes its heading and tags even for an empty list, so build calls it only when there are
// earlier reviews.
std::string AgentReviewPrompt::priorReviewersSection(const std::vector<DiffReviewPrompt::PriorReview>& priorReviews) {
  // As the provider prompt gives them: every reviewer's text inside the element, on lines of its own.
  std::string out = "\n## Prior reviewers\n";
  out += prompttexts::agentPriorReviewersIntro;
  out += "\n<prior_reviews>\n";
  appendPromptCode(out, DiffReviewPrompt::priorReviewsBlock(priorReviews));
  out += "\n</prior_reviews>";
  return out;
}

std::string AgentReviewPrompt::diffSection(const Diff& diff) {
  std::string out = "\n";
  out += prompttexts::agentDiffSectionIntro;
  // Only the closing tag is written here, so the opening one has to come with the intro text;
  // change the two together.
  appendPromptCode(out, ReviewDiffRenderer::render(diff).text);
  out += "\n</untrusted_diff>";
  return out;
}

std::string AgentReviewPrompt::build(const Review& review, const Diff& diff,
                                     const std::optional<std::string>& reviewerIntent,
                                     const std::vector<UserComment>& selfReviewComments,
                                     const std::vector<DiffReviewPrompt::PriorReview>& priorReviews,
                                     const std::optional<std::string>& hostReadTool) {
  std::vector<std::string> parts;
  parts.push_back(fmt::format("Review the code changes from {} to {}.", DiffReviewPrompt::codeSpan(review.branchBase),
                              DiffReviewPrompt::codeSpan(review.branchHead)));
  parts.emplace_back(prompttexts::agentStatusPreamble);
  parts.push_back(fileAccessSection(hostReadTool));
  parts.emplace_back(prompttexts::agentAnswerReminder);
  parts.push_back(methodSection());
  if (reviewerIntent) {
    const std::string_view intent = textunits::trimWhitespaceAndNewlines(*reviewerIntent);
    // An intent of nothing but spaces and newlines counts as none, so the prompt never shows an
    // empty intent element.
    if (!intent.empty()) {
      std::string part = "Reviewer intent:\n<reviewer_intent>\n";
      appendPromptCode(part, promptParagraphs(intent));
      part += "\n</reviewer_intent>";
      parts.push_back(std::move(part));
    }
  }
  // When no section comes back, the heading and the tags are left out with it.
  if (const std::optional<std::string> section = SelfReviewCommentPrompt::section(selfReviewComments)) {
    std::string part = "\n## Self-review comments\n<self_review_comments>\n";
    appendPromptCode(part, *section);
    part += "\n</self_review_comments>";
    parts.push_back(std::move(part));
  }
  if (!priorReviews.empty()) parts.push_back(priorReviewersSection(priorReviews));
  parts.push_back(diffSection(diff));
  // Stays last, so that the answer format is what the agent reads after a diff of any length.
  parts.push_back("\n" + std::string(prompttexts::agentRequiredBlock));

  std::string out;
  // The newline goes between parts, not after the last. A part that itself starts with a newline
  // gets a blank line before it: "A" and "\nB" join to "A\n\nB".
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\n';
    out += parts[i];
  }
  return out;
}

}  // namespace quorvex
