/*
 * Runs source text through SymbolExtractor and compares what comes back with expected records,
 * signatures and diagnostics. The parameterised suites keep their cases in tables: fixture files
 * for whole languages, inline snippets for single rules, signatures and failures. Most of them
 * flatten the records into text with describe, so one string comparison covers lines, kinds, names
 * and order together. Other tests go through definitions, which reports the same findings as
 * code-intelligence items with a readiness and a source. Each call builds its own extractor, so no
 * instance carries over from one test to the next.
 */
#include "HighlightKit/SymbolExtractor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvex {
namespace symbol_extractor_tests {

/// One line per record: "<start>-<end> <kind> <name>".
std::string describe(const std::vector<SymbolRecord>& records) {
  // Records are printed in the order given, without sorting, so comparing the text also tests the
  // extractor's ordering. An empty list gives an empty string. The file path and signature are
  // left out, and tests that care about them must check them separately.
  std::ostringstream out;
  for (const auto& r : records) {
    out << r.startLine << '-' << r.endLine.value_or(0) << ' ' << enumName(r.kind) << ' ' << r.name << '\n';
  }
  return out.str();
}

// One row for each language. The name becomes the suffix of the generated test name, so it has to
// be unique within the suite and made of characters GoogleTest accepts there.
struct FixtureCase {
  std::string name;
  // Serves both as the fixture to load and as the path handed to the extractor, so its extension
  // matters as well as its content.
  std::string file;
  // The language the extractor has to work out by itself; it is compared with the result and never
  // passed in.
  HighlighterLanguage language;
  // The complete output of describe, including the final newline. A symbol the extractor finds in
  // addition fails the case just as a missing one does.
  std::string expected;
};

class SymbolFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Loads the fixture, extracts once and checks the language, the absence of diagnostics and then
// the records. The checks are non-fatal, so a single run shows each of them that fails.
TEST_P(SymbolFixtureTest, FindsTheDeclarations) {
  const auto& c = GetParam();
  SymbolExtractionResult result = SymbolExtractor{}.extract(c.file, testing::fixture(c.file));
  EXPECT_EQ(result.language, c.language);
  // The streamed message is evaluated only when the check fails, which means the list has an
  // entry, so front() is never called on an empty list.
  EXPECT_TRUE(result.diagnostics.empty()) << result.diagnostics.front().message;
  EXPECT_EQ(describe(result.symbols), c.expected);
  // describe does not print the path, so it is checked here: each record must repeat the path
  // given to extract, unchanged.
  for (const auto& record : result.symbols) EXPECT_EQ(record.filePath, c.file);
}

// The expectations follow the declaration tables; where a grammar names a node differently from
// the table (Dart typedefs), the row finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Languages, SymbolFixtureTest,
    ::testing::Values(FixtureCase{"C", "sample.c", HighlighterLanguage::c,
                                  "4-7 struct point\n"
                                  "9-9 typeAlias point\n"  // first name below the typedef: the struct's tag
                                  "9-9 struct point\n"     // the struct specifier inside it, later in the walk
                                  "11-11 enum color\n"
                                  "15-17 function add\n"  // the prototype on line 13 is no symbol in C
                                  "19-22 function main\n"},
                      FixtureCase{"Cpp", "sample.cpp", HighlighterLanguage::cpp,
                                  "6-14 class Greeter\n"
                                  "8-8 method Greeter\n"
                                  "9-9 method greet\n"
                                  "10-10 method count\n"
                                  "16-18 struct Options\n"
                                  "20-20 enum Mode\n"
                                  "22-22 typeAlias Name\n"
                                  "24-26 function greet\n"
                                  "30-30 function run\n"},
                      FixtureCase{"Dart", "sample.dart", HighlighterLanguage::dart,
                                  "4-4 enum Color\n"
                                  "6-8 interface Named\n"
                                  "10-18 class Circle\n"
                                  "15-15 method area\n"
                                  "20-22 extensionDecl Describe\n"
                                  "21-21 function describe\n"
                                  "26-26 function main\n"},
                      FixtureCase{"Go", "sample.go", HighlighterLanguage::go,
                                  "6-8 interface Shape\n"
                                  "10-12 struct Rect\n"
                                  "14-14 typeAlias Celsius\n"
                                  "16-18 method Area\n"
                                  "20-22 function main\n"},
                      FixtureCase{"Java", "sample.java", HighlighterLanguage::java,
                                  "6-17 class Greeter\n"
                                  "7-7 property name\n"
                                  "9-11 method Greeter\n"
                                  "13-16 method run\n"
                                  "19-22 interface Named\n"
                                  "20-20 method name\n"
                                  "21-21 property LIMIT\n"
                                  "24-24 enum Kind\n"
                                  "26-26 class Pair\n"},
                      FixtureCase{"JavaScript", "sample.js", HighlighterLanguage::javascript,
                                  "4-12 class Store\n"
                                  "5-7 method constructor\n"
                                  "9-11 method count\n"
                                  "14-16 function ids\n"
                                  "18-18 function double\n"
                                  "19-19 function square\n"},
                      FixtureCase{"Kotlin", "sample.kt", HighlighterLanguage::kotlin,
                                  "6-8 interface Shape\n"
                                  "7-7 method area\n"
                                  "10-10 enum Color\n"
                                  "12-18 class Square\n"
                                  "13-13 method area\n"
                                  "15-17 class unit\n"  // a nameless companion takes the first name inside it
                                  "16-16 method unit\n"
                                  "20-22 class Registry\n"
                                  "21-21 property names\n"
                                  "24-26 function main\n"
                                  "28-28 typeAlias Names\n"},
                      FixtureCase{"Php", "sample.php", HighlighterLanguage::php,
                                  "5-8 interface Shape\n"
                                  "7-7 method area\n"
                                  "10-13 class Named\n"
                                  "12-12 method name\n"
                                  "15-18 enum Suit\n"
                                  "20-30 class Square\n"
                                  "24-24 property side\n"  // named as "$this->side" spells it
                                  "26-29 method area\n"
                                  "32-35 function make\n"},
                      FixtureCase{"Python", "sample.py", HighlighterLanguage::python,
                                  "5-14 class Circle\n"
                                  "8-9 method __init__\n"
                                  "11-14 method area\n"
                                  "12-13 method square\n"  // nested in a method: any enclosing class counts
                                  "17-18 function describe\n"},
                      FixtureCase{"Ruby", "sample.rb", HighlighterLanguage::ruby,
                                  "4-18 interface Geometry\n"
                                  "5-17 class Circle\n"
                                  "6-8 method initialize\n"
                                  "10-12 method unit\n"
                                  "14-16 method area\n"
                                  "20-22 function describe\n"},
                      FixtureCase{"Rust", "sample.rs", HighlighterLanguage::rust,
                                  "5-7 struct Circle\n"
                                  "9-11 enum Kind\n"
                                  "13-15 interface Shape\n"
                                  "14-14 method area\n"
                                  "18-20 method area\n"
                                  "23-26 function main\n"},
                      FixtureCase{"Swift", "sample.swift", HighlighterLanguage::swift,
                                  "4-6 protocol Shape\n"
                                  "8-14 struct Square\n"
                                  "9-9 property side\n"
                                  "11-13 method area\n"
                                  "16-18 class Canvas\n"
                                  "17-17 property shapes\n"
                                  "20-22 enum Kind\n"
                                  "24-26 actor Counter\n"
                                  "25-25 property value\n"
                                  "28-30 extensionDecl Square\n"
                                  "29-29 property unit\n"
                                  "32-32 typeAlias Area\n"
                                  "34-36 function describe\n"},
                      FixtureCase{"TypeScript", "sample.ts", HighlighterLanguage::typescript,
                                  "4-6 interface Shape\n"
                                  "8-8 typeAlias Id\n"
                                  "10-12 class Base\n"
                                  "14-26 class Circle\n"
                                  "15-17 method constructor\n"
                                  "19-21 method area\n"
                                  "23-25 method name\n"
                                  "28-28 function make\n"
                                  "30-32 function describe\n"},
                      FixtureCase{"Tsx", "sample.tsx", HighlighterLanguage::tsx,
                                  "3-5 interface Props\n"
                                  "7-7 typeAlias Size\n"
                                  "9-12 function Card\n"
                                  "14-14 function Badge\n"}),
    [](const auto& info) { return info.param.name; });

