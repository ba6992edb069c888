/*
 * Builds the chat messages that ask a model to review a diff, together with the size of each part
 * and token estimates. `build` first collects the system messages, then writes one user message
 * into a single string, part after part, and counts each part right after it is appended. The
 * local lambdas share that string and a running character count, so the order of their calls
 * matters. Earlier reviews are turned into text by `priorReviewsBlock`, and short names are quoted
 * by `codeSpan`. `messages` runs the same path and drops the sizes.
 */
#include "CoreReviewEngine/DiffReviewPrompt.h"

#include "CoreReviewEngine/ReviewPromptTexts.h"
#include "CoreReviewEngine/SelfReviewCommentPrompt.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "CoreReviewTools/ReviewToolPrompt.h"
#include "PlatformFoundation/PromptText.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/TextUnits.h"
#include "PlatformFoundation/ValueHashing.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvex {

namespace {

std::string identityNote(std::string_view model) {
  return fmt::format("## You\n\nYou are {}{}\n\n", DiffReviewPrompt::codeSpan(model), prompttexts::identityNoteTail);
}

// Prose of a prior reviewer with every further line indented as a continuation of the line it starts
// on: none of its lines opens a heading or an entry of its own ("### Reviewer: …", "- [F9] …").
std::string continuedParagraphs(std::string_view text) {
  // The indent is added after promptParagraphs, so it applies to the line feeds of the text as
  // finally shown: "Fine.\n- [F9] x" becomes "Fine.\n    - [F9] x". The reserve leaves the indents
  // out and is only a starting size.
  const std::string shown = promptParagraphs(text);
  std::string out;
  out.reserve(shown.size());
  for (const char c : shown) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

ChatMessage message(ChatRole role, std::string content) { return ChatMessage{.role = role, .content = std::move(content)}; }

}  // namespace

// Written out by hand, so a field added to PriorFinding takes part in equality only once it is
// compared here; the same holds for PriorReview below.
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
  // An estimate passed in wins, and a missing one is derived from the matching character count.
  // totalChars() reads the members, which the initializer list has already set. `this->` is needed
  // because the parameters have the same names as the members. value_or evaluates its argument in
  // either case, so the estimator is called even when an estimate was given.
  this->estimatedTotalTokens = estimatedTotalTokens.value_or(estimator.estimateTokens(totalChars()));
  this->estimatedDiffTokens = estimatedDiffTokens.value_or(estimator.estimateTokens(diffChars));
  this->estimatedRawDiffTokens = estimatedRawDiffTokens.value_or(estimator.estimateTokens(rawDiffChars));
  this->estimatedOmittedDiffTokens = estimatedOmittedDiffTokens.value_or(estimator.estimateTokens(omittedDiffChars));
}

std::int64_t DiffReviewPrompt::PromptSizing::totalChars() const noexcept {
  // The raw and omitted diff counts describe the source diff rather than text in the prompt, so
  // they stay out of the sum. In a result of `build` the blank lines between the parts of the user
  // message are not included either.
  return systemChars + diffChars + fileContentChars + selfReviewChars + priorReviewsChars + otherChars;
}

std::size_t hashValue(const DiffReviewPrompt::PromptSizing& v) {
  std::size_t seed = 0;
  for (const std::int64_t field :
       {v.systemChars, v.diffChars, v.fileContentChars, v.selfReviewChars, v.priorReviewsChars, v.otherChars,
        v.rawDiffChars, v.omittedDiffChars, v.omittedDiffFiles, v.estimatedTotalTokens, v.estimatedDiffTokens,
        v.estimatedRawDiffTokens, v.estimatedOmittedDiffTokens}) {
    // Equal values must hash alike, so a field that equality ignores must not join this list.
    hashCombine(seed, std::hash<std::int64_t>{}(field));
  }
  return seed;
}

