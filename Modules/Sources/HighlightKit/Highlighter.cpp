#include "HighlightKit/Highlighter.h"

#include "HighlightKit/HighlighterError.h"
#include "HighlightKit/TextColouring.h"
#include "HighlightKit/TreeSitterBinding.h"
#include "HighlightKit/TreeSitterGrammars.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ThreadChecks.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>
#include <unordered_map>
#include <utility>

namespace quorvex {

namespace {

/// An embedded language: nodes of `hostNodeType` in the host tree whose content (the first direct
/// child of type `contentChildType`, or the whole node when that is empty) is parsed again with the
/// injection's own parser and query.
struct Injection {
  ts::Parser parser;
  ts::Query query;
  std::string hostNodeType;
  std::string contentChildType;
};

struct InjectionRow {
  HighlighterLanguage host;
  std::string_view hostNodeType;
  /// Nothing for the Markdown inline grammar, which is no language of its own.
  std::optional<HighlighterLanguage> injected;
  std::string_view contentChildType;
};

constexpr std::array<InjectionRow, 10> injectionTable{{
    {HighlighterLanguage::astro, "frontmatter", HighlighterLanguage::typescript, "frontmatter_js_block"},
    {HighlighterLanguage::astro, "script_element", HighlighterLanguage::javascript, "raw_text"},
    {HighlighterLanguage::astro, "style_element", HighlighterLanguage::css, "raw_text"},
    {HighlighterLanguage::html, "script_element", HighlighterLanguage::javascript, "raw_text"},
    {HighlighterLanguage::html, "style_element", HighlighterLanguage::css, "raw_text"},
    {HighlighterLanguage::markdown, "inline", std::nullopt, ""},
    {HighlighterLanguage::svelte, "script_element", HighlighterLanguage::javascript, "raw_text"},
    {HighlighterLanguage::svelte, "style_element", HighlighterLanguage::css, "raw_text"},
    {HighlighterLanguage::vue, "script_element", HighlighterLanguage::javascript, "raw_text"},
    {HighlighterLanguage::vue, "style_element", HighlighterLanguage::css, "raw_text"},
}};

constexpr std::string_view markdownInlineQueryName = "markdown_inline";

const TSLanguage* grammarOf(HighlighterLanguage language) {
  const TSLanguage* grammar = treeSitterLanguage(language);
  if (grammar == nullptr) {
    throw HighlighterError::languageRefused(std::string(rawValue(language)), "no grammar is compiled in");
  }
  return grammar;
}

ts::Query loadQuery(HighlighterLanguage language, const TSLanguage* grammar, const HighlightResources& resources) {
  return ts::Query::fromFile(grammar, resources.highlightsQueryURL(language));
}

/// The range of the node's first direct child of the type, in child order.
std::optional<ts::Range16> firstChildRange(std::string_view type, TSNode node) {
  ts::TreeCursor cursor(node);
  if (!cursor.gotoFirstChild()) return std::nullopt;
  do {
    if (ts::nodeType(cursor.node()) == type) return ts::nodeRange(cursor.node());
  } while (cursor.gotoNextSibling());
  return std::nullopt;
}

/// Writes the UTF-8 text as UTF-16 (ill-formed bytes replaced as text::toUTF16 replaces them) to `out`,
/// which has room for one unit per byte; the units written, and whether the text is ASCII.
std::pair<std::size_t, bool> writeUTF16(char16_t* __restrict out, std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t size = utf8.size();
  // Widened and tested in one pass, without an early exit: the loop vectorises, and lines are short.
  unsigned char high = 0;
  for (std::size_t i = 0; i < size; ++i) {
    high |= bytes[i];
    out[i] = bytes[i];
  }
  if (high < 0x80) return {size, true};
  std::size_t units = 0;
  for (std::size_t i = 0; i < size;) {
    if (bytes[i] < 0x80) {
      out[units++] = bytes[i++];
      continue;
    }
    text::DecodedScalar decoded = text::decodeScalar(utf8, i);
    i += decoded.length;
    if (decoded.scalar < 0x10000) {
      out[units++] = static_cast<char16_t>(decoded.scalar);
    } else {
      char32_t value = decoded.scalar - 0x10000;
      out[units++] = static_cast<char16_t>(0xD800 + (value >> 10));
      out[units++] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    }
  }
  return {units, false};
}

/// The token array's first reservation: 64, or one token per 32 UTF-16 units for larger texts.
std::size_t tokenReservation(std::size_t length16) { return length16 < 2048 ? 64 : length16 / 32; }

}  // namespace

struct Highlighter::Impl {
  ts::Parser parser;
  ts::Query highlightsQuery;
  std::vector<Injection> injections;
  ts::QueryCursor cursor;
  // Last, so that it is made only when everything else was, and joined before the rest goes.
  SerialExecutor executor;

