/*
 * Renders the user's notes as prompt text in two forms that share one grouping step.
 * groupedByFile() drops blank notes and sorts the rest into files; section() then lists each
 * file's notes by line, while contextExcerpts() turns the new-side notes into line windows and
 * cuts those from the post-change lines. Both return nothing when no note survives the grouping.
 */
#include "CoreReviewEngine/SelfReviewCommentPrompt.h"

#include "CoreReviewEngine/PostChangeFileContent.h"
#include "CoreReviewEngine/ReviewPromptTexts.h"
#include "PlatformFoundation/PromptText.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/TextUnits.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace quorvex {

namespace {

// Paths that compare equal in canonical form share one group, headed by the spelling of the first
// note.
struct CanonicalLess {
  bool operator()(const std::string& a, const std::string& b) const { return text::canonicalCompare(a, b) < 0; }
};

/// Notes with a non-blank body, grouped by file in ascending path order, input order kept.
template <typename Keep>
std::map<std::string, std::vector<const UserComment*>, CanonicalLess> groupedByFile(const std::vector<UserComment>& comments,
                                                                                     Keep keep) {
  // The groups hold pointers into comments, so the vector must outlive them unchanged. An entry is
  // created only for a note that passes the filter, so no group is empty.
  std::map<std::string, std::vector<const UserComment*>, CanonicalLess> groups;
  for (const UserComment& c : comments) {
    if (textunits::trimWhitespaceAndNewlines(c.body).empty() || !keep(c)) continue;
    groups[c.filePath].push_back(&c);
  }
  return groups;
}

std::string_view typeWord(UserCommentType type) {
  switch (type) {
    case UserCommentType::note: return "note";
    case UserCommentType::suggestion: return "suggestion";
    case UserCommentType::issue: return "issue";
    case UserCommentType::nit: return "nit";
    case UserCommentType::explain: return "question";
  }
  return "note";
}

}  // namespace

std::optional<std::string> SelfReviewCommentPrompt::section(const std::vector<UserComment>& comments) {
  auto groups = groupedByFile(comments, [](const UserComment&) { return true; });
  if (groups.empty()) return std::nullopt;
  std::string out(prompttexts::selfReviewInstructions);
  for (auto& [path, group] : groups) {
    // The stable sort keeps input order for notes with the same line and creation time, so equal
    // input yields the same prompt text.
    std::stable_sort(group.begin(), group.end(), [](const UserComment* a, const UserComment* b) {
      if (a->line != b->line) return a->line < b->line;
      return a->createdAt < b->createdAt;
    });
    out += "\n\n### ";
    out += promptLine(path);
    for (const UserComment* c : group) {
      std::string location;
      if (!c->lineEnd || *c->lineEnd == c->line) {
        location = fmt::format("line {}", c->line);
      } else {
        location = fmt::format("lines {}-{}", std::min(c->line, *c->lineEnd), std::max(c->line, *c->lineEnd));
      }
      fmt::format_to(std::back_inserter(out), "\n- {} [{}]: {}", location, typeWord(c->type),
                     promptParagraphs(textunits::trimWhitespaceAndNewlines(c->body)));
    }
  }
  return out;
}

std::optional<std::string> SelfReviewCommentPrompt::contextExcerpts(const std::vector<UserComment>& comments,
                                                                    const PostChangeLines& fileLines,
                                                                    std::int64_t radius) {
  // Old-side notes are left out because their line numbers count in the file before the change and
  // would select unrelated post-change lines.
  const auto groups = groupedByFile(comments, [](const UserComment& c) { return c.side == DiffSide::new_; });
  if (groups.empty()) return std::nullopt;
  std::string out;
  for (const auto& [path, group] : groups) {
    const auto it = fileLines.find(path);
    // Skipped before the separator is written, so a file without lines leaves no stray blank
    // lines.
    if (it == fileLines.end()) continue;
    const auto count = static_cast<std::int64_t>(it->second.size());
    std::vector<PostChangeFileContent::LineRange> ranges;
    for (const UserComment* c : group) {
      const LineRange range = c->lineRange();
      // A window that starts past the loaded lines (they no longer match the diff) is dropped.
      ranges.push_back({std::max<std::int64_t>(1, range.lowerBound - radius), std::min(range.upperBound + radius, count)});
    }
    if (!out.empty()) out += "\n\n";
    out += "### ";
    out += promptLine(path);
    // Merging first keeps lines shared by neighbouring windows from being printed twice. The
    // ranges arrive in input order, as the group is not sorted here.
    const std::string windows = PostChangeFileContent::windowsText(PostChangeFileContent::mergedRanges(ranges), it->second);
    if (!windows.empty()) {
      out += '\n';
      out += windows;
    }
  }
  return out;
}

}  // namespace quorvex
