/*
 * Wraps the tree-sitter C API for UTF-16 text and evaluates the text predicates of queries, which
 * the C library only hands over as lists of steps. A parser needs its language set before it can
 * turn text into a tree; a query is compiled once, with its predicates decoded and its regexes
 * compiled then, so that mistakes in it throw on construction and not while matching. A cursor
 * runs a query over a node, and each match counts only once predicatesHold accepts it against the
 * same text that was parsed. Regex results are remembered inside the query and written without a
 * lock, even through const methods, so two threads must not test matches of one query at the same
 * time.
 */
#include "HighlightKit/TreeSitterBinding.h"

#include "HighlightKit/HighlighterError.h"
#include "PlatformFoundation/Text.h"

#include <fmt/format.h>
#include <unicode/uregex.h>

#include <algorithm>
#include <bitset>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace quorvex::ts {

namespace {

// Lets unique_ptr own the C handle, so a regex is closed even when reading a later predicate
// throws.
struct RegexDeleter {
  void operator()(URegularExpression* regex) const noexcept { uregex_close(regex); }
};
using Regex = std::unique_ptr<URegularExpression, RegexDeleter>;

// The switch has no default, so a compiler can warn when the enum gains a value; the return after
// it covers values outside the enum.
std::string_view queryErrorName(TSQueryError error) {
  switch (error) {
    case TSQueryErrorNone:
      return "no error";
    case TSQueryErrorSyntax:
      return "syntax error";
    case TSQueryErrorNodeType:
      return "unknown node type";
    case TSQueryErrorField:
      return "unknown field";
    case TSQueryErrorCapture:
      return "unknown capture";
    case TSQueryErrorStructure:
      return "impossible pattern structure";
    case TSQueryErrorLanguage:
      return "incompatible language";
  }
  return "unknown error";
}

}  // namespace

