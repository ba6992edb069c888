// Line pairing for side-by-side hunks.
//
// Scoring dominates the cost, so each line of a block is prepared once (trimmed, normalised for the
// equality test, split into characters numbered so that canonically equivalent characters share a
// number) and distances run bit-parallel over those numbers. The results are exactly those of the
// plain two-row distance; only the work differs.
#include "CoreDomain/HunkAligner.h"

#include "CoreDomain/DiffTextSupport.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace quorvex {

namespace {

using difftext::CanonicalInterner;

constexpr std::int32_t kNoSlot = -1;

/// One line of a block, ready for scoring.
struct PreparedLine {
  /// The trimmed text in a form where canonical equivalence is byte equality: NFC for non-ASCII
  /// text, the trimmed bytes themselves otherwise (then `normal` stays empty and `key` views the hunk).
  std::string normal;
  std::string_view key;
  std::size_t keyHash = 0;
  /// The trimmed text's characters, as interned numbers.
  std::vector<std::uint32_t> characters;
};

std::string_view trimSpacesAndTab(std::string_view s, bool ascii) {
  if (!ascii) return text::trim(s, text::TrimSet::spacesAndTab);
  // The only ASCII scalars of the set are the space (Zs) and the tab.
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
  while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
  return s.substr(begin, end - begin);
}

void prepare(std::string_view text, PreparedLine& line, CanonicalInterner& interner,
             std::vector<text::GraphemeRange>& scratch) {
  const bool ascii = difftext::isAscii(text);
  const std::string_view trimmed = trimSpacesAndTab(text, ascii);
  if (ascii) {
    line.key = trimmed;
  } else {
    line.normal = text::nfc(trimmed);
    line.key = line.normal;
  }
  line.keyHash = std::hash<std::string_view>{}(line.key);
  difftext::graphemeRanges(trimmed, scratch);
  line.characters.reserve(scratch.size());
  for (const auto& g : scratch) line.characters.push_back(interner.intern(trimmed.substr(g.offset, g.length)));
}

/// Match masks of one sequence (the pattern) for Myers/Hyyrö bit-parallel Levenshtein distance, in
/// words of 64 positions. ASCII characters of patterns up to kAsciiTableWords words find their masks
/// in a direct table; other characters through `slotOf`, which maps a character number to its row of
/// masks and is shared between patterns (reset after each).
class Pattern {
 public:
  static constexpr std::size_t kAsciiTableWords = 8;

  Pattern(const std::vector<std::uint32_t>& pattern, std::vector<std::int32_t>& slotOf)
      : length_(static_cast<std::int64_t>(pattern.size())),
        words_(std::max<std::size_t>(1, (pattern.size() + 63) / 64)),
        slotOf_(slotOf),
        zeros_(words_, 0),
        vp_(words_),
        vn_(words_) {
    if (words_ <= kAsciiTableWords) ascii_.assign(128 * words_, 0);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const std::uint32_t c = pattern[i];
      const std::uint64_t bit = std::uint64_t{1} << (i % 64);
      if (c < 128 && !ascii_.empty()) {
        ascii_[c * words_ + i / 64] |= bit;
        continue;
      }
      if (slotOf_[c] == kNoSlot) {
        slotOf_[c] = static_cast<std::int32_t>(used_.size());
        used_.push_back(c);
        masks_.resize(masks_.size() + words_, 0);
      }
      masks_[static_cast<std::size_t>(slotOf_[c]) * words_ + i / 64] |= bit;
    }
  }
  ~Pattern() {
    for (std::uint32_t c : used_) slotOf_[c] = kNoSlot;
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  [[nodiscard]] std::int64_t distance(const std::vector<std::uint32_t>& text) const {
    const auto n = static_cast<std::int64_t>(text.size());
    if (length_ == 0) return n;
    if (n == 0) return length_;
    return words_ == 1 ? distanceOneWord(text) : distanceBlocks(text);
  }

 private:
  /// The masks of character `c`, one word per block of the pattern.
  [[nodiscard]] const std::uint64_t* masksOf(std::uint32_t c) const {
    if (c < 128 && !ascii_.empty()) return &ascii_[c * words_];
    const std::int32_t slot = slotOf_[c];
    return slot == kNoSlot ? zeros_.data() : &masks_[static_cast<std::size_t>(slot) * words_];
  }

  [[nodiscard]] std::int64_t distanceOneWord(const std::vector<std::uint32_t>& text) const {
    std::uint64_t vp = length_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length_) - 1;
    std::uint64_t vn = 0;
    const auto lastBit = static_cast<unsigned>(length_ - 1);
    std::int64_t score = length_;
    for (std::uint32_t c : text) {
      const std::uint64_t x = *masksOf(c);
      const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
      std::uint64_t hp = vn | ~(d0 | vp);
      std::uint64_t hn = d0 & vp;
      // Without branches: the signs of the bottom row's deltas are unpredictable.
      score += static_cast<std::int64_t>((hp >> lastBit) & 1) - static_cast<std::int64_t>((hn >> lastBit) & 1);
      hp = (hp << 1) | 1;  // the top row of the matrix grows by one per column
      hn <<= 1;
      vp = hn | ~(d0 | hp);
      vn = hp & d0;
    }
    return score;
  }

