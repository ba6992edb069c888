// The declarations of one source file, for the reviewer tools: a flat list of names, kinds, lines and
// one-line signatures found by parsing the file with its tree-sitter grammar and classifying nodes
// with fixed per-language rules.
//
// Contract:
//  - Works for the languages of SymbolExtractor::supportedLanguages(); any other path (or one with no
//    language) gives an unsupportedLanguage diagnostic. A file with any syntax error gives no symbols
//    and a parseFailure diagnostic. A result has either no diagnostics or exactly one and no symbols.
//  - Never throws; keeps no state between calls; calls may run on several threads at once.
//  - Records are sorted by start line, then by name (canonical code-point order); nothing is merged.
//
//   SymbolExtractor extractor;
//   auto result = extractor.definitions("Sources/App.swift", text);   // code-intelligence values
#pragma once

#include "CoreCodeIntelligence/CodeIntelligenceValues.h"
#include "HighlightKit/HighlighterLanguage.h"
#include "PlatformFoundation/Json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvex {

/// What a declaration declares. `actor` and `protocol` come only from Swift, `extensionDecl` from
/// Swift and Dart; no rule produces `variable`.
enum class SymbolKind {
  actor,
  class_,
  enum_,
  extensionDecl,
  function,
  interface,
  method,
  protocol,
  property,
  struct_,
  typeAlias,
  variable,
};

template <>
struct JsonEnumNames<SymbolKind> {
  static constexpr std::array names{"actor",  "class",    "enum",     "extensionDecl", "function",  "interface",
                                    "method", "protocol", "property", "struct",        "typeAlias", "variable"};
};

struct SymbolRecord {
  /// The name node's text, trimmed of white space and line breaks; never empty.
  std::string name;
  SymbolKind kind = SymbolKind::function;
  /// The path exactly as the caller passed it.
  std::string filePath;
  /// 1-based lines of the whole declaration.
  std::int64_t startLine = 1;
  std::optional<std::int64_t> endLine;
  /// The declaration's first line before any "{", white space collapsed, at most 160 characters.
  std::optional<std::string> signature;

  [[nodiscard]] CodeSymbolDefinition codeSymbolDefinition() const;

  /// Texts compare by canonical equivalence.
  friend bool operator==(const SymbolRecord& a, const SymbolRecord& b);
};

struct SymbolExtractionDiagnostic {
  enum class Kind { parseFailure, unsupportedLanguage };
  Kind kind = Kind::parseFailure;
  /// Names the path (or the language when the parser could not be prepared).
  std::string message;

  [[nodiscard]] CodeIntelligenceDiagnostic codeIntelligenceDiagnostic() const;

  friend bool operator==(const SymbolExtractionDiagnostic& a, const SymbolExtractionDiagnostic& b);
};

template <>
struct JsonEnumNames<SymbolExtractionDiagnostic::Kind> {
  static constexpr std::array names{"parseFailure", "unsupportedLanguage"};
};

struct SymbolExtractionResult {
  /// The language the path maps to, supported or not; absent when it maps to none.
  std::optional<HighlighterLanguage> language;
  std::vector<SymbolRecord> symbols;
  std::vector<SymbolExtractionDiagnostic> diagnostics;

  friend bool operator==(const SymbolExtractionResult&, const SymbolExtractionResult&) = default;
};

struct SymbolExtractor {
  /// c, cpp, dart, go, java, javascript, kotlin, php, python, ruby, rust, swift, tsx, typescript.
  [[nodiscard]] static const std::unordered_set<HighlighterLanguage>& supportedLanguages();

  /// The extraction as code-intelligence values: every definition and diagnostic from the tree-sitter
  /// backend with high confidence, readiness from the first diagnostic, no limit.
  [[nodiscard]] BoundedCodeIntelligenceResult<CodeSymbolDefinition> definitions(std::string_view path,
                                                                                std::string_view source) const;
  /// The extraction proper. `path` selects the language and is copied into records and messages;
  /// `source` is the file's whole UTF-8 text.
  [[nodiscard]] SymbolExtractionResult extract(std::string_view path, std::string_view source) const;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::SymbolRecord> {
  std::size_t operator()(const quorvex::SymbolRecord& record) const;
};

template <>
struct std::hash<quorvex::SymbolExtractionDiagnostic> {
  std::size_t operator()(const quorvex::SymbolExtractionDiagnostic& diagnostic) const;
};

template <>
struct std::hash<quorvex::SymbolExtractionResult> {
  std::size_t operator()(const quorvex::SymbolExtractionResult& result) const;
};
