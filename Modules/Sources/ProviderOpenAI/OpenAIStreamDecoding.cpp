// Stream decoding of OpenAIProvider: one streamed payload in, zero or more chunks out; and the
// incremental decoder that runs it over the bytes of a whole answer.
#include "ProviderOpenAI/OpenAIProvider.h"
#include "ProviderOpenAI/OpenAIStreamDecoder.h"

#include "PlatformHTTP/HttpError.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quorvex {

namespace {

// Turns the payloads of a streamed answer into chat chunks and tracks whether the answer really
// ended. feed passes the bytes to the event decoder, and handle takes each event in turn: it
// parses it once, looks for a reported failure, and only then reads chunks in the chat-completions
// or Responses form. Two flags carry the outcome: done_ for "[DONE]" and ended_ for a finish chunk
// or the server's own end; finish throws when neither is set. Until a first event appears, the raw
// bytes are kept too, so that finish can read a plain JSON body. The static OpenAIProvider
// functions decode single payloads without that state.
FinishReason finishReason(std::string_view wire) {
  if (wire == "stop") return FinishReason::stop;
  if (wire == "length") return FinishReason::length;
  if (wire == "tool_calls") return FinishReason::toolCalls;
  if (wire == "content_filter") return FinishReason::contentFilter;
  return FinishReason::other;
}

// input + output when the total is missing; a sum past the 64-bit range stays at its end rather than
// wrapping around.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // Addition overflows only when both operands have the same sign, so the sign of b tells which
    // end was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// `indexes` numbers the tool-call fragments of a stream; without it a fragment lacking an index is call 0.
std::vector<ChatChunk> chatChunks(const Json& json, OpenAIToolCallIndexes* indexes = nullptr) {
  OpenAIChunk chunk;
  try {
    chunk = OpenAIChunk::decode(json);
  } catch (const JsonError&) {
    // A payload of another shape gives no chunks rather than an error; on the Responses path an
    // empty result is what makes the caller try the other form.
    return {};
  }
  std::vector<ChatChunk> out;
  if (chunk.choices) {
    for (auto& choice : *chunk.choices) {
      if (choice.delta) {
        auto& delta = *choice.delta;
        if (delta.reasoning_details) {
          for (auto& detail : *delta.reasoning_details) {
            // Each detail gives at most one chunk, and its summary is used only when it has no
            // text.
            if (detail.text && !detail.text->empty()) {
              out.push_back(ChatChunk::thinking(std::move(*detail.text)));
            } else if (detail.summary && !detail.summary->empty()) {
              out.push_back(ChatChunk::thinking(std::move(*detail.summary)));
            }
          }
        }
        if (delta.reasoning_content && !delta.reasoning_content->empty()) {
          out.push_back(ChatChunk::thinking(std::move(*delta.reasoning_content)));
        }
        if (delta.content_thinking) out.push_back(ChatChunk::thinking(std::move(*delta.content_thinking)));
        if (delta.content && !delta.content->empty()) out.push_back(ChatChunk::text(std::move(*delta.content)));
        if (delta.tool_calls) {
          for (auto& call : *delta.tool_calls) {
            ToolCallChunk fragment;
            fragment.id = call.id.value_or("");
            // The ID must be set before this line, because indexFor uses it to place a fragment
            // that has no index of its own.
            fragment.index = indexes ? indexes->indexFor(call.index, fragment.id) : call.index.value_or(0);
            if (call.function) {
              fragment.name = std::move(call.function->name);
              fragment.argumentsDelta = call.function->arguments.value_or("");
            }
            out.push_back(ChatChunk::toolCall(std::move(fragment)));
          }
        }
      }
      // The finish comes after the choice's text and tool calls, because handle walks the chunks
      // in order and must see an answer before the finish that closes it.
      if (choice.finish_reason) out.push_back(ChatChunk::finish(finishReason(*choice.finish_reason)));
    }
  }
  // A usage object without any of the three counts says nothing; one with some counts is taken as
  // far as it goes, the total being the other two added when it is missing.
  if (chunk.usage && (chunk.usage->prompt_tokens || chunk.usage->completion_tokens || chunk.usage->total_tokens)) {
    const auto& usage = *chunk.usage;
    TokenUsage tokens;
    // Missing counts become 0: with only prompt_tokens 120 the total is 120, and with
    // completion_tokens 30 as well it is 150.
    tokens.promptTokens = usage.prompt_tokens.value_or(0);
    tokens.completionTokens = usage.completion_tokens.value_or(0);
    tokens.totalTokens =
        usage.total_tokens ? *usage.total_tokens : saturatingSum(tokens.promptTokens, tokens.completionTokens);
    if (usage.completion_tokens_details) tokens.reasoningTokens = usage.completion_tokens_details->reasoning_tokens;
    if (usage.prompt_tokens_details) {
      tokens.cachedPromptTokens = usage.prompt_tokens_details->cached_tokens;
      tokens.cacheWriteTokens = usage.prompt_tokens_details->cache_write_tokens;
    }
    out.push_back(ChatChunk::usage(tokens));
  }
  return out;
}

// The call id of an output item: "call_id" when present (even empty), else "id", else empty.
std::string callID(const OpenAIResponseStreamEvent::Item& item) {
  if (item.call_id) return *item.call_id;
  if (item.id) return *item.id;
  return {};
}

// Reads one Responses event. An event type not handled here gives no chunks, and so does
// response.incomplete, whose meaning for the end of the answer is handled in
// OpenAIStreamDecoder::handle.
std::vector<ChatChunk> responsesChunks(const Json& json, const std::optional<std::string>& eventName) {
  OpenAIResponseStreamEvent event;
  try {
    event = OpenAIResponseStreamEvent::decode(json);
  } catch (const JsonError&) {
    return {};
  }
  // The type inside the payload wins; the event name is used only when the payload has none.
  const std::string type = event.type ? *event.type : eventName.value_or("");
  std::vector<ChatChunk> out;
  if (type == "response.output_text.delta" && event.delta && !event.delta->empty()) {
    out.push_back(ChatChunk::text(std::move(*event.delta)));
    return out;
  }
  // Matches by substring, so every event type with "reasoning" in its name that carries a delta
  // counts as thinking.
  if (type.find("reasoning") != std::string::npos && event.delta && !event.delta->empty()) {
    out.push_back(ChatChunk::thinking(std::move(*event.delta)));
    return out;
  }
  if (type == "response.output_item.added" || type == "response.output_item.done") {
    // The item's place in the output is the call's index, the same one the completed event gives it,
    // so that the consumer joins the repeats of one call.
    if (auto call = OpenAIProvider::functionCallChunk(event.item, event.output_index.value_or(0))) {
      out.push_back(ChatChunk::toolCall(std::move(*call)));
    }
    return out;
  }
  if (type == "response.completed") {
    bool anyFunctionCall = false;
    if (event.response && event.response->output) {
      const auto& output = *event.response->output;
      for (std::size_t i = 0; i < output.size(); ++i) {
        const auto& item = output[i];
        if (item.type != std::optional<std::string>("function_call")) continue;
        // Set before the ID check, so a call skipped for lack of an ID still makes the answer
        // finish with toolCalls.
        anyFunctionCall = true;
        std::string id = callID(item);
        if (id.empty()) continue;
        // The index counts all output items, not just calls: in reasoning, message, function_call
        // the call gets index 2.
        out.push_back(ChatChunk::toolCall(
            ToolCallChunk{static_cast<std::int64_t>(i), std::move(id), item.name, item.arguments.value_or("")}));
      }
    }
    if (event.response && event.response->usage) {
      const auto& usage = *event.response->usage;
      TokenUsage tokens;
      tokens.promptTokens = usage.input_tokens.value_or(0);
      tokens.completionTokens = usage.output_tokens.value_or(0);
      tokens.totalTokens = usage.total_tokens ? *usage.total_tokens
                                              : saturatingSum(tokens.promptTokens, tokens.completionTokens);
      if (usage.output_tokens_details) tokens.reasoningTokens = usage.output_tokens_details->reasoning_tokens;
      if (usage.input_tokens_details) {
        tokens.cachedPromptTokens = usage.input_tokens_details->cached_tokens;
        tokens.cacheWriteTokens = usage.input_tokens_details->cache_write_tokens;
      }
      out.push_back(ChatChunk::usage(tokens));
    }
    out.push_back(ChatChunk::finish(anyFunctionCall ? FinishReason::toolCalls : FinishReason::stop));
    return out;
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text of an error object: its "message", else its "code" or "type" when they are text.
std::optional<std::string> errorText(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (!error.is_object()) return std::nullopt;
  // The first non-empty string wins: an empty "message" with "code" set to "rate_limited" gives
  // "rate_limited". A numeric code is passed over here and read by errorStatus.
  for (const char* key : {"message", "code", "type"}) {
    auto it = error.find(key);
    if (it != error.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  }
  return std::nullopt;
}

// An HTTP status the error object names in its "code" (OpenRouter sends one with mid-stream errors;
// LiteLLM writes it as text, "400").
std::optional<int> errorStatus(const Json& error) {
  if (!error.is_object()) return std::nullopt;
  auto it = error.find("code");
  if (it == error.end()) return std::nullopt;
  std::int64_t code = 0;
  if (it->is_number_integer()) {
    code = it->get<std::int64_t>();
  } else if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    // Exactly three digits are required, so std::stoi can neither fail nor overflow: "400" is
    // read, "0400" and "4xx" are not.
    if (text.size() != 3 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    code = std::stoi(text);
  } else {
    return std::nullopt;
  }
  // Only error statuses count; a code such as 0 or 200 is dropped, and serverFailure then uses its
  // default.
  if (code < 400 || code > 599) return std::nullopt;
  return static_cast<int>(code);
}

// Builds the error from whatever the server gave. A null error, or one without usable text, takes
// the fallback as its message.
ProviderError serverFailure(const Json* error, std::string_view fallback) {
  std::optional<std::string> message = error ? errorText(*error) : std::nullopt;
  std::optional<int> status = error ? errorStatus(*error) : std::nullopt;
  // The answer itself arrived with 200; that is the status when the server names none.
  return ProviderError::serverError(status.value_or(200),
                                    OpenAIProvider::excerpt(message ? *message : std::string(fallback)));
}

// The failure an event reports, given its data as parsed (nullopt when it is not JSON).
std::optional<ProviderError> failureIn(const SSEEvent& event, const std::optional<Json>& json) {
  const bool errorEventName = event.event && *event.event == "error";
  // Data that is no JSON object counts as a failure only when the event is named "error";
  // otherwise it is left to the caller.
  if (!json || !json->is_object()) {
    if (!errorEventName) return std::nullopt;
    return ProviderError::serverError(200, event.data.empty() ? std::string("error") : OpenAIProvider::excerpt(event.data));
  }
  std::string type;
  if (auto it = json->find("type"); it != json->end() && it->is_string()) {
    type = it->get<std::string>();
  } else if (event.event) {
    type = *event.event;
  }

  if (type == "error") {
    // {"type":"error","code":…,"message":…}, or the same nested under "error".
    auto nested = json->find("error");
    // When "error" is missing or null, the outer object itself is read as the error, with its own
    // "message" and "code".
    if (nested != json->end() && !nested->is_null()) return serverFailure(&*nested, event.data);
    return serverFailure(&*json, event.data);
  }
  if (type == "response.failed") {
    // Stays null when the response names no error; the failure is then reported with status 200
    // and the text "response.failed".
    const Json* error = nullptr;
    if (auto response = json->find("response"); response != json->end() && response->is_object()) {
      if (auto it = response->find("error"); it != response->end() && !it->is_null()) error = &*it;
    }
    return serverFailure(error, "response.failed");
  }
  // Applies to any other event type. An "error" key set to null is not a failure.
  if (auto it = json->find("error"); it != json->end() && !it->is_null()) return serverFailure(&*it, event.data);
  return std::nullopt;
}

}  // namespace

// Decodes one payload on its own. With no numbering carried between calls, a tool-call fragment
// without an index gets index 0.
std::vector<ChatChunk> OpenAIProvider::decodeChatChunk(std::string_view payload) {
  auto json = tryParseJson(payload);
  if (!json) return {};
  return chatChunks(*json);
}

std::vector<ChatChunk> OpenAIProvider::decodeResponsesEvent(std::string_view payload,
                                                            const std::optional<std::string>& eventName) {
  // One parse serves both readings: the chat-completions form first, then the Responses form.
  auto json = tryParseJson(payload);
  if (!json) return {};
  std::vector<ChatChunk> chunks = chatChunks(*json);
  // The Responses reading is tried only when the chat form gave nothing, so one payload never
  // yields chunks from both.
  if (!chunks.empty()) return chunks;
  return responsesChunks(*json, eventName);
}

// Gives a chunk only for a function call with a non-empty ID. Missing arguments become an empty
// string, which the repeat check in handle lets through without recording the ID.
std::optional<ToolCallChunk> OpenAIProvider::functionCallChunk(const std::optional<OpenAIResponseStreamEvent::Item>& item,
                                                               std::int64_t index) {
  if (!item || !item->type || *item->type != "function_call") return std::nullopt;
  std::string id = callID(*item);
  if (id.empty()) return std::nullopt;
  return ToolCallChunk{index, std::move(id), item->name, item->arguments.value_or("")};
}

std::optional<ProviderError> OpenAIProvider::streamFailure(const SSEEvent& event) {
  const bool errorEventName = event.event && *event.event == "error";
  // Most events name neither; they are passed over without a parse.
  if (!errorEventName && !contains(event.data, "error") && !contains(event.data, "failed")) return std::nullopt;
  // The word match above only earns a parse: answer text that mentions an error gets here too, and
  // failureIn then finds no failure in it.
  return failureIn(event, tryParseJson(event.data));
}

// Chooses the index in order of certainty: the fragment's own, then the last call for an empty ID,
// then the call known by that ID, then a new one. Without indexes, the IDs "a", "", "b", "a" give
// 0, 0, 1, 0.
std::int64_t OpenAIToolCallIndexes::indexFor(std::optional<std::int64_t> index, const std::string& id) {
  std::int64_t chosen = 0;
  if (index) {
    chosen = *index;
  } else if (id.empty()) {
    chosen = last_.value_or(next_);
  } else if (auto known = byID_.find(id); known != byID_.end()) {
    chosen = known->second;
  } else {
    // If the last call has no ID yet, this ID completes it: fragments "" and then "x" both get
    // index 0. Otherwise a new call starts at next_.
    chosen = last_ && !withID_.contains(*last_) ? *last_ : next_;
  }
  // emplace keeps the first index stored for an ID, so a later fragment with another index does
  // not move the ID.
  if (!id.empty() && byID_.emplace(id, chosen).second) withID_.insert(chosen);
  last_ = chosen;
  // Keeps next_ above the indexes used so far: after a server index of 5 the next new call gets 6.
  // The upper bound check avoids overflow in chosen + 1.
  if (chosen >= next_ && chosen < std::numeric_limits<std::int64_t>::max()) next_ = chosen + 1;
  return chosen;
}

void OpenAIStreamDecoder::keepPlainBody(std::string_view bytes) {
  if (!plainPossible_) return;
  // The largest body read so; larger ones are no answer a review waits for whole.
  constexpr std::size_t limit = 16 * 1024 * 1024;
  plainBody_.append(bytes);
  // Leading whitespace decides nothing; while only whitespace has come, the body may still turn
  // out to be an object.
  const std::size_t first = plainBody_.find_first_not_of(" \t\r\n");
  if ((first != std::string::npos && plainBody_[first] != '{') || plainBody_.size() > limit) {
    plainPossible_ = false;
    // Swapping with an empty string releases the memory, which clear() would normally keep.
    std::string().swap(plainBody_);
  }
}

void OpenAIStreamDecoder::handlePlainBody(std::vector<ChatChunk>& out) {
  const std::optional<Json> json = tryParseJson(plainBody_);
  std::string().swap(plainBody_);
  // A body that is no JSON object adds nothing and leaves ended_ unset, so finish reports a lost
  // connection.
  if (!json || !json->is_object()) return;
  // The empty event has no name or data, so the failure is judged from the JSON alone, before any
  // chunk is added.
  if (auto failure = failureIn(SSEEvent{}, json)) throw *failure;
  const std::size_t first = out.size();
  std::vector<ChatChunk> chunks = chatChunks(*json, &toolCallIndexes_);
  if (chunks.empty() && protocol_ == Protocol::responses) chunks = responsesChunks(*json, std::nullopt);
  for (auto& chunk : chunks) out.push_back(std::move(chunk));
  // Only a finish chunk marks the answer as complete; text without one still makes finish throw.
  // Starting at first leaves out chunks the caller already had in out.
  for (std::size_t i = first; i < out.size(); ++i) {
    if (out[i].kind() == ChatChunk::Kind::finish) ended_ = true;
  }
}

bool OpenAIStreamDecoder::feed(std::string_view bytes, std::vector<ChatChunk>& out) {
  if (done_) return false;
  // The bytes are kept before the event decoder sees them, because only its result shows whether
  // they belonged to an event stream.
  if (!sawEvent_) keepPlainBody(bytes);
  events_.feed(bytes, pending_);
  // The first event proves this is an event stream, so the kept copy is dropped and no more bytes
  // are added to it.
  if (!pending_.empty() && !sawEvent_) {
    sawEvent_ = true;
    plainPossible_ = false;
    std::string().swap(plainBody_);
  }
  for (const auto& event : pending_) {
    handle(event, out);
    // Events that arrived in the same batch after "[DONE]" are discarded by the clear below.
    if (done_) break;
  }
  pending_.clear();
  return !done_;
}

void OpenAIStreamDecoder::finish(std::vector<ChatChunk>& out) {
  if (!done_) {
    // Ending the event decoder may release a last event that was still being gathered; it has to
    // be handled before the answer is judged complete or not.
    events_.finish(pending_);
    if (!pending_.empty()) sawEvent_ = true;
    for (const auto& event : pending_) {
      handle(event, out);
      if (done_) break;
    }
    pending_.clear();
    // The plain reading is used only when the whole answer held no event, including the one that
    // may just have been released.
    if (!sawEvent_ && plainPossible_ && !plainBody_.empty()) handlePlainBody(out);
  }
  // Chunks decoded so far stay in out when this throws, so the caller can still see the partial
  // answer.
  if (!done_ && !ended_) {
    throw HttpError(HttpError::Code::networkConnectionLost, "the stream ended before the answer was complete");
  }
}

void OpenAIStreamDecoder::handle(const SSEEvent& event, std::vector<ChatChunk>& out) {
  // This marker is not JSON, so it is checked before the parse.
  if (event.data == "[DONE]") {
    done_ = true;
    return;
  }
  // One parse serves the failure check and the decoding.
  const std::optional<Json> json = tryParseJson(event.data);
  // Thrown before anything is appended, so no chunk of a failing payload reaches out.
  if (auto failure = failureIn(event, json)) throw *failure;
  if (!json) return;

  // Marks where this event's chunks begin, since out may already hold those of earlier events.
  const std::size_t first = out.size();
  switch (protocol_) {
    case Protocol::chatCompletions: {
      for (auto& chunk : chatChunks(*json, &toolCallIndexes_)) out.push_back(std::move(chunk));
      break;
    }
    case Protocol::responses: {
      // True for an event named "response.…" or one whose data holds such a type written without
      // spaces. Chat-completions payloads on this path stay outside the repeat check below, since
      // their argument fragments may share one call ID.
      const bool responsesEvent = (event.event && event.event->starts_with("response.")) ||
                                  contains(event.data, "\"type\":\"response.");
      if (responsesEvent && ((event.event && *event.event == "response.incomplete") ||
                             contains(event.data, "\"type\":\"response.incomplete\""))) {
        // The server ended the answer itself (it says why in the event); that is no cut-off.
        ended_ = true;
      }
      std::vector<ChatChunk> chunks = chatChunks(*json, &toolCallIndexes_);
      if (chunks.empty()) chunks = responsesChunks(*json, event.event);
      for (auto& chunk : chunks) {
        // Only chunks with arguments record their ID. An added event for "c1" with empty arguments
        // passes unrecorded, the done event with the full arguments passes and records "c1", and
        // the copy in response.completed is dropped.
        if (responsesEvent && chunk.kind() == ChatChunk::Kind::toolCall && !chunk.toolCall().argumentsDelta.empty() &&
            !seenToolCallIDs_.insert(chunk.toolCall().id).second) {
          continue;
        }
        out.push_back(std::move(chunk));
      }
      break;
    }
  }
  if (protocol_ == Protocol::chatCompletions) {
    // OpenAI streams a refusal as "delta.refusal" text beside no content.
    if (auto choices = json->find("choices"); choices != json->end() && choices->is_array() && !choices->empty()) {
      // The refusal is read from the first choice only, straight from the JSON rather than from
      // the decoded chunks.
      const Json& choice = choices->front();
      if (auto delta = choice.find("delta"); choice.is_object() && delta != choice.end() && delta->is_object()) {
        if (auto refusal = delta->find("refusal"); refusal != delta->end() && refusal->is_string()) {
          const std::string& text = refusal->get_ref<const std::string&>();
          // Keeps at most 4096 bytes in total: with 4000 stored, a piece of 300 adds 96. The inner
          // min keeps the unsigned subtraction from wrapping.
          refusal_.append(text.substr(0, std::min(text.size(), std::size_t{4096} - std::min(refusal_.size(), std::size_t{4096}))));
        }
      }
    }
  }
  for (std::size_t i = first; i < out.size(); ++i) {
    const ChatChunk& chunk = out[i];
    // Thinking does not count as an answer, so a model that reasons and then refuses is still
    // reported as refusing.
    if ((chunk.kind() == ChatChunk::Kind::text && !chunk.fragment().empty()) ||
        chunk.kind() == ChatChunk::Kind::toolCall) {
      answered_ = true;
    }
    if (chunk.kind() != ChatChunk::Kind::finish) continue;
    ended_ = true;
    // A refusal, or the content filter, before any answer: the model or its provider refused.
    const bool filtered = chunk.finishReason() == FinishReason::contentFilter;
    // Collected refusal text makes even an ordinary "stop" a refusal, as long as no text or tool
    // call came first. With the content filter alone there is no text to pass on, so the error
    // carries none.
    if (!answered_ && (filtered || !refusal_.empty())) {
      throw ProviderError::answerRefused(refusal_.empty() ? std::nullopt
                                                          : std::optional<std::string>(OpenAIProvider::excerpt(refusal_)));
    }
  }
}

}  // namespace quorvex