  [[nodiscard]] std::int64_t distanceBlocks(const std::vector<std::uint32_t>& text) const {
    std::fill(vp_.begin(), vp_.end(), ~std::uint64_t{0});
    std::fill(vn_.begin(), vn_.end(), 0);
    std::uint64_t* const vp = vp_.data();
    std::uint64_t* const vn = vn_.data();
    const std::size_t lastBits = static_cast<std::size_t>(length_) - (words_ - 1) * 64;
    const std::uint64_t last = std::uint64_t{1} << (lastBits - 1);
    std::int64_t score = length_;
    for (std::uint32_t c : text) {
      const std::uint64_t* const row = masksOf(c);
      std::uint64_t hpCarry = 1;
      std::uint64_t hnCarry = 0;
      for (std::size_t w = 0; w < words_; ++w) {
        // A negative horizontal delta entering the block's top acts as a match in its first row.
        const std::uint64_t x = row[w] | hnCarry;
        const std::uint64_t d0 = (((x & vp[w]) + vp[w]) ^ vp[w]) | x | vn[w];
        std::uint64_t hp = vn[w] | ~(d0 | vp[w]);
        std::uint64_t hn = d0 & vp[w];
        const std::uint64_t hpIn = hpCarry;
        const std::uint64_t hnIn = hnCarry;
        if (w + 1 < words_) {
          hpCarry = hp >> 63;
          hnCarry = hn >> 63;
        } else {
          hpCarry = (hp & last) ? 1 : 0;
          hnCarry = (hn & last) ? 1 : 0;
        }
        hp = (hp << 1) | hpIn;
        hn = (hn << 1) | hnIn;
        vp[w] = hn | ~(d0 | hp);
        vn[w] = hp & d0;
      }
      score += static_cast<std::int64_t>(hpCarry) - static_cast<std::int64_t>(hnCarry);
    }
    return score;
  }

  std::int64_t length_;
  std::size_t words_;
  std::vector<std::int32_t>& slotOf_;
  std::vector<std::uint32_t> used_;
  std::vector<std::uint64_t> masks_;
  std::vector<std::uint64_t> ascii_;
  std::vector<std::uint64_t> zeros_;
  // Column state of the multi-word distance, kept to spare an allocation per pair.
  mutable std::vector<std::uint64_t> vp_;
  mutable std::vector<std::uint64_t> vn_;
};

double scoreFromDistance(std::int64_t distance, std::int64_t longer) {
  return 1.0 - static_cast<double>(distance) / static_cast<double>(longer);
}

void emitUnpaired(std::int64_t r0, std::int64_t r1, std::int64_t a0, std::int64_t a1,
                  std::vector<HunkAlignment::Row>& rows) {
  for (std::int64_t r = r0; r < r1; ++r) rows.emplace_back(HunkAlignment::RemovedOnly{r});
  for (std::int64_t a = a0; a < a1; ++a) rows.emplace_back(HunkAlignment::AddedOnly{a});
}

