// The values the symbol tools and the declaration extractor exchange: backends, diagnostics,
// languages, source snapshots, locations and ranges, symbol identities, definitions, references, and
// a bounded result that carries items with its diagnostics, readiness and cap.
//
// All are immutable plain values, safe to copy across threads. Equality compares every field in
// declaration order (texts by canonical equivalence, as the rest of the system compares text; an
// optional equals only when both are absent or both present and equal); hashing feeds the same fields
// in the same order, the raw string standing for each enumeration value and a present/absent marker
// before each optional, so equal values hash equally. None has a serialised form: tools write them
// out as text.
//
//   CodeSymbolDefinition parser{{"Parser", CodeSymbolKind::class_},
//                               SourceRange::make("src/parser.ts", 12, 48),
//                               "export class Parser",
//                               CodeIntelligenceBackend::treeSitter(),
//                               CodeIntelligenceConfidence::high};
#pragma once

#include "CoreCodeIntelligence/CodeIntelligenceKinds.h"
#include "PlatformFoundation/ValueHashing.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// Which backend produced a value. `name` is for display ("tree-sitter"); only `kind` parses.
struct CodeIntelligenceBackend {
  CodeIntelligenceBackendKind kind = CodeIntelligenceBackendKind::unknown;
  std::string name;
  std::optional<std::string> version;

  /// The predefined backends shared by every producer.
  [[nodiscard]] static const CodeIntelligenceBackend& treeSitter();  ///< treeSitter, "tree-sitter"
  [[nodiscard]] static const CodeIntelligenceBackend& grep();        ///< grep, "grep"
  [[nodiscard]] static const CodeIntelligenceBackend& unknown();     ///< unknown, "unknown"

  friend bool operator==(const CodeIntelligenceBackend& a, const CodeIntelligenceBackend& b);
};

/// Something a backend wants the model to know about an answer.
struct CodeIntelligenceDiagnostic {
  CodeIntelligenceDiagnosticKind kind = CodeIntelligenceDiagnosticKind::unknown;
  CodeIntelligenceDiagnosticSeverity severity = CodeIntelligenceDiagnosticSeverity::info;
  /// A full sentence meant for the model.
  std::string message;
  /// The backend that raised it.
  std::optional<CodeIntelligenceBackend> backend;

  friend bool operator==(const CodeIntelligenceDiagnostic& a, const CodeIntelligenceDiagnostic& b);
};

/// A language name; the tree-sitter extractor uses the highlighter's lower-case names ("swift", "tsx").
struct CodeLanguageID {
  std::string rawValue;

  friend bool operator==(const CodeLanguageID& a, const CodeLanguageID& b);
};

/// The file an answer is about.
struct SourceSnapshot {
  /// Repository-relative.
  std::string filePath;
  std::optional<CodeLanguageID> language;
  /// The Git revision the text came from (no producer sets it yet).
  std::optional<std::string> revision;

  friend bool operator==(const SourceSnapshot& a, const SourceSnapshot& b);
};

struct SourceLocation {
  /// Repository-relative.
  std::string filePath;
  /// 1-based.
  std::int64_t line = 1;
  /// 1-based (no producer sets it yet).
  std::optional<std::int64_t> column;

  friend bool operator==(const SourceLocation& a, const SourceLocation& b);
};

/// The lines from start's line to end's line, both included; without an end, the start line alone.
struct SourceRange {
  SourceLocation start;
  std::optional<SourceLocation> end;

  /// `start` at (filePath, startLine), `end` at (filePath, endLine) when one is given; no columns.
  [[nodiscard]] static SourceRange make(const std::string& filePath, std::int64_t startLine,
                                        std::optional<std::int64_t> endLine = std::nullopt);

  friend bool operator==(const SourceRange& a, const SourceRange& b);
};

/// A symbol's identity: two declarations of one name with different kinds are different symbols.
struct CodeSymbolIdentity {
  std::string name;
  CodeSymbolKind kind = CodeSymbolKind::unknown;

  friend bool operator==(const CodeSymbolIdentity& a, const CodeSymbolIdentity& b);
};

/// A declaration.
struct CodeSymbolDefinition {
  CodeSymbolIdentity symbol;
  /// The whole declaration.
  SourceRange range;
  /// A one-line head of the declaration.
  std::optional<std::string> signature;
  CodeIntelligenceBackend backend;
  CodeIntelligenceConfidence confidence = CodeIntelligenceConfidence::fallback;

  friend bool operator==(const CodeSymbolDefinition& a, const CodeSymbolDefinition& b);
};

/// A use of a name.
struct CodeSymbolReference {
  CodeSymbolIdentity symbol;
  /// Where the name is used.
  SourceRange range;
  CodeSymbolReferenceRole role = CodeSymbolReferenceRole::unknown;
  CodeIntelligenceBackend backend;
  CodeIntelligenceConfidence confidence = CodeIntelligenceConfidence::fallback;