  Impl(ts::Parser parser, ts::Query query, std::vector<Injection> injections, HighlighterLanguage language)
      : parser(std::move(parser)),
        highlightsQuery(std::move(query)),
        injections(std::move(injections)),
        executor("Highlighter." + std::string(rawValue(language))) {}

  // Captures come in the cursor's capture order: by node start, and for one node by pattern index.
  // As tokens apply in array order with later ones winning, the last pattern that captures a node
  // decides its colour, which is the precedence the published queries are written for (and that
  // tree-sitter's own highlighter applies). Match order would let a general pattern such as
  // (identifier) @variable override the specific ones before it whenever their match ends later.
  template <typename Emit>
  void forEachCapture(const ts::Query& query, TSNode root, std::u16string_view text, Emit&& emit) {
    cursor.exec(query, root);
    TSQueryMatch match;
    std::uint32_t captureIndex = 0;
    while (cursor.nextCapture(match, captureIndex)) {
      const TSQueryCapture& capture = match.captures[captureIndex];
      ts::Range16 range = ts::nodeRange(capture.node);
      if (query.hasPredicates(match.pattern_index) &&
          (!query.mayHold(match.pattern_index, capture.index, range, text) ||
           !query.predicatesHold(match, text, captureIndex, range))) {
        cursor.removeMatch(match.id);
        continue;
      }
      emit(capture.index, range);
    }
  }

  void appendQueryTokens(const ts::Query& query, TSNode root, std::u16string_view text, std::int64_t offset,
                         std::vector<HighlightToken>& out) {
    forEachCapture(query, root, text, [&](std::uint32_t index, ts::Range16 range) {
      const std::string& name = query.captureName(index);
      // Spell-check marks and helper captures would otherwise paint the default colour over the
      // real one (every Swift comment carries @spell).
      if (isNonVisualCapture(name)) return;
      out.push_back({{range.location + offset, range.length}, name});
    });
  }

  /// As appendQueryTokens, but each capture goes out with its palette colour instead of its name, and
  /// only when it paints (non-visual captures have none either), to `put(location, length, colour)`.
  template <typename Put>
  void forEachColouredRange(const ts::Query& query, TSNode root, std::u16string_view text, std::int64_t offset,
                            detail::ColourPalette& palette, Put&& put) {
    constexpr std::int32_t unresolved = -2;
    // Resolved on first use, so that the palette sees the names in the order it always did.
    std::vector<std::int32_t> colourOf(ts_query_capture_count(query.get()), unresolved);
    forEachCapture(query, root, text, [&](std::uint32_t index, ts::Range16 range) {
      std::int32_t& colour = colourOf[index];
      if (colour == unresolved) colour = palette.indexFor(query.captureName(index));
      if (colour < 0) return;
      put(range.location + offset, range.length, colour);
    });
  }