namespace {

/// The text of the range in the source; empty when the range lies outside.
std::u16string_view rangeText(Range16 range, std::u16string_view source) {
  // Both ends are checked in signed 64-bit arithmetic before the casts, as a negative value cast
  // to size_t would become a huge offset. A range ending exactly at the end of the text passes:
  // location 3, length 2 fits a text of 5 units.
  if (range.location < 0 || range.length < 0 ||
      range.location + range.length > static_cast<std::int64_t>(source.size())) {
    return {};
  }
  return source.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

}  // namespace

// The result is a view into the source, so it lives no longer than that text, and the source must
// be the text the node's tree was parsed from.
std::u16string_view nodeText(TSNode node, std::u16string_view source) { return rangeText(nodeRange(node), source); }

// The C API signals a missing child with a null node; turning it into nullopt keeps callers from
// passing a null node on.
std::optional<TSNode> childByField(TSNode node, std::string_view field) {
  TSNode child = ts_node_child_by_field_name(node, field.data(), static_cast<std::uint32_t>(field.size()));
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

// Empty for a tree that was never produced, such as one from a refused text. The node refers to
// memory of the tree and must not be used after the tree is gone.
std::optional<TSNode> Tree::root() const {
  if (!tree_) return std::nullopt;
  TSNode root = ts_tree_root_node(tree_.get());
  if (ts_node_is_null(root)) return std::nullopt;
  return root;
}

Parser::Parser() : parser_(ts_parser_new()) {
  if (!parser_) throw std::bad_alloc();
}

// Must succeed before parse, since tree-sitter produces no tree without a language. A null grammar
// is refused first, because its ABI version is read for the second message.
void Parser::setLanguage(const TSLanguage* language, std::string_view name) {
  if (language == nullptr) {
    throw HighlighterError::languageRefused(std::string(name), "no grammar is compiled in");
  }
  if (!ts_parser_set_language(parser_.get(), language)) {
    throw HighlighterError::languageRefused(
        std::string(name), fmt::format("grammar ABI version {} is outside {}...{}", ts_language_abi_version(language),
                                       TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, TREE_SITTER_LANGUAGE_VERSION));
  }
}

// Parses from scratch, with no old tree to reuse. The limit is 2147483647 units, which is
// 4294967294 bytes, the largest even count that fits 32 bits; a longer text gives a Tree whose
// root() is empty, not an exception.
Tree Parser::parse(std::u16string_view text) {
  // The C API takes a 32-bit byte length.
  if (text.size() > std::numeric_limits<std::uint32_t>::max() / 2) return Tree();
  // The units are handed over as they lie in memory and declared little-endian, so this relies on
  // a little-endian host. The length is in bytes, two per unit.
  return Tree(ts_parser_parse_string_encoding(parser_.get(), nullptr, reinterpret_cast<const char*>(text.data()),
                                              static_cast<std::uint32_t>(text.size() * 2), TSInputEncodingUTF16LE));
}

namespace {

// The transparent tag, together with equal_to<>, lets the map be searched with a string view, so a
// lookup that hits allocates no string. The standard guarantees that a string and a view of the
// same text hash alike.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view text) const noexcept { return std::hash<std::u16string_view>()(text); }
};

}  // namespace

// One decoded text test of a pattern. The operator's prefixes become the two flags: "not-" clears
// positive and "any-" clears matchAll, so one evaluation path serves all forms.
struct Query::Predicate {
  enum class Op { eq, match, anyOf };
  Op op = Op::eq;
  bool positive = true;
  /// Quantified captures: every node must satisfy the test, or (the "any-" forms) one of them.
  bool matchAll = true;
  // A capture id, the value found in a match's captures[i].index, not a position in that array.
  std::uint32_t capture = 0;
  // Set only when eq compares two captures; literal is then unused.
  std::optional<std::uint32_t> otherCapture;
  std::u16string literal;
  std::vector<std::u16string> values;
  std::size_t regex = 0;  // in Regexes
};

namespace {

/// The ASCII characters a text may start with for the regex to find a match, when the regex says so
/// plainly: it starts with ^ and a literal letter, digit or underscore, a class of those (ranges and \d
/// included) or a group of alternatives spelled with those, that is not optional, and has no other
/// alternative at its top level. Nothing for any other regex. Texts starting with another ASCII
/// character cannot match; the empty text neither; a text starting beyond ASCII says nothing.
std::optional<std::bitset<128>> firstCharacters(std::u16string_view pattern) {
  auto word = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
  };
  // Without a leading ^ a match could start anywhere, so the first character of the text would
  // prove nothing.
  if (pattern.size() < 2 || pattern[0] != u'^') return std::nullopt;
  std::bitset<128> first;
  std::size_t at = 1;
  if (pattern[at] == u'[') {
    ++at;
    bool any = false;
    while (at < pattern.size() && pattern[at] != u']') {
      char16_t c = pattern[at];
      // ICU's \d also matches digits beyond ASCII; only the ASCII ones fit the set, which is one
      // reason why finds still runs the regex on texts that start beyond ASCII.
      if (c == u'\\' && at + 1 < pattern.size() && pattern[at + 1] == u'd') {
        for (char16_t digit = u'0'; digit <= u'9'; ++digit) first.set(digit);
        at += 2;
      } else if (!word(c)) {
        // Also turns away negated classes such as [^a], whose ^ is not a word character, and other
        // escapes.
        return std::nullopt;
      } else if (at + 2 < pattern.size() && pattern[at + 1] == u'-' && pattern[at + 2] != u']') {
        // A range such as a-f sets six bits and takes three characters of the pattern. Only its
        // ends need to be word characters: A-z also sets the punctuation between Z and a, just as
        // the regex accepts it.
        char16_t last = pattern[at + 2];
        if (!word(last) || last < c) return std::nullopt;
        for (char16_t member = c; member <= last; ++member) first.set(member);
        at += 3;
      } else {
        first.set(c);
        ++at;
      }
      any = true;
    }
    // Refuses an unclosed class and an empty one.
    if (at == pattern.size() || !any) return std::nullopt;
    ++at;
  } else if (pattern[at] == u'(') {
    ++at;
    // True while the next character would begin an alternative, so that only first letters are
    // recorded: ^(if|else) gives i and e. A group that opens with "?" falls out at the word test.
    bool alternativeStarts = true;
    while (at < pattern.size() && pattern[at] != u')') {
      char16_t c = pattern[at++];
      if (c == u'|' && !alternativeStarts) {
        alternativeStarts = true;
        continue;
      }
      if (!word(c)) return std::nullopt;
      if (alternativeStarts) first.set(c);
      alternativeStarts = false;
    }
    // A group that is empty or ends in "|" can match nothing at all, so the text after it could
    // start with anything.
    if (at == pattern.size() || alternativeStarts) return std::nullopt;
    ++at;
  } else if (word(pattern[at])) {
    first.set(pattern[at++]);
  } else {
    return std::nullopt;
  }
  // In ^a?b the a may be absent and "b" matches, so a set holding only a would wrongly reject it.
  // A "+" is fine, as it still demands one occurrence.
  if (at < pattern.size() && (pattern[at] == u'?' || pattern[at] == u'*' || pattern[at] == u'{')) return std::nullopt;
  // In ^a|b the second branch is not anchored. Bars nested deeper, as in ^a(b|c), are refused too,
  // which costs only the shortcut and never a correct answer.
  if (pattern.find(u'|', at) != std::u16string_view::npos) return std::nullopt;
  return first;
}

}  // namespace

