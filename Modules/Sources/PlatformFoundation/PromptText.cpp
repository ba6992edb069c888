#include "PlatformFoundation/PromptText.h"

#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"

#include <array>

namespace quorvex {

namespace {

/// The elements the review prompts are made of.
constexpr std::array<std::string_view, 6> kPromptElements = {"reviewer_intent", "self_review_comments",
                                                             "self_review_context", "file_content",
                                                             "untrusted_diff", "prior_reviews"};

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

/// True when the "<" at `at` starts a tag of one of the prompt's elements.
bool opensPromptTag(std::string_view code, std::size_t at) {
  std::size_t name = at + 1;
  if (name < code.size() && code[name] == '/') ++name;
  for (const std::string_view element : kPromptElements) {
    if (code.size() - name < element.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < element.size(); ++i) same = asciiLower(code[name + i]) == element[i];
    if (!same) continue;
    const std::size_t after = name + element.size();
    if (after == code.size() || !isNameByte(code[after])) return true;
  }
  return false;
}

std::string promptText(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const auto [offset, length, scalar] : text::ScalarView(text)) {
    switch (scalar) {
      case U'&': out += "&amp;"; continue;
      case U'<': out += "&lt;"; continue;
      case U'>': out += "&gt;"; continue;
      case U'"': out += "&quot;"; continue;
      case U'\n':
      case U'\r':
      case U'\t':
        if (keepLineBreaks) {
          out += static_cast<char>(scalar);
          continue;
        }
        break;
      default: break;
    }
    if (isHiddenPathScalar(scalar)) {
      out += visibleEscape(scalar);
    } else {
      out.append(text.substr(offset, length));
    }
  }
  return out;
}

}  // namespace

std::string promptLine(std::string_view text) { return promptText(text, false); }

std::string promptParagraphs(std::string_view text) { return promptText(text, true); }

void appendPromptCode(std::string& out, std::string_view code) {
  std::size_t start = 0;
  for (std::size_t at = code.find('<'); at != std::string_view::npos; at = code.find('<', at + 1)) {
    if (!opensPromptTag(code, at)) continue;
    out.append(code.substr(start, at - start));
    out += "&lt;";
    start = at + 1;
  }
  out.append(code.substr(start));
}

bool isPromptLineOf(std::string_view shown, std::string_view text) { return shown == promptLine(text); }

}  // namespace quorvex
