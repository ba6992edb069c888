// Request bodies and prompt caching of OpenAIProvider: a ChatRequest becomes a chat-completions or a
// Responses body, with cache breakpoints where the host and model allow them.
#include "ProviderOpenAI/OpenAIProvider.h"

#include "PlatformFoundation/Text.h"

#include <utility>

namespace quorvex {

namespace {

// Builds the two request bodies from a ChatRequest. makeChatRequestBody and
// makeResponsesRequestBody first get the cache breakpoints from cacheBreakpointIndices, as
// positions in request.messages, then convert the messages in order and pass each converter
// whether its position is marked. Chat completions gets one message per ChatMessage, while the
// Responses form may get none, one or several items from it. Options missing from the request stay
// absent from the body. No state is kept between calls; the caller decides whether caching is on
// and passes that in as promptCaching.
std::string_view trimmedText(std::string_view text) { return text::trim(text, text::TrimSet::whitespacesAndNewlines); }

// Whether `text` begins with the characters of the ASCII `prefix`: a combining mark right after it
// belongs to its last character, which then differs.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  if (text.size() == prefix.size()) return true;
  // An ASCII byte after the slash or hyphen that ends the prefix starts a character of its own, so
  // the grapheme lookup is left to non-ASCII bytes.
  if (static_cast<unsigned char>(text[prefix.size()]) < 0x80) return true;
  return text::prefixGraphemes(text, prefix.size()).size() == prefix.size();
}

std::string_view roleName(ChatRole role) { return rawValue(role); }

std::string effortName(ReasoningEffort effort) { return std::string(enumName(effort)); }

OpenAIResponseFormat wireFormat(ResponseFormat format) {
  switch (format) {
    case ResponseFormat::text:
      return {"text"};
    case ResponseFormat::jsonObject:
      return {"json_object"};
  }
  // Reached by a value that matches no case; it falls back to plain text.
  return {"text"};
}

}  // namespace

std::string OpenAIProvider::normalizedModelID(std::string_view model) {
  std::string lowered = text::lowercased(trimmedText(model));
  std::size_t tildes = 0;
  while (tildes < lowered.size() && lowered[tildes] == '~') ++tildes;
  lowered.erase(0, tildes);
  return lowered;
}

bool OpenAIProvider::supportsPromptCaching(std::string_view baseURL, std::string_view model) {
  if (!isOpenRouterHost(baseURL)) return false;
  const std::string id = normalizedModelID(model);
  // Two families match by prefix, but the DeepSeek model must match whole:
  // "deepseek/deepseek-v3.2-x" gets no caching.
  return hasCharacterPrefix(id, "anthropic/") || hasCharacterPrefix(id, "google/gemini-") ||
         text::canonicallyEqual(id, "deepseek/deepseek-v3.2");
}

// Picks at most two messages: the first non-blank one of the leading system messages, and the last
// non-blank user message before the first assistant or tool message. For system, user, assistant,
// user the result is {0, 1}. Messages appended after the first reply don't move either mark, so
// the marked prefix stays the same from turn to turn.
std::set<std::size_t> OpenAIProvider::cacheBreakpointIndices(const std::vector<ChatMessage>& messages, bool enabled) {
  std::set<std::size_t> indices;
  if (!enabled || messages.empty()) return indices;

  // Stays at the size when all messages are system ones, so the loop below then searches the whole
  // list.
  std::size_t firstNonSystem = messages.size();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].role != ChatRole::system) {
      firstNonSystem = i;
      break;
    }
  }
  for (std::size_t i = 0; i < firstNonSystem; ++i) {
    if (!trimmedText(messages[i].content).empty()) {
      indices.insert(i);
      break;
    }
  }

  // Without a reply yet this stays at the size, and the backward search starts from the last
  // message.
  std::size_t firstReply = messages.size();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].role == ChatRole::assistant || messages[i].role == ChatRole::tool) {
      firstReply = i;
      break;
    }
  }
  // Counts down with i one past the message looked at, because an unsigned index could not go
  // below zero to end the loop.
  for (std::size_t i = firstReply; i > 0; --i) {
    const ChatMessage& message = messages[i - 1];
    if (message.role == ChatRole::user && !trimmedText(message.content).empty()) {
      indices.insert(i - 1);
      break;
    }
  }
  return indices;
}

OpenAIMessage OpenAIProvider::makeChatMessage(const ChatMessage& message, bool cacheBreakpoint) {
  OpenAIMessage out;
  out.role = std::string(roleName(message.role));
  out.content = cacheBreakpoint ? OpenAIMessageContent::cachedText(message.content)
                                : OpenAIMessageContent::text(message.content);
  out.name = message.name;
  out.tool_call_id = message.toolCallId;
  // An empty list is treated like a missing one, so the "tool_calls" key is left out rather than
  // sent as an empty array.
  if (message.toolCalls && !message.toolCalls->empty()) {
    std::vector<OpenAIToolCall> calls;
    calls.reserve(message.toolCalls->size());
    for (const auto& call : *message.toolCalls) {
      calls.push_back(OpenAIToolCall{call.id, "function", OpenAIToolCallFunction{call.name, call.argumentsJSON}});
    }
    out.tool_calls = std::move(calls);
  }
  return out;
}