  template <typename Append>
  void forEachInjectedFragment(Injection& injection, TSNode root, std::u16string_view text, Append&& append) {
    std::vector<TSNode> hosts;
    // A host node is not searched further: nested hosts are part of the outer one's content.
    ts::walkPreOrder(root, [&](TSNode node) {
      if (ts::nodeType(node) != injection.hostNodeType) return true;
      hosts.push_back(node);
      return false;
    });
    for (TSNode host : hosts) {
      std::optional<ts::Range16> range = injection.contentChildType.empty()
                                             ? std::optional(ts::nodeRange(host))
                                             : firstChildRange(injection.contentChildType, host);
      if (!range || range->length < 1 || range->location < 0) continue;
      if (range->location + range->length > static_cast<std::int64_t>(text.size())) continue;
      std::u16string_view fragment =
          text.substr(static_cast<std::size_t>(range->location), static_cast<std::size_t>(range->length));
      ts::Tree tree = injection.parser.parse(fragment);
      std::optional<TSNode> fragmentRoot = tree.root();
      if (!fragmentRoot) continue;
      append(*fragmentRoot, fragment, range->location);
    }
  }

  void appendInjectionTokens(Injection& injection, TSNode root, std::u16string_view text,
                             std::vector<HighlightToken>& out) {
    forEachInjectedFragment(injection, root, text, [&](TSNode fragmentRoot, std::u16string_view fragment,
                                                       std::int64_t offset) {
      appendQueryTokens(injection.query, fragmentRoot, fragment, offset, out);
    });
  }

  std::vector<HighlightToken> tokens(std::u16string_view text) {
    ts::Tree tree = parser.parse(text);
    std::optional<TSNode> root = tree.root();
    if (!root) return {};
    std::vector<HighlightToken> result;
    result.reserve(tokenReservation(text.size()));
    appendQueryTokens(highlightsQuery, *root, text, 0, result);
    for (Injection& injection : injections) appendInjectionTokens(injection, *root, text, result);
    return result;
  }

  struct LineSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool ascii = true;
  };
  // The working buffers of highlightLines, emptied but kept between calls. Freed, they went back to the
  // system with the heap around them, and every call faulted their pages in afresh (thousands of page
  // faults for a 10,000-line file). Those of a text over keptBufferUnits are freed after its call.
  struct LineBuffers {
    /// The lines joined, in its first units; sized to the largest text so far, and written over
    /// without being cleared first.
    std::vector<char16_t> joined;
    std::vector<LineSpan> spans;
    std::vector<detail::ColouredRange> byLine;
    std::vector<std::uint32_t> pieceLines;
    std::vector<std::size_t> lineStarts;
    std::vector<detail::ColouredRange> sorted;
    std::vector<std::size_t> next;
    detail::ColourScratch colourScratch;
  };
  static constexpr std::size_t keptBufferUnits = std::size_t{1} << 21;
  LineBuffers lineBuffers;

