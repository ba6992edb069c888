/*
 * Reads and checks tool arguments, and writes result texts. A call's arguments are first turned
 * into an MCPToolArguments, whose readers all look keys up through find() and differ in how they
 * treat absent, mistyped and empty values. Text that passes a reader has not been measured yet:
 * the caller passes it on to one of the text checks, which share a single scan. Results leave
 * through encodeToolResult, which turns a JSON failure into the tools' own error type.
 */
#include "PlatformMCPServer/Write/MCPWriteArguments.h"

#include "PlatformFoundation/Text.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"

#include <utility>

namespace quorvex {

namespace {

MCPWriteError notAnObject() { return MCPWriteError::validation("arguments", "tool arguments must be a JSON object"); }

std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  out += b;
  return out;
}

}  // namespace

MCPToolArguments MCPToolArguments::object(const std::optional<MCPJSONValue>& arguments) {
  if (!arguments) throw notAnObject();
  const auto* members = arguments->objectValue();
  if (members == nullptr) throw notAnObject();
  // Copies the members, so the result does not depend on the lifetime of the call's arguments.
  return MCPToolArguments(*members);
}

MCPToolArguments MCPToolArguments::objectOrAbsent(const std::optional<MCPJSONValue>& arguments) {
  // Only absent arguments count as empty. A JSON null is a present value, so it goes on to
  // object() and is refused there.
  if (!arguments) return MCPToolArguments({});
  return object(arguments);
}

// The pointer refers into members_ and is good only while this object lives. A key holding JSON
// null gives a non-null pointer, which is how the readers tell null from absent.
const MCPJSONValue* MCPToolArguments::find(std::string_view key) const {
  auto it = members_.find(key);
  return it == members_.end() ? nullptr : &it->second;
}

std::string MCPToolArguments::requiredString(std::string_view key) const {
  const auto* value = find(key);
  const auto* text = value != nullptr ? value->stringValue() : nullptr;
  // Absent, null, mistyped and empty all end in the same message; a string of blanks passes.
  if (text == nullptr || text->empty()) {
    throw MCPWriteError::validation(std::string(key), joined("missing required field: ", key));
  }
  return *text;
}

std::int64_t MCPToolArguments::requiredInteger(std::string_view key) const {
  const auto* value = find(key);
  // A whole double is accepted, so 3.0 reads as 3 while 3.5 and "3" fail.
  auto integer = value != nullptr ? integralValue(*value) : std::nullopt;
  if (!integer) throw MCPWriteError::validation(std::string(key), joined("missing or non-integer field: ", key));
  return *integer;
}

std::optional<std::string> MCPToolArguments::optionalNonEmptyString(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return std::nullopt;
  const auto* text = value->stringValue();
  // An explicit null has no string value and fails here, unlike an absent key, which has already
  // returned none.
  if (text == nullptr || text->empty()) {
    throw MCPWriteError::validation(std::string(key), joined(key, " must be a non-empty string"));
  }
  return *text;
}

std::optional<std::string> MCPToolArguments::optionalTrimmedString(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return std::nullopt;
  const auto* text = value->stringValue();
  if (text == nullptr) throw MCPWriteError::validation(std::string(key), joined(key, " must be a string"));
  auto trimmed = text::trim(*text, text::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> MCPToolArguments::lenientString(std::string_view key) const {
  const auto* value = find(key);
  const auto* text = value != nullptr ? value->stringValue() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<std::string> MCPToolArguments::lenientNonEmptyString(std::string_view key) const {
  // Builds on lenientString, so a wrong type and an empty string both read as absent, while a
  // single blank is kept.
  auto text = lenientString(key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

namespace {

enum class TextRule { oneLine, stored, path };

// Scans the text once, counting scalars rather than bytes, and applies the character rule on the
// way. A forbidden character is therefore reported before an excess length, except when the byte
// shortcut has already refused the text.
void checkArgumentText(std::string_view key, std::string_view text, std::size_t limit, TextRule rule) {
  // The length is known to be over the limit once the bytes are four times over it: no scalar takes
  // more than four.
  if (text.size() > 4 * limit) {
    throw MCPWriteError::validation(std::string(key),
                                    joined(key, " must be at most " + std::to_string(limit) + " characters"));
  }
  std::size_t characters = 0;
  for (const char32_t scalar : text::toScalars(text)) {
    // Paths skip the control character test below, so a tab or an escape character in a file name
    // passes and counts towards the limit.
    if (rule == TextRule::path) {
      if (scalar == 0) throw MCPWriteError::validation(std::string(key), joined(key, " must not contain NUL characters"));
      ++characters;
      continue;
    }
    // Covers the C0 controls, DEL and the C1 range, so U+0085 is refused even in stored text,
    // although Unicode treats it as a line break.
    const bool control = scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
    const bool oneLine = rule == TextRule::oneLine;
    if (control && (oneLine || (scalar != U'\t' && scalar != U'\n' && scalar != U'\r'))) {
      throw MCPWriteError::validation(
          std::string(key), joined(key, oneLine ? " must not contain control characters"
                                                : " must not contain control characters other than tab and line breaks"));
    }
    ++characters;
  }
  if (characters > limit) {
    throw MCPWriteError::validation(std::string(key),
                                    joined(key, " must be at most " + std::to_string(limit) + " characters"));
  }
}

}  // namespace

void checkStoredText(std::string_view key, std::string_view text, std::size_t limit) {
  checkArgumentText(key, text, limit, TextRule::stored);
}

void checkLineText(std::string_view key, std::string_view text, std::size_t limit) {
  checkArgumentText(key, text, limit, TextRule::oneLine);
}

void checkPathText(std::string_view key, std::string_view text, std::size_t limit) {
  checkArgumentText(key, text, limit, TextRule::path);
}

std::optional<std::int64_t> integralValue(const MCPJSONValue& value) {
  // Integers as they are; a double only when finite, whole and within [-2^63, 2^63); nothing else.
  return value.int64Value();
}

std::vector<std::string> nonEmptyStringArray(const MCPJSONValue& value, std::string_view key) {
  const auto* elements = value.arrayValue();
  if (elements == nullptr) throw MCPWriteError::validation(std::string(key), joined(key, " must be an array"));
  if (elements->empty()) throw MCPWriteError::validation(std::string(key), joined(key, " must not be empty"));
  std::vector<std::string> out;
  out.reserve(elements->size());
  for (std::size_t i = 0; i < elements->size(); ++i) {
    // Stops at the first bad element and names its zero-based index: for ["a", ""] the message
    // says [1].
    const auto* text = (*elements)[i].stringValue();
    if (text == nullptr || text->empty()) {
      throw MCPWriteError::validation(std::string(key),
                                      joined(key, "[" + std::to_string(i) + "] must be a non-empty string"));
    }
    out.push_back(*text);
  }
  return out;
}

std::string encodeToolResult(const Json& value) {
  try {
    return writeJson(value, {.sortKeys = true, .escapeSlashes = true});
  } catch (const JsonError&) {
    // Callers see one error type for an unwritable value and need not know the JSON library's own.
    throw MCPWriteJSONError();
  }
}

std::string encodeToolResult(const MCPJSONValue& value) { return encodeToolResult(value.toJson()); }

}  // namespace quorvex
