/*
 * Turns tokens into coloured byte runs, and edits, encodes and hashes the result. build resolves
 * capture names to colour indices through ColourPalette; colourText then settles overlaps in
 * UTF-16 units and converts the surviving segments to UTF-8 offsets. The scratch object only lends
 * its buffers, which are refilled on each use. Construction, recolouring, decoding and colouring
 * all leave runs that cover the text in order, without empty runs.
 */
#include "HighlightKit/HighlightedText.h"

#include "HighlightKit/TextColouring.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quorvex {

namespace {

// ORs the bytes together, so a single byte of 0x80 or above shows in the result; empty text counts
// as ASCII.
bool isASCII(std::string_view text) {
  // No early exit: the loop vectorises, and the texts are mostly short lines.
  unsigned char high = 0;
  for (char c : text) high |= static_cast<unsigned char>(c);
  return high < 0x80;
}

// A marker, not an offset: a range that begins or ends on it would split a surrogate pair, so
// usable rejects it.
constexpr std::uint32_t midSurrogate = std::numeric_limits<std::uint32_t>::max();

// Appends a run, merging it into the previous one when both carry the same value.
void appendRun(std::vector<AttributedText::Run>& runs, std::size_t offset, std::size_t length,
               const std::optional<HighlightColor>& color) {
  if (length == 0) return;
  if (!runs.empty() && runs.back().highlightForegroundColor == color) {
    // Only the length grows, so callers must append in text order without gaps: {0,3} then {3,2}
    // of one colour becomes {0,5}.
    runs.back().length += length;
    return;
  }
  runs.push_back({offset, length, color});
}

}  // namespace

AttributedText::AttributedText(std::string text) : text_(std::move(text)) {
  if (!text_.empty()) runs_.push_back({0, text_.size(), std::nullopt});
}

// Rebuilds the run list, splitting runs at the range's edges: colouring offset 3, length 4 in one
// plain run {0,10} gives {0,3}, {3,4} and {7,3}.
void AttributedText::setHighlightForegroundColor(std::size_t offset, std::size_t length,
                                                 std::optional<HighlightColor> color) {
  if (length == 0 || offset >= text_.size()) return;
  // Clamped before the addition below, so that a huge length cannot wrap around.
  length = std::min(length, text_.size() - offset);
  std::size_t end = offset + length;
  std::vector<Run> updated;
  updated.reserve(runs_.size() + 2);
  for (const Run& run : runs_) {
    std::size_t runEnd = run.offset + run.length;
    // Both bounds are exclusive, so a run that merely touches the range keeps its colour, yet it
    // still passes through appendRun and can merge with the recoloured part.
    if (runEnd <= offset || run.offset >= end) {
      appendRun(updated, run.offset, run.length, run.highlightForegroundColor);
      continue;
    }
    if (run.offset < offset) appendRun(updated, run.offset, offset - run.offset, run.highlightForegroundColor);
    std::size_t from = std::max(run.offset, offset);
    appendRun(updated, from, std::min(runEnd, end) - from, color);
    if (runEnd > end) appendRun(updated, end, runEnd - end, run.highlightForegroundColor);
  }
  runs_ = std::move(updated);
}

AttributedText JsonCoding<AttributedText>::decode(const Json& value, std::string_view path) {
  if (!value.is_array() || value.size() % 2 != 0) {
    throw JsonError(JsonError::Kind::typeMismatch, std::string(path),
                    "Expected an array of run texts and attribute objects.");
  }
  std::string text;
  std::vector<std::pair<std::string, std::optional<HighlightColor>>> pieces;
  for (std::size_t i = 0; i < value.size(); i += 2) {
    auto piece = decodeJson<std::string>(value[i], jsonPathIndex(path, i));
    JsonObjectReader attributes(value[i + 1], jsonPathIndex(path, i + 1));
    auto color = attributes.optional<HighlightColor>(HighlightForegroundColorAttribute::name);
    pieces.emplace_back(std::move(piece), color);
  }
  AttributedText result;
  for (auto& [piece, color] : pieces) {
    // The JSON holds no offsets; they follow from the text gathered so far, so "ab" and "c" start
    // at 0 and 2.
    std::size_t offset = result.text_.size();
    result.text_ += piece;
    // Empty pieces vanish and equal neighbours merge here, so the result may have fewer runs than
    // the array has pairs.
    appendRun(result.runs_, offset, piece.size(), color);
  }
  return result;
}

