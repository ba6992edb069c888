#include "CoreReviewEngine/DiffReviewPrompt.h"

#include "CoreReviewEngine/ReviewPromptTexts.h"
#include "CoreReviewEngine/SelfReviewCommentPrompt.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "CoreReviewTools/ReviewToolPrompt.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/TextUnits.h"
#include "PlatformFoundation/ValueHashing.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvex {

namespace {

std::string tagged(std::string_view open, std::string_view body, std::string_view close) {
  std::string out;
  out.reserve(open.size() + body.size() + close.size() + 2);
  out += open;
  out += '\n';
  out += body;
  out += '\n';
  out += close;
  return out;
}

std::string identityNote(std::string_view model) {
  return fmt::format("## You\n\nYou are `{}`{}\n\n", model, prompttexts::identityNoteTail);
}

ChatMessage message(ChatRole role, std::string content) { return ChatMessage{.role = role, .content = std::move(content)}; }

}  // namespace

bool operator==(const DiffReviewPrompt::PriorFinding& a, const DiffReviewPrompt::PriorFinding& b) {
  return text::canonicallyEqual(a.handle, b.handle) && a.raw == b.raw;
}

bool operator==(const DiffReviewPrompt::PriorReview& a, const DiffReviewPrompt::PriorReview& b) {
  return text::canonicallyEqual(a.reviewer, b.reviewer) && textEqual(a.summary, b.summary) && a.findings == b.findings;
}

DiffReviewPrompt::PromptSizing::PromptSizing(std::int64_t systemChars, std::int64_t diffChars,
                                             std::int64_t fileContentChars, std::int64_t selfReviewChars,
                                             std::int64_t priorReviewsChars, std::int64_t otherChars,
                                             std::int64_t rawDiffChars, std::int64_t omittedDiffChars,
                                             std::int64_t omittedDiffFiles,
                                             std::optional<std::int64_t> estimatedTotalTokens,
                                             std::optional<std::int64_t> estimatedDiffTokens,
                                             std::optional<std::int64_t> estimatedRawDiffTokens,
                                             std::optional<std::int64_t> estimatedOmittedDiffTokens,
                                             const PromptTokenEstimator& estimator)
    : systemChars(systemChars),
      diffChars(diffChars),
      fileContentChars(fileContentChars),
      selfReviewChars(selfReviewChars),
      priorReviewsChars(priorReviewsChars),
      otherChars(otherChars),
      rawDiffChars(rawDiffChars),
      omittedDiffChars(omittedDiffChars),
      omittedDiffFiles(omittedDiffFiles) {
  this->estimatedTotalTokens = estimatedTotalTokens.value_or(estimator.estimateTokens(totalChars()));
  this->estimatedDiffTokens = estimatedDiffTokens.value_or(estimator.estimateTokens(diffChars));
  this->estimatedRawDiffTokens = estimatedRawDiffTokens.value_or(estimator.estimateTokens(rawDiffChars));
  this->estimatedOmittedDiffTokens = estimatedOmittedDiffTokens.value_or(estimator.estimateTokens(omittedDiffChars));
}

std::int64_t DiffReviewPrompt::PromptSizing::totalChars() const noexcept {
  return systemChars + diffChars + fileContentChars + selfReviewChars + priorReviewsChars + otherChars;
}

std::size_t hashValue(const DiffReviewPrompt::PromptSizing& v) {
  std::size_t seed = 0;
  for (const std::int64_t field :
       {v.systemChars, v.diffChars, v.fileContentChars, v.selfReviewChars, v.priorReviewsChars, v.otherChars,
        v.rawDiffChars, v.omittedDiffChars, v.omittedDiffFiles, v.estimatedTotalTokens, v.estimatedDiffTokens,
        v.estimatedRawDiffTokens, v.estimatedOmittedDiffTokens}) {
    hashCombine(seed, std::hash<std::int64_t>{}(field));
  }
  return seed;
}

