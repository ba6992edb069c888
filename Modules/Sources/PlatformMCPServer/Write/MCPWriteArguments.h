// The argument checks shared by the review tools and the writer of their result texts. Every failed
// check throws MCPWriteError::validation naming the offending key as its field, with a fixed message
// a client can show. Strings are never trimmed unless a check says so; non-empty means at least one
// character (blanks count).
//
//   auto args = MCPToolArguments::object(call.arguments);   // "tool arguments must be a JSON object"
//   std::string id = args.requiredString("reviewId");        // "missing required field: reviewId"
//   return MCPToolResult::text(encodeToolResult(result));
#pragma once

#include "PlatformFoundation/Json.h"
#include "PlatformMCPServer/Protocol/MCPJSONValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The arguments object of one tool call, read key by key.
class MCPToolArguments {
 public:
  /// The arguments when they are a JSON object; anything else (absent, null, another type) fails with
  /// field "arguments", "tool arguments must be a JSON object".
  [[nodiscard]] static MCPToolArguments object(const std::optional<MCPJSONValue>& arguments);
  /// As object(), but absent arguments read as the empty object.
  [[nodiscard]] static MCPToolArguments objectOrAbsent(const std::optional<MCPJSONValue>& arguments);

  [[nodiscard]] bool contains(std::string_view key) const { return members_.find(key) != members_.end(); }
  /// The value under `key`, or nullptr when the key is absent.
  [[nodiscard]] const MCPJSONValue* find(std::string_view key) const;

  /// A present, non-empty JSON string; otherwise "missing required field: <key>".
  [[nodiscard]] std::string requiredString(std::string_view key) const;
  /// A JSON integer, or a finite whole double within the signed 64-bit range; otherwise
  /// "missing or non-integer field: <key>".
  [[nodiscard]] std::int64_t requiredInteger(std::string_view key) const;
  /// Absent gives none, a non-empty string its text; anything else "<key> must be a non-empty string".
  [[nodiscard]] std::optional<std::string> optionalNonEmptyString(std::string_view key) const;
  /// Absent gives none; a string is trimmed of white space and line breaks, and gives none when
  /// nothing is left; anything else, null included, "<key> must be a string".
  [[nodiscard]] std::optional<std::string> optionalTrimmedString(std::string_view key) const;
  /// Lenient: a JSON string of any length (the empty one included); anything else is none, no error.
  [[nodiscard]] std::optional<std::string> lenientString(std::string_view key) const;
  /// Lenient: a non-empty JSON string; anything else is none, no error.
  [[nodiscard]] std::optional<std::string> lenientNonEmptyString(std::string_view key) const;

 private:
  explicit MCPToolArguments(MCPJSONValue::Object members) : members_(std::move(members)) {}

  MCPJSONValue::Object members_;
};

/// The most characters (Unicode scalars) a text argument of a review tool may hold.
namespace MCPTextLimit {
inline constexpr std::size_t body = 20000;
inline constexpr std::size_t title = 200;
inline constexpr std::size_t section = 200;
inline constexpr std::size_t label = 100;
inline constexpr std::size_t path = 4096;
/// A review's prompt (brief) and its summary.
inline constexpr std::size_t prompt = 20000;
inline constexpr std::size_t summary = 20000;
/// Review, repository, comment, provider and agent ids.
inline constexpr std::size_t identifier = 200;
/// The base and head of a review: branch names, commit ids, "working tree".
inline constexpr std::size_t ref = 1024;
inline constexpr std::size_t model = 200;
}  // namespace MCPTextLimit

/// Fails with "<key> must be at most <limit> characters" when the text is longer, and with "<key> must
/// not contain control characters other than tab and line breaks" when it holds one (NUL included).
void checkStoredText(std::string_view key, std::string_view text, std::size_t limit);
/// As checkStoredText for a text of one line: any control character, tab and line breaks included,
/// fails with "<key> must not contain control characters".
void checkLineText(std::string_view key, std::string_view text, std::size_t limit);
/// As checkStoredText for a file path of a diff: any character Git takes in a path is taken (a file
/// the server lists can be named back), so only NUL, which no Git path holds, fails with "<key> must
/// not contain NUL characters".
void checkPathText(std::string_view key, std::string_view text, std::size_t limit);

/// The integer a JSON value stands for under the rule of requiredInteger; none otherwise.
[[nodiscard]] std::optional<std::int64_t> integralValue(const MCPJSONValue& value);

/// A JSON array of non-empty strings, order and duplicates kept. Fails with "<key> must be an array",
/// "<key> must not be empty" or "<key>[<index>] must be a non-empty string" (the first bad element).
[[nodiscard]] std::vector<std::string> nonEmptyStringArray(const MCPJSONValue& value, std::string_view key);

/// The result text: compact, the members of every object in ascending key order, "/" written as "\/".
/// Throws MCPWriteJSONError when the value cannot be written (a NaN or infinite number).
[[nodiscard]] std::string encodeToolResult(const Json& value);
[[nodiscard]] std::string encodeToolResult(const MCPJSONValue& value);
template <typename Result>
[[nodiscard]] std::string encodeToolResult(const Result& result) {
  return encodeToolResult(encodeJson(result));
}

}  // namespace quorvex