Json JsonCoding<AttributedText>::encode(const AttributedText& text) {
  Json array = Json::array();
  for (const auto& run : text.runs()) {
    array.push_back(text.text().substr(run.offset, run.length));
    JsonObjectWriter attributes;
    attributes.setOptional(HighlightForegroundColorAttribute::name, run.highlightForegroundColor);
    array.push_back(attributes.take());
  }
  return array;
}

AttributedText HighlightedAttributedStringBuilder::build(std::string_view text,
                                                         const std::vector<HighlightToken>& tokens,
                                                         const HighlightTheme& theme) {
  detail::ColourPalette palette(theme);
  std::vector<detail::ColouredRange> ranges;
  ranges.reserve(tokens.size());
  for (const HighlightToken& token : tokens) {
    std::int32_t colour = palette.indexFor(token.captureName);
    // Dropped rather than passed on as uncoloured, so that an earlier token's colour underneath
    // survives.
    if (colour < 0) continue;
    ranges.push_back({token.range.location, token.range.length, colour});
  }
  detail::ColourScratch scratch;
  return detail::colourText(std::string(text), isASCII(text), ranges, palette, scratch);
}

namespace detail {

// Caches the answer per name, including -1 for captures that do not paint.
std::int32_t ColourPalette::indexFor(const std::string& captureName) {
  if (auto it = byCapture_.find(captureName); it != byCapture_.end()) return it->second;
  std::int32_t index = -1;
  if (!isNonVisualCapture(captureName)) {
    if (auto colour = theme_.color(captureName)) {
      // Equal colours share one index, which lets colourText merge neighbours by comparing indices
      // alone.
      auto existing = std::find(colours_.begin(), colours_.end(), *colour);
      // For a new colour this is the current size, the very slot push_back fills next.
      index = static_cast<std::int32_t>(existing - colours_.begin());
      if (existing == colours_.end()) colours_.push_back(*colour);
    }
  }
  byCapture_.emplace(captureName, index);
  return index;
}

std::int64_t utf16Length(std::string_view utf8) {
  if (isASCII(utf8)) return static_cast<std::int64_t>(utf8.size());
  std::int64_t length = 0;
  for (auto element : text::ScalarView(utf8)) length += element.scalar > 0xFFFF ? 2 : 1;
  return length;
}

// Tries a single pass over ordered ranges first and falls back to a colour per UTF-16 unit when
// ranges overlap; both ways fill the same segments, which become runs at the end.
AttributedText colourText(std::string text, bool ascii, std::span<const ColouredRange> ranges,
                          const ColourPalette& palette, ColourScratch& scratch) {
  if (ranges.empty() || text.empty()) return AttributedText(std::move(text));

  // Byte offset of every UTF-16 offset of the text (midSurrogate between the halves of a pair); the
  // identity for ASCII, the common case, which needs no table.
  std::vector<std::uint32_t>& byteAt = scratch.byteAt;
  std::size_t length16 = text.size();
  if (!ascii) {
    byteAt.clear();
    // A two-byte character followed by a four-byte one gives 0, 2, midSurrogate, and then 6 as the
    // closing entry.
    for (auto [offset, length, scalar] : text::ScalarView(text)) {
      byteAt.push_back(static_cast<std::uint32_t>(offset));
      if (scalar > 0xFFFF) byteAt.push_back(midSurrogate);
    }
    length16 = byteAt.size();
    // Range ends are exclusive and may equal length16, so the table needs this entry past the last
    // unit.
    byteAt.push_back(static_cast<std::uint32_t>(text.size()));
  }
  auto usable = [&](const ColouredRange& range) {
    if (range.location < 0 || range.length < 1) return false;
    if (range.location + range.length > static_cast<std::int64_t>(length16)) return false;
    if (ascii) return true;
    auto begin = static_cast<std::size_t>(range.location);
    auto end = static_cast<std::size_t>(range.location + range.length);
    return byteAt[begin] != midSurrogate && byteAt[end] != midSurrogate;
  };

  // The runs in units, gaps uncoloured, a run of the previous one's colour index merged into it
  // (equal indices, equal colours).
  constexpr std::int32_t uncoloured = -1;
  std::vector<ColourScratch::Segment>& segments = scratch.segments;
  segments.clear();
  auto put = [&](std::size_t begin, std::size_t end, std::int32_t colour) {
    if (!segments.empty() && segments.back().colour == colour) {
      segments.back().end = static_cast<std::uint32_t>(end);
      return;
    }
    segments.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), colour});
  };

  // Ranges that follow one another without overlapping, the common case, give the runs directly: a
  // range of exactly the previous one's extent only recolours it. Any other overlap leaves it to the
  // colour table below.
  bool ordered = true;
  {
    // The latest range is held back until the next differs in extent, since a repeat may still
    // change its colour.
    bool pending = false;
    std::size_t at = 0;
    std::size_t lastBegin = 0;
    std::size_t lastEnd = 0;
    std::int32_t lastColour = 0;
    auto segment = [&] {
      if (lastBegin > at) put(at, lastBegin, uncoloured);
      put(lastBegin, lastEnd, lastColour);
      at = lastEnd;
    };
    for (const ColouredRange& range : ranges) {
      if (!usable(range)) continue;
      auto begin = static_cast<std::size_t>(range.location);
      auto end = static_cast<std::size_t>(range.location + range.length);
      if (pending && begin == lastBegin && end == lastEnd) {
        lastColour = range.colour;
        continue;
      }
      // Also catches a range that starts before the held one; one starting exactly at lastEnd is
      // no overlap.
      if (pending && begin < lastEnd) {
        ordered = false;
        break;
      }
      if (pending) segment();
      lastBegin = begin;
      lastEnd = end;
      lastColour = range.colour;
      pending = true;
    }
    if (ordered && pending) {
      segment();
      if (at < length16) put(at, length16, uncoloured);  // after the last segment
    }
  }

  if (!ordered) {
    std::vector<std::int32_t>& colourAt = scratch.colourAt;
    colourAt.assign(length16, uncoloured);
    for (const ColouredRange& range : ranges) {
      if (!usable(range)) continue;
      // Later fills overwrite earlier ones: [0,6) in colour 0 and then [2,4) in colour 1 yield
      // segments [0,2), [2,4) and [4,6) coloured 0, 1, 0.
      std::fill(colourAt.begin() + static_cast<std::ptrdiff_t>(range.location),
                colourAt.begin() + static_cast<std::ptrdiff_t>(range.location + range.length), range.colour);
    }
    // The abandoned pass may have left segments behind.
    segments.clear();
    std::size_t start = 0;
    // Runs one past the last unit to flush the final stretch; the bounds test comes first so that
    // colourAt is not read there.
    for (std::size_t unit = 1; unit <= length16; ++unit) {
      if (unit < length16 && colourAt[unit] == colourAt[start]) continue;
      put(start, unit, colourAt[start]);
      start = unit;
    }
  }
  // No range was usable, so the text stays one uncoloured run.
  if (segments.empty()) return AttributedText(std::move(text));

  AttributedText result;
  // Filled directly, because the constructor taking a text would already add an uncoloured run.
  result.text_ = std::move(text);
  std::vector<AttributedText::Run>& runs = result.runs_;
  runs.reserve(segments.size());
  auto toByte = [&](std::uint32_t unit) -> std::size_t { return ascii ? unit : byteAt[unit]; };
  // Each run is written in place: built aside and copied, its optional's flag byte was stored and
  // then read back as part of a wider word, which stalls every run.
  for (const ColourScratch::Segment& segment : segments) {
    AttributedText::Run& run = runs.emplace_back();
    run.offset = toByte(segment.begin);
    // Taken from two byte offsets, as unit counts and byte counts differ outside ASCII. Segment
    // edges are text ends or edges of usable ranges, so neither lookup meets midSurrogate.
    run.length = toByte(segment.end) - run.offset;
    if (segment.colour >= 0) run.highlightForegroundColor.emplace(palette.colour(segment.colour));
  }
  return result;
}

}  // namespace detail

}  // namespace quorvex

std::size_t std::hash<quorvex::AttributedText>::operator()(const quorvex::AttributedText& text) const {
  quorvex::Hasher hasher;
  hasher.add(text.text()).add(text.runs().size());
  // Covers the same fields that equality compares, run by run in text order.
  for (const auto& run : text.runs()) hasher.add(run.offset).add(run.length).add(run.highlightForegroundColor);
  return hasher.finish();
}
