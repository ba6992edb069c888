/*
 * Builds the shared backend constants and line ranges, picks a readiness from diagnostics, and
 * gives the value types their equality and hashing. Larger values delegate to smaller ones: a
 * definition compares its symbol, range and backend through their own operators, and a range does
 * the same with its locations. Each operator== is paired with a hashValue over the same fields, so
 * a field added to one must go into the other, or hashed containers misbehave.
 */
#include "CoreCodeIntelligence/CodeIntelligenceValues.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

// The static is built once, on the first call, and later calls return the same object. The display
// name "tree-sitter" differs from the kind's raw string "treeSitter", so it must not be passed to
// parseRawValue.
const CodeIntelligenceBackend& CodeIntelligenceBackend::treeSitter() {
  static const CodeIntelligenceBackend backend{CodeIntelligenceBackendKind::treeSitter, "tree-sitter", std::nullopt};
  return backend;
}

const CodeIntelligenceBackend& CodeIntelligenceBackend::grep() {
  static const CodeIntelligenceBackend backend{CodeIntelligenceBackendKind::grep, "grep", std::nullopt};
  return backend;
}

const CodeIntelligenceBackend& CodeIntelligenceBackend::unknown() {
  static const CodeIntelligenceBackend backend{CodeIntelligenceBackendKind::unknown, "unknown", std::nullopt};
  return backend;
}

SourceRange SourceRange::make(const std::string& filePath, std::int64_t startLine, std::optional<std::int64_t> endLine) {
  SourceRange range{SourceLocation{filePath, startLine, std::nullopt}, std::nullopt};
  if (endLine) range.end = SourceLocation{filePath, *endLine, std::nullopt};
  return range;
}

CodeIntelligenceReadiness readiness(const std::vector<CodeIntelligenceDiagnostic>& diagnostics) noexcept {
  // Must come first: front() on an empty vector is undefined.
  if (diagnostics.empty()) return CodeIntelligenceReadiness::ready;
  return readiness(diagnostics.front().kind);
}

bool operator==(const CodeIntelligenceBackend& a, const CodeIntelligenceBackend& b) {
  return a.kind == b.kind && textEqual(a.name, b.name) && textEqual(a.version, b.version);
}

bool operator==(const CodeIntelligenceDiagnostic& a, const CodeIntelligenceDiagnostic& b) {
  return a.kind == b.kind && a.severity == b.severity && textEqual(a.message, b.message) && a.backend == b.backend;
}

bool operator==(const CodeLanguageID& a, const CodeLanguageID& b) { return textEqual(a.rawValue, b.rawValue); }

bool operator==(const SourceSnapshot& a, const SourceSnapshot& b) {
  return textEqual(a.filePath, b.filePath) && a.language == b.language && textEqual(a.revision, b.revision);
}

// An absent column differs from column 1, so a location with a column never equals one without.
bool operator==(const SourceLocation& a, const SourceLocation& b) {
  return textEqual(a.filePath, b.filePath) && a.line == b.line && a.column == b.column;
}

bool operator==(const SourceRange& a, const SourceRange& b) { return a.start == b.start && a.end == b.end; }

bool operator==(const CodeSymbolIdentity& a, const CodeSymbolIdentity& b) {
  return textEqual(a.name, b.name) && a.kind == b.kind;
}

// Backend and confidence count too: the same declaration found by tree-sitter and by grep gives
// two unequal values.
bool operator==(const CodeSymbolDefinition& a, const CodeSymbolDefinition& b) {
  return a.symbol == b.symbol && a.range == b.range && textEqual(a.signature, b.signature) && a.backend == b.backend &&
         a.confidence == b.confidence;
}

bool operator==(const CodeSymbolReference& a, const CodeSymbolReference& b) {
  return a.symbol == b.symbol && a.range == b.range && a.role == b.role && a.backend == b.backend &&
         a.confidence == b.confidence;
}

// Texts go through addText to match textEqual; hashing their bytes could separate texts that
// compare equal. rawValue indexes an array by the enumerator, so `kind` must be a declared case.
std::size_t hashValue(const CodeIntelligenceBackend& v) {
  return Hasher().add(rawValue(v.kind)).addText(v.name).addText(v.version).finish();
}

std::size_t hashValue(const CodeIntelligenceDiagnostic& v) {
  return Hasher().add(rawValue(v.kind)).add(rawValue(v.severity)).addText(v.message).add(v.backend).finish();
}

std::size_t hashValue(const CodeLanguageID& v) { return Hasher().addText(v.rawValue).finish(); }

std::size_t hashValue(const SourceSnapshot& v) {
  return Hasher().addText(v.filePath).add(v.language).addText(v.revision).finish();
}

std::size_t hashValue(const SourceLocation& v) {
  return Hasher().addText(v.filePath).add(v.line).add(v.column).finish();
}

std::size_t hashValue(const SourceRange& v) { return Hasher().add(v.start).add(v.end).finish(); }

std::size_t hashValue(const CodeSymbolIdentity& v) { return Hasher().addText(v.name).add(rawValue(v.kind)).finish(); }

std::size_t hashValue(const CodeSymbolDefinition& v) {
  return Hasher().add(v.symbol).add(v.range).addText(v.signature).add(v.backend).add(rawValue(v.confidence)).finish();
}

// The role is hashed as well, matching operator==, so a read and a write at one place stay
// separate entries in a set.
std::size_t hashValue(const CodeSymbolReference& v) {
  return Hasher().add(v.symbol).add(v.range).add(rawValue(v.role)).add(v.backend).add(rawValue(v.confidence)).finish();
}

}  // namespace quorvex