  std::vector<AttributedText> highlightLines(const std::vector<std::string>& lines, const HighlightTheme& theme) {
    // Freed once the ranges are out, before the lines are coloured: the lines' small blocks then take
    // up the tree's freed ones instead of leaving them for the allocator to merge later.
    ts::Tree tree;
    std::vector<char16_t>& joinedUnits = lineBuffers.joined;
    std::vector<LineSpan>& spans = lineBuffers.spans;
    std::vector<detail::ColouredRange>& byLine = lineBuffers.byLine;
    std::vector<std::uint32_t>& pieceLines = lineBuffers.pieceLines;
    std::vector<std::size_t>& lineStarts = lineBuffers.lineStarts;
    spans.clear();
    spans.reserve(lines.size());
    std::size_t bytes = lines.size();
    for (const std::string& line : lines) bytes += line.size();
    if (joinedUnits.size() < bytes) joinedUnits.resize(bytes);  // UTF-16 never needs more units than UTF-8 has bytes
    std::size_t length = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) joinedUnits[length++] = u'\n';
      auto [units, ascii] = writeUTF16(joinedUnits.data() + length, lines[i]);
      spans.push_back({static_cast<std::int64_t>(length), static_cast<std::int64_t>(length + units), ascii});
      length += units;
    }
    std::u16string_view joined(joinedUnits.data(), length);

    // The large buffers grow before the parse: grown after it, each would first have the allocator
    // merge the many small blocks the parser has just freed.
    detail::ColourPalette palette(theme);
    std::size_t reservation = tokenReservation(joined.size());
    byLine.clear();
    byLine.reserve(reservation + reservation / 8);
    pieceLines.clear();
    pieceLines.reserve(byLine.capacity());
    lineStarts.assign(lines.size() + 1, 0);
    std::vector<AttributedText> result;
    result.reserve(lines.size());

    // Each range goes to the lines it overlaps as it comes, in line coordinates. Ranges mostly come by
    // ascending start, so the first line is looked for from the previous range's, by binary search only
    // when it lies behind. The pieces then mostly come grouped by line already: only a range nested in
    // one that spans lines, or an injection's, goes back to an earlier line; a stable counting sort
    // groups them then.
    auto line = spans.begin();
    bool grouped = true;
    std::size_t lastLine = 0;
    // Ranges go in and out as their fields, each written in place: a range built aside and copied
    // was read back with wider loads than the stores that built it, which stalls on every range.
    auto piece = [&](std::size_t at, std::int64_t location, std::int64_t length, std::int32_t colour) {
      grouped = grouped && at >= lastLine;
      lastLine = at;
      detail::ColouredRange& range = byLine.emplace_back();
      range.location = location;
      range.length = length;
      range.colour = colour;
      pieceLines.push_back(static_cast<std::uint32_t>(at));
      ++lineStarts[at + 1];
    };
    auto put = [&](std::int64_t tokenStart, std::int64_t tokenLength, std::int32_t colour) {
      std::int64_t tokenEnd = tokenStart + tokenLength;
      if (line != spans.begin() && (line - 1)->end > tokenStart) {
        line = std::partition_point(spans.begin(), line, [&](const LineSpan& span) { return span.end <= tokenStart; });
      } else {
        while (line != spans.end() && line->end <= tokenStart) ++line;
      }
      if (line != spans.end() && line->start <= tokenStart && tokenStart < tokenEnd && tokenEnd <= line->end) {
        // Within one line, the common case.
        piece(static_cast<std::size_t>(line - spans.begin()), tokenStart - line->start, tokenLength, colour);
        return;
      }
      for (auto at = line; at != spans.end() && at->start < tokenEnd; ++at) {
        std::int64_t from = std::max(tokenStart, at->start);
        std::int64_t to = std::min(at->end, tokenEnd);
        if (from >= to) continue;
        piece(static_cast<std::size_t>(at - spans.begin()), from - at->start, to - from, colour);
      }
    };

    tree = parser.parse(joined);
    if (std::optional<TSNode> root = tree.root()) {
      forEachColouredRange(highlightsQuery, *root, joined, 0, palette, put);
      for (Injection& injection : injections) {
        forEachInjectedFragment(injection, *root, joined, [&](TSNode fragmentRoot, std::u16string_view fragment,
                                                              std::int64_t offset) {
          forEachColouredRange(injection.query, fragmentRoot, fragment, offset, palette, put);
        });
      }
    }

    tree = ts::Tree();

    std::partial_sum(lineStarts.begin(), lineStarts.end(), lineStarts.begin());
    if (!grouped) {
      std::vector<detail::ColouredRange>& sorted = lineBuffers.sorted;
      sorted.resize(byLine.size());
      std::vector<std::size_t>& next = lineBuffers.next;
      next.assign(lineStarts.begin(), lineStarts.end() - 1);
      for (std::size_t i = 0; i < byLine.size(); ++i) sorted[next[pieceLines[i]]++] = byLine[i];
      byLine.swap(sorted);
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::span<const detail::ColouredRange> lineRanges(byLine.data() + lineStarts[i],
                                                        lineStarts[i + 1] - lineStarts[i]);
      result.push_back(detail::colourText(lines[i], spans[i].ascii, lineRanges, palette,
                                          lineBuffers.colourScratch));
    }
    if (joined.size() > keptBufferUnits) lineBuffers = LineBuffers();
    return result;
  }
};