// Reads signatures from a whole fixture. Only three are compared: a class with its heritage
// clauses, a method with its return type, and an arrow function bound to a name.
TEST(SymbolExtractorTest, SignaturesComeFromTheFirstLine) {
  auto result = SymbolExtractor{}.extract("sample.ts", testing::fixture("sample.ts"));
  ASSERT_FALSE(result.symbols.empty());
  std::map<std::string, std::optional<std::string>> signatures;
  // Keyed by name, so a later record would replace an earlier one of the same name. That does no
  // harm here, because the expected table for sample.ts lists each name once.
  for (const auto& r : result.symbols) signatures[r.name] = r.signature;
  // Looking up a name that was not extracted inserts an empty optional, so the comparison fails
  // with a readable message instead of crashing.
  EXPECT_EQ(signatures["Circle"], "class Circle extends Base implements Shape");
  EXPECT_EQ(signatures["area"], "area(): number");
  // The signature begins at the bound name, not at a declaring keyword, and keeps the arrow
  // function's body because no brace cuts it off.
  EXPECT_EQ(signatures["make"], "make = (r: number): Circle => new Circle(r)");
}

// The source of each case must declare exactly one symbol, since the test reads only the first
// record and insists on a count of one.
struct SignatureCase {
  std::string name;
  std::string source;
  // Optional to match the record's own field, so that a missing signature and an empty one remain
  // different expectations.
  std::optional<std::string> expected;
};

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

