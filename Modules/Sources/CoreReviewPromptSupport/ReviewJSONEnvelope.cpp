#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"

#include "CoreReviewPromptSupport/AnswerScan.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/TextUnits.h"
#include "PlatformFoundation/ValueHashing.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

std::optional<std::string> normalized(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = textunits::trimWhitespaceAndNewlines(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool isAsciiLetterIgnoringCase(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

/// "```json" in any letter case as seven characters at `i`.
bool isJsonFenceOpeningAt(std::string_view text, std::size_t i) {
  if (i + 7 > text.size() || !answerscan::isFenceMarkAt(text, i)) return false;
  constexpr std::string_view word = "json";
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (!isAsciiLetterIgnoringCase(text[i + 3 + k], word[k])) return false;
  }
  return textunits::isStandaloneCharacter(text, i + 6);
}

std::optional<std::string> lastFencedBlock(std::string_view reply) {
  std::optional<std::string> block;
  std::size_t position = 0;
  for (;;) {
    std::size_t open = std::string_view::npos;
    for (std::size_t i = reply.find("```", position); i != std::string_view::npos; i = reply.find("```", i + 1)) {
      if (isJsonFenceOpeningAt(reply, i)) {
        open = i;
        break;
      }
    }
    if (open == std::string_view::npos) break;
    const std::size_t contentStart = open + 7;
    const std::size_t close = answerscan::findFenceMark(reply, contentStart);
    if (close == std::string_view::npos) break;
    block = std::string(textunits::trimWhitespaceAndNewlines(reply.substr(contentStart, close - contentStart)));
    position = close + 3;
  }
  return block;
}

void capOptionalAnswerText(std::optional<std::string>& text, std::string_view key, std::size_t limit) {
  if (text) text = capAnswerText(std::move(*text), key, limit);
}

}  // namespace

std::string capAnswerText(std::string text, std::string_view key, std::size_t limit) {
  if (text.size() <= limit || text::scalarCount(text) <= limit) return text;
  const bool paragraph = limit >= ReviewAnswerTextLimit::body;
  const std::string note = std::string(paragraph ? "\n\n" : " ") + "(The model's " + std::string(key) +
                           " is longer than " + std::to_string(limit) + " characters; the rest of it is left out.)";
  const std::string ellipsis = "\u2026";
  const std::size_t kept = limit - std::min(limit, text::scalarCount(note) + 1);
  std::size_t end = 0;
  for (std::size_t i = 0; i < kept && end < text.size(); ++i) end = textunits::nextScalarOffset(text, end);
  text.resize(end);
  text += ellipsis;
  text += note;
  return text;
}

RawFinding RawFinding::withAnchor(std::string newPath, std::int64_t newLine) const {
  RawFinding copy = *this;
  copy.path = std::move(newPath);
  copy.line = newLine;
  return copy;
}

bool operator==(const RawFinding& a, const RawFinding& b) {
  return text::canonicallyEqual(a.kind, b.kind) && textEqual(a.path, b.path) && a.line == b.line &&
         textEqual(a.severity, b.severity) && textEqual(a.section, b.section) && textEqual(a.title, b.title) &&
         text::canonicallyEqual(a.body, b.body) && textEqual(a.impact, b.impact) &&
         textEqual(a.targetCode, b.targetCode) && textEqual(a.respondsTo, b.respondsTo);
}

std::size_t hashValue(const RawFinding& value) {
  return Hasher()
      .addText(value.kind)
      .addText(value.path)
      .add(value.line)
      .addText(value.severity)
      .addText(value.section)
      .addText(value.title)
      .addText(value.body)
      .addText(value.impact)
      .addText(value.targetCode)
      .addText(value.respondsTo)
      .finish();
}

RawFinding JsonCoding<RawFinding>::decode(const Json& value, std::string_view path) {
  const JsonObjectReader r(value, std::string(path));
  RawFinding f;
  f.kind = r.required<std::string>("kind");
  f.path = r.optional<std::string>("path");
  f.line = r.optional<std::int64_t>("line");
  f.severity = r.optional<std::string>("severity");
  f.section = r.optional<std::string>("section");
  f.title = r.optional<std::string>("title");
  f.body = r.required<std::string>("body");
  f.impact = r.optional<std::string>("impact");
  f.targetCode = r.hasValue("targetCode") ? r.optional<std::string>("targetCode") : r.optional<std::string>("target_code");
  f.respondsTo = r.optional<std::string>("respondsTo");
  f.kind = capAnswerText(std::move(f.kind), "kind", ReviewAnswerTextLimit::label);
  capOptionalAnswerText(f.path, "path", ReviewAnswerTextLimit::path);
  capOptionalAnswerText(f.severity, "severity", ReviewAnswerTextLimit::label);
  capOptionalAnswerText(f.section, "section", ReviewAnswerTextLimit::section);
  capOptionalAnswerText(f.title, "title", ReviewAnswerTextLimit::title);
  f.body = capAnswerText(std::move(f.body), "body", ReviewAnswerTextLimit::body);
  capOptionalAnswerText(f.impact, "impact", ReviewAnswerTextLimit::impact);
  capOptionalAnswerText(f.targetCode, "targetCode", ReviewAnswerTextLimit::targetCode);
  capOptionalAnswerText(f.respondsTo, "respondsTo", ReviewAnswerTextLimit::label);
  return f;
}

Json JsonCoding<RawFinding>::encode(const RawFinding& f) {
  JsonObjectWriter w;
  w.set("kind", f.kind);
  w.setOptional("path", f.path);
  w.setOptional("line", f.line);
  w.setOptional("severity", f.severity);
  w.setOptional("section", f.section);
  w.setOptional("title", f.title);
  w.set("body", f.body);
  w.setOptional("impact", f.impact);
  w.setOptional("targetCode", f.targetCode);
  w.setOptional("respondsTo", f.respondsTo);
  return w.take();
}

void answerscan::capEnvelopeTexts(std::optional<std::string>& title, std::optional<std::string>& summary,
                                  std::optional<std::string>& readiness) {
  capOptionalAnswerText(title, "title", ReviewAnswerTextLimit::title);
  capOptionalAnswerText(summary, "summary", ReviewAnswerTextLimit::summary);
  capOptionalAnswerText(readiness, "readiness", ReviewAnswerTextLimit::label);
}

std::optional<std::string> ReviewJSONEnvelope::normalizedTitle() const { return normalized(title); }
std::optional<std::string> ReviewJSONEnvelope::normalizedSummary() const { return normalized(summary); }
std::optional<std::string> ReviewJSONEnvelope::normalizedReadiness() const { return normalized(readiness); }

bool ReviewJSONEnvelope::hasContent() const {
  return (findings && !findings->empty()) || normalizedTitle().has_value() || normalizedSummary().has_value();
}

bool operator==(const ReviewJSONEnvelope& a, const ReviewJSONEnvelope& b) {
  return textEqual(a.title, b.title) && textEqual(a.summary, b.summary) && a.findings == b.findings &&
         textEqual(a.readiness, b.readiness);
}

ReviewJSONEnvelope ReviewJSONEnvelope::decode(std::string_view json) {
  const Json root = parseJson(json);
  const JsonObjectReader r(root);
  ReviewJSONEnvelope e;
  e.title = r.optional<std::string>("title");
  e.summary = r.optional<std::string>("summary");
  e.findings = r.optional<std::vector<RawFinding>>("findings");
  e.readiness = r.optional<std::string>("readiness");
  answerscan::capEnvelopeTexts(e.title, e.summary, e.readiness);
  return e;
}

std::optional<ReviewJSONEnvelope> ReviewJSONEnvelope::decodeIfValid(std::string_view json) {
  try {
    return decode(json);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

std::vector<std::string> ReviewJSONEnvelope::candidateJSONTexts(std::string_view reply) {
  std::vector<std::string> candidates;
  if (auto block = lastFencedBlock(reply)) candidates.push_back(std::move(*block));
  if (auto object = lastBalancedObject(reply)) candidates.push_back(std::move(*object));
  return candidates;
}

// The last balanced object in one pass. The specified walk starts a scan at every "{" it reaches and,
// when a scan runs off the end unclosed, starts again one character past its "{" — quadratic for a
// text of unclosed braces. Here every scan runs at once, fed the same characters:
//  - A scan's path depends only on its string state (outside, inside, just after a backslash inside),
//    so scans in the same state form a group that shares its future; depth changes only outside.
//  - Of two scans in one group, the earlier with a depth no greater than the later's closes no later;
//    when it closes the walk skips past the object, so the later one never started. A group therefore
//    keeps only scans whose depth is below that of every earlier scan: depths fall as starts rise, and
//    only the newest can close.
//  - When a scan closes, it is the walk's object so far and the scans started inside it are dropped;
//    the walk resumes after it. Scans that run off the end are the ones the walk gave up on.
// Each scan is moved between groups at most twice, so the pass is linear.
namespace {

enum class ScanMark { open, close, quote, backslash, other };

ScanMark scanMarkAt(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (c != '{' && c != '}' && c != '"' && c != '\\') return ScanMark::other;
  if (!textunits::isStandaloneCharacter(text, i)) return ScanMark::other;
  if (c == '{') return ScanMark::open;
  if (c == '}') return ScanMark::close;
  return c == '"' ? ScanMark::quote : ScanMark::backslash;
}

struct ScanGroup {
  struct Scan {
    std::size_t start;  // offset of the scan's "{"
    std::int64_t base;  // depth = level - base
  };
  std::vector<Scan> scans;  // starts ascending, depths descending
  std::int64_t level = 0;

  [[nodiscard]] std::int64_t depth(const Scan& scan) const { return level - scan.base; }

  void push(std::size_t start, std::int64_t depth) {
    if (!scans.empty() && this->depth(scans.back()) <= depth) return;
    scans.push_back({start, level - depth});
  }
};

struct ScanDepth {
  std::size_t start;
  std::int64_t depth;
};

// Moves every scan of `from` into `into` (the two are in the same state from now on).
void absorb(ScanGroup& into, ScanGroup& from, std::vector<ScanDepth>& scratch) {
  if (from.scans.empty()) return;
  if (into.scans.empty()) {
    std::swap(into, from);
    return;
  }
  // The group with the older first scan stays in place below the other's first scan; only the scans
  // above that point are merged by start.
  if (from.scans.front().start < into.scans.front().start) std::swap(into, from);
  const std::size_t firstOther = from.scans.front().start;
  scratch.clear();
  while (!into.scans.empty() && into.scans.back().start > firstOther) {
    scratch.push_back({into.scans.back().start, into.depth(into.scans.back())});
    into.scans.pop_back();
  }
  // scratch holds them newest first.
  auto kept = scratch.rbegin();
  auto moved = from.scans.begin();
  while (kept != scratch.rend() || moved != from.scans.end()) {
    if (moved == from.scans.end() || (kept != scratch.rend() && kept->start < moved->start)) {
      into.push(kept->start, kept->depth);
      ++kept;
    } else {
      into.push(moved->start, from.depth(*moved));
      ++moved;
    }
  }
  from.scans.clear();
  from.level = 0;
}

}  // namespace

std::optional<std::string> ReviewJSONEnvelope::lastBalancedObject(std::string_view text) {
  const auto objects = balancedObjects(text);
  if (objects.empty()) return std::nullopt;
  return std::string(text.substr(objects.back().first, objects.back().second - objects.back().first));
}

std::vector<std::pair<std::size_t, std::size_t>> ReviewJSONEnvelope::balancedObjects(std::string_view text) {
  std::array<ScanGroup, 3> groups;
  std::size_t outside = 0;
  std::size_t inside = 1;
  std::size_t escaped = 2;
  std::vector<ScanDepth> scratch;
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t next = textunits::nextScalarOffset(text, i);
    const ScanMark mark = scanMarkAt(text, i);
    if (mark == ScanMark::other && groups[escaped].scans.empty()) {
      i = next;
      continue;
    }
    switch (mark) {
      case ScanMark::open: {
        ScanGroup& group = groups[outside];
        ++group.level;
        group.push(i, 1);
        absorb(groups[inside], groups[escaped], scratch);
        break;
      }
      case ScanMark::close: {
        ScanGroup& group = groups[outside];
        if (!group.scans.empty() && group.depth(group.scans.back()) == 1) {
          const std::size_t start = group.scans.back().start;
          // An object closed around earlier ones takes their place.
          while (!found.empty() && found.back().first > start) found.pop_back();
          found.emplace_back(start, next);
          group.scans.pop_back();
          for (ScanGroup& other : groups) {
            while (!other.scans.empty() && other.scans.back().start > start) other.scans.pop_back();
          }
        }
        --group.level;
        absorb(groups[inside], groups[escaped], scratch);
        break;
      }
      case ScanMark::quote:
        // Outside and just-escaped scans are now inside a string; inside ones have left it.
        absorb(groups[outside], groups[escaped], scratch);
        std::swap(outside, inside);
        break;
      case ScanMark::backslash:
        std::swap(inside, escaped);
        break;
      case ScanMark::other:
        absorb(groups[inside], groups[escaped], scratch);
        break;
    }
    i = next;
  }
  return found;
}

namespace answerscan {

std::size_t infoStringEnd(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    const text::DecodedScalar d = text::decodeScalar(text, i);
    if (d.wellFormed && text::isInTrimSet(d.scalar, text::TrimSet::whitespacesAndNewlines)) break;
    if (isMark(text, i, '{')) break;
    i += d.length;
  }
  return i;
}

std::string_view fenceStrippedView(std::string_view reply) {
  std::string_view text = textunits::trimWhitespaceAndNewlines(reply);
  if (!isFenceMarkAt(text, 0)) return text;
  // Only the fence mark and its info string go: an envelope that opens on the fence's own line
  // ("```json {") keeps its first line.
  text.remove_prefix(infoStringEnd(text, 3));
  const std::size_t last = findLastFenceMark(text, 0);
  if (last != std::string_view::npos) text = text.substr(0, last);
  return textunits::trimWhitespaceAndNewlines(text);
}

}  // namespace answerscan

std::string ReviewJSONEnvelopeRepair::stripCodeFence(std::string_view reply) {
  return std::string(answerscan::fenceStrippedView(reply));
}

std::optional<std::string> ReviewJSONEnvelopeRepair::repair(std::string_view reply) {
  const std::string_view text = answerscan::fenceStrippedView(reply);
  std::size_t start = 0;
  while (start < text.size() && !answerscan::isMark(text, start, '{')) start = textunits::nextScalarOffset(text, start);
  if (start >= text.size()) return std::nullopt;

  std::string stack;
  bool inString = false;
  bool escaped = false;
  std::optional<std::size_t> cut;
  std::size_t cutDepth = 0;
  for (std::size_t i = start; i < text.size();) {
    const std::size_t next = textunits::nextScalarOffset(text, i);
    const char c = text[i];
    if (inString) {
      // The character after a backslash is skipped unread.
      if (escaped) {
        escaped = false;
      } else if (answerscan::isMark(text, i, '\\')) {
        escaped = true;
      } else if (answerscan::isMark(text, i, '"')) {
        inString = false;
      }
    } else if (c == '"' || c == '{' || c == '[' || c == '}' || c == ']') {
      if (textunits::isStandaloneCharacter(text, i)) {
        if (c == '"') {
          inString = true;
        } else if (c == '{' || c == '[') {
          stack += c;
        } else {
          stack.pop_back();
          if (stack.empty()) return std::string(text.substr(start, next - start));
          cut = next;
          // Until the next closer only pushes follow, so the stack's first cutDepth brackets stay
          // as they are now: no copy is needed.
          cutDepth = stack.size();
        }
      }
    }
    i = next;
  }
  if (!cut) return std::nullopt;
  std::string repaired(text.substr(start, *cut - start));
  answerscan::appendClosers(repaired, std::string_view(stack).substr(0, cutDepth));
  return repaired;
}

}  // namespace quorvex
