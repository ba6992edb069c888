// One streamed provider turn: text to the pass, reasoning to the activity feed, tool calls assembled
// from their fragments, and the run's earlier output cleared just before the first real output.
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/AnswerWatch.h"
#include "CoreReviewEngine/StreamingReviewDecoder.h"

#include <map>

namespace quorvex {

// Wraps streamTurnWatched so that a cancellation gets its true cause. The stream waits on the
// watch's token when there is one, so an expired watch also arrives here as a CancellationError.
TurnOutcome DiffReviewRunner::streamTurn(ChatStream& stream, ReviewOutputReset& reset, bool& outputCleared,
                                         const TextHandler& onText, const EventHandler& onEvent,
                                         const CancelToken& token, AnswerWatch* watch,
                                         std::size_t maxCollectedBytes) {
  try {
    return streamTurnWatched(stream, reset, outputCleared, onText, onEvent, token, watch, maxCollectedBytes);
  } catch (const CancellationError&) {
    // Goes first: an expired watch replaces the cancellation with its own error. If it has not
    // expired, the caller's cancellation is rethrown unchanged.
    if (watch) watch->throwIfExpired();
    throw;
  }
}

TurnOutcome DiffReviewRunner::streamTurnWatched(ChatStream& stream, ReviewOutputReset& reset, bool& outputCleared,
                                                const TextHandler& onText, const EventHandler& onEvent,
                                                const CancelToken& token, AnswerWatch* watch,
                                                std::size_t maxCollectedBytes) {
  TurnOutcome outcome;
  // The text and the tool calls' arguments kept of this turn.
  std::size_t collected = 0;
  auto collect = [&](std::size_t bytes) {
    // Compares with the room left, because adding first could overflow. `collected` never exceeds
    // the limit, so the subtraction cannot wrap: with a limit of 100 and 90 collected, 10 bytes
    // pass and 11 throw.
    if (bytes > maxCollectedBytes - collected) throw ModelReplyTooLongError(maxCollectedBytes);
    collected += bytes;
    if (watch) watch->sawContent();
  };
  const CancelToken turnToken = watch ? watch->token() : token;
  std::map<std::int64_t, ToolCallAccumulator> accumulators;
  auto clearEarlierOutput = [&] {
    if (outputCleared) return;
    reset.clearOnce();
    // Set only after clearOnce returns, so a failed clear leaves the caller's flag false.
    outputCleared = true;
  };
  while (auto chunk = stream.next(turnToken)) {
    token.throwIfCancelled();
    switch (chunk->kind()) {
      case ChatChunk::Kind::text:
        // Counted before clearing, so a text chunk over the limit throws with the earlier output
        // still in place.
        collect(chunk->fragment().size());
        clearEarlierOutput();
        outcome.text += chunk->fragment();
        if (onText) onText(chunk->fragment());
        break;
      case ChatChunk::Kind::thinking:
        // Reasoning is neither counted nor a cause for clearing.
        if (onEvent) onEvent(AgentSessionEvent::thought(chunk->fragment()));
        break;
      case ChatChunk::Kind::toolCall: {
        clearEarlierOutput();
        const ToolCallChunk& fragment = chunk->toolCall();
        collect(fragment.argumentsDelta.size() + fragment.id.size() + (fragment.name ? fragment.name->size() : 0));
        ToolCallAccumulator& accumulator = accumulators[fragment.index];
        // Id and name keep the first value received, while the arguments of one index are
        // concatenated: `{"path":` then `"a.c"}`.
        if (accumulator.id.empty()) accumulator.id = fragment.id;
        if (!accumulator.name) accumulator.name = fragment.name;
        accumulator.arguments += fragment.argumentsDelta;
        break;
      }
      case ChatChunk::Kind::usage:
        outcome.usage = chunk->usage();
        break;
      case ChatChunk::Kind::finish:
        outcome.finish = chunk->finishReason();
        break;
    }
  }
  // The map iterates by ascending index, however the fragments were interleaved.
  for (const auto& [index, accumulator] : accumulators) {
    (void)index;
    if (auto call = accumulator.toolCall()) outcome.calls.push_back(std::move(*call));
  }
  return outcome;
}

}  // namespace quorvex