  friend bool operator==(const CodeSymbolReference& a, const CodeSymbolReference& b);
};

/// Readiness from a producer's diagnostics: the first one decides (see readiness(kind)); an empty
/// list is ready.
[[nodiscard]] CodeIntelligenceReadiness readiness(const std::vector<CodeIntelligenceDiagnostic>& diagnostics) noexcept;

/// One producer's answer: items in the producer's order, with what it wants said about them.
template <typename Item>
struct BoundedCodeIntelligenceResult {
  /// The file the answer is about.
  std::optional<SourceSnapshot> source;
  std::vector<Item> items;
  std::vector<CodeIntelligenceDiagnostic> diagnostics;
  CodeIntelligenceBackend backend;
  CodeIntelligenceReadiness readiness = CodeIntelligenceReadiness::ready;
  /// The cap on items the producer applied; absent when it applied none.
  std::optional<std::int64_t> limit;
  /// Items left out because of that cap.
  std::int64_t omittedCount = 0;

  /// True when items were left out, or a diagnostic says the answer was truncated or hit a limit.
  [[nodiscard]] bool isTruncated() const noexcept {
    if (omittedCount > 0) return true;
    for (const auto& diagnostic : diagnostics) {
      if (diagnostic.kind == CodeIntelligenceDiagnosticKind::truncated ||
          diagnostic.kind == CodeIntelligenceDiagnosticKind::limitReached) {
        return true;
      }
    }
    return false;
  }

  friend bool operator==(const BoundedCodeIntelligenceResult& a, const BoundedCodeIntelligenceResult& b) {
    return a.source == b.source && a.items == b.items && a.diagnostics == b.diagnostics && a.backend == b.backend &&
           a.readiness == b.readiness && a.limit == b.limit && a.omittedCount == b.omittedCount;
  }
};

[[nodiscard]] std::size_t hashValue(const CodeIntelligenceBackend& value);
[[nodiscard]] std::size_t hashValue(const CodeIntelligenceDiagnostic& value);
[[nodiscard]] std::size_t hashValue(const CodeLanguageID& value);
[[nodiscard]] std::size_t hashValue(const SourceSnapshot& value);
[[nodiscard]] std::size_t hashValue(const SourceLocation& value);
[[nodiscard]] std::size_t hashValue(const SourceRange& value);
[[nodiscard]] std::size_t hashValue(const CodeSymbolIdentity& value);
[[nodiscard]] std::size_t hashValue(const CodeSymbolDefinition& value);
[[nodiscard]] std::size_t hashValue(const CodeSymbolReference& value);

template <typename Item>
[[nodiscard]] std::size_t hashValue(const BoundedCodeIntelligenceResult<Item>& value) {
  std::size_t seed = 0;
  hashCombine(seed, value.source ? 1U : 0U);
  if (value.source) hashCombine(seed, hashValue(*value.source));
  hashCombine(seed, value.items.size());
  for (const auto& item : value.items) hashCombine(seed, hashValue(item));
  hashCombine(seed, value.diagnostics.size());
  for (const auto& diagnostic : value.diagnostics) hashCombine(seed, hashValue(diagnostic));
  hashCombine(seed, hashValue(value.backend));
  hashCombine(seed, std::hash<std::string_view>{}(rawValue(value.readiness)));
  hashCombine(seed, value.limit ? 1U : 0U);
  if (value.limit) hashCombine(seed, std::hash<std::int64_t>{}(*value.limit));
  hashCombine(seed, std::hash<std::int64_t>{}(value.omittedCount));
  return seed;
}

}  // namespace quorvex

#define QUORVEX_CODE_INTELLIGENCE_HASH(Type)                                          \
  template <>                                                                         \
  struct std::hash<quorvex::Type> {                                                   \
    std::size_t operator()(const quorvex::Type& v) const { return quorvex::hashValue(v); } \
  };

QUORVEX_CODE_INTELLIGENCE_HASH(CodeIntelligenceBackend)
QUORVEX_CODE_INTELLIGENCE_HASH(CodeIntelligenceDiagnostic)
QUORVEX_CODE_INTELLIGENCE_HASH(CodeLanguageID)
QUORVEX_CODE_INTELLIGENCE_HASH(SourceSnapshot)
QUORVEX_CODE_INTELLIGENCE_HASH(SourceLocation)
QUORVEX_CODE_INTELLIGENCE_HASH(SourceRange)
QUORVEX_CODE_INTELLIGENCE_HASH(CodeSymbolIdentity)
QUORVEX_CODE_INTELLIGENCE_HASH(CodeSymbolDefinition)
QUORVEX_CODE_INTELLIGENCE_HASH(CodeSymbolReference)

#undef QUORVEX_CODE_INTELLIGENCE_HASH

template <typename Item>
struct std::hash<quorvex::BoundedCodeIntelligenceResult<Item>> {
  std::size_t operator()(const quorvex::BoundedCodeIntelligenceResult<Item>& v) const { return quorvex::hashValue(v); }
};