// The path is fixed to a.py, so each source in the table is parsed as Python.
TEST_P(SignatureTest, SummarisesTheDeclaration) {
  auto result = SymbolExtractor{}.extract("a.py", GetParam().source);
  // This has to be a fatal check, because the next line indexes the first record. On failure it
  // prints the first diagnostic, if there is one, which tells a parse error from a wrong symbol
  // count.
  ASSERT_EQ(result.symbols.size(), 1U) << (result.diagnostics.empty() ? "" : result.diagnostics[0].message);
  EXPECT_EQ(result.symbols[0].signature, GetParam().expected);
}

// Builds names of an exact length in one-byte letters, so characters and bytes agree and the
// length limit can be met to the character.
std::string longName(std::size_t length) { return std::string(length, 'n'); }

// The rules shown are: only the first line counts, runs of spaces and tabs become one space, and
// text from the first brace on is dropped, even when that brace opens a default value, so "def
// f(a={'k': 1}):" ends at "a=". For the limit, 149 letters give 4 + 149 + 8 = 161 characters, one
// too many. The first 157 are kept, which is "def ", the name and "(): ", and three dots bring the
// result back to 160.
INSTANTIATE_TEST_SUITE_P(
    Python, SignatureTest,
    ::testing::Values(SignatureCase{"TabsAndRunsCollapse", "def  f(a,\t\tb):\n    pass\n", "def f(a, b):"},
                      SignatureCase{"ParametersOnLaterLinesAreLeftOut", "def f(a,\n      b):\n    pass\n", "def f(a,"},
                      SignatureCase{"TextAfterBraceIsDropped", "def f(a={'k': 1}):\n    pass\n", "def f(a="},
                      // "def " + 148 characters + "(): pass" is exactly 160 characters.
                      SignatureCase{"ExactlyOneHundredSixtyStays", "def " + longName(148) + "(): pass\n",
                                    "def " + longName(148) + "(): pass"},
                      SignatureCase{"LongerIsCutTo157PlusDots", "def " + longName(149) + "(): pass\n",
                                    "def " + longName(149) + "(): ..."}),
    [](const auto& info) { return info.param.name; });

TEST(SymbolExtractorTest, CutsLongSignaturesByCharacters) {
  // Each "é" is one character but two bytes; the cut counts characters.
  std::string name;
  // The line becomes 4 + 200 + 3 = 207 characters, well over the limit of 160. Keeping 157
  // characters leaves "def " and 153 letters. Keeping 157 bytes would leave 153 bytes for two-byte
  // letters, an odd number, and split the last one.
  for (int i = 0; i < 200; ++i) name += "é";
  auto result = SymbolExtractor{}.extract("a.py", "def " + name + "():\n    pass\n");
  ASSERT_EQ(result.symbols.size(), 1U);
  // Fatal, because both checks below dereference the optional.
  ASSERT_TRUE(result.symbols[0].signature);
  EXPECT_EQ(text::graphemeCount(*result.symbols[0].signature), 160U);
  // A whole letter directly before the dots shows that the cut fell between characters.
  EXPECT_TRUE(result.symbols[0].signature->ends_with("é..."));
}

