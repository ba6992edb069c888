/*
 * Masks secret values along two paths that share looksSecret(). redactArguments() walks a split
 * command line, where a flag's value may be the next element, and hands whatever it does not mask
 * itself to redactSecrets(). That one scans free text from left to right, copying everything
 * except the values it replaces.
 */
#include "ProviderACP/SecretRedaction.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvex::acp {
namespace {

// The cast matters: passing a negative char to the cctype functions is undefined.
bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}
bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

// The end of the value that starts at `at`: a quoted string, or everything up to the next white space.
std::size_t valueEnd(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
    auto close = text.find(text[at], at + 1);
    // An unclosed quote takes the rest of the text, so a cut-off value is still masked.
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  while (at < text.size() && !isBreak(text[at])) ++at;
  return at;
}

}  // namespace

// Matches anywhere in the name, so "OPENAI_API_KEY" counts, and so does "author".
bool looksSecret(std::string_view name) {
  static constexpr std::array<std::string_view, 5> words{"KEY", "TOKEN", "SECRET", "PASSWORD", "AUTH"};
  const auto upperName = upper(name);
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return upperName.find(word) != std::string::npos; });
}

std::vector<std::string> redactArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> result;
  result.reserve(arguments.size());
  bool maskNext = false;
  for (const auto& argument : arguments) {
    const bool isFlag = argument.starts_with("-");
    if (maskNext && !isFlag) {
      result.emplace_back(redactedValue);
      maskNext = false;
      continue;
    }
    maskNext = false;
    if (isFlag) {
      auto equals = argument.find('=');
      // Without '=' the position is npos, and substr then yields the whole argument.
      std::string_view name = std::string_view(argument).substr(0, equals);
      if (looksSecret(name)) {
        if (equals == std::string::npos) {
          maskNext = true;
        } else {
          result.push_back(argument.substr(0, equals + 1) + std::string(redactedValue));
          continue;
        }
      }
    }
    result.push_back(redactSecrets(argument));
  }
  return result;
}

std::string redactSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A name is taken only from the start of a run of name characters, so MY_KEY is judged whole.
    if (!isNameChar(text[i]) || (i > 0 && isNameChar(text[i - 1]))) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t nameEnd = i;
    while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
    const auto name = text.substr(i, nameEnd - i);
    out.append(name);
    i = nameEnd;
    if (!looksSecret(name) || i >= text.size()) continue;

    // NAME=value, NAME: value, "NAME": "value", --name value.
    std::size_t at = i;
    // Steps over the quote that closes a quoted key, as in "token": "abc".
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
    const bool isFlag = name.starts_with("--");
    if (at < text.size() && (text[at] == '=' || text[at] == ':')) {
      ++at;
    } else if (!(isFlag && at < text.size() && isSpace(text[at]))) {
      continue;
    }
    while (at < text.size() && isSpace(text[at])) ++at;
    if (at >= text.size() || (isFlag && text[at] == '-')) continue;
    auto end = valueEnd(text, at);
    const auto value = text.substr(at, end - at);
    // The scheme word is not the secret. In "Authorization: Bearer abc" the end moves past "abc",
    // giving "Authorization: <redacted>".
    if (equalsIgnoringCase(value, "Bearer") || equalsIgnoringCase(value, "Basic")) {
      auto next = end;
      while (next < text.size() && isSpace(text[next])) ++next;
      if (next < text.size()) end = valueEnd(text, next);
    }
    // Keeps the separator and blanks as written; the value goes with its quotes, and scanning
    // resumes after it.
    out.append(text.substr(i, at - i));
    out.append(redactedValue);
    i = end;
  }
  return out;
}

}  // namespace quorvex::acp