/// Pairs one block: removed lines [r0, r1) followed by added lines [a0, a1), both non-empty.
void alignBlock(const std::vector<DiffLine>& lines, std::int64_t r0, std::int64_t r1, std::int64_t a0,
                std::int64_t a1, double threshold, std::vector<HunkAlignment::Row>& rows) {
  using Candidate = HunkAligner::Candidate;
  const std::int64_t removedCount = r1 - r0;
  const std::int64_t addedCount = a1 - a0;
  if (removedCount > HunkAligner::maxBlockCombinations / addedCount) {
    emitUnpaired(r0, r1, a0, a1, rows);
    return;
  }

  CanonicalInterner interner;
  std::vector<text::GraphemeRange> scratch;
  std::vector<PreparedLine> removed(static_cast<std::size_t>(removedCount));
  std::vector<PreparedLine> added(static_cast<std::size_t>(addedCount));
  std::int64_t removedCharacters = 0;
  std::int64_t addedCharacters = 0;
  for (std::int64_t r = r0; r < r1; ++r) {
    auto& line = removed[static_cast<std::size_t>(r - r0)];
    prepare(lines[static_cast<std::size_t>(r)].text, line, interner, scratch);
    removedCharacters += static_cast<std::int64_t>(line.characters.size());
  }
  for (std::int64_t a = a0; a < a1; ++a) {
    auto& line = added[static_cast<std::size_t>(a - a0)];
    prepare(lines[static_cast<std::size_t>(a)].text, line, interner, scratch);
    addedCharacters += static_cast<std::int64_t>(line.characters.size());
  }
  if (removedCharacters > 0 && addedCharacters > HunkAligner::maxBlockCharacterProduct / removedCharacters) {
    emitUnpaired(r0, r1, a0, a1, rows);
    return;
  }

  // Candidates in generation order: removed index outer, added index inner.
  std::vector<Candidate> candidates;
  candidates.reserve(static_cast<std::size_t>(std::min<std::int64_t>(removedCount * addedCount, 1 << 16)));
  std::vector<std::int32_t> slotOf(interner.bound(), kNoSlot);
  for (std::int64_t i = 0; i < removedCount; ++i) {
    const PreparedLine& x = removed[static_cast<std::size_t>(i)];
    const auto xLength = static_cast<std::int64_t>(x.characters.size());
    std::optional<Pattern> pattern;
    for (std::int64_t j = 0; j < addedCount; ++j) {
      const PreparedLine& y = added[static_cast<std::size_t>(j)];
      double score = 1.0;
      if (x.keyHash != y.keyHash || x.key != y.key) {
        const auto yLength = static_cast<std::int64_t>(y.characters.size());
        const std::int64_t longer = std::max(xLength, yLength);
        if (longer > 0) {
          // The distance is at least the difference in length; when even that bound scores below
          // the threshold the candidate cannot be kept. Division and subtraction are monotonic, so
          // the bound decides exactly as the full score would.
          if (scoreFromDistance(std::abs(xLength - yLength), longer) < threshold) continue;
          if (!pattern) pattern.emplace(x.characters, slotOf);
          score = scoreFromDistance(pattern->distance(y.characters), longer);
        }
      }
      if (score >= threshold) candidates.push_back({r0 + i, a0 + j, score});
    }
  }

  // Higher score first, then nearer the block's diagonal, then generation order: a total order,
  // so an unstable sort gives the stable result.
  auto diagonal = [&](const Candidate& c) { return std::abs((c.r - r0) - (c.a - a0)); };
  std::sort(candidates.begin(), candidates.end(), [&](const Candidate& p, const Candidate& q) {
    if (p.score != q.score) return p.score > q.score;
    const std::int64_t dp = diagonal(p);
    const std::int64_t dq = diagonal(q);
    if (dp != dq) return dp < dq;
    if (p.r != q.r) return p.r < q.r;
    return p.a < q.a;
  });

  // Greedy selection of non-crossing pairs, kept ordered by removed index.
  std::vector<Candidate> selected;
  std::vector<bool> removedUsed(static_cast<std::size_t>(removedCount), false);
  std::vector<bool> addedUsed(static_cast<std::size_t>(addedCount), false);
  const std::size_t maxPairs = static_cast<std::size_t>(std::min(removedCount, addedCount));
  for (const Candidate& c : candidates) {
    if (selected.size() == maxPairs) break;  // every later candidate would reuse a line
    if (removedUsed[static_cast<std::size_t>(c.r - r0)] || addedUsed[static_cast<std::size_t>(c.a - a0)]) continue;
    auto at = std::upper_bound(selected.begin(), selected.end(), c.r,
                               [](std::int64_t r, const Candidate& s) { return r < s.r; });
    const std::int64_t lower = at == selected.begin() ? std::numeric_limits<std::int64_t>::min() : std::prev(at)->a;
    const std::int64_t upper = at == selected.end() ? std::numeric_limits<std::int64_t>::max() : at->a;
    if (!(lower < c.a && c.a < upper)) continue;
    selected.insert(at, c);
    removedUsed[static_cast<std::size_t>(c.r - r0)] = true;
    addedUsed[static_cast<std::size_t>(c.a - a0)] = true;
  }

  std::int64_t removedCursor = r0;
  std::int64_t addedCursor = a0;
  for (const Candidate& s : selected) {
    for (; removedCursor < s.r; ++removedCursor) rows.emplace_back(HunkAlignment::RemovedOnly{removedCursor});
    for (; addedCursor < s.a; ++addedCursor) rows.emplace_back(HunkAlignment::AddedOnly{addedCursor});
    rows.emplace_back(HunkAlignment::Pair{s.r, s.a});
    removedCursor = s.r + 1;
    addedCursor = s.a + 1;
  }
  emitUnpaired(removedCursor, r1, addedCursor, a1, rows);
}

}  // namespace