TEST(SymbolExtractorTest, OrdersByLineThenName) {
  auto result = SymbolExtractor{}.extract("a.js", "class Zed { b() {} a() {} }\nfunction a() {}\nfunction a2() {}\n");
  EXPECT_EQ(describe(result.symbols),
            "1-1 class Zed\n"
            "1-1 method a\n"
            "1-1 method b\n"
            "2-2 function a\n"
            "3-3 function a2\n");
  // Two records equal in line, kind and name are both kept, so callers cannot rely on records
  // being unique.
  auto twice = SymbolExtractor{}.extract("a.js", "function f() {} function f() {}\n");
  EXPECT_EQ(describe(twice.symbols), "1-1 function f\n1-1 function f\n");
}

// Describes a failure as seen through both calls: language, kind and message for extract;
// language, message and readiness for definitions.
struct FailureCase {
  std::string name;
  std::string path;
  std::string source;
  // The language recognised from the path, whether or not it has symbol rules. For example, a.css
  // is recognised as CSS and still unsupported, while docs/README has no language at all.
  std::optional<HighlighterLanguage> language;
  SymbolExtractionDiagnostic::Kind kind;
  std::string message;
  // Follows the kind in the table: an unsupported language gives unsupported, a parse failure
  // gives failed.
  CodeIntelligenceReadiness readiness;
};

class SymbolFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Sends the same path and source through extract and then definitions, so the two must agree on
// the language and the message of a failure.
TEST_P(SymbolFailureTest, ReportsOneDiagnosticAndNoSymbols) {
  const auto& c = GetParam();
  auto result = SymbolExtractor{}.extract(c.path, c.source);
  EXPECT_EQ(result.language, c.language);
  EXPECT_TRUE(result.symbols.empty());
  // Fatal, because the checks below index the first diagnostic; the same holds for the count check
  // on the definitions further down.
  ASSERT_EQ(result.diagnostics.size(), 1U);
  EXPECT_EQ(result.diagnostics[0].kind, c.kind);
  EXPECT_EQ(result.diagnostics[0].message, c.message);

  auto definitions = SymbolExtractor{}.definitions(c.path, c.source);
  EXPECT_EQ(definitions.readiness, c.readiness);
  // The source is filled in even when nothing could be extracted, so a caller can still tell which
  // file the failure belongs to.
  ASSERT_TRUE(definitions.source);
  EXPECT_EQ(definitions.source->filePath, c.path);
  if (c.language) {
    ASSERT_TRUE(definitions.source->language);
    // The two results hold the language in different types, so they are compared through their raw
    // values.
    EXPECT_EQ(definitions.source->language->rawValue, rawValue(*c.language));
  } else {
    EXPECT_FALSE(definitions.source->language);
  }
  ASSERT_EQ(definitions.diagnostics.size(), 1U);
  // Both kinds of failure are reported as warnings; what separates them for a caller is the
  // readiness, not the severity.
  EXPECT_EQ(definitions.diagnostics[0].severity, CodeIntelligenceDiagnosticSeverity::warning);
  EXPECT_EQ(definitions.diagnostics[0].message, c.message);
  EXPECT_EQ(definitions.diagnostics[0].backend, CodeIntelligenceBackend::treeSitter());
}

// The first four cases are turned away for their language, and Dockerfile shows that a file name
// without an extension can still be recognised. The last two are parse failures: one bad statement
// in main.go costs the file all its symbols, although func main itself is readable, and a.c fails
// merely because the semicolon after "return 0" is missing. The messages quote the full path as
// given, not just the file name.
INSTANTIATE_TEST_SUITE_P(
    Failures, SymbolFailureTest,
    ::testing::Values(
        FailureCase{"NoLanguage", "docs/README", "text", std::nullopt,
                    SymbolExtractionDiagnostic::Kind::unsupportedLanguage,
                    "Symbol extraction is not supported for 'docs/README'.", CodeIntelligenceReadiness::unsupported},
        FailureCase{"LanguageWithoutRules", "a.css", ".a { }", HighlighterLanguage::css,
                    SymbolExtractionDiagnostic::Kind::unsupportedLanguage,
                    "Symbol extraction is not supported for 'a.css'.", CodeIntelligenceReadiness::unsupported},
        FailureCase{"Json", "package.json", "{}", HighlighterLanguage::json,
                    SymbolExtractionDiagnostic::Kind::unsupportedLanguage,
                    "Symbol extraction is not supported for 'package.json'.", CodeIntelligenceReadiness::unsupported},
        FailureCase{"NoGrammar", "Dockerfile", "FROM x", HighlighterLanguage::dockerfile,
                    SymbolExtractionDiagnostic::Kind::unsupportedLanguage,
                    "Symbol extraction is not supported for 'Dockerfile'.", CodeIntelligenceReadiness::unsupported},
        FailureCase{"OneSyntaxError", "src/main.go", "package main\n\nfunc main() {\n\tx := \n}\n",
                    HighlighterLanguage::go, SymbolExtractionDiagnostic::Kind::parseFailure,
                    "Tree-sitter reported parse errors in 'src/main.go'.", CodeIntelligenceReadiness::failed},
        FailureCase{"MissingNode", "a.c", "int main(void) { return 0 }", HighlighterLanguage::c,
                    SymbolExtractionDiagnostic::Kind::parseFailure, "Tree-sitter reported parse errors in 'a.c'.",
                    CodeIntelligenceReadiness::failed}),
    [](const auto& info) { return info.param.name; });

