// Intra-line refinement: tokenising, Myers' difference over tokens, merging and the hunk cache.
#include "CoreDomain/HunkRefiner.h"

#include "CoreDomain/DiffTextSupport.h"
#include "CoreDomain/HunkAligner.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/ValueHashing.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <variant>

namespace quorvex {

namespace {

using difftext::CanonicalInterner;

bool isWordCharacter(std::string_view text, const text::GraphemeRange& g) {
  const auto first = static_cast<unsigned char>(text[g.offset]);
  if (first < 0x80) {
    // Alphabetic and Numeric_Type are A–Z, a–z and 0–9 within ASCII; "_" counts only on its own.
    const bool alnum = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9');
    return alnum || (first == '_' && g.length == 1);
  }
  const auto scalar = static_cast<UChar32>(text::decodeScalar(text, g.offset).scalar);
  return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Tokenisers call `emit(byteBegin, byteEnd, characterBegin, characterEnd)` for each token, in order.

/// ASCII needs no segmentation: every byte is a character except CR LF, which is one.
template <typename Emit>
void forEachAsciiToken(std::string_view text, Emit&& emit) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  std::int64_t character = 0;
  while (i < size) {
    const std::size_t begin = i;
    const std::int64_t first = character;
    if (text::isASCIIIdentifierByte(text[i])) {
      while (i < size && text::isASCIIIdentifierByte(text[i])) ++i;
      character += static_cast<std::int64_t>(i - begin);
    } else {
      i += (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ? 2 : 1;
      ++character;
    }
    emit(begin, i, first, character);
  }
}

/// Any text, over its extended grapheme clusters.
template <typename Emit>
void forEachClusterToken(std::string_view text, const std::vector<text::GraphemeRange>& characters, Emit&& emit) {
  const std::size_t count = characters.size();
  std::size_t i = 0;
  while (i < count) {
    std::size_t end = i + 1;
    if (isWordCharacter(text, characters[i])) {
      while (end < count && isWordCharacter(text, characters[end])) ++end;
    }
    const std::size_t byteBegin = characters[i].offset;
    const std::size_t byteEnd = characters[end - 1].offset + characters[end - 1].length;
    emit(byteBegin, byteEnd, static_cast<std::int64_t>(i), static_cast<std::int64_t>(end));
    i = end;
  }
}

/// Segments the text once (not at all when it is ASCII), then tokenises it. `reserve(n)` is told an
/// upper bound of the token count first, so long lines fill their buffers without regrowing.
template <typename Reserve, typename Emit>
void forEachToken(std::string_view text, std::vector<text::GraphemeRange>& characters, Reserve&& reserve, Emit&& emit) {
  if (difftext::isAscii(text)) {
    std::size_t count = 0;
    forEachAsciiToken(text, [&](std::size_t, std::size_t, std::int64_t, std::int64_t) { ++count; });
    reserve(count);
    forEachAsciiToken(text, emit);
    return;
  }
  characters = text::graphemes(text);
  reserve(characters.size());
  forEachClusterToken(text, characters, emit);
}

/// Character offsets of a line's tokens: token i covers starts[i] ..< starts[i + 1].
struct TokenStarts {
  std::vector<std::int64_t> starts;

  [[nodiscard]] CharacterRange range(std::int64_t i) const {
    return {starts[static_cast<std::size_t>(i)], starts[static_cast<std::size_t>(i) + 1]};
  }
};

/// Tokenises a line into comparable elements: the token's bytes when both lines are ASCII (ASCII is
/// its own normal form, so bytes decide canonical equivalence), else its interned number.
template <typename Element, typename MakeElement>
void tokenizeLine(std::string_view text, std::vector<text::GraphemeRange>& scratch, std::vector<Element>& elements,
                  TokenStarts& starts, MakeElement&& makeElement) {
  std::int64_t end = 0;
  auto reserve = [&](std::size_t count) {
    elements.reserve(count);
    starts.starts.reserve(count + 1);
  };
  forEachToken(text, scratch, reserve, [&](std::size_t b, std::size_t e, std::int64_t lower, std::int64_t upper) {
    elements.push_back(makeElement(text.substr(b, e - b)));
    starts.starts.push_back(lower);
    end = upper;
  });
  starts.starts.push_back(end);
}

/// The edit script of Myers' greedy difference with its fixed backtrack: which positions of `a` are
/// removed and which of `b` are inserted. False when more than `maxEdits` edits would be needed.
template <typename Element>
bool myersDifference(const std::vector<Element>& a, const std::vector<Element>& b, std::int64_t maxEdits,
                     std::vector<std::int64_t>& removals, std::vector<std::int64_t>& insertions) {
  const auto n = static_cast<std::int64_t>(a.size());
  const auto m = static_cast<std::int64_t>(b.size());
  // Positions are kept in 32 bits to halve the trace; no line has that many tokens.
  if (n >= std::numeric_limits<std::int32_t>::max() || m >= std::numeric_limits<std::int32_t>::max()) return false;

  // The V of every pass, flat: pass d holds the diagonals -d, -d + 2, ..., d (d + 1 values) at offset
  // d(d + 1) / 2. The backtrack reads pass d - 1 as the copy of V kept at the start of pass d.
  std::vector<std::int32_t> trace;
  auto offsetOf = [](std::int64_t d) { return d * (d + 1) / 2; };
  auto at = [&](std::int64_t d, std::int64_t k) -> std::int64_t {
    return trace[static_cast<std::size_t>(offsetOf(d) + (k + d) / 2)];
  };

  std::int64_t last = -1;
  const std::int64_t limit = std::min(n + m, maxEdits);
  // Room for every pass the search may need, so the trace never moves while it grows; pages are
  // touched only as passes fill them.
  trace.reserve(static_cast<std::size_t>(offsetOf(limit + 1)));
  for (std::int64_t d = 0; d <= limit && last < 0; ++d) {
    // Diagonals are visited in ascending order, so each pass appends its values in place.
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x = 0;
      if (d == 0) {
        x = 0;  // V[1] of the initial V
      } else if (k == -d) {
        x = at(d - 1, k + 1);
      } else if (k != d && at(d - 1, k - 1) < at(d - 1, k + 1)) {
        x = at(d - 1, k + 1);
      } else {
        x = at(d - 1, k - 1) + 1;
      }
      std::int64_t y = x - k;
      while (x < n && y < m && x >= 0 && y >= 0 && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      trace.push_back(static_cast<std::int32_t>(x));
      if (x >= n && y >= m) {
        last = d;
        break;
      }
    }
  }
  if (last < 0) return false;

  std::int64_t x = n;
  std::int64_t y = m;
  for (std::int64_t d = last; d >= 1; --d) {
    const std::int64_t k = x - y;
    const bool down = k == -d || (k != d && at(d - 1, k - 1) < at(d - 1, k + 1));
    const std::int64_t previousK = down ? k + 1 : k - 1;
    const std::int64_t previousX = at(d - 1, previousK);
    const std::int64_t previousY = previousX - previousK;
    while (x > previousX && y > previousY) {
      --x;
      --y;
    }
    if (y != previousY) {
      insertions.push_back(previousY);
    } else {
      removals.push_back(previousX);
    }
    x = previousX;
    y = previousY;
  }
  return true;
}

/// Sorts ranges by lower bound and merges those that overlap or touch.
std::vector<CharacterRange> merged(std::vector<CharacterRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const CharacterRange& p, const CharacterRange& q) { return p.lowerBound < q.lowerBound; });
  std::vector<CharacterRange> out;
  out.reserve(ranges.size());
  for (const auto& r : ranges) {
    if (!out.empty() && r.lowerBound <= out.back().upperBound) {
      out.back().upperBound = std::max(out.back().upperBound, r.upperBound);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

void appendLineSpans(std::string_view removed, std::int64_t removedIndex, std::string_view added,
                     std::int64_t addedIndex, std::vector<IntraLineSpan>& out) {
  if (textEqual(removed, added)) return;
  std::vector<text::GraphemeRange> scratch;
  TokenStarts x;
  TokenStarts y;
  std::vector<std::int64_t> removals;
  std::vector<std::int64_t> insertions;
  bool found = false;
  if (difftext::isAscii(removed) && difftext::isAscii(added)) {
    auto view = [](std::string_view token) { return token; };
    std::vector<std::string_view> a;
    std::vector<std::string_view> b;
    tokenizeLine(removed, scratch, a, x, view);
    tokenizeLine(added, scratch, b, y, view);
    found = myersDifference(a, b, HunkRefiner::maxEdits, removals, insertions);
  } else {
    CanonicalInterner interner;
    auto number = [&](std::string_view token) { return interner.intern(token); };
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    tokenizeLine(removed, scratch, a, x, number);
    tokenizeLine(added, scratch, b, y, number);
    found = myersDifference(a, b, HunkRefiner::maxEdits, removals, insertions);
  }
  if (!found) return;

  std::vector<CharacterRange> removedRanges;
  removedRanges.reserve(removals.size());
  for (std::int64_t i : removals) removedRanges.push_back(x.range(i));
  std::vector<CharacterRange> insertedRanges;
  insertedRanges.reserve(insertions.size());
  for (std::int64_t j : insertions) insertedRanges.push_back(y.range(j));

  for (const auto& r : merged(std::move(removedRanges))) out.push_back({removedIndex, r});
  for (const auto& r : merged(std::move(insertedRanges))) out.push_back({addedIndex, r});
}

/// Whether an alignment can be one of this hunk: as many lines covered as the hunk has, and every
/// pair a removed and an added line of the hunk. Guards the line accesses against an alignment of
/// another hunk.
bool fits(const HunkAlignment& alignment, const Hunk& hunk) {
  const auto count = static_cast<std::int64_t>(hunk.lines.size());
  auto isKind = [&](std::int64_t i, DiffLine::Kind kind) {
    return i >= 0 && i < count && hunk.lines[static_cast<std::size_t>(i)].kind == kind;
  };
  std::int64_t covered = 0;
  for (const auto& row : alignment.rows) {
    const auto* pair = std::get_if<HunkAlignment::Pair>(&row);
    covered += pair != nullptr ? 2 : 1;
    if (pair == nullptr) continue;
    if (!isKind(pair->removedIndex, DiffLine::Kind::removed) || !isKind(pair->addedIndex, DiffLine::Kind::added)) {
      return false;
    }
  }
  return covered == count;
}

}  // namespace

const std::vector<CharacterRange>& IntraLineLookup::ranges(std::int64_t hunk, std::int64_t line) const {
  static const std::vector<CharacterRange> none;
  const auto h = perHunk.find(hunk);
  if (h == perHunk.end()) return none;
  const auto l = h->second.find(line);
  return l == h->second.end() ? none : l->second;
}

HunkRefiner::HunkRefiner(std::int64_t maxCacheSize) : maxCacheSize_(maxCacheSize) {
  if (maxCacheSize <= 0) {
    std::fprintf(stderr, "HunkRefiner: maxCacheSize must be greater than 0 (got %lld)\n",
                 static_cast<long long>(maxCacheSize));
    std::abort();
  }
}

std::vector<IntraLineSpan> HunkRefiner::refine(const Hunk& hunk) {
  std::lock_guard lock(mutex_);
  return spansLocked(hunk, nullptr);
}

std::vector<IntraLineSpan> HunkRefiner::refine(const Hunk& hunk, const HunkAlignment& alignment) {
  std::lock_guard lock(mutex_);
  return spansLocked(hunk, &alignment);
}

IntraLineLookup HunkRefiner::lookup(const DiffFile& file) {
  std::lock_guard lock(mutex_);
  return lookupLocked(file, nullptr);
}

IntraLineLookup HunkRefiner::lookup(const DiffFile& file, const std::vector<HunkAlignment>& alignments) {
  std::lock_guard lock(mutex_);
  return lookupLocked(file, &alignments);
}

IntraLineLookup HunkRefiner::lookupLocked(const DiffFile& file, const std::vector<HunkAlignment>* alignments) {
  IntraLineLookup lookup;
  for (std::size_t h = 0; h < file.hunks.size(); ++h) {
    const HunkAlignment* alignment = alignments != nullptr && h < alignments->size() ? &(*alignments)[h] : nullptr;
    const auto& spans = spansLocked(file.hunks[h], alignment);
    if (spans.empty()) continue;
    auto& lines = lookup.perHunk[static_cast<std::int64_t>(h)];
    for (const auto& span : spans) lines[span.lineIndex].push_back(span.range);
  }
  return lookup;
}

const std::vector<IntraLineSpan>& HunkRefiner::spansLocked(const Hunk& hunk, const HunkAlignment* alignment) {
  if (auto it = cache_.find(hunk); it != cache_.end()) return it->second;
  std::vector<IntraLineSpan> computed = alignment != nullptr ? spans(hunk, *alignment) : spans(hunk);
  // Any one entry may leave a full cache; the first in iteration order is as good as another.
  if (static_cast<std::int64_t>(cache_.size()) >= maxCacheSize_) cache_.erase(cache_.begin());
  return cache_.emplace(hunk, std::move(computed)).first->second;
}

std::int64_t HunkRefiner::cachedHunkCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(cache_.size());
}

bool HunkRefiner::isCached(const Hunk& hunk) const {
  std::lock_guard lock(mutex_);
  return cache_.contains(hunk);
}

std::vector<IntraLineSpan> HunkRefiner::spans(const Hunk& hunk) {
  return spans(hunk, HunkAligner::align(hunk, HunkAligner::defaultThreshold));
}

std::vector<IntraLineSpan> HunkRefiner::spans(const Hunk& hunk, const HunkAlignment& alignment) {
  if (!fits(alignment, hunk)) return spans(hunk);
  std::vector<const HunkAlignment::Pair*> pairs;
  for (const auto& row : alignment.rows) {
    if (const auto* pair = std::get_if<HunkAlignment::Pair>(&row)) pairs.push_back(pair);
  }
  auto refineRange = [&](std::size_t begin, std::size_t end, std::vector<IntraLineSpan>& out) {
    for (std::size_t p = begin; p < end; ++p) {
      const HunkAlignment::Pair& pair = *pairs[p];
      appendLineSpans(hunk.lines[static_cast<std::size_t>(pair.removedIndex)].text, pair.removedIndex,
                      hunk.lines[static_cast<std::size_t>(pair.addedIndex)].text, pair.addedIndex, out);
    }
  };
  // Many pairs are refined in ordered slices side by side; the slices' spans are joined in order.
  constexpr std::size_t kPairsPerSlice = 128;
  const std::size_t slices = std::min<std::size_t>(BackgroundExecutor::computation().maxRunning(),
                                                   (pairs.size() + kPairsPerSlice - 1) / kPairsPerSlice);
  if (slices <= 1) {
    std::vector<IntraLineSpan> out;
    refineRange(0, pairs.size(), out);
    return out;
  }
  std::vector<std::vector<IntraLineSpan>> parts(slices);
  parallelFor(slices, [&](std::size_t k) {
    refineRange(pairs.size() * k / slices, pairs.size() * (k + 1) / slices, parts[k]);
  });
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::vector<IntraLineSpan> out;
  out.reserve(total);
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<IntraLineSpan> HunkRefiner::lineSpans(std::string_view removed, std::int64_t removedIndex,
                                                  std::string_view added, std::int64_t addedIndex) {
  std::vector<IntraLineSpan> out;
  appendLineSpans(removed, removedIndex, added, addedIndex, out);
  return out;
}

std::vector<HunkRefiner::Token> HunkRefiner::tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::vector<text::GraphemeRange> scratch;
  auto reserve = [&](std::size_t count) { tokens.reserve(count); };
  forEachToken(text, scratch, reserve, [&](std::size_t b, std::size_t e, std::int64_t lower, std::int64_t upper) {
    tokens.push_back({std::string(text.substr(b, e - b)), {lower, upper}});
  });
  return tokens;
}

std::size_t hashValue(const CharacterRange& range) {
  std::size_t seed = 0;
  hashCombine(seed, std::hash<std::int64_t>{}(range.lowerBound));
  hashCombine(seed, std::hash<std::int64_t>{}(range.upperBound));
  return seed;
}

std::size_t hashValue(const IntraLineSpan& span) {
  std::size_t seed = 0;
  hashCombine(seed, std::hash<std::int64_t>{}(span.lineIndex));
  hashCombine(seed, hashValue(span.range));
  return seed;
}

std::size_t hashValue(const IntraLineLookup& lookup) {
  // std::map iterates in key order, so the hash does not depend on how the maps were filled.
  std::size_t seed = 0;
  hashCombine(seed, lookup.perHunk.size());
  for (const auto& [hunk, lines] : lookup.perHunk) {
    hashCombine(seed, std::hash<std::int64_t>{}(hunk));
    hashCombine(seed, lines.size());
    for (const auto& [line, ranges] : lines) {
      hashCombine(seed, std::hash<std::int64_t>{}(line));
      hashCombine(seed, ranges.size());
      for (const auto& r : ranges) hashCombine(seed, hashValue(r));
    }
  }
  return seed;
}

}  // namespace quorvex
