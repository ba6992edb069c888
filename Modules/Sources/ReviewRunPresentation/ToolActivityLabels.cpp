/*
 * Maps a tool call to a symbol name and to a short label with an optional detail, holding no state
 * between calls. `toolRowLabel` branches on the kind: reads and lists get a fixed verb, searches
 * take their detail from the title, and the rest use `toolDisplayTitle`. A location is formatted
 * first and cut to its last path component afterwards, so a ":line" suffix stays on the file name.
 */
#include "ReviewRunPresentation/ToolActivityLabels.h"

#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"

#include <QString>

#include <array>
#include <utility>

namespace quorvex {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> symbolsByKind{{
    {"read", "doc.text"},
    {"list", "folder"},
    {"search", "magnifyingglass"},
    {"edit", "pencil"},
    {"delete", "trash"},
    {"move", "arrow.right"},
    {"execute", "terminal"},
    {"fetch", "globe"},
    {"think", "brain"},
}};

// The first location as "path" or "path:line".
std::optional<std::string> locationText(const AgentToolActivity& activity) {
  if (activity.locations.empty()) return std::nullopt;
  const auto& first = activity.locations.front();
  if (!first.line) return visiblePath(first.path);
  return visiblePath(first.path) + ":" + std::to_string(*first.line);
}

}  // namespace

std::string_view toolSymbolName(const std::optional<std::string>& kind) {
  if (kind) {
    for (const auto& [name, symbol] : symbolsByKind) {
      if (*kind == name) return symbol;
    }
  }
  return "wrench.and.screwdriver";
}

std::string capitalized(std::string_view text) {
  const QString source = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString out;
  out.reserve(source.size());
  // Only a space starts a new word, so "web_FETCH now" becomes "Web_fetch Now".
  bool wordStart = true;
  for (const QChar c : source) {
    if (c == u' ') {
      out += c;
      wordStart = true;
      continue;
    }
    out += wordStart ? c.toUpper() : c.toLower();
    wordStart = false;
  }
  return out.toStdString();
}

std::string toolDisplayTitle(const AgentToolActivity& activity) {
  if (activity.title && !activity.title->empty()) return *activity.title;
  if (activity.kind && !activity.kind->empty()) return capitalized(*activity.kind);
  return "Tool";
}

std::string lastPathComponent(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  // Empty pieces never replace `last`, so a trailing slash is ignored: "a/b/" yields "b". The
  // clamp to the path's size turns "not found" into the end of the text and lets the loop finish;
  // "/" has no piece and comes back whole.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) last = path.substr(start, end - start);
    start = end + 1;
  }
  return last.empty() ? std::string(path) : std::string(last);
}

ToolRowLabel toolRowLabel(const AgentToolActivity& activity) {
  const std::optional<std::string> location = locationText(activity);
  const std::string kind = activity.kind.value_or("");
  if (activity.kind && (kind == "read" || kind == "list")) {
    const std::string verb = kind == "read" ? "Read" : "Listed";
    if (!location) return {verb, std::nullopt, false};
    return {verb, lastPathComponent(*location), true};
  }
  if (activity.kind && kind == "search") {
    if (!activity.title) return {"Searched", std::nullopt, false};
    constexpr std::string_view prefix = "Searched ";
    const std::string& title = *activity.title;
    // Searching backwards from position 0 tests only the start of the title. "Searched foo" splits
    // into "Searched" and "foo"; with nothing but blanks after the prefix, the whole title is the
    // label.
    if (title.rfind(prefix, 0) == 0) {
      const std::string_view rest = text::trim(std::string_view(title).substr(prefix.size()), text::TrimSet::spacesAndTab);
      if (!rest.empty()) return {"Searched", std::string(rest), false};
    }
    return {title, std::nullopt, false};
  }
  if (location) return {toolDisplayTitle(activity), lastPathComponent(*location), true};
  return {toolDisplayTitle(activity), std::nullopt, false};
}

}  // namespace quorvex