// Empty input in a supported language is a success, not a failure: the result is ready, has no
// diagnostics, and reports neither a limit nor omitted items.
TEST(SymbolExtractorTest, EmptySourceIsReadyWithNothing) {
  auto result = SymbolExtractor{}.definitions("a.swift", "");
  EXPECT_TRUE(result.items.empty());
  EXPECT_TRUE(result.diagnostics.empty());
  EXPECT_EQ(result.readiness, CodeIntelligenceReadiness::ready);
  EXPECT_EQ(result.limit, std::nullopt);
  EXPECT_EQ(result.omittedCount, 0);
  EXPECT_EQ(result.backend, CodeIntelligenceBackend::treeSitter());
}

// Follows one record into a definition. The field x is no symbol of its own, so the struct is the
// single item.
TEST(SymbolExtractorTest, DefinitionsCarryTheRecords) {
  auto result = SymbolExtractor{}.definitions("lib/a.rs", "struct S {\n    x: i32,\n}\n");
  ASSERT_EQ(result.items.size(), 1U);
  const CodeSymbolDefinition& d = result.items[0];
  EXPECT_EQ(d.symbol, (CodeSymbolIdentity{"S", CodeSymbolKind::struct_}));
  EXPECT_EQ(d.range, SourceRange::make("lib/a.rs", 1, 3));
  EXPECT_EQ(d.signature, "struct S");
  EXPECT_EQ(d.backend, CodeIntelligenceBackend::treeSitter());
  EXPECT_EQ(d.confidence, CodeIntelligenceConfidence::high);
  // Tests both optionals in order, since the lines below reach through the source into its
  // language.
  ASSERT_TRUE(result.source && result.source->language);
  EXPECT_EQ(result.source->language->rawValue, "rust");
  EXPECT_EQ(result.source->revision, std::nullopt);
}

// The size and the membership checks work together: fourteen distinct languages are listed, so if
// each is present and the size is 14, there can be no others. Supporting another language means
// changing the count and the list here, and the fixture table above should gain a row.
TEST(SymbolExtractorTest, SupportsFourteenLanguages) {
  const auto& supported = SymbolExtractor::supportedLanguages();
  EXPECT_EQ(supported.size(), 14U);
  for (auto language :
       {HighlighterLanguage::c, HighlighterLanguage::cpp, HighlighterLanguage::dart, HighlighterLanguage::go,
        HighlighterLanguage::java, HighlighterLanguage::javascript, HighlighterLanguage::kotlin,
        HighlighterLanguage::php, HighlighterLanguage::python, HighlighterLanguage::ruby, HighlighterLanguage::rust,
        HighlighterLanguage::swift, HighlighterLanguage::tsx, HighlighterLanguage::typescript}) {
    EXPECT_TRUE(supported.contains(language)) << rawValue(language);
  }
}

// The extension in the path selects the language, so the same source text can have different
// expectations, as the prototype of f does in C and C++.
struct KindCase {
  std::string name;
  std::string path;
  std::string source;
  std::string expected;
};

class DeclarationKindTest : public ::testing::TestWithParam<KindCase> {};

// Takes small inline sources, so each row can isolate one classification rule without a fixture
// file.
TEST_P(DeclarationKindTest, ClassifiesByTheTables) {
  auto result = SymbolExtractor{}.extract(GetParam().path, GetParam().source);
  // Fatal because a failed parse also yields no symbols. The C case expects an empty text, and
  // without this check a parse error would satisfy it.
  ASSERT_TRUE(result.diagnostics.empty()) << result.diagnostics[0].message;
  EXPECT_EQ(describe(result.symbols), GetParam().expected);
}

