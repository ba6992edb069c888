// The code-intelligence vocabulary: raw strings and their parsing, readiness from diagnostics,
// truncation, and equality and hashing of the records.
#include "CoreCodeIntelligence/CodeIntelligenceKinds.h"
#include "CoreCodeIntelligence/CodeIntelligenceValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvex {
namespace code_intelligence_values_tests {

// Checks the code-intelligence values with GoogleTest: enum cases against their raw strings, the
// readiness drawn from diagnostics, the truncation test of a bounded result, and equality together
// with hashing. Two builders feed the tests. One varies just a diagnostic's kind and the other
// just a definition's signature, so a changed outcome can be traced to that one input. The tests
// share no state and need no particular order.
CodeIntelligenceDiagnostic diagnostic(CodeIntelligenceDiagnosticKind kind) {
  return CodeIntelligenceDiagnostic{kind, CodeIntelligenceDiagnosticSeverity::warning, "m",
                                    CodeIntelligenceBackend::treeSitter()};
}

// An absent signature is passed on as absent, not turned into an empty string; the comparison
// tests rely on that difference.
CodeSymbolDefinition parser(std::optional<std::string> signature) {
  return CodeSymbolDefinition{{"Parser", CodeSymbolKind::class_}, SourceRange::make("src/parser.ts", 12, 48),
                              std::move(signature), CodeIntelligenceBackend::treeSitter(),
                              CodeIntelligenceConfidence::high};
}

TEST(RawValues, parseOnlyTheExactCaseNames) {
  EXPECT_EQ(parseRawValue<CodeIntelligenceBackendKind>("treeSitter"), CodeIntelligenceBackendKind::treeSitter);
  // A string that names no case gives nullopt, with no folding of case or hyphens.
  EXPECT_EQ(parseRawValue<CodeIntelligenceBackendKind>("tree-sitter"), std::nullopt);
  EXPECT_EQ(parseRawValue<CodeIntelligenceBackendKind>("TreeSitter"), std::nullopt);
  // class, struct and enum are C++ keywords, so these enumerators carry a trailing underscore that
  // must not reach the raw string.
  EXPECT_EQ(rawValue(CodeSymbolKind::class_), "class");
  EXPECT_EQ(rawValue(CodeSymbolKind::struct_), "struct");
  EXPECT_EQ(parseRawValue<CodeSymbolKind>("enum"), CodeSymbolKind::enum_);
  EXPECT_EQ(rawValue(CodeSymbolKind::typeAlias), "typeAlias");
  EXPECT_EQ(rawValue(CodeIntelligenceReadiness::timedOut), "timedOut");
  EXPECT_EQ(rawValue(CodeSymbolReferenceRole::import), "import");
  EXPECT_EQ(parseRawValue<CodeIntelligenceDiagnosticKind>("limitReached"), CodeIntelligenceDiagnosticKind::limitReached);
  // Every case's raw string parses back to it.
  for (std::size_t i = 0; i < CodeIntelligenceRawValues<CodeSymbolReferenceRole>::names.size(); ++i) {
    // Casting the index works only while the enumerators count up from 0 in the order of the
    // names. The bound is the number of names, so an enumerator added without a name would not be
    // visited.
    const auto role = static_cast<CodeSymbolReferenceRole>(i);
    EXPECT_EQ(parseRawValue<CodeSymbolReferenceRole>(rawValue(role)), role);
  }
  // A backend's name is not its kind's raw string: the name has the hyphen that parsing the kind
  // refuses above.
  EXPECT_EQ(CodeIntelligenceBackend::treeSitter().name, "tree-sitter");
  EXPECT_EQ(CodeIntelligenceBackend::grep().kind, CodeIntelligenceBackendKind::grep);
  EXPECT_EQ(CodeIntelligenceBackend::unknown().name, "unknown");
}

TEST(Readiness, comesFromTheFirstDiagnosticOnly) {
  using K = CodeIntelligenceDiagnosticKind;
  using R = CodeIntelligenceReadiness;
  EXPECT_EQ(readiness(std::vector<CodeIntelligenceDiagnostic>{}), R::ready);
  // truncated comes first and maps to ready, so the unsupportedLanguage behind it has no effect.
  EXPECT_EQ(readiness({diagnostic(K::truncated), diagnostic(K::unsupportedLanguage)}), R::ready);
  EXPECT_EQ(readiness({diagnostic(K::parseFailure)}), R::failed);
  // Each of these kinds alone gives a state other than ready, so unsupported rather than failed
  // shows that position decides.
  EXPECT_EQ(readiness({diagnostic(K::unsupportedLanguage), diagnostic(K::parseFailure)}), R::unsupported);
  EXPECT_EQ(readiness(K::backendUnavailable), R::unavailable);
  EXPECT_EQ(readiness(K::backendNotReady), R::unprepared);
  EXPECT_EQ(readiness(K::staleIndex), R::stale);
  EXPECT_EQ(readiness(K::timedOut), R::timedOut);
  EXPECT_EQ(readiness(K::invalidRequest), R::ready);
}

TEST(BoundedResult, isTruncatedByOmissionsOrByLimitDiagnostics) {
  BoundedCodeIntelligenceResult<CodeSymbolDefinition> result;
  // Setting a limit does not by itself mark the result as truncated; something must have been cut
  // off.
  result.limit = 10;
  EXPECT_FALSE(result.isTruncated());
  result.diagnostics.push_back(diagnostic(CodeIntelligenceDiagnosticKind::limitReached));
  EXPECT_TRUE(result.isTruncated());
  result.diagnostics = {diagnostic(CodeIntelligenceDiagnosticKind::parseFailure)};
  EXPECT_FALSE(result.isTruncated());
  // The parseFailure diagnostic is still in place and did not count, so the omitted item alone
  // changes the answer.
  result.omittedCount = 1;
  EXPECT_TRUE(result.isTruncated());
}

TEST(Records, compareEveryFieldWithTextsByCanonicalEquivalence) {
  EXPECT_NE(parser(std::nullopt), parser(std::string()));
  EXPECT_EQ(parser("export class Parser"), parser("export class Parser"));
  EXPECT_EQ(std::hash<CodeSymbolDefinition>{}(parser("x")), std::hash<CodeSymbolDefinition>{}(parser("x")));

  // "é" precomposed and decomposed are one name.
  const CodeSymbolIdentity composed{"caf\xC3\xA9", CodeSymbolKind::function};
  // The two names are 5 and 6 bytes long in UTF-8, so a bytewise comparison would tell them apart.
  const CodeSymbolIdentity decomposed{"cafe\xCC\x81", CodeSymbolKind::function};
  EXPECT_EQ(composed, decomposed);
  // Values that compare equal must hash equal, or an unordered container could keep both spellings
  // as separate keys.
  EXPECT_EQ(std::hash<CodeSymbolIdentity>{}(composed), std::hash<CodeSymbolIdentity>{}(decomposed));
  // The extra parentheses keep the preprocessor from splitting the braced initializer at its comma
  // into further macro arguments.
  EXPECT_NE(composed, (CodeSymbolIdentity{"caf\xC3\xA9", CodeSymbolKind::method}));

  const SourceRange single = SourceRange::make("a.go", 3);
  EXPECT_FALSE(single.end.has_value());
  EXPECT_EQ(single.start, (SourceLocation{"a.go", 3, std::nullopt}));
  EXPECT_EQ(SourceRange::make("a.go", 3, 9).end, (SourceLocation{"a.go", 9, std::nullopt}));

  BoundedCodeIntelligenceResult<CodeSymbolDefinition> a;
  a.items = {parser("x")};
  auto b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<BoundedCodeIntelligenceResult<CodeSymbolDefinition>>{}(a),
            std::hash<BoundedCodeIntelligenceResult<CodeSymbolDefinition>>{}(b));
  // The items still match, so the limit alone makes the two results unequal.
  b.limit = 1;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quorvex