Highlighter::Highlighter(HighlighterLanguage language) : Highlighter(language, HighlightResources::installed()) {}

Highlighter::Highlighter(HighlighterLanguage language, const HighlightResources& resources) : language_(language) {
  std::filesystem::path queryPath = resources.highlightsQueryURL(language);
  const TSLanguage* grammar = grammarOf(language);
  ts::Query query = ts::Query::fromFile(grammar, queryPath);
  ts::Parser parser;
  parser.setLanguage(grammar, rawValue(language));

  std::vector<Injection> injections;
  for (const InjectionRow& row : injectionTable) {
    if (row.host != language) continue;
    const TSLanguage* injectedGrammar = nullptr;
    std::optional<ts::Query> injectedQuery;
    std::string name;
    if (row.injected) {
      injectedGrammar = grammarOf(*row.injected);
      injectedQuery.emplace(loadQuery(*row.injected, injectedGrammar, resources));
      name = rawValue(*row.injected);
    } else {
      // The inline grammar has no published bundle of its own: only our query serves.
      auto path = resources.moduleQueryURL(markdownInlineQueryName);
      if (!path) throw HighlighterError::missingHighlightsQuery(std::string(markdownInlineQueryName));
      injectedGrammar = markdownInlineTreeSitterLanguage();
      injectedQuery.emplace(ts::Query::fromFile(injectedGrammar, *path));
      name = markdownInlineQueryName;
    }
    ts::Parser injectedParser;
    injectedParser.setLanguage(injectedGrammar, name);
    injections.push_back({std::move(injectedParser), std::move(*injectedQuery), std::string(row.hostNodeType),
                          std::string(row.contentChildType)});
  }
  impl_ = std::make_unique<Impl>(std::move(parser), std::move(query), std::move(injections), language);
}

Highlighter::~Highlighter() = default;

std::shared_ptr<Highlighter> Highlighter::shared(HighlighterLanguage language) {
  struct Slot {
    std::mutex making;
    std::shared_ptr<Highlighter> highlighter;
  };
  static std::mutex mutex;
  // Never destroyed: the highlighters' executors may still run while statics are torn down at exit.
  static auto* slots = new std::unordered_map<HighlighterLanguage, std::shared_ptr<Slot>>();
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex);
    auto& entry = (*slots)[language];
    if (!entry) entry = std::make_shared<Slot>();
    slot = entry;
  }
  std::lock_guard making(slot->making);
  if (!slot->highlighter) {
    try {
      slot->highlighter = std::make_shared<Highlighter>(language);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return slot->highlighter;
}

std::vector<HighlightToken> Highlighter::tokens(std::string_view text) {
  assertNotOnMainThread("Highlighter.tokens");
  return impl_->executor.run([&] { return impl_->tokens(text::toUTF16(text)); });
}

std::vector<AttributedText> Highlighter::highlightLines(const std::vector<std::string>& lines,
                                                        const HighlightTheme& theme) {
  assertNotOnMainThread("Highlighter.highlightLines");
  return impl_->executor.run([&] { return impl_->highlightLines(lines, theme); });
}

std::vector<AttributedText> Highlighter::highlightLinesOnCallingThread(const std::vector<std::string>& lines,
                                                                       const HighlightTheme& theme) {
  assertNotOnMainThread("Highlighter.highlightLinesOnCallingThread");
  return impl_->highlightLines(lines, theme);
}

std::optional<std::filesystem::path> Highlighter::moduleQueryURL(std::string_view name) {
  return HighlightResources::installed().moduleQueryURL(name);
}

std::filesystem::path Highlighter::grammarQueryURL(std::string_view bundleName) {
  return HighlightResources::installed().grammarQueryURL(bundleName);
}

}  // namespace quorvex