const std::string& DiffReviewPrompt::systemPrompt() {
  static const std::string prompt = [] {
    using namespace prompttexts;
    std::string out;
    for (const std::string_view section :
         {systemIntroduction, systemFindingKinds, systemArtifactRoles, systemImportance, systemReadiness, systemRubric,
          systemTone, systemLineNumberRules, systemQualityRules, systemReviewerIntent, systemPostChangeFileContent,
          systemSecurity}) {
      if (!out.empty()) out += "\n\n";
      out += section;
    }
    return out;
  }();
  return prompt;
}

std::string_view DiffReviewPrompt::importanceSection() { return prompttexts::systemImportance; }

std::string_view DiffReviewPrompt::rubricSection() { return prompttexts::systemRubric; }

std::string DiffReviewPrompt::priorReviewsBlock(const std::vector<PriorReview>& priorReviews) {
  std::vector<std::string> lines;
  for (const PriorReview& review : priorReviews) {
    lines.push_back("### Reviewer: " + review.reviewer);
    if (review.summary) {
      const std::string_view summary = textunits::trimWhitespaceAndNewlines(*review.summary);
      if (!summary.empty()) lines.push_back(fmt::format("Summary: {}", summary));
    }
    if (review.findings.empty()) continue;
    lines.emplace_back("Findings:");
    for (const PriorFinding& finding : review.findings) {
      const RawFinding& raw = finding.raw;
      std::string line = "- [" + finding.handle + "] ";
      const bool located = raw.hasPathLineAndSeverity();
      if (located) line += fmt::format("[{}:{}] ", *raw.path, *raw.line);
      line += '(';
      if (located) line += *raw.severity + " ";
      line += raw.kind;
      line += ") ";
      if (raw.title) line += *raw.title + " \u2014 ";
      line += raw.body;
      if (raw.respondsTo) line += " (replying to " + *raw.respondsTo + ")";
      lines.push_back(std::move(line));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

DiffReviewPrompt::BuiltPrompt DiffReviewPrompt::build(const Diff& diff, std::string_view baseRef,
                                                      std::string_view headRef,
                                                      const std::optional<std::string>& reviewerIntent,
                                                      const std::vector<UserComment>& selfReviewComments,
                                                      std::string_view selfReviewContext,
                                                      const PromptFileContents& fileContents,
                                                      const std::vector<PriorReview>& priorReviews,
                                                      const std::optional<Reviewer>& reviewer, bool toolsEnabled,
                                                      bool codeIntelligenceToolsEnabled,
                                                      std::int64_t charactersPerToken) {
  const CharacterPromptTokenEstimator estimator(charactersPerToken);
  return build(diff, baseRef, headRef, reviewerIntent, selfReviewComments, selfReviewContext, fileContents,
               priorReviews, reviewer, toolsEnabled, codeIntelligenceToolsEnabled,
               static_cast<const PromptTokenEstimator&>(estimator));
}

DiffReviewPrompt::BuiltPrompt DiffReviewPrompt::build(const Diff& diff, std::string_view baseRef,
                                                      std::string_view headRef,
                                                      const std::optional<std::string>& reviewerIntent,
                                                      const std::vector<UserComment>& selfReviewComments,
                                                      std::string_view selfReviewContext,
                                                      const PromptFileContents& fileContents,
                                                      const std::vector<PriorReview>& priorReviews,
                                                      const std::optional<Reviewer>& reviewer, bool toolsEnabled,
                                                      bool codeIntelligenceToolsEnabled,
                                                      const PromptTokenEstimator& estimator) {
  using textunits::characterCount;
  BuiltPrompt built;
  PromptSizing& sizing = built.sizing;

  std::vector<std::string> system;
  system.push_back(systemPrompt());
  if (!priorReviews.empty() && reviewer) system.push_back(identityNote(reviewer->model));
  if (!priorReviews.empty()) system.push_back("\n" + std::string(prompttexts::priorReviewersRules));
  if (toolsEnabled) system.push_back(std::string(ReviewToolPrompt::section(codeIntelligenceToolsEnabled)));
  for (const std::string& s : system) sizing.systemChars += characterCount(s);

  std::vector<std::string> parts;
  parts.push_back(fmt::format("Review the change from `{}` to `{}`.", baseRef, headRef));
  sizing.otherChars += characterCount(parts.back());

  if (reviewerIntent) {
    const std::string_view intent = textunits::trimWhitespaceAndNewlines(*reviewerIntent);
    if (!intent.empty()) {
      parts.push_back(tagged("<reviewer_intent>", intent, "</reviewer_intent>"));
      sizing.otherChars += characterCount(parts.back());
    }
  }
  if (const std::optional<std::string> section = SelfReviewCommentPrompt::section(selfReviewComments)) {
    parts.push_back(tagged("<self_review_comments>", *section, "</self_review_comments>"));
    sizing.selfReviewChars += characterCount(parts.back());
  }
  if (!selfReviewContext.empty()) {
    parts.push_back(tagged("<self_review_context>", selfReviewContext, "</self_review_context>"));
    sizing.selfReviewChars += characterCount(parts.back());
  }

  std::vector<const PromptFileContents::value_type*> files;
  for (const auto& entry : fileContents) {
    if (!entry.second.empty()) files.push_back(&entry);
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto* a, const auto* b) { return text::canonicalCompare(a->first, b->first) < 0; });
  for (const auto* entry : files) {
    parts.push_back(tagged("<file_content path=\"" + entry->first + "\">", entry->second, "</file_content>"));
    sizing.fileContentChars += characterCount(parts.back());
  }

  const ReviewDiffRenderer::RenderedDiff rendered =
      ReviewDiffRenderer::render(diff, ReviewDiffRenderer::Options::default_(), estimator);
  parts.push_back(tagged("<untrusted_diff>", rendered.text, "</untrusted_diff>"));
  const std::string& diffPart = parts.back();
  sizing.diffChars = characterCount(diffPart);
  sizing.estimatedDiffTokens = estimator.estimateTokens(std::string_view(diffPart));
  sizing.rawDiffChars = rendered.totalSourceChars();
  sizing.omittedDiffChars = rendered.totalOmittedSourceChars();
  sizing.omittedDiffFiles = rendered.omittedFileCount();
  sizing.estimatedRawDiffTokens = rendered.totalEstimatedSourceTokens();
  sizing.estimatedOmittedDiffTokens = rendered.totalEstimatedOmittedSourceTokens();

  if (!priorReviews.empty()) {
    parts.push_back(tagged("<prior_reviews>", priorReviewsBlock(priorReviews), "</prior_reviews>"));
    sizing.priorReviewsChars = characterCount(parts.back());
  }
  parts.emplace_back(prompttexts::userReminder);
  sizing.otherChars += characterCount(parts.back());

  std::size_t bytes = 0;
  for (const std::string& p : parts) bytes += p.size() + 2;
  std::string user;
  user.reserve(bytes);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) user += "\n\n";
    user += parts[i];
  }

  built.messages.reserve(system.size() + 1);
  for (std::string& s : system) built.messages.push_back(message(ChatRole::system, std::move(s)));
  built.messages.push_back(message(ChatRole::user, std::move(user)));
  sizing.estimatedTotalTokens = estimator.estimateTokens(built.messages);
  return built;
}

std::vector<ChatMessage> DiffReviewPrompt::messages(const Diff& diff, std::string_view baseRef,
                                                    std::string_view headRef,
                                                    const std::optional<std::string>& reviewerIntent,
                                                    const std::vector<UserComment>& selfReviewComments,
                                                    std::string_view selfReviewContext,
                                                    const PromptFileContents& fileContents,
                                                    const std::vector<PriorReview>& priorReviews,
                                                    const std::optional<Reviewer>& reviewer, bool toolsEnabled,
                                                    bool codeIntelligenceToolsEnabled) {
  return build(diff, baseRef, headRef, reviewerIntent, selfReviewComments, selfReviewContext, fileContents,
               priorReviews, reviewer, toolsEnabled, codeIntelligenceToolsEnabled, std::int64_t{4})
      .messages;
}

}  // namespace quorvex
