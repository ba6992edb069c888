/*
 * Shrinks a source file to its outline by walking its lines once with a running brace depth.
 * compress() takes each line's effect on the depth from braceDelta() and, outside a collapsible
 * body, asks isBodyOpener() whether the line starts one. Body lines are then buffered until the
 * depth falls back to the opener's, and the buffer is emitted line by line or as one marker. Every
 * input line appears in the result once, in order, as itself or within a marker's range.
 */
#include "CoreReviewEngine/CodeAwareCompressor.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/TextUnits.h"

#include <array>

namespace quorvex {

namespace {

// Entries are lower case because compress() lowers the extension before the lookup. Each also has
// a branch in isBodyOpener(); an extension added here alone would have no structural keywords, so
// its type bodies would collapse too.
constexpr std::array<std::string_view, 19> kSupportedExtensions{
    "swift", "js", "ts", "jsx", "tsx", "mjs", "cjs", "go", "java", "kt", "rs", "c", "cpp", "cc", "cxx", "h", "hpp", "m", "mm"};

bool isSupported(std::string_view extension) {
  for (const std::string_view e : kSupportedExtensions) {
    if (e == extension) return true;
  }
  return false;
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> options) {
  for (const std::string_view o : options) {
    if (o == value) return true;
  }
  return false;
}

bool isWhitespace(char32_t scalar) { return text::isInTrimSet(scalar, text::TrimSet::whiteSpaceProperty); }

/// The leading spaces and tabs.
std::string_view indentOf(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(0, i);
}

/// The characters before the first white space, "(" or ":".
std::string_view firstWord(std::string_view declaration) {
  for (const auto [offset, length, scalar] : text::ScalarView(declaration)) {
    if (isWhitespace(scalar) || scalar == '(' || scalar == ':') return declaration.substr(0, offset);
  }
  return declaration;
}

/// The second piece of the text split at runs of white space, or empty.
std::string_view secondWord(std::string_view declaration) {
  // Counts the finished pieces, so leading white space adds nothing: "class func make()" closes
  // "class" at index 0 and returns "func" at index 1.
  int index = 0;
  std::size_t start = std::string_view::npos;
  for (const auto [offset, length, scalar] : text::ScalarView(declaration)) {
    if (isWhitespace(scalar)) {
      if (start != std::string_view::npos) {
        if (index == 1) return declaration.substr(start, offset - start);
        ++index;
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = offset;
    }
  }
  if (start != std::string_view::npos && index == 1) return declaration.substr(start);
  return {};
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

const CodeAwareCompressor& CodeAwareCompressor::default_() {
  // Built on the first call and shared from then on. The designated initializers must keep the
  // order in which the header declares the fields, or this does not compile.
  static const CodeAwareCompressor compressor{
      .maxBodyLines = 5,
      .declarationModifiers = {"abstract", "async", "const", "export", "default", "final", "fileprivate", "internal",
                               "nonisolated", "open", "private", "protected", "pub", "public", "sealed", "unsafe"},
      .swiftStructuralKeywords = {"actor", "class", "enum", "extension", "protocol", "struct"},
      .swiftClassMemberKeywords = {"func", "subscript", "var"},
      .rustStructuralKeywords = {"enum", "mod", "struct", "trait", "union"},
      .javascriptStructuralKeywords = {"class", "enum", "interface", "module", "namespace"},
      .jvmStructuralKeywords = {"annotation", "class", "enum", "interface", "object", "record", "sealed"},
      .cFamilyStructuralKeywords = {"class", "enum", "namespace", "struct", "union"}};
  return compressor;
}

// The string state starts afresh on each line. A line "} else {" gives -1 + 1 = 0, and "log("{")
// {" gives 1, since the quoted brace is passed over.
std::int64_t CodeAwareCompressor::braceDelta(std::string_view line) {
  std::int64_t delta = 0;
  bool inString = false;
  bool skipNext = false;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t next = textunits::nextScalarOffset(line, i);
    const char c = line[i];
    const bool mark = (c == '"' || c == '\\' || c == '/' || c == '{' || c == '}') &&
                      textunits::isStandaloneCharacter(line, i);
    if (inString) {
      // The scalar after a backslash is skipped whatever it is, so an escaped quote does not end
      // the string and an escaped backslash does not escape what follows it.
      if (skipNext) {
        skipNext = false;
      } else if (mark && c == '\\') {
        skipNext = true;
      } else if (mark && c == '"') {
        inString = false;
      }
    } else if (mark) {
      if (c == '"') {
        inString = true;
      } else if (c == '/' && next < line.size() && line[next] == '/' && textunits::isStandaloneCharacter(line, next)) {
        break;  // the rest is a comment
      } else if (c == '{') {
        ++delta;
      } else if (c == '}') {
        --delta;
      }
    }
    i = next;
  }
  return delta;
}

bool CodeAwareCompressor::isBodyOpener(std::string_view line, std::string_view extension) const {
  const std::string_view t = textunits::trimBlanks(line);
  if (t.empty() || t.back() != '{' || !textunits::isStandaloneCharacter(t, t.size() - 1)) return false;
  for (const std::string_view prefix : {"@", "#", "// ", "/* ", "* "}) {
    if (startsWith(t, prefix)) return false;
  }
  std::string_view declaration = textunits::trimBlanks(t.substr(0, t.size() - 1));
  // Each round cuts something off the front, so the loop ends: "public final class Foo" comes down
  // to "class Foo". "pub(crate)" needs its own step because firstWord() stops at "(" and would
  // leave "(crate)" in front of the keyword.
  for (;;) {
    if (startsWith(declaration, "pub(")) {
      const std::size_t close = declaration.find(')');
      if (close != std::string_view::npos) {
        declaration = textunits::trimBlanks(declaration.substr(close + 1));
        continue;
      }
    }
    const std::string_view word = firstWord(declaration);
    if (!word.empty() && declarationModifiers.contains(word)) {
      declaration = textunits::trimBlanks(declaration.substr(word.size()));
      continue;
    }
    break;
  }
  const std::string_view word = firstWord(declaration);
  bool structural = false;
  if (extension == "swift") {
    // In Swift "class" also marks type members: "class func make()" is a function whose body may
    // collapse, while "class Foo" is structural.
    structural = swiftStructuralKeywords.contains(word) &&
                 !(word == "class" && swiftClassMemberKeywords.contains(secondWord(declaration)));
  } else if (extension == "rs") {
    // firstWord() stops at white space and ":", so "impl<T: Bound> Foo" yields "impl<T"; the
    // prefix test catches such generic forms.
    structural = word == "impl" || startsWith(word, "impl<") || rustStructuralKeywords.contains(word);
  } else if (isOneOf(extension, {"js", "ts", "jsx", "tsx", "mjs", "cjs"})) {
    structural = javascriptStructuralKeywords.contains(word) ||
                 (startsWith(declaration, "type ") && declaration.find('=') != std::string_view::npos);
  } else if (extension == "go") {
    structural = word == "type";
  } else if (isOneOf(extension, {"java", "kt"})) {
    structural = jvmStructuralKeywords.contains(word);
  } else if (isOneOf(extension, {"c", "cpp", "cc", "cxx", "h", "hpp", "m", "mm"})) {
    structural = cFamilyStructuralKeywords.contains(word);
  }
  return !structural;
}

std::vector<CodeAwareCompressor::Line> CodeAwareCompressor::compress(const std::vector<std::string>& lines,
                                                                     std::string_view fileExtension) const {
  const std::string extension = text::lowercased(fileExtension);
  std::vector<Line> out;
  out.reserve(lines.size());
  if (!isSupported(extension)) {
    for (std::size_t i = 0; i < lines.size(); ++i) out.push_back(Line::kept(static_cast<std::int64_t>(i) + 1, lines[i]));
    return out;
  }

  std::int64_t depth = 0;
  bool bodyOpen = false;
  std::int64_t bodyDepth = 0;
  std::int64_t bufferStart = 0;  // number of the first buffered line; 0 when the buffer is empty
  std::int64_t bufferEnd = 0;
  std::string bufferIndent;
  const auto flush = [&] {
    if (bufferStart == 0) return;
    if (bufferEnd - bufferStart + 1 > maxBodyLines) {
      out.push_back(Line::collapsed(bufferStart, bufferEnd, bufferIndent));
    } else {
      for (std::int64_t n = bufferStart; n <= bufferEnd; ++n) out.push_back(Line::kept(n, lines[static_cast<std::size_t>(n - 1)]));
    }
    bufferStart = 0;
  };

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto number = static_cast<std::int64_t>(i) + 1;
    const std::string& line = lines[i];
    const std::int64_t delta = braceDelta(line);
    const std::int64_t after = depth + delta;
    // Lines inside a body are not tested as openers, so nested blocks belong to the outer run.
    // With bodyDepth 0 and depth 1, "} else {" leaves the depth at 1, so both branches go into one
    // buffer.
    if (bodyOpen && bodyDepth < depth) {
      if (after <= bodyDepth) {
        flush();
        bodyOpen = false;
        out.push_back(Line::kept(number, line));
      } else {
        if (bufferStart == 0) {
          bufferStart = number;
          bufferIndent = std::string(indentOf(line));
        }
        bufferEnd = number;
      }
    } else {
      flush();
      out.push_back(Line::kept(number, line));
      if (delta >= 1 && isBodyOpener(line, extension)) {
        bodyOpen = true;
        // depth still holds the value before this line, so the body ends at the line that brings
        // the balance back to where the opener found it.
        bodyDepth = depth;
      }
    }
    depth = after;
  }
  // A body still open at the end of the file has its lines in the buffer; without this call they
  // would be lost.
  flush();
  return out;
}

}  // namespace quorvex
