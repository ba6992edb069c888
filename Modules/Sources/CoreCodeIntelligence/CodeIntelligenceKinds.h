// The enumerations of code intelligence: which backend produced a value, how confident it is, whether
// the answer is ready, what a diagnostic is about, what kind of symbol a name denotes and what role a
// reference plays.
//
// Each case's raw string is its name as the tools write it ("treeSitter", "typeAlias", "timedOut");
// parsing accepts exactly those strings. Three symbol kinds are C++ keywords and carry a trailing
// underscore in code (`CodeSymbolKind::class_`); their raw strings are "class", "enum" and "struct".
//
//   rawValue(CodeSymbolKind::typeAlias);                          // "typeAlias"
//   parseRawValue<CodeIntelligenceBackendKind>("tree-sitter");    // nullopt: only "treeSitter" parses
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvex {

enum class CodeIntelligenceBackendKind { treeSitter, languageServer, grep, unknown };

enum class CodeIntelligenceConfidence { precise, high, medium, low, fallback };

enum class CodeIntelligenceReadiness { ready, unsupported, unavailable, unprepared, stale, timedOut, failed };

enum class CodeIntelligenceDiagnosticSeverity { info, warning, error };

enum class CodeIntelligenceDiagnosticKind {
  unsupportedLanguage,
  parseFailure,
  backendUnavailable,
  backendNotReady,
  staleIndex,
  timedOut,
  truncated,
  limitReached,
  invalidRequest,
  unknown,
};

enum class CodeSymbolKind {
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
  unknown,
};

enum class CodeSymbolReferenceRole {
  reference,
  read,
  write,
  call,
  import,
  inheritance,
  override,
  conformance,
  definition,
  unknown,
};

/// Raw strings of the cases, in declaration order; names[i] belongs to the case whose value is i.
template <typename E>
struct CodeIntelligenceRawValues;

template <>
struct CodeIntelligenceRawValues<CodeIntelligenceBackendKind> {
  static constexpr std::array names{"treeSitter", "languageServer", "grep", "unknown"};
};
template <>
struct CodeIntelligenceRawValues<CodeIntelligenceConfidence> {
  static constexpr std::array names{"precise", "high", "medium", "low", "fallback"};
};
template <>
struct CodeIntelligenceRawValues<CodeIntelligenceReadiness> {
  static constexpr std::array names{"ready", "unsupported", "unavailable", "unprepared", "stale", "timedOut", "failed"};
};
template <>
struct CodeIntelligenceRawValues<CodeIntelligenceDiagnosticSeverity> {
  static constexpr std::array names{"info", "warning", "error"};
};
template <>
struct CodeIntelligenceRawValues<CodeIntelligenceDiagnosticKind> {
  static constexpr std::array names{"unsupportedLanguage", "parseFailure", "backendUnavailable", "backendNotReady",
                                    "staleIndex",          "timedOut",     "truncated",          "limitReached",
                                    "invalidRequest",      "unknown"};
};
template <>
struct CodeIntelligenceRawValues<CodeSymbolKind> {
  static constexpr std::array names{"actor",    "class",    "enum",     "extensionDecl", "function",
                                    "interface", "method",  "protocol", "property",      "struct",
                                    "typeAlias", "variable", "unknown"};
};
template <>
struct CodeIntelligenceRawValues<CodeSymbolReferenceRole> {
  static constexpr std::array names{"reference", "read",        "write",      "call",       "import",
                                    "inheritance", "override", "conformance", "definition", "unknown"};
};

template <typename E>
concept CodeIntelligenceEnum = requires { CodeIntelligenceRawValues<E>::names; };

/// The case's raw string.
template <CodeIntelligenceEnum E>
[[nodiscard]] constexpr std::string_view rawValue(E value) {
  return CodeIntelligenceRawValues<E>::names[static_cast<std::size_t>(value)];
}

/// The case whose raw string is exactly `raw` (case-sensitive); nullopt for anything else.
template <CodeIntelligenceEnum E>
[[nodiscard]] constexpr std::optional<E> parseRawValue(std::string_view raw) {
  const auto& names = CodeIntelligenceRawValues<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (raw == names[i]) return static_cast<E>(i);
  }
  return std::nullopt;
}

/// Readiness from the first diagnostic's kind (later diagnostics never change it): the kinds that
/// say the backend could not answer map to their readiness; truncation, limits, bad requests and
/// unknown kinds leave the answer ready.
[[nodiscard]] CodeIntelligenceReadiness readiness(CodeIntelligenceDiagnosticKind firstKind) noexcept;

}  // namespace quorvex
