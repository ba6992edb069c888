// A model reviewer's pass: the prompt and its budget check, then streamed turns; while tools are
// offered (up to the tool-round budget) the model's tool calls run side by side and their answers go
// back into the conversation. Findings are decoded and stored while the answer streams; reasoning
// written into the text between think tags goes to the activity, never to the decoder. At the end a
// tool-using model without a usable answer gets one retry without tools, the complete answer's review
// (its last whole one) is taken, and what was stored from anything before it gives way; a reply that
// decodes to nothing at all (prose, no text, or an answer cut at the output limit) is kept as a
// diagnostic annotation and marks the pass unreadable, and a stop is reported to the activity.
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/AnswerWatch.h"
#include "CoreReviewPromptSupport/AnswerReasoning.h"

#include "CoreReviewEngine/PostChangeFileContent.h"
#include "CoreReviewEngine/RunnerLog.h"
#include "CoreReviewEngine/SelfReviewCommentPrompt.h"
#include "CoreReviewEngine/StreamingReviewDecoder.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/Uuid.h"

#include <mutex>
#include <utility>

namespace quorvex {

namespace {

using runnerlog::countOrDash;
using runnerlog::reviewerLabel;

// The tool messages of one round, in the order of the calls whatever order the tools finish in.
std::vector<ChatMessage> runToolCalls(const std::vector<ToolCall>& calls, const ReviewToolBundle& tools,
                                      const DiffReviewRunner::EventHandler& forwardEvent, const CancelToken& token) {
  std::vector<std::optional<ChatMessage>> slots(calls.size());
  {
    std::mutex slotsMutex;
    TaskGroup group(token);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      group.spawn([&, i](const CancelToken& childToken) {
        const ToolCall& call = calls[i];
        forwardEvent(AgentSessionEvent::toolActivity(ReviewToolBundle::activity(call, AgentToolStatus::inProgress)));
        std::string output;
        try {
          output = tools.execute(call, childToken);
        } catch (const CancellationError&) {
          // A cancelled tool leaves its slot empty; the pass throws at its next cancellation check.
          return;
        } catch (const std::exception& error) {
          output = std::string("ERROR: ") + error.what();
        }
        ChatMessage message{ChatRole::tool, std::move(output), std::nullopt, call.id, std::nullopt};
        forwardEvent(AgentSessionEvent::toolActivity(ReviewToolBundle::activity(call, AgentToolStatus::completed)));
        std::lock_guard lock(slotsMutex);
        slots[i] = std::move(message);
      });
    }
    group.wait();
  }
  std::vector<ChatMessage> replies;
  for (auto& slot : slots) {
    if (slot) replies.push_back(std::move(*slot));
  }
  return replies;
}

}  // namespace

ReviewerPassResult DiffReviewRunner::runProviderPassWithTools(const std::filesystem::path& repositoryFolder,
                                                              const Review& review, const Diff& diff,
                                                              const PreparedReviewInputs& inputs,
                                                              ProviderPassOptions options,
                                                              const CancelToken& token) const {
  const RepoHandle repo = git_->open(repositoryFolder);
  // New executors for every pass: reviewers of one panel share no tool answers.
  options.tools = ReviewToolBundle::make(repositoryFolder, review.branchHead, *git_, *repoSearch_, repo, *fileReader_,
                                         codeIntelligenceToolsEnabled_);
  return runProviderPass(review, diff, inputs, options, token);
}