/// The distinct regular expressions of the query's #match? predicates, and what each finds in the
/// node texts seen so far, by text: the same names come back all through a file, and running a regex
/// costs far more than a lookup. One node is mostly tested by several patterns in a row (an identifier
/// by every pattern on identifiers), which the last text looked up serves without hashing it again.
/// Bounded, as a query outlives its texts.
struct Query::Regexes {
  // An index into this vector is the regex number used everywhere else; compiled and
  // firstCharacters must grow in step with it.
  std::vector<std::u16string> patterns;
  std::vector<Regex> compiled;
  /// By regex: the characters a matching text starts with, when known (most identifiers of a file
  /// fail a test such as ^[A-Z] on their first character, without a lookup).
  std::vector<std::optional<std::bitset<128>>> firstCharacters;
  /// By text, by regex: -1 not run yet, else whether it finds a match.
  std::unordered_map<std::u16string, std::vector<std::int8_t>, TextHash, std::equal_to<>> found;
  // Points at an entry of found. Entries of an unordered_map keep their address when it grows, so
  // only clear() invalidates this pointer.
  std::pair<const std::u16string, std::vector<std::int8_t>>* last = nullptr;

  static constexpr std::size_t maxRemembered = 4096;

  // Answers in order of cost: first character, last text, map, and only then the regex. For ^[A-Z]
  // the text "count" is rejected at once, without an entry in the map.
  [[nodiscard]] bool finds(std::size_t regex, std::u16string_view text) {
    if (const auto& first = firstCharacters[regex]) {
      if (text.empty() || (text[0] < 128 && !first->test(text[0]))) return false;
    }
    if (last == nullptr || last->first != text) {
      auto it = found.find(text);
      if (it == found.end()) {
        // Everything is forgotten when the limit is reached. The pointer in last dangles from here
        // until it is set again below.
        if (found.size() >= maxRemembered) found.clear();
        // The row gets one slot per regex compiled so far, so all regexes must be in place before
        // the first lookup.
        it = found.emplace(std::u16string(text), std::vector<std::int8_t>(compiled.size(), -1)).first;
      }
      last = &*it;
    }
    std::int8_t& result = last->second[regex];
    if (result < 0) {
      UErrorCode status = U_ZERO_ERROR;
      // ICU keeps a pointer to the text instead of copying it, so the search must follow while the
      // view is valid. An ICU error is remembered as no match.
      uregex_setText(compiled[regex].get(), text.data(), static_cast<std::int32_t>(text.size()), &status);
      bool finds = U_SUCCESS(status) && uregex_find(compiled[regex].get(), 0, &status);
      result = finds && U_SUCCESS(status) ? 1 : 0;
    }
    return result == 1;
  }
};

