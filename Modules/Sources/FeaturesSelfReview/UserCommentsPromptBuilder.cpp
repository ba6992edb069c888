#include "FeaturesSelfReview/UserCommentsPromptBuilder.h"

#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Text.h"

#include <algorithm>
#include <map>

namespace quorvex::UserCommentsPromptBuilder {

namespace {

/// Paths equal as text form one group; groups in ascending order.
struct PathOrder {
  bool operator()(const std::string& a, const std::string& b) const { return text::canonicalCompare(a, b) < 0; }
};

std::string lineLabel(const UserComment& comment) {
  if (!comment.lineEnd || *comment.lineEnd == comment.line) return "line " + std::to_string(comment.line);
  return "lines " + std::to_string(comment.line) + "\u2013" + std::to_string(*comment.lineEnd);
}

}  // namespace

std::string build(const std::vector<UserComment>& comments) {
  if (comments.empty()) return {};

  std::map<std::string, std::vector<const UserComment*>, PathOrder> byPath;
  for (const auto& comment : comments) byPath[comment.filePath].push_back(&comment);

  std::string prompt = openingParagraph;
  for (auto& [path, notes] : byPath) {
    std::stable_sort(notes.begin(), notes.end(), [](const UserComment* a, const UserComment* b) {
      if (a->line != b->line) return a->line < b->line;
      return a->createdAt < b->createdAt;
    });
    prompt += "\n\n### " + path;
    for (const auto* note : notes) {
      prompt += "\n- " + lineLabel(*note) + " [" + std::string(enumName(note->type)) + "]: ";
      prompt += text::trim(note->body, text::TrimSet::whitespacesAndNewlines);
    }
  }
  return prompt;
}

}  // namespace quorvex::UserCommentsPromptBuilder