ReviewerPassResult DiffReviewRunner::runProviderPass(const Review& review, const Diff& diff,
                                                     const PreparedReviewInputs& inputs,
                                                     const ProviderPassOptions& options,
                                                     const CancelToken& token) const {
  const auto& provider = options.provider;
  const auto& model = options.model;
  const auto& reviewer = options.reviewer;
  const auto& displayName = options.displayName;
  const auto& intent = options.intent;
  const auto& selfReviewComments = options.selfReviewComments;
  const auto& priorReviews = options.priorReviews;
  const auto& priorFindingHandles = options.priorFindingHandles;
  const auto& reasoningEffort = options.reasoningEffort;
  const auto& tools = options.tools;
  const Logger& log = runnerlog::logger();
  const std::string label = reviewerLabel(displayName);
  const std::optional<ReviewerID> reviewerId = reviewer ? std::optional(reviewer->id()) : std::nullopt;

  // Prompt and budget check.
  const bool lighten = tools.has_value() && adaptiveContextForTools_;
  const bool compress = lighten && skeletonCompression_;
  const PromptFileContents fileContents = PostChangeFileContent::promptContents(diff, *inputs.fileLines, lighten, compress);
  const std::optional<std::string> selfReviewContext =
      SelfReviewCommentPrompt::contextExcerpts(selfReviewComments, *inputs.fileLines, 3);
  const bool codeTools = tools ? tools->codeIntelligenceToolsEnabled : false;
  DiffReviewPrompt::BuiltPrompt built =
      DiffReviewPrompt::build(diff, review.branchBase, review.branchHead, intent, selfReviewComments,
                              selfReviewContext.value_or(std::string()), fileContents, priorReviews, reviewer,
                              tools.has_value(), codeTools, 4);
  const auto& sizing = built.sizing;
  log.info(
      "prompt sizing: model={} reviewer={} lighten={} system={} chars diff={} chars raw_diff={} chars "
      "omitted_diff={} chars omitted_files={} file_content={} chars self_review={} chars prior={} chars other={} "
      "chars est_tokens={} diff_tokens={} raw_diff_tokens={}",
      model, label, lighten, sizing.systemChars, sizing.diffChars, sizing.rawDiffChars, sizing.omittedDiffChars,
      sizing.omittedDiffFiles, sizing.fileContentChars, sizing.selfReviewChars, sizing.priorReviewsChars,
      sizing.otherChars, sizing.estimatedTotalTokens, sizing.estimatedDiffTokens, sizing.estimatedRawDiffTokens);
  const std::optional<std::int64_t> contextWindow =
      contextWindowTokens_ ? contextWindowTokens_(model, reviewer) : std::nullopt;
  checkPromptBudget(sizing, contextWindow, review.id, reviewerId, *overviewRepo_);

  // Loop set-up.
  std::vector<ChatMessage> conversation = std::move(built.messages);
  StreamingReviewDecoder decoder;
  AnswerReasoningFilter reasoningFilter;
  std::string replyText;
  FindingTally tally;
  bool outputCleared = false;
  std::int64_t round = 0;
  const std::int64_t rounds = toolRoundBudget(diff.files, sizing);
  log.info("tool budget: model={} reviewer={} rounds={} files={} raw_diff={} chars, omitted_files={}", model, label,
           rounds, diff.files.size(), sizing.rawDiffChars, sizing.omittedDiffFiles);
  token.throwIfCancelled();
  bool retried = false;
  std::string decodePath = "stream";
  std::optional<TokenUsage> latestUsage;
  std::optional<FinishReason> lastFinish;

  const EventHandler forwardEvent = [this, &reviewerId](const AgentSessionEvent& event) {
    if (activitySink_) activitySink_(ReviewActivityEvent{reviewerId, event});
  };
  const auto takeAnswer = [&](const AnswerReasoningFilter::Part& part) {
    if (!part.reasoning.empty()) forwardEvent(AgentSessionEvent::thought(part.reasoning));
    if (part.restarted) {
      // What came before a closing think tag was reasoning: findings shown from it give way.
      decoder.reset();
      withdrawFindings(tally);
    }
    if (part.answer.empty()) return;
    const auto output = decoder.append(part.answer);
    persistFindings(output.findings, tally, model, displayName, review.id, reviewerId, priorFindingHandles, diff,
                    inputs, token);
  };
  // The answer's text is bounded over the whole pass (each turn bounds its own text and tool calls too):
  // past the bound the turn throws, which drops its stream and so cancels it.
  const std::size_t maxReplyBytes = answerLimits_.maxModelReplyBytes;
  const TextHandler onText = [&](const std::string& chunk) {
    if (chunk.size() > maxReplyBytes - replyText.size()) throw ModelReplyTooLongError(maxReplyBytes);
    replyText += chunk;
    takeAnswer(reasoningFilter.feed(chunk));
  };

  while (true) {
    const bool toolsOffered = tools.has_value() && round < rounds;
    log.info("turn start: model={} round={} advertiseTools={}", model, round, toolsOffered);
    ChatRequest request;
    request.model = model;
    // The conversation goes into the request and comes back after the turn: a provider copies what
    // it keeps when the stream starts, and a prompt can be megabytes.
    request.messages = std::move(conversation);
    if (!reasoningEffort) request.temperature = 0.2;
    if (toolsOffered) request.toolDefs = tools->toolDefinitions();
    request.responseFormat = toolsOffered ? ResponseFormat::text : ResponseFormat::jsonObject;
    request.promptCachingPolicy = promptCachingPolicy(toolsOffered, retried, request.messages);
    request.reasoningEffort = reasoningEffort;
    request.metadata = RequestMetadata{Uuid::random().string(), 0};
    forwardEvent(AgentSessionEvent::progressPreamble(round == 0 ? "Reviewing the changed files"
                                                                : "Continuing after reading files"));
    AnswerWatch watch(token, answerLimits_.withoutContent, answerLimits_.wholeTurn, AnswerWatch::Who::model);
    ChatStream stream = provider->stream(request);
    const TurnOutcome outcome =
        streamTurn(stream, *inputs.reset, outputCleared, onText, forwardEvent, token, &watch, maxReplyBytes);
    takeAnswer(reasoningFilter.finish());
    reasoningFilter = AnswerReasoningFilter();
    conversation = std::move(request.messages);
    lastFinish = outcome.finish;

    if (outcome.usage) {
      const TokenUsage& usage = *outcome.usage;
      log.info("turn usage: model={} round={} prompt={} cachedPrompt={} cacheWrite={} completion={} reasoning={}",
               model, round, usage.promptTokens, countOrDash(usage.cachedPromptTokens),
               countOrDash(usage.cacheWriteTokens), usage.completionTokens, countOrDash(usage.reasoningTokens));
      latestUsage = outcome.usage;
    }

    // Older Ollama ends a turn of tool calls with "stop": its calls are carried out all the same.
    const bool callsEnded = outcome.finish == FinishReason::toolCalls || outcome.finish == FinishReason::stop;
    if (callsEnded && tools && round < rounds && !outcome.calls.empty()) {
      std::string names;
      for (const auto& call : outcome.calls) {
        if (!names.empty()) names += ",";
        names += call.name;
      }
      log.info("tool round: model={} round={} calls={} names={}", model, round, outcome.calls.size(), names);
      conversation.push_back(ChatMessage{ChatRole::assistant, outcome.text, std::nullopt, std::nullopt, outcome.calls});
      for (auto& reply : runToolCalls(outcome.calls, *tools, forwardEvent, token)) conversation.push_back(std::move(reply));
      ++round;
      token.throwIfCancelled();
      continue;
    }

    if (!retried && toolsOffered && decoder.emittedFindings() == 0 && !decoder.latestTitle() &&
        !decoder.latestSummary()) {
      decoder.reset();
      replyText.clear();
      round = rounds;
      token.throwIfCancelled();
      retried = true;
      decodePath = "jsonRetry";
      continue;
    }

    persistFindings(decoder.decode().findings, tally, model, displayName, review.id, reviewerId, priorFindingHandles,
                    diff, inputs, token);
    break;
  }

  // Closing.
  auto holdsNothing = [&] { return decoder.emittedFindings() == 0 && !decoder.latestTitle() && !decoder.latestSummary(); };
  {
    // The review is the complete answer's last whole one: a draft or a quoted format the stream
    // decoded first gives way to it.
    const bool heldNothing = holdsNothing();
    const StreamingReviewDecoder::Settled settled = decoder.settle();
    if (settled.replaced) {
      withdrawFindings(tally);
      decodePath = "final";
    }
    persistFindings(settled.findings, tally, model, displayName, review.id, reviewerId, priorFindingHandles, diff,
                    inputs, token);
    if (heldNothing && !holdsNothing()) decodePath = "recover";
  }
  // A model that said nothing, or was stopped at its output limit before its verdict (the answer's
  // last member), has not reviewed: that fails the pass as an unreadable answer does. What a cut
  // answer held before the cut stays stored.
  const bool stoppedAtLimit = lastFinish == FinishReason::length;
  const bool unreadable = holdsNothing() || (stoppedAtLimit && !decoder.latestReadiness());
  const UnreadableAnswerCause cause = unreadableAnswerCause(replyText, stoppedAtLimit);
  if (unreadable) {
    token.throwIfCancelled();
    // The note is this run's output: written after the earlier output is cleared, so that another
    // reviewer's first output does not clear it.
    if (!outputCleared) {
      inputs.reset->clearOnce();
      outputCleared = true;
    }
    overviewRepo_->appendAnnotation(answerFailureNote(cause, replyText, review.id, reviewerId));
    decodePath = "diagnosticFallback";
    log.error("unreadable answer: model={} reviewer={} rawChars={} cause={}", model, label,
              text::graphemeCount(replyText), enumName(cause));
  }
  const std::int64_t minBodyChars =
      tally.shortestBody == std::numeric_limits<std::int64_t>::max() ? 0 : tally.shortestBody;
  log.notice(
      "decode summary: model={} reviewer={} rawChars={} findings={} minBodyChars={} title={} summary={} "
      "readiness={} path={} degenerate={}",
      model, label, text::graphemeCount(replyText), tally.persisted.size(), minBodyChars,
      decoder.latestTitle().has_value(), decoder.latestSummary().has_value(),
      decoder.latestReadiness().value_or("-"), decodePath, tally.degenerateSeen);
  if (latestUsage) {
    log.info("prompt usage: model={} reviewer={} promptTokens={} completionTokens={}", model, label,
             latestUsage->promptTokens, latestUsage->completionTokens);
  }

  // The pass ends its turn like an agent session does, so the activity shows this reviewer finished.
  forwardEvent(AgentSessionEvent::stopped(AgentStopReason::endTurn));

  ReviewerPassResult result;
  result.reviewer = reviewer;
  result.displayName = displayName;
  result.title = decoder.latestTitle();
  result.summary = decoder.latestSummary();
  result.usage = latestUsage;
  result.readiness = reviewReadinessFromLenient(decoder.latestReadiness()
                                                    ? std::optional<std::string_view>(*decoder.latestReadiness())
                                                    : std::nullopt);
  result.persistedFindings = std::move(tally.persisted);
  result.unreadable = unreadable;
  result.unreadableCause = cause;
  return result;
}

}  // namespace quorvex