Query::Query(const TSLanguage* language, std::string_view source, std::string origin) {
  if (language == nullptr) throw HighlighterError::invalidQuery(origin, 0, "no grammar to compile it for");
  if (source.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw HighlighterError::invalidQuery(origin, 0, "query too large");
  }
  std::uint32_t errorOffset = 0;
  TSQueryError error = TSQueryErrorNone;
  // The C library copies what it needs from the source, so the caller's buffer may go once the
  // constructor returns.
  query_.reset(ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()), &errorOffset, &error));
  if (!query_) {
    // Point at the line as well: offsets into a 300-line file are hard to read.
    auto line =
        1 + std::count(source.begin(), source.begin() + std::min<std::size_t>(errorOffset, source.size()), '\n');
    throw HighlighterError::invalidQuery(origin, errorOffset, fmt::format("{} (line {})", queryErrorName(error), line));
  }
  // Names are stored in order of capture id, so a capture's index in a match is also its index
  // here.
  std::uint32_t count = ts_query_capture_count(query_.get());
  captureNames_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    const char* name = ts_query_capture_name_for_id(query_.get(), i, &length);
    captureNames_.emplace_back(name, length);
  }
  readPredicates(origin);
}

// Defaulted here and not in the class, because destroying or moving the members needs Predicate
// and Regexes to be complete types.
Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;
Query::~Query() = default;

// Read in binary mode, so the byte offsets in error messages agree with the file on disk.
Query Query::fromFile(const TSLanguage* language, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HighlighterError::unreadableQuery(path.string(), "cannot open the file");
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) throw HighlighterError::unreadableQuery(path.string(), "read error");
  return Query(language, contents.str(), path.string());
}