HunkAlignment HunkAligner::align(const Hunk& hunk, double threshold) {
  const auto& lines = hunk.lines;
  const auto count = static_cast<std::int64_t>(lines.size());
  auto kindAt = [&](std::int64_t i) { return lines[static_cast<std::size_t>(i)].kind; };

  HunkAlignment alignment;
  alignment.rows.reserve(lines.size());
  std::int64_t i = 0;
  while (i < count) {
    if (kindAt(i) == DiffLine::Kind::context) {
      alignment.rows.emplace_back(HunkAlignment::Context{i});
      ++i;
      continue;
    }
    const std::int64_t r0 = i;
    while (i < count && kindAt(i) == DiffLine::Kind::removed) ++i;
    const std::int64_t r1 = i;
    while (i < count && kindAt(i) == DiffLine::Kind::added) ++i;
    const std::int64_t a0 = r1;
    const std::int64_t a1 = i;
    if (r0 == r1 || a0 == a1) {
      emitUnpaired(r0, r1, a0, a1, alignment.rows);
    } else if (r1 - r0 == 1 && a1 - a0 == 1) {
      // One line against one line is always paired, however different.
      alignment.rows.emplace_back(HunkAlignment::Pair{r0, a0});
    } else {
      alignBlock(lines, r0, r1, a0, a1, threshold, alignment.rows);
    }
  }
  return alignment;
}

double HunkAligner::similarity(std::string_view removed, std::string_view added) {
  CanonicalInterner interner;
  std::vector<text::GraphemeRange> scratch;
  PreparedLine x;
  PreparedLine y;
  prepare(removed, x, interner, scratch);
  prepare(added, y, interner, scratch);
  if (x.key == y.key) return 1.0;
  const std::int64_t longer = static_cast<std::int64_t>(std::max(x.characters.size(), y.characters.size()));
  if (longer == 0) return 1.0;
  std::vector<std::int32_t> slotOf(interner.bound(), kNoSlot);
  const Pattern pattern(x.characters, slotOf);
  return scoreFromDistance(pattern.distance(y.characters), longer);
}

std::int64_t HunkAligner::levenshtein(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::uint32_t bound = 0;
  for (std::uint32_t c : a) bound = std::max(bound, c + 1);
  for (std::uint32_t c : b) bound = std::max(bound, c + 1);
  std::vector<std::int32_t> slotOf(bound, kNoSlot);
  const Pattern pattern(a, slotOf);
  return pattern.distance(b);
}

std::size_t hashValue(const HunkAlignment::Row& row) {
  std::size_t seed = 0;
  hashCombine(seed, row.index());
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, HunkAlignment::Pair>) {
          hashCombine(seed, std::hash<std::int64_t>{}(r.removedIndex));
          hashCombine(seed, std::hash<std::int64_t>{}(r.addedIndex));
        } else {
          hashCombine(seed, std::hash<std::int64_t>{}(r.lineIndex));
        }
      },
      row);
  return seed;
}

std::size_t hashValue(const HunkAlignment& alignment) {
  std::size_t seed = 0;
  hashCombine(seed, alignment.rows.size());
  for (const auto& row : alignment.rows) hashCombine(seed, hashValue(row));
  return seed;
}

}  // namespace quorvex