const std::string& DiffReviewPrompt::systemPrompt() {
  // Assembled once, on the first call; the initialization of a local static is thread-safe, and
  // the returned reference stays valid for later callers.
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

// The same constant that systemPrompt() includes, so a text that quotes this section agrees with
// the system message.
std::string_view DiffReviewPrompt::importanceSection() { return prompttexts::systemImportance; }

std::string_view DiffReviewPrompt::rubricSection() { return prompttexts::systemRubric; }

std::string DiffReviewPrompt::priorReviewsBlock(const std::vector<PriorReview>& priorReviews) {
  // Each entry is a heading, a summary, a "Findings:" label or one finding. An entry can span
  // several lines, whose continuations are already indented, and the entries are joined with
  // single line feeds and no trailing one.
  std::vector<std::string> lines;
  for (const PriorReview& review : priorReviews) {
    lines.push_back("### Reviewer: " + promptLine(review.reviewer));
    if (review.summary) {
      // A summary of nothing but whitespace is left out together with its label.
      const std::string_view summary = textunits::trimWhitespaceAndNewlines(*review.summary);
      if (!summary.empty()) lines.push_back(fmt::format("Summary: {}", continuedParagraphs(summary)));
    }
    if (review.findings.empty()) continue;
    lines.emplace_back("Findings:");
    for (const PriorFinding& finding : review.findings) {
      const RawFinding& raw = finding.raw;
      std::string line = "- [" + promptLine(finding.handle) + "] ";
      // Path, line and severity are shown together or not at all, and this test is what allows the
      // three optionals to be dereferenced below. A located finding reads "- [F2] [a.cpp:12] (high
      // bug) Leak — text (replying to F1)"; an unlocated one starts "- [F2] (bug) Leak — text",
      // even if it has a path alone.
      const bool located = raw.hasPathLineAndSeverity();
      if (located) line += fmt::format("[{}:{}] ", promptLine(*raw.path), *raw.line);
      line += '(';
      if (located) line += promptLine(*raw.severity) + " ";
      line += promptLine(raw.kind);
      line += ") ";
      if (raw.title) line += promptLine(*raw.title) + " \u2014 ";
      line += continuedParagraphs(raw.body);
      if (raw.respondsTo) line += " (replying to " + promptLine(*raw.respondsTo) + ")";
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

std::string DiffReviewPrompt::codeSpan(std::string_view text) {
  const std::string shown = promptLine(text);
  // The fence has to be longer than the longest run of backticks inside, or the span would end
  // early. For a`b the longest run is 1, so the fence is two backticks: ``a`b``.
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : shown) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // A backtick at either edge would merge with the fence and lengthen it, so a space goes on both
  // sides: `x` becomes `` `x` ``. Empty text gets no padding and yields just the two fences.
  const bool pad = !shown.empty() && (shown.front() == '`' || shown.back() == '`');
  return fence + (pad ? " " : "") + shown + (pad ? " " : "") + fence;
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
  // The overload below recognizes this estimator type and then works from character counts instead
  // of reading the text again.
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
  // The identity note is added only when there are earlier reviews and the reviewer is known;
  // without earlier reviews the model is not told its own name.
  if (!priorReviews.empty() && reviewer) system.push_back(identityNote(reviewer->model));
  if (!priorReviews.empty()) {
    std::string rules = "\n";
    rules += prompttexts::priorReviewersRules;
    system.push_back(std::move(rules));
  }
  if (toolsEnabled) system.push_back(std::string(ReviewToolPrompt::section(codeIntelligenceToolsEnabled)));
  std::vector<std::int64_t> systemCounts;
  // emplace_back returns the stored count, so one step records it and adds it to the sum. The
  // single counts are kept because the total estimate is made message by message, after the
  // strings have been moved away.
  for (const std::string& s : system) sizing.systemChars += systemCounts.emplace_back(characterCount(s));

  // The character estimator's text form is its count form over the length, known already.
  const auto* byCharacters = dynamic_cast<const CharacterPromptTokenEstimator*>(&estimator);

  // The user message is written in place, part after part: its large parts (file contents, the
  // diff) are copied once, into it, and each part is counted where it lies.
  const ReviewDiffRenderer::RenderedDiff rendered =
      ReviewDiffRenderer::render(diff, ReviewDiffRenderer::Options::default_(), estimator);
  const std::string header =
      fmt::format("Review the change from {} to {}.", codeSpan(baseRef), codeSpan(headRef));
  std::optional<std::string> intent;
  if (reviewerIntent) {
    // A blank intent counts as none, so no empty element is written for it.
    const std::string_view trimmed = textunits::trimWhitespaceAndNewlines(*reviewerIntent);
    if (!trimmed.empty()) intent = promptParagraphs(trimmed);
  }
  const std::optional<std::string> selfReviewSection = SelfReviewCommentPrompt::section(selfReviewComments);
  // Pointers into `fileContents` avoid copying whole files. Files with empty content are skipped
  // and get no element.
  std::vector<const PromptFileContents::value_type*> files;
  for (const auto& entry : fileContents) {
    if (!entry.second.empty()) files.push_back(&entry);
  }
  // Sorting by path makes the prompt independent of the container's iteration order; paths that
  // compare equal keep that order among themselves.
  std::stable_sort(files.begin(), files.end(),
                   [](const auto* a, const auto* b) { return text::canonicalCompare(a->first, b->first) < 0; });
  const std::string priorBlock = priorReviews.empty() ? std::string() : priorReviewsBlock(priorReviews);

  // Every part with its tags and the separator before it.
  constexpr std::size_t kTagged = 64;
  // Only a reservation: if escaping makes a part longer than counted here, the string grows and
  // the result is the same.
  std::size_t bytes = header.size() + prompttexts::userReminder.size() + rendered.text.size() + kTagged * 5;
  if (intent) bytes += intent->size();
  if (selfReviewSection) bytes += selfReviewSection->size();
  bytes += selfReviewContext.size() + priorBlock.size();
  for (const auto* entry : files) bytes += entry->first.size() + entry->second.size() + kTagged;
  std::string user;
  user.reserve(bytes);

  // The user message's length, part by part: a line feed always ends a character and no rule looks
  // back across it, so only a carriage return before a separator joins it (CR LF is one).
  std::int64_t userChars = 0;
  // Starts a part; returns where it starts.
  const auto startPart = [&user, &userChars] {
    if (!user.empty()) {
      // The separator is counted here and not in the part's own figure. A header of 50 characters
      // and a part of 100 give 152 in userChars but 150 in the sizing fields. The last character
      // has to be read before the line feeds are appended.
      userChars += user.back() == '\r' ? 1 : 2;
      user += "\n\n";
    }
    // An offset rather than a view, because later appends may move the string's storage.
    return user.size();
  };
  // Bodies that are code keep their text; only tags of the prompt's own elements are defused.
  const auto appendTagged = [&](std::string_view open, std::string_view body, std::string_view close) {
    // Taken before the opening tag, so the tags count toward the size of the part.
    const std::size_t start = startPart();
    user += open;
    user += '\n';
    appendPromptCode(user, body);
    user += '\n';
    user += close;
    return start;
  };
  const auto charsFrom = [&user, &userChars](std::size_t start) {
    // Counts from `start` to the current end of the message. Call it once for each part, when the
    // part is complete and before the next one starts; otherwise characters are counted twice or
    // missed in userChars.
    const std::int64_t count = characterCount(std::string_view(user).substr(start));
    userChars += count;
    return count;
  };

  // The first part needs no separator, so it is written without startPart and counted from offset
  // 0.
  user += header;
  sizing.otherChars += charsFrom(0);
  if (intent) sizing.otherChars += charsFrom(appendTagged("<reviewer_intent>", *intent, "</reviewer_intent>"));
  if (selfReviewSection) {
    sizing.selfReviewChars +=
        charsFrom(appendTagged("<self_review_comments>", *selfReviewSection, "</self_review_comments>"));
  }
  // Comments and context are separate elements but share one size field, hence the additions.
  if (!selfReviewContext.empty()) {
    sizing.selfReviewChars +=
        charsFrom(appendTagged("<self_review_context>", selfReviewContext, "</self_review_context>"));
  }
  for (const auto* entry : files) {
    // The same layout as appendTagged, written out because the opening tag carries the path. Tag
    // and path count as file content.
    const std::size_t start = startPart();
    user += "<file_content path=\"";
    user += promptLine(entry->first);
    user += "\">\n";
    appendPromptCode(user, entry->second);
    user += "\n</file_content>";
    sizing.fileContentChars += charsFrom(start);
  }

  // Written even when the rendered diff is empty, unlike the optional parts around it.
  const std::size_t diffStart = appendTagged("<untrusted_diff>", rendered.text, "</untrusted_diff>");
  sizing.diffChars = charsFrom(diffStart);
  // The view runs from the diff to the end of the message, so this must happen while the diff is
  // still the last part. Appending the earlier reviews first would add them to the diff's
  // estimate.
  sizing.estimatedDiffTokens = byCharacters ? byCharacters->estimateTokens(sizing.diffChars)
                                            : estimator.estimateTokens(std::string_view(user).substr(diffStart));
  // These figures come from the renderer and describe the source diff, including what was left out
  // of the prompt; diffChars above measures what was really written, tags included.
  sizing.rawDiffChars = rendered.totalSourceChars();
  sizing.omittedDiffChars = rendered.totalOmittedSourceChars();
  sizing.omittedDiffFiles = rendered.omittedFileCount();
  sizing.estimatedRawDiffTokens = rendered.totalEstimatedSourceTokens();
  sizing.estimatedOmittedDiffTokens = rendered.totalEstimatedOmittedSourceTokens();

  if (!priorReviews.empty()) {
    sizing.priorReviewsChars = charsFrom(appendTagged("<prior_reviews>", priorBlock, "</prior_reviews>"));
  }
  // The reminder closes the user message, after the diff and the earlier reviews, and shares
  // otherChars with the header and the intent.
  const std::size_t reminderStart = startPart();
  user += prompttexts::userReminder;
  sizing.otherChars += charsFrom(reminderStart);

  built.messages.reserve(system.size() + 1);
  // From here on the strings in `system`, and after the next line `user`, are moved from; only the
  // counts taken earlier may be used.
  for (std::string& s : system) built.messages.push_back(message(ChatRole::system, std::move(s)));
  built.messages.push_back(message(ChatRole::user, std::move(user)));
  if (byCharacters) {
    // Adds to a field that no earlier step of this function sets. userChars includes the
    // separators, so the estimate covers the whole user message and not just the sum of its parts.
    for (const std::int64_t count : systemCounts) sizing.estimatedTotalTokens += byCharacters->estimateTokens(count);
    sizing.estimatedTotalTokens += byCharacters->estimateTokens(userChars);
  } else {
    // Other estimators read the finished messages, so this has to follow the pushes above.
    sizing.estimatedTotalTokens = estimator.estimateTokens(built.messages);
  }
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
  // The sizes are computed and dropped. The ratio of 4 characters per token still reaches the diff
  // renderer through the estimator, so these messages match those of `build` called with 4, and
  // need not match those built with another estimator.
  return build(diff, baseRef, headRef, reviewerIntent, selfReviewComments, selfReviewContext, fileContents,
               priorReviews, reviewer, toolsEnabled, codeIntelligenceToolsEnabled, std::int64_t{4})
      .messages;
}

}  // namespace quorvex