// Decodes the predicates of each pattern, then derives one cheap pre-test per pattern from them.
// Throws invalidQuery on malformed arguments, giving the byte where the pattern starts, not that
// of the predicate.
void Query::readPredicates(const std::string& origin) {
  regexes_ = std::make_unique<Regexes>();
  std::uint32_t patterns = ts_query_pattern_count(query_.get());
  predicates_.resize(patterns);
  auto stringValue = [&](std::uint32_t id) {
    std::uint32_t length = 0;
    const char* value = ts_query_string_value_for_id(query_.get(), id, &length);
    return std::string(value, length);
  };
  for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
    std::uint32_t stepCount = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query_.get(), pattern, &stepCount);
    std::uint32_t begin = 0;
    // The steps of a pattern's predicates lie in one array, each predicate closed by a Done step.
    // #eq? @a "x" arrives as string, capture, string, Done: end is 3, and two arguments remain
    // after the operator.
    while (begin < stepCount) {
      std::uint32_t end = begin;
      while (end < stepCount && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
      auto invalid = [&](std::string_view why) {
        return HighlighterError::invalidQuery(origin, ts_query_start_byte_for_pattern(query_.get(), pattern),
                                              std::string(why));
      };
      if (end > begin && steps[begin].type == TSQueryPredicateStepTypeString) {
        std::string op = stringValue(steps[begin].value_id);
        const TSQueryPredicateStep* args = steps + begin + 1;
        std::uint32_t argCount = end - begin - 1;
        Predicate predicate;
        bool known = true;
        std::string_view name = op;
        // "any-" has to come off before "not-": any-not-eq? becomes eq? with both flags cleared.
        // any-of? is exempt because there the prefix is part of the name; not-any-of? still
        // reaches it through the second step.
        if (name.starts_with("any-") && name != "any-of?") {
          predicate.matchAll = false;
          name.remove_prefix(4);
        }
        if (name.starts_with("not-")) {
          predicate.positive = false;
          name.remove_prefix(4);
        }
        if (name == "eq?") {
          predicate.op = Predicate::Op::eq;
        } else if (name == "match?") {
          predicate.op = Predicate::Op::match;
        } else if (name == "any-of?" && predicate.matchAll) {
          predicate.op = Predicate::Op::anyOf;
        } else {
          // Other operators, such as the directive set!, are dropped without an error, and the
          // pattern matches as if they were absent.
          known = false;
        }
        if (known) {
          // The count is tested first, so args[0] is not read when there are no arguments. It also
          // ensures that any-of? has at least one value.
          if (argCount < 2 || args[0].type != TSQueryPredicateStepTypeCapture) {
            throw invalid(fmt::format("#{} needs a capture and a value", op));
          }
          predicate.capture = args[0].value_id;
          switch (predicate.op) {
            case Predicate::Op::eq:
              if (argCount != 2) throw invalid(fmt::format("#{} takes two arguments", op));
              if (args[1].type == TSQueryPredicateStepTypeCapture) {
                predicate.otherCapture = args[1].value_id;
              } else {
                predicate.literal = text::toUTF16(stringValue(args[1].value_id));
              }
              break;
            case Predicate::Op::match: {
              if (argCount != 2 || args[1].type != TSQueryPredicateStepTypeString) {
                throw invalid(fmt::format("#{} takes a capture and a pattern", op));
              }
              std::u16string pattern16 = text::toUTF16(stringValue(args[1].value_id));
              auto& known = regexes_->patterns;
              // A pattern seen before yields its existing index and is not compiled again, so its
              // remembered results are shared between predicates. A new one yields the current
              // size, the slot it takes once pushed below.
              predicate.regex = static_cast<std::size_t>(std::find(known.begin(), known.end(), pattern16) - known.begin());
              if (predicate.regex < known.size()) break;
              UErrorCode status = U_ZERO_ERROR;
              UParseError parseError;
              // No flags are set, so ^ matches only at the start of the text and not after line
              // breaks; firstCharacters depends on that.
              Regex regex(
                  uregex_open(pattern16.data(), static_cast<std::int32_t>(pattern16.size()), 0, &parseError, &status));
              if (U_FAILURE(status)) {
                throw invalid(fmt::format("#{} pattern \"{}\" is not a valid regular expression: {}", op,
                                          stringValue(args[1].value_id), u_errorName(status)));
              }
              // Must come before the move below, which empties pattern16.
              regexes_->firstCharacters.push_back(firstCharacters(pattern16));
              known.push_back(std::move(pattern16));
              regexes_->compiled.push_back(std::move(regex));
              break;
            }
            case Predicate::Op::anyOf:
              for (std::uint32_t i = 1; i < argCount; ++i) {
                if (args[i].type != TSQueryPredicateStepTypeString) throw invalid("#any-of? takes strings");
                predicate.values.push_back(text::toUTF16(stringValue(args[i].value_id)));
              }
              break;
          }
          predicates_[pattern].push_back(std::move(predicate));
        }
      }
      begin = end + 1;
    }
  }
  patternHasPredicates_.reserve(patterns);
  quickTests_.resize(patterns);
  for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
    const auto& predicates = predicates_[pattern];
    patternHasPredicates_.push_back(!predicates.empty());
    for (const Predicate& predicate : predicates) {
      // Only a test that each node must pass can reject on a single node. With "not-", a different
      // length means success; with "any-", another node may still pass; against a second capture
      // there is no fixed text.
      if (!predicate.positive || !predicate.matchAll || predicate.otherCapture) continue;
      QuickTest& quick = quickTests_[pattern];
      // The first usable predicate decides and the rest are left alone. For "self" the quick test
      // holds length 4; for ^[A-Z] it holds the 26 capitals. Both are necessary conditions only: a
      // node of length 4 may still be another word.
      if (predicate.op == Predicate::Op::eq) {
        quick.capture = predicate.capture;
        quick.length = static_cast<std::int64_t>(predicate.literal.size());
        break;
      }
      if (predicate.op == Predicate::Op::match && regexes_->firstCharacters[predicate.regex]) {
        quick.capture = predicate.capture;
        quick.first = *regexes_->firstCharacters[predicate.regex];
        break;
      }
    }
  }
}