// Splits one message into input items, text first and then its calls: an assistant message with
// text and two tool calls gives three items, and one with neither gives none.
std::vector<OpenAIResponsesInputItem> OpenAIProvider::makeResponsesInputItems(const ChatMessage& message,
                                                                             bool cacheBreakpoint) {
  std::vector<OpenAIResponsesInputItem> items;
  // A tool result with a call ID becomes an output item even when its content is empty, so the
  // call it answers still gets its output. This item has no place for a cache mark.
  if (message.role == ChatRole::tool && message.toolCallId) {
    items.push_back(OpenAIResponsesInputItem::functionCallOutput(*message.toolCallId, message.content));
    return items;
  }
  if (!message.content.empty()) {
    std::string role;
    switch (message.role) {
      case ChatRole::system:
        role = "developer";
        break;
      case ChatRole::user:
        role = "user";
        break;
      case ChatRole::assistant:
        role = "assistant";
        break;
      case ChatRole::tool:
        // Only a tool message without a call ID gets here; with no call to attach to, its text is
        // sent as user input.
        role = "user";
        break;
    }
    items.push_back(OpenAIResponsesInputItem::message(std::move(role), message.content, cacheBreakpoint));
  }
  if (message.toolCalls) {
    for (const auto& call : *message.toolCalls) items.push_back(OpenAIResponsesInputItem::functionCall(call));
  }
  return items;
}

JSONValue OpenAIProvider::toolParameters(std::string_view parametersJSON) {
  auto parsed = tryParseJson(parametersJSON);
  // Text that is not JSON becomes an empty object, so the tool is still offered, without a
  // parameter description.
  if (!parsed) return JSONValue::object({});
  return JSONValue::fromAny(*parsed);
}

OpenAIRequestBody OpenAIProvider::makeChatRequestBody(const ChatRequest& request, bool openRouterReasoning,
                                                      bool promptCaching, bool includeUsage) {
  OpenAIRequestBody body;
  body.model = request.model;
  const std::set<std::size_t> breakpoints = cacheBreakpointIndices(request.messages, promptCaching);
  body.messages.reserve(request.messages.size());
  for (std::size_t i = 0; i < request.messages.size(); ++i) {
    body.messages.push_back(makeChatMessage(request.messages[i], breakpoints.contains(i)));
  }
  body.temperature = request.temperature;
  body.max_tokens = request.maxTokens;
  body.stop = request.stop;
  body.stream = true;
  if (includeUsage) body.stream_options = OpenAIStreamOptions{};
  if (request.responseFormat) body.response_format = wireFormat(*request.responseFormat);
  // tool_choice is set only together with a non-empty tool list, so neither key is sent without
  // the other.
  if (request.toolDefs && !request.toolDefs->empty()) {
    std::vector<OpenAITool> tools;
    tools.reserve(request.toolDefs->size());
    for (const auto& def : *request.toolDefs) {
      tools.push_back(OpenAITool{"function", OpenAIFunction{def.name, def.description, toolParameters(def.parametersJSON)}});
    }
    body.tools = std::move(tools);
    body.tool_choice = "auto";
  }
  if (request.reasoningEffort) {
    if (openRouterReasoning) {
      // The same effort goes out in one of two shapes, never both: here nested in the "reasoning"
      // object without a summary, otherwise as the flat "reasoning_effort" string.
      body.reasoning = OpenAIReasoning{effortName(*request.reasoningEffort), std::nullopt};
    } else {
      body.reasoning_effort = effortName(*request.reasoningEffort);
    }
  }
  return body;
}

// Fills the Responses counterpart of the chat body. This body type has no member for request.stop,
// so stop sequences are not sent.
OpenAIResponsesRequestBody OpenAIProvider::makeResponsesRequestBody(const ChatRequest& request, bool promptCaching) {
  OpenAIResponsesRequestBody body;
  body.model = request.model;
  const std::set<std::size_t> breakpoints = cacheBreakpointIndices(request.messages, promptCaching);
  for (std::size_t i = 0; i < request.messages.size(); ++i) {
    // Breakpoints are looked up by message position, not by item position, since one message may
    // add several items or none.
    for (auto& item : makeResponsesInputItems(request.messages[i], breakpoints.contains(i))) {
      body.input.push_back(std::move(item));
    }
  }
  body.temperature = request.temperature;
  body.max_output_tokens = request.maxTokens;
  body.stream = true;
  if (request.responseFormat) body.text = OpenAIResponsesTextFormat{wireFormat(*request.responseFormat)};
  if (request.toolDefs && !request.toolDefs->empty()) {
    std::vector<OpenAIResponsesTool> tools;
    tools.reserve(request.toolDefs->size());
    for (const auto& def : *request.toolDefs) {
      tools.push_back(OpenAIResponsesTool{"function", def.name, def.description, toolParameters(def.parametersJSON)});
    }
    body.tools = std::move(tools);
    body.tool_choice = "auto";
    body.parallel_tool_calls = true;
  }
  // Unlike the chat body, this one also asks for a reasoning summary.
  if (request.reasoningEffort) body.reasoning = OpenAIReasoning{effortName(*request.reasoningEffort), "auto"};
  return body;
}

}  // namespace quorvex
