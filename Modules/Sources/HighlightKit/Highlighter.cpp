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
  void appendQueryTokens(const ts::Query& query, TSNode root, std::u16string_view text, std::int64_t offset,
                         std::vector<HighlightToken>& out) {
    cursor.exec(query, root);
    TSQueryMatch match;
    std::uint32_t captureIndex = 0;
    while (cursor.nextCapture(match, captureIndex)) {
      if (!query.predicatesHold(match, text)) {
        cursor.removeMatch(match.id);
        continue;
      }
      const TSQueryCapture& capture = match.captures[captureIndex];
      const std::string& name = query.captureName(capture.index);
      // Spell-check marks and helper captures would otherwise paint the default colour over the
      // real one (every Swift comment carries @spell).
      if (isNonVisualCapture(name)) continue;
      ts::Range16 range = ts::nodeRange(capture.node);
      out.push_back({{range.location + offset, range.length}, name});
    }
  }

  void appendInjectionTokens(Injection& injection, TSNode root, std::u16string_view text,
                             std::vector<HighlightToken>& out) {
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
      appendQueryTokens(injection.query, *fragmentRoot, fragment, range->location, out);
    }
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

  std::vector<AttributedText> highlightLines(const std::vector<std::string>& lines, const HighlightTheme& theme) {
    struct LineSpan {
      std::int64_t start = 0;
      std::int64_t length = 0;
    };
    std::vector<LineSpan> spans;
    spans.reserve(lines.size());
    std::u16string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) joined.push_back(u'\n');
      std::int64_t start = static_cast<std::int64_t>(joined.size());
      joined += text::toUTF16(lines[i]);
      spans.push_back({start, static_cast<std::int64_t>(joined.size()) - start});
    }
    std::vector<HighlightToken> all = tokens(joined);

    // Each token goes to the lines it overlaps: the first found by binary search over the line ends
    // (which ascend), the rest by walking forward. Per line, tokens keep their array order.
    detail::ColourPalette palette(theme);
    std::vector<std::vector<detail::ColouredRange>> perLine(lines.size());
    for (const HighlightToken& token : all) {
      std::int32_t colour = palette.indexFor(token.captureName);
      if (colour < 0) continue;
      std::int64_t tokenStart = token.range.location;
      std::int64_t tokenEnd = token.range.location + token.range.length;
      auto line = std::partition_point(spans.begin(), spans.end(),
                                       [&](const LineSpan& span) { return span.start + span.length <= tokenStart; });
      for (; line != spans.end() && line->start < tokenEnd; ++line) {
        std::int64_t from = std::max(tokenStart, line->start);
        std::int64_t to = std::min(line->start + line->length, tokenEnd);
        if (from >= to) continue;
        perLine[static_cast<std::size_t>(line - spans.begin())].push_back({from - line->start, to - from, colour});
      }
    }

    std::vector<AttributedText> result;
    result.reserve(lines.size());
    std::vector<std::int32_t> scratch;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      result.push_back(detail::colourText(lines[i], perLine[i], palette, scratch));
    }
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

std::vector<HighlightToken> Highlighter::tokens(std::string_view text) {
  assertNotOnMainThread("Highlighter.tokens");
  return impl_->executor.run([&] { return impl_->tokens(text::toUTF16(text)); });
}

std::vector<AttributedText> Highlighter::highlightLines(const std::vector<std::string>& lines,
                                                        const HighlightTheme& theme) {
  assertNotOnMainThread("Highlighter.highlightLines");
  return impl_->executor.run([&] { return impl_->highlightLines(lines, theme); });
}

std::optional<std::filesystem::path> Highlighter::moduleQueryURL(std::string_view name) {
  return HighlightResources::installed().moduleQueryURL(name);
}

std::filesystem::path Highlighter::grammarQueryURL(std::string_view bundleName) {
  return HighlightResources::installed().grammarQueryURL(bundleName);
}

}  // namespace quorvex
