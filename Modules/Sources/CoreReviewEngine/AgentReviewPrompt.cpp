#include "CoreReviewEngine/AgentReviewPrompt.h"

#include "CoreReviewEngine/ReviewPromptTexts.h"
#include "CoreReviewEngine/SelfReviewCommentPrompt.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "PlatformFoundation/PromptText.h"
#include "PlatformFoundation/TextUnits.h"

#include <fmt/format.h>

namespace quorvex {

const std::string& AgentReviewPrompt::methodSection() {
  static const std::string section = fmt::format("\n## How to review\n{}\n\n{}\n\n{}", prompttexts::agentHowToReviewParagraph,
                                                 DiffReviewPrompt::rubricSection(), DiffReviewPrompt::importanceSection());
  return section;
}

std::string AgentReviewPrompt::fileAccessSection(const std::optional<std::string>& hostReadTool) {
  std::string out(prompttexts::agentFileAccessLead);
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

std::string AgentReviewPrompt::priorReviewersSection(const std::vector<DiffReviewPrompt::PriorReview>& priorReviews) {
  std::string out = "\n## Prior reviewers\n";
  out += prompttexts::agentPriorReviewersIntro;
  for (const DiffReviewPrompt::PriorReview& review : priorReviews) {
    out += "\n\n### ";
    out += promptLine(review.reviewer);
    if (review.summary && !review.summary->empty()) {
      out += '\n';
      out += promptParagraphs(*review.summary);
    }
    for (const DiffReviewPrompt::PriorFinding& finding : review.findings) {
      const RawFinding& raw = finding.raw;
      std::string location;
      if (raw.path || raw.line) {
        location = " (";
        if (raw.path) location += promptLine(*raw.path);
        if (raw.path && raw.line) location += ':';
        if (raw.line) location += std::to_string(*raw.line);
        location += ')';
      }
      fmt::format_to(std::back_inserter(out), "\n- [{}] {}{}: {}", promptLine(finding.handle), promptLine(raw.kind),
                     location, promptParagraphs(raw.body));
    }
  }
  return out;
}

std::string AgentReviewPrompt::diffSection(const Diff& diff) {
  std::string out = "\n";
  out += prompttexts::agentDiffSectionIntro;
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
  parts.push_back(fmt::format("Review the code changes from {} to {}.", promptLine(review.branchBase),
                              promptLine(review.branchHead)));
  parts.emplace_back(prompttexts::agentStatusPreamble);
  parts.push_back(fileAccessSection(hostReadTool));
  parts.emplace_back(prompttexts::agentAnswerReminder);
  parts.push_back(methodSection());
  if (reviewerIntent) {
    const std::string_view intent = textunits::trimWhitespaceAndNewlines(*reviewerIntent);
    if (!intent.empty()) parts.push_back(fmt::format("Reviewer intent: {}", promptParagraphs(intent)));
  }
  if (const std::optional<std::string> section = SelfReviewCommentPrompt::section(selfReviewComments)) {
    parts.push_back("\n## Self-review comments\n" + *section);
  }
  if (!priorReviews.empty()) parts.push_back(priorReviewersSection(priorReviews));
  parts.push_back(diffSection(diff));
  parts.push_back("\n" + std::string(prompttexts::agentRequiredBlock));

  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\n';
    out += parts[i];
  }
  return out;
}

}  // namespace quorvex
