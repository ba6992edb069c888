#include "CoreCodeIntelligence/CodeIntelligenceValues.h"

#include "PlatformFoundation/Text.h"

namespace quorvex {

namespace {

bool textEqual(const std::string& a, const std::string& b) { return text::canonicallyEqual(a, b); }

bool textEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || text::canonicallyEqual(*a, *b);
}

/// Feeds fields in order: texts by their canonical hash, enumerations by their raw string, optionals
/// behind a present/absent marker.
class Hasher {
 public:
  Hasher& addText(const std::string& value) {
    mix(text::canonicalHash(value));
    return *this;
  }
  Hasher& addText(const std::optional<std::string>& value) {
    mix(value ? 1U : 0U);
    if (value) addText(*value);
    return *this;
  }
  template <CodeIntelligenceEnum E>
  Hasher& raw(E value) {
    mix(std::hash<std::string_view>{}(rawValue(value)));
    return *this;
  }
  Hasher& number(std::int64_t value) {
    mix(std::hash<std::int64_t>{}(value));
    return *this;
  }
  Hasher& number(const std::optional<std::int64_t>& value) {
    mix(value ? 1U : 0U);
    if (value) number(*value);
    return *this;
  }
  template <typename T>
  Hasher& value(const T& v) {
    mix(hashValue(v));
    return *this;
  }
  template <typename T>
  Hasher& value(const std::optional<T>& v) {
    mix(v ? 1U : 0U);
    if (v) mix(hashValue(*v));
    return *this;
  }
  [[nodiscard]] std::size_t result() const { return seed_; }

 private:
  void mix(std::size_t v) { detail::mixCodeIntelligenceHash(seed_, v); }
  std::size_t seed_ = 0;
};

}  // namespace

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

bool operator==(const SourceLocation& a, const SourceLocation& b) {
  return textEqual(a.filePath, b.filePath) && a.line == b.line && a.column == b.column;
}

bool operator==(const SourceRange& a, const SourceRange& b) { return a.start == b.start && a.end == b.end; }

bool operator==(const CodeSymbolIdentity& a, const CodeSymbolIdentity& b) {
  return textEqual(a.name, b.name) && a.kind == b.kind;
}

bool operator==(const CodeSymbolDefinition& a, const CodeSymbolDefinition& b) {
  return a.symbol == b.symbol && a.range == b.range && textEqual(a.signature, b.signature) && a.backend == b.backend &&
         a.confidence == b.confidence;
}

bool operator==(const CodeSymbolReference& a, const CodeSymbolReference& b) {
  return a.symbol == b.symbol && a.range == b.range && a.role == b.role && a.backend == b.backend &&
         a.confidence == b.confidence;
}

std::size_t hashValue(const CodeIntelligenceBackend& v) {
  return Hasher().raw(v.kind).addText(v.name).addText(v.version).result();
}

std::size_t hashValue(const CodeIntelligenceDiagnostic& v) {
  return Hasher().raw(v.kind).raw(v.severity).addText(v.message).value(v.backend).result();
}

std::size_t hashValue(const CodeLanguageID& v) { return Hasher().addText(v.rawValue).result(); }

std::size_t hashValue(const SourceSnapshot& v) {
  return Hasher().addText(v.filePath).value(v.language).addText(v.revision).result();
}

std::size_t hashValue(const SourceLocation& v) {
  return Hasher().addText(v.filePath).number(v.line).number(v.column).result();
}

std::size_t hashValue(const SourceRange& v) { return Hasher().value(v.start).value(v.end).result(); }

std::size_t hashValue(const CodeSymbolIdentity& v) { return Hasher().addText(v.name).raw(v.kind).result(); }

std::size_t hashValue(const CodeSymbolDefinition& v) {
  return Hasher().value(v.symbol).value(v.range).addText(v.signature).value(v.backend).raw(v.confidence).result();
}

std::size_t hashValue(const CodeSymbolReference& v) {
  return Hasher().value(v.symbol).value(v.range).raw(v.role).value(v.backend).raw(v.confidence).result();
}

}  // namespace quorvex
