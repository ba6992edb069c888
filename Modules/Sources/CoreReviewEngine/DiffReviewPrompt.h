// The chat messages of a provider review pass: the system prompt (review rubric and answer
// contract), the identity note and rules for a later reviewer of a sequential panel, the tool
// routing section when tools are offered, and one user message holding the change's header, the
// user's intent and self-review notes, the post-change file contents, the rendered diff, earlier
// reviewers' findings and a closing reminder. Also the prompt's composition in characters and
// estimated tokens (`PromptSizing`), which the budget check compares with the model's context window.
//
// File contents and the self-review context arrive as ready texts (PostChangeFileContent); the diff
// is rendered here with the default options. Lengths count characters (grapheme clusters).
//
//   auto prompt = DiffReviewPrompt::build(diff, review.branchBase, review.branchHead, intent, notes,
//                                         context, contents, priors, reviewer, tools, codeTools, 4);
//   request.messages = prompt.messages;
//
// Pure: building never fails and has no side effects; safe from any thread.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Reviewer.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewPromptSupport/PromptTokenEstimator.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "ProviderKit/ChatTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// Post-change file texts by path, as the prompt shows them.
using PromptFileContents = std::map<std::string, std::string>;

class DiffReviewPrompt {
 public:
  DiffReviewPrompt() = delete;

  /// One earlier finding as the next reviewer sees it.
  struct PriorFinding {
    /// "F" and a decimal number; the model cites it in respondsTo.
    std::string handle;
    RawFinding raw;
    friend bool operator==(const PriorFinding& a, const PriorFinding& b);
  };

  /// One earlier reviewer's result in a sequential panel.
  struct PriorReview {
    /// Shown after "### Reviewer: "; the reviewer's model name.
    std::string reviewer;
    std::optional<std::string> summary;
    std::vector<PriorFinding> findings;
    friend bool operator==(const PriorReview& a, const PriorReview& b);
  };

  /// What a prompt is made of, in characters and estimated tokens.
  struct PromptSizing {
    std::int64_t systemChars = 0;
    /// From "<untrusted_diff>" through "</untrusted_diff>".
    std::int64_t diffChars = 0;
    std::int64_t fileContentChars = 0;
    std::int64_t selfReviewChars = 0;
    std::int64_t priorReviewsChars = 0;
    /// Header, intent part and reminder.
    std::int64_t otherChars = 0;
    std::int64_t rawDiffChars = 0;
    std::int64_t omittedDiffChars = 0;
    std::int64_t omittedDiffFiles = 0;
    std::int64_t estimatedTotalTokens = 0;
    std::int64_t estimatedDiffTokens = 0;
    std::int64_t estimatedRawDiffTokens = 0;
    std::int64_t estimatedOmittedDiffTokens = 0;

    PromptSizing() = default;
    /// Each absent token figure is the estimate of its character figure: totalChars(), diffChars,
    /// rawDiffChars and omittedDiffChars respectively.
    PromptSizing(std::int64_t systemChars, std::int64_t diffChars, std::int64_t fileContentChars,
                 std::int64_t selfReviewChars, std::int64_t priorReviewsChars, std::int64_t otherChars,
                 std::int64_t rawDiffChars, std::int64_t omittedDiffChars, std::int64_t omittedDiffFiles,
                 std::optional<std::int64_t> estimatedTotalTokens, std::optional<std::int64_t> estimatedDiffTokens,
                 std::optional<std::int64_t> estimatedRawDiffTokens,
                 std::optional<std::int64_t> estimatedOmittedDiffTokens, const PromptTokenEstimator& estimator);

    /// The sum of the six section fields (systemChars through otherChars).
    [[nodiscard]] std::int64_t totalChars() const noexcept;

    friend bool operator==(const PromptSizing&, const PromptSizing&) = default;
  };

  struct BuiltPrompt {
    std::vector<ChatMessage> messages;
    PromptSizing sizing;
  };

  /// Builds with a CharacterPromptTokenEstimator of `charactersPerToken` (below 1 taken as 1).
  [[nodiscard]] static BuiltPrompt build(const Diff& diff, std::string_view baseRef, std::string_view headRef,
                                         const std::optional<std::string>& reviewerIntent,
                                         const std::vector<UserComment>& selfReviewComments,
                                         std::string_view selfReviewContext, const PromptFileContents& fileContents,
                                         const std::vector<PriorReview>& priorReviews,
                                         const std::optional<Reviewer>& reviewer, bool toolsEnabled,
                                         bool codeIntelligenceToolsEnabled, std::int64_t charactersPerToken);
  /// The same with any estimator; it also shapes the token figures inside the rendered diff.
  [[nodiscard]] static BuiltPrompt build(const Diff& diff, std::string_view baseRef, std::string_view headRef,
                                         const std::optional<std::string>& reviewerIntent,
                                         const std::vector<UserComment>& selfReviewComments,
                                         std::string_view selfReviewContext, const PromptFileContents& fileContents,
                                         const std::vector<PriorReview>& priorReviews,
                                         const std::optional<Reviewer>& reviewer, bool toolsEnabled,
                                         bool codeIntelligenceToolsEnabled, const PromptTokenEstimator& estimator);
  /// build() with 4 characters per token, messages only.
  [[nodiscard]] static std::vector<ChatMessage> messages(const Diff& diff, std::string_view baseRef,
                                                         std::string_view headRef,
                                                         const std::optional<std::string>& reviewerIntent,
                                                         const std::vector<UserComment>& selfReviewComments,
                                                         std::string_view selfReviewContext,
                                                         const PromptFileContents& fileContents,
                                                         const std::vector<PriorReview>& priorReviews,
                                                         const std::optional<Reviewer>& reviewer, bool toolsEnabled,
                                                         bool codeIntelligenceToolsEnabled);

  /// The system prompt, assembled once from its sections.
  [[nodiscard]] static const std::string& systemPrompt();
  /// Its importance section ("## Importance" through "line comments.").
  [[nodiscard]] static std::string_view importanceSection();
  /// Its rubric section ("## Review rubric — …" through "when the real issue is structural.").
  [[nodiscard]] static std::string_view rubricSection();

  /// The earlier reviewers as the next one reads them: per review "### Reviewer: <name>", an optional
  /// "Summary: …" line, and "Findings:" with one "- [F1] [path:line] (severity kind) title — body
  /// (replying to F0)" line per finding; single line feeds, no empty lines. A summary's or body's further
  /// lines are indented by four blanks, so that none reads as a heading or an entry of its own.
  [[nodiscard]] static std::string priorReviewsBlock(const std::vector<PriorReview>& priorReviews);

  /// One-line outside text (a branch name) as a Markdown code span: promptLine of it between backtick
  /// runs longer than any run inside it (padded with a blank where it starts or ends with a backtick),
  /// so nothing of it closes the span.
  [[nodiscard]] static std::string codeSpan(std::string_view text);
};

[[nodiscard]] std::size_t hashValue(const DiffReviewPrompt::PromptSizing& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::DiffReviewPrompt::PromptSizing> {
  std::size_t operator()(const quorvex::DiffReviewPrompt::PromptSizing& v) const { return quorvex::hashValue(v); }
};
