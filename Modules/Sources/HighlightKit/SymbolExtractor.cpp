/*
 * Extracts the declarations of a source text as records with name, kind, line range and a one-line
 * signature. extract() picks the language from the path, parses the text, walks the tree and turns
 * each declaration candidate into a record, then sorts the records; when a step fails it returns
 * one diagnostic and no symbols instead. definitions() wraps that result in the code intelligence
 * types. The equality and hash functions go together: they cover the same fields and must be
 * changed together.
 */
#include "HighlightKit/SymbolExtractor.h"

#include "HighlightKit/DeclarationRules.h"
#include "HighlightKit/HighlighterError.h"
#include "HighlightKit/TreeSitterBinding.h"
#include "HighlightKit/TreeSitterGrammars.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <utility>

namespace quorvex {

namespace {

// Line feed, vertical tab, form feed, carriage return, next line, and the line and paragraph
// separators. A CR LF pair counts as two newlines, which is harmless because signature() skips
// leading runs and stops at the first one after text.
bool isNewline(char16_t unit) {
  return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

// Counted in grapheme clusters, not bytes, and including the three dots of a shortened signature.
constexpr std::size_t signatureLimit = 160;

/// The one-line summary of a declaration: its first non-empty line, cut before the first "{", with
/// white space trimmed and every run of it collapsed to one space; at most 160 characters.
std::optional<std::string> signature(TSNode node, std::u16string_view source) {
  std::u16string_view text = ts::nodeText(node, source);
  // Newlines are single UTF-16 units that always stand alone as characters, so the first non-empty
  // line can be found without decoding the rest of a long declaration.
  std::size_t begin = 0;
  while (begin < text.size() && isNewline(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !isNewline(text[end])) ++end;
  // Equal only when the node's text is empty or consists of newlines alone.
  if (begin == end) return std::nullopt;

  std::string line = text::fromUTF16(text.substr(begin, end - begin));
  std::string_view trimmed = text::trim(line, text::TrimSet::spacesAndTab);
  // A first line of blanks only gives no signature; later lines are not tried.
  if (trimmed.empty()) return std::nullopt;
  // Without a "{" find() returns npos and the whole line is kept. A line that begins with "{"
  // becomes empty here and ends as no signature below.
  trimmed = text::trim(trimmed.substr(0, trimmed.find('{')), text::TrimSet::spacesAndTab);

  std::string collapsed;
  bool pendingSpace = false;
  // Goes by grapheme cluster so that a combining mark stays with its base character; the cluster's
  // first scalar decides whether it is white space.
  for (const auto& cluster : text::graphemes(trimmed)) {
    std::string_view piece = trimmed.substr(cluster.offset, cluster.length);
    if (text::isInTrimSet(text::decodeScalar(piece, 0).scalar, text::TrimSet::whiteSpaceProperty)) {
      // The space is only noted here and written once the next visible cluster arrives, so a run
      // yields one space and none is left at either end: "int \t f()" becomes "int f()".
      pendingSpace = !collapsed.empty();
      continue;
    }
    if (pendingSpace) collapsed.push_back(' ');
    pendingSpace = false;
    collapsed.append(piece);
  }
  if (collapsed.empty()) return std::nullopt;
  if (text::graphemeCount(collapsed) <= signatureLimit) return collapsed;
  // 200 clusters become the first 157 and "...", which is 160; a text of exactly 160 is returned
  // whole by the line above.
  return std::string(text::prefixGraphemes(collapsed, signatureLimit - 3)) + "...";
}

// Gives nothing when the name is empty after trimming, so a record always has a name.
std::optional<SymbolRecord> makeRecord(const declarations::SymbolCandidate& candidate, std::u16string_view source,
                                       std::string_view path) {
  std::string nameText = text::fromUTF16(ts::nodeText(candidate.nameNode, source));
  std::string_view name = text::trim(nameText, text::TrimSet::whitespacesAndNewlines);
  if (name.empty()) return std::nullopt;
  return SymbolRecord{std::string(name),
                      candidate.kind,
                      std::string(path),
                      static_cast<std::int64_t>(ts_node_start_point(candidate.node).row) + 1,
                      static_cast<std::int64_t>(ts_node_end_point(candidate.node).row) + 1,
                      signature(candidate.node, source)};
}

// Keeps the language that was recognised, if any, beside an empty symbol list and a single
// diagnostic.
SymbolExtractionResult failure(std::optional<HighlighterLanguage> language, SymbolExtractionDiagnostic::Kind kind,
                               std::string message) {
  return {language, {}, {{kind, std::move(message)}}};
}

CodeSymbolKind codeSymbolKind(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::actor:
      return CodeSymbolKind::actor;
    case SymbolKind::class_:
      return CodeSymbolKind::class_;
    case SymbolKind::enum_:
      return CodeSymbolKind::enum_;
    case SymbolKind::extensionDecl:
      return CodeSymbolKind::extensionDecl;
    case SymbolKind::function:
      return CodeSymbolKind::function;
    case SymbolKind::interface:
      return CodeSymbolKind::interface;
    case SymbolKind::method:
      return CodeSymbolKind::method;
    case SymbolKind::protocol:
      return CodeSymbolKind::protocol;
    case SymbolKind::property:
      return CodeSymbolKind::property;
    case SymbolKind::struct_:
      return CodeSymbolKind::struct_;
    case SymbolKind::typeAlias:
      return CodeSymbolKind::typeAlias;
    case SymbolKind::variable:
      return CodeSymbolKind::variable;
  }
  // Reached only by a value outside the enumeration, as each kind returns above.
  return CodeSymbolKind::unknown;
}

}  // namespace

// Texts are compared with canonicallyEqual() rather than byte by byte, so the hash has to treat
// them through addText() and not as raw bytes.
bool operator==(const SymbolRecord& a, const SymbolRecord& b) {
  return text::canonicallyEqual(a.name, b.name) && a.kind == b.kind && text::canonicallyEqual(a.filePath, b.filePath) &&
         a.startLine == b.startLine && a.endLine == b.endLine && textEqual(a.signature, b.signature);
}

bool operator==(const SymbolExtractionDiagnostic& a, const SymbolExtractionDiagnostic& b) {
  return a.kind == b.kind && text::canonicallyEqual(a.message, b.message);
}

CodeSymbolDefinition SymbolRecord::codeSymbolDefinition() const {
  return {{name, codeSymbolKind(kind)},
          SourceRange::make(filePath, startLine, endLine),
          signature,
          CodeIntelligenceBackend::treeSitter(),
          CodeIntelligenceConfidence::high};
}

CodeIntelligenceDiagnostic SymbolExtractionDiagnostic::codeIntelligenceDiagnostic() const {
  // The starting value stands for a kind outside the enumeration; both known kinds set it
  // themselves.
  CodeIntelligenceDiagnosticKind mapped = CodeIntelligenceDiagnosticKind::parseFailure;
  switch (kind) {
    case Kind::parseFailure:
      mapped = CodeIntelligenceDiagnosticKind::parseFailure;
      break;
    case Kind::unsupportedLanguage:
      mapped = CodeIntelligenceDiagnosticKind::unsupportedLanguage;
      break;
  }
  return {mapped, CodeIntelligenceDiagnosticSeverity::warning, message, CodeIntelligenceBackend::treeSitter()};
}

// The languages extract() accepts; a language missing here is reported as unsupported even if its
// extension is known. The set is built on the first call, and the language guarantees that
// concurrent first calls build it once.
const std::unordered_set<HighlighterLanguage>& SymbolExtractor::supportedLanguages() {
  static const std::unordered_set<HighlighterLanguage> languages{
      HighlighterLanguage::c,      HighlighterLanguage::cpp,        HighlighterLanguage::dart,
      HighlighterLanguage::go,     HighlighterLanguage::java,       HighlighterLanguage::javascript,
      HighlighterLanguage::kotlin, HighlighterLanguage::php,        HighlighterLanguage::python,
      HighlighterLanguage::ruby,   HighlighterLanguage::rust,       HighlighterLanguage::swift,
      HighlighterLanguage::tsx,    HighlighterLanguage::typescript,
  };
  return languages;
}

SymbolExtractionResult SymbolExtractor::extract(std::string_view path, std::string_view source) const {
  // The whole parse and walk run on the calling thread, so callers must be on a background one.
  assertNotOnMainThread("SymbolExtractor.extract");
  using Kind = SymbolExtractionDiagnostic::Kind;
  std::optional<HighlighterLanguage> language = languageForPath(path);
  if (!language || !supportedLanguages().contains(*language)) {
    // For "a.json" the diagnostic comes with json as its language, for "a.xyz" with none.
    return failure(language, Kind::unsupportedLanguage,
                   "Symbol extraction is not supported for '" + std::string(path) + "'.");
  }
  std::string name(rawValue(*language));

  // Local to the call, so concurrent extractions do not share a parser.
  ts::Parser parser;
  try {
    // A refused grammar throws; it is turned into a diagnostic here, while other exceptions pass
    // on to the caller.
    parser.setLanguage(treeSitterLanguage(*language), name);
  } catch (const HighlighterError& error) {
    return failure(language, Kind::parseFailure, "Could not prepare parser for " + name + ": " + error.what() + ".");
  }

  // Node positions refer to this UTF-16 text, so it must stay alive and unchanged until the walk
  // is over. The tree must as well, because nodes point into it.
  std::u16string text = text::toUTF16(source);
  ts::Tree tree = parser.parse(text);
  std::optional<TSNode> root = tree.root();
  if (!root) {
    return failure(language, Kind::parseFailure, "Could not parse '" + std::string(path) + "' as " + name + ".");
  }
  // True for an error anywhere below the root, so one broken construct means no symbols for the
  // whole file rather than a partial list.
  if (ts_node_has_error(*root)) {
    return failure(language, Kind::parseFailure, "Tree-sitter reported parse errors in '" + std::string(path) + "'.");
  }

  // The walk descends into every node, declarations included, so nested declarations are found.
  std::vector<SymbolRecord> records;
  ts::walkPreOrder(*root, [&](TSNode node) {
    if (auto candidate = declarations::candidate(node, *language, text)) {
      if (auto record = makeRecord(*candidate, text, path)) records.push_back(std::move(*record));
    }
    return true;
  });
  // Orders by start line, then name. Records equal in both keep the order of the walk, parent
  // before child. When class B encloses class A on one line, the walk finds B first, but the sort
  // puts A first.
  std::stable_sort(records.begin(), records.end(), [](const SymbolRecord& a, const SymbolRecord& b) {
    if (a.startLine != b.startLine) return a.startLine < b.startLine;
    return text::canonicalCompare(a.name, b.name) < 0;
  });
  return {language, std::move(records), {}};
}

// Failures do not throw here either: they arrive as diagnostics with an empty item list.
BoundedCodeIntelligenceResult<CodeSymbolDefinition> SymbolExtractor::definitions(std::string_view path,
                                                                                 std::string_view source) const {
  SymbolExtractionResult extraction = extract(path, source);
  BoundedCodeIntelligenceResult<CodeSymbolDefinition> result;
  std::optional<CodeLanguageID> languageID;
  // Left empty when the path selected no language.
  if (extraction.language) languageID = CodeLanguageID{std::string(rawValue(*extraction.language))};
  result.source = SourceSnapshot{std::string(path), languageID, std::nullopt};
  result.items.reserve(extraction.symbols.size());
  for (const SymbolRecord& record : extraction.symbols) result.items.push_back(record.codeSymbolDefinition());
  for (const auto& diagnostic : extraction.diagnostics) {
    result.diagnostics.push_back(diagnostic.codeIntelligenceDiagnostic());
  }
  result.backend = CodeIntelligenceBackend::treeSitter();
  // Derived from the diagnostics, so it has to come after the loop that fills them.
  result.readiness = readiness(result.diagnostics);
  // Every extracted symbol is passed on, hence no limit and nothing omitted.
  result.limit = std::nullopt;
  result.omittedCount = 0;
  return result;
}

}  // namespace quorvex

// Uses exactly the fields that operator== compares. Hashing one that equality ignores would let
// equal records land in different buckets.
std::size_t std::hash<quorvex::SymbolRecord>::operator()(const quorvex::SymbolRecord& record) const {
  return quorvex::Hasher()
      .addText(record.name)
      .add(quorvex::enumName(record.kind))
      .addText(record.filePath)
      .add(record.startLine)
      .add(record.endLine)
      .addText(record.signature)
      .finish();
}

// Kind and message, the same two fields that decide equality.
std::size_t std::hash<quorvex::SymbolExtractionDiagnostic>::operator()(
    const quorvex::SymbolExtractionDiagnostic& diagnostic) const {
  return quorvex::Hasher().add(quorvex::enumName(diagnostic.kind)).addText(diagnostic.message).finish();
}

std::size_t std::hash<quorvex::SymbolExtractionResult>::operator()(
    const quorvex::SymbolExtractionResult& result) const {
  return quorvex::Hasher().add(result.language).add(result.symbols).add(result.diagnostics).finish();
}