// Context often decides the kind: a Python function inside another function stays a function,
// while a Rust trait's fn is a method even without a body. A C++ prototype counts as a function,
// and the name of g is found behind its pointer. In JavaScript the value decides, so c = 3 yields
// nothing. A declaration with several names gives one record under the first, so "int a = 1, b" in
// Java reports only a.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeclarationKindTest,
    ::testing::Values(KindCase{"CDeclarationsAreNoSymbols", "a.c", "int f(void);\nint x;\n", ""},
                      KindCase{"CppPrototypeAndVariable", "a.cpp", "int f(void);\nint *g();\nint x;\n",
                               "1-1 function f\n2-2 function g\n"},
                      KindCase{"CppStructWithoutBody", "a.cpp", "struct S;\n", "1-1 struct S\n"},
                      KindCase{"GoTypeKinds", "a.go", "package p\ntype A []int\ntype B = func()\ntype C struct{}\n",
                               "2-2 typeAlias A\n3-3 typeAlias B\n4-4 struct C\n"},
                      KindCase{"JsValueKinds", "a.js", "const a = () => 1, b = function* () {}, c = 3;\n",
                               "1-1 function a\n1-1 function b\n"},
                      // Several declarators: the first names the declaration.
                      KindCase{"JavaFieldsAndConstants", "a.java",
                               "class A { int a = 1, b; static final int C = 2; }\ninterface I { int D = 3; }\n",
                               "1-1 class A\n1-1 property C\n1-1 property a\n2-2 property D\n2-2 interface I\n"},
                      KindCase{"KotlinEnumInsideClass", "a.kt", "class A {\n    enum class E { X }\n}\ninterface I\n",
                               "1-3 enum A\n2-2 enum E\n4-4 interface I\n"},
                      KindCase{"KotlinEnumClassMembersAreMethods", "a.kt",
                               "enum class E {\n    X;\n\n    fun f() = 1\n}\n", "1-5 enum E\n4-4 method f\n"},
                      KindCase{"PhpPropertiesWithoutDollar", "a.php",
                               "<?php\nclass A {\n    public static ?int $a = 1, $b;\n    var $c;\n}\n",
                               "2-5 class A\n3-3 property a\n4-4 property c\n"},
                      KindCase{"PythonNestedFunction", "a.py", "def f():\n    def g():\n        pass\n",
                               "1-3 function f\n2-3 function g\n"},
                      KindCase{"RubyTopLevelMethod", "a.rb", "def f\nend\n", "1-2 function f\n"},
                      KindCase{"RustTraitMethod", "a.rs", "trait T { fn f(&self); }\nfn g() {}\n",
                               "1-1 interface T\n1-1 method f\n2-2 function g\n"},
                      KindCase{"SwiftKeywordDecidesKind", "a.swift", "class C {}\nstruct S {}\nenum E {}\n",
                               "1-1 class C\n2-2 struct S\n3-3 enum E\n"}),
    [](const auto& info) { return info.param.name; });

// Starts from two equal records and then changes one field, so the inequality below can come only
// from the signature.
TEST(SymbolRecordTest, EqualityAndHashCoverAllFields) {
  SymbolRecord a{"f", SymbolKind::function, "a.c", 1, 2, std::nullopt};
  SymbolRecord b = a;
  EXPECT_EQ(a, b);
  // Equal records must hash equally, or unordered containers would fail to find them. Unequal
  // hashes are not asserted for the changed copy, since collisions are allowed.
  EXPECT_EQ(std::hash<SymbolRecord>{}(a), std::hash<SymbolRecord>{}(b));
  // An empty signature is not the same as none: "" and an absent value must compare unequal.
  b.signature = "";
  EXPECT_NE(a, b);
  // The enumerator carries a trailing underscore because class is a C++ keyword; the text name
  // goes without it.
  EXPECT_EQ(enumName(SymbolKind::class_), "class");
  EXPECT_EQ(enumFromName<SymbolKind>("extensionDecl"), SymbolKind::extensionDecl);
  // An unknown name gives an empty optional, not a default kind, so callers have to handle that
  // case.
  EXPECT_EQ(enumFromName<SymbolKind>("unknown"), std::nullopt);
}

}  // namespace
}  // namespace quorvex
