// A code-aware skeleton of a source file: every line is kept except the bodies of functions and
// other non-structural blocks longer than maxBodyLines, which shrink to one marker. Type,
// extension, namespace and similar structural bodies are never collapsed; their members are
// scanned like any other lines, so the bodies of their functions can be.
//
// Braces are counted per line outside double-quoted strings and before "//"; a line ending in "{"
// opens a collapsible body unless it is an attribute, a preprocessor line, a comment or a
// structural declaration of the file's language (decided by its extension: Swift, JavaScript and
// TypeScript, Go, Java and Kotlin, Rust, C, C++ and Objective-C). Other extensions keep every line.
//
//   auto lines = CodeAwareCompressor::default_().compress(fileLines, "swift");
//
// A plain immutable value; compress() is pure.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class CodeAwareCompressor {
 public:
  /// One line of the skeleton: a source line kept as it is, or a run of body lines replaced by one
  /// marker (indent: the leading spaces and tabs of its first line).
  struct Line {
    enum class Case { kept, collapsed };

    [[nodiscard]] static Line kept(std::int64_t lineNumber, std::string text) {
      return {Case::kept, lineNumber, lineNumber, std::move(text)};
    }
    [[nodiscard]] static Line collapsed(std::int64_t fromLine, std::int64_t toLine, std::string indent) {
      return {Case::collapsed, fromLine, toLine, std::move(indent)};
    }

    Case which = Case::kept;
    /// lineNumber of `kept`, fromLine of `collapsed`.
    std::int64_t fromLine = 0;
    /// Equal to fromLine for `kept`.
    std::int64_t toLine = 0;
    /// text of `kept`, indent of `collapsed`.
    std::string text;

    friend bool operator==(const Line&, const Line&) = default;
  };

  std::int64_t maxBodyLines = 5;
  std::set<std::string, std::less<>> declarationModifiers;
  std::set<std::string, std::less<>> swiftStructuralKeywords;
  std::set<std::string, std::less<>> swiftClassMemberKeywords;
  std::set<std::string, std::less<>> rustStructuralKeywords;
  std::set<std::string, std::less<>> javascriptStructuralKeywords;
  std::set<std::string, std::less<>> jvmStructuralKeywords;
  std::set<std::string, std::less<>> cFamilyStructuralKeywords;

  /// The only instance the application uses: bodies over 5 lines collapse.
  [[nodiscard]] static const CodeAwareCompressor& default_();

  /// The skeleton of the lines (line 1 first) of a file with the given extension (any letter case).
  [[nodiscard]] std::vector<Line> compress(const std::vector<std::string>& lines, std::string_view fileExtension) const;

  /// The brace balance of one line ("{" +1, "}" -1), outside strings and before a "//" comment.
  [[nodiscard]] static std::int64_t braceDelta(std::string_view line);
  /// Whether the line opens a body that may collapse, for a lower-cased extension.
  [[nodiscard]] bool isBodyOpener(std::string_view line, std::string_view lowerExtension) const;
};

}  // namespace quorvex