// All predicates of the pattern must hold; the first that fails ends the work. knownCapture is a
// position in match.captures, not a capture id, and known must be the range of that node, which
// saves asking tree-sitter for it again.
bool Query::predicatesHold(const TSQueryMatch& match, std::u16string_view text, std::uint32_t knownCapture,
                           Range16 known) const {
  const auto& predicates = predicates_[match.pattern_index];
  if (predicates.empty()) return true;
  // A quantified capture can occur several times in one match, so its nodes are collected in
  // capture order for comparison by position.
  auto nodesOf = [&](std::uint32_t capture) {
    std::vector<TSNode> nodes;
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
      if (match.captures[i].index == capture) nodes.push_back(match.captures[i].node);
    }
    return nodes;
  };
  for (const Predicate& predicate : predicates) {
    auto test = [&](std::u16string_view nodeText16) -> bool {
      switch (predicate.op) {
        case Predicate::Op::eq:
          return nodeText16 == predicate.literal;
        case Predicate::Op::match:
          return regexes_->finds(predicate.regex, nodeText16);
        case Predicate::Op::anyOf:
          return std::find(predicate.values.begin(), predicate.values.end(), nodeText16) != predicate.values.end();
      }
      return false;
    };
    bool holds = true;
    if (predicate.otherCapture) {
      std::vector<TSNode> nodes = nodesOf(predicate.capture);
      std::vector<TSNode> others = nodesOf(*predicate.otherCapture);
      // Nodes are compared pairwise, first with first. For #eq? one unequal pair decides against
      // the match; if all pairs agree, the counts must too, so two nodes against one fail.
      std::size_t pairs = std::min(nodes.size(), others.size());
      bool decided = false;
      for (std::size_t i = 0; i < pairs && !decided; ++i) {
        bool equal = nodeText(nodes[i], text) == nodeText(others[i], text);
        if (equal != predicate.positive && predicate.matchAll) {
          holds = false;
          decided = true;
        } else if (equal == predicate.positive && !predicate.matchAll) {
          holds = true;
          decided = true;
        }
      }
      if (!decided) holds = nodes.size() == others.size();
    } else {
      // Every node of the capture passes, or (the "any-" forms) one of them; in capture order.
      holds = predicate.matchAll;
      for (std::uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index != predicate.capture) continue;
        std::u16string_view nodeText16 =
            i == knownCapture ? rangeText(known, text) : nodeText(match.captures[i].node, text);
        // With matchAll, the first node that fails makes holds false; without it, the first that
        // passes makes holds true. A capture with no nodes keeps the starting value, so #eq? holds
        // on it and #any-eq? does not.
        if ((test(nodeText16) == predicate.positive) != predicate.matchAll) {
          holds = !predicate.matchAll;
          break;
        }
      }
    }
    if (!holds) return false;
  }
  return true;
}

QueryCursor::QueryCursor() : cursor_(ts_query_cursor_new()) {
  if (!cursor_) throw std::bad_alloc();
}

// Starts afresh, dropping the progress of an earlier run. The cursor keeps referring to the query
// and the node's tree, so both must outlive the iteration.
void QueryCursor::exec(const Query& query, TSNode node) { ts_query_cursor_exec(cursor_.get(), query.get(), node); }

// The captures array in the match belongs to the cursor and is valid only until the cursor is
// advanced or restarted. Predicates are not applied here.
bool QueryCursor::nextMatch(TSQueryMatch& match) { return ts_query_cursor_next_match(cursor_.get(), &match); }

// Goes through captures in text order, so a match with several captures comes back once for each;
// captureIndex is the position in match.captures of the current one.
bool QueryCursor::nextCapture(TSQueryMatch& match, std::uint32_t& captureIndex) {
  return ts_query_cursor_next_capture(cursor_.get(), &match, &captureIndex);
}

// Stops the remaining captures of this match from being returned by nextCapture, for instance
// after its predicates failed.
void QueryCursor::removeMatch(std::uint32_t matchID) { ts_query_cursor_remove_match(cursor_.get(), matchID); }

}  // namespace quorvex::ts
