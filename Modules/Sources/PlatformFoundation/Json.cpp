// JSON parsing and writing with the behaviour of Swift's JSONDecoder/JSONEncoder.
#include "PlatformFoundation/Json.h"

#include "PlatformFoundation/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace quorvex {

namespace {

// Swift refuses deeper documents; so do we, which also bounds the recursion of the writer and
// of the decoders for anything that came through parseJson.
constexpr int kMaximumNestingDepth = 512;

std::string_view kindName(JsonError::Kind kind) {
  switch (kind) {
    case JsonError::Kind::keyNotFound: return "keyNotFound";
    case JsonError::Kind::valueNotFound: return "valueNotFound";
    case JsonError::Kind::typeMismatch: return "typeMismatch";
    case JsonError::Kind::dataCorrupted: return "dataCorrupted";
  }
  return "unknown";
}

// Builds the what() text of a JsonError. An empty path stands for the document root and is left
// out; otherwise the result reads like "typeMismatch at items[2]: ...".
std::string describe(JsonError::Kind kind, std::string_view path, std::string_view detail) {
  if (path.empty()) return fmt::format("{}: {}", kindName(kind), detail);
  return fmt::format("{} at {}: {}", kindName(kind), path, detail);
}

/// The article-led noun Swift's messages use for a JSON value ("a string", "an array").
std::string_view foundDescription(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "a dictionary";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
  }
  return "an unknown value";
}

/// Nesting depth of JSON text, counting brackets outside strings. Runs before the real parser so
/// that hostile input cannot build a tree too deep for the recursive code that reads it.
bool nestingWithinLimit(std::string_view text) {
  // Only the depth is judged here, not whether brackets match. Surplus closing brackets can take
  // the count below zero, and the real parser rejects such text.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets following it are still not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        // Depth 512 is accepted; the 513th open bracket is refused.
        if (++depth > kMaximumNestingDepth) return false;
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return true;
}

/// nlohmann's messages start with "[json.exception.parse_error.101] "; the log does not need that.
std::string parserMessage(const nlohmann::json::exception& e) {
  std::string_view message = e.what();
  if (!message.empty() && message.front() == '[') {
    // Without a closing "] " the message is kept whole.
    auto close = message.find("] ");
    if (close != std::string_view::npos) message.remove_prefix(close + 2);
  }
  return std::string(message);
}

// Writer ------------------------------------------------------------------------------------------

class Writer {
 public:
  // Keeps a reference to the options, so they must outlive the writer.
  explicit Writer(const JsonWriteOptions& options) : options_(options) {}

  // Appends one value to out_, recursing through writeArray and writeObject for containers. On a
  // throw, out_ holds a partial document that must not be used.
  void write(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null: out_ += "null"; return;
      case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
      // Integers are formatted in their own 64-bit type. Going through double would lose digits
      // above 2^53.
      case Json::value_t::number_integer: out_ += fmt::format("{}", value.get<std::int64_t>()); return;
      case Json::value_t::number_unsigned: out_ += fmt::format("{}", value.get<std::uint64_t>()); return;
      case Json::value_t::number_float: writeDouble(value.get<double>()); return;
      case Json::value_t::string: writeString(value.get_ref<const std::string&>()); return;
      case Json::value_t::array: writeArray(value); return;
      case Json::value_t::object: writeObject(value); return;
      case Json::value_t::binary:
      case Json::value_t::discarded: break;
    }
    // Binary and discarded values have no JSON form and end up here.
    throw JsonError(JsonError::Kind::dataCorrupted, path(), fmt::format("Cannot write {} as JSON.", foundDescription(value)));
  }

  // Moves the buffer out, so call it once, after write() has returned.
  std::string take() { return std::move(out_); }

 private:
  // Swift writes Double.description without a trailing ".0": the shortest digits that read back
  // as the same double, in decimal notation from 1e-4 up to 2^53 and in exponential notation
  // ("1e-05", "1.5e+300") beyond.
  void writeDouble(double d) {
    // JSON has no notation for NaN or infinity, and the digit handling below relies on a finite
    // number.
    if (!std::isfinite(d)) {
      throw JsonError(JsonError::Kind::dataCorrupted, path(),
                      fmt::format("Unable to encode {} directly in JSON.", std::isnan(d) ? "Double.nan" : "Double.infinity"));
    }
    // Negative zero compares equal to 0.0, so the sign has to be read from its sign bit.
    if (d == 0.0) {
      out_ += std::signbit(d) ? "-0" : "0";
      return;
    }
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest digits that read back exactly. It
    // adds no terminating null, so the length comes from the end pointer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    (void)ec;  // 64 bytes always suffice for a double
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    auto e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent10 = 0;
    // from_chars does not accept a leading plus sign, so "+02" is read from the "0"; a minus sign
    // is left for it to parse.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0), scientific.data() + scientific.size(),
                    exponent10);
    // Swift's decimal exponent places the point before the first digit: 0.d1d2... x 10^decimalExponent.
    const int decimalExponent = exponent10 + 1;
    constexpr double kLargestDecimal = detail::powerOfTwo(53);
    // 0.0001 is 1e-04, giving decimalExponent -3, and stays decimal; 0.00001 gives -4 and is
    // written as 1e-05. The comparison is strict, so 2^53 itself stays decimal.
    if (decimalExponent < -3 || std::fabs(d) > kLargestDecimal) {
      out_ += scientific;
      return;
    }
    std::string digits;
    bool negative = false;
    // Reduces the mantissa to its bare digits so the point can be placed anew: "-1.5" becomes "15"
    // with negative set.
    for (char c : mantissa) {
      if (c == '-') negative = true;
      else if (c != '.') digits += c;
    }
    if (negative) out_ += '-';
    const int count = static_cast<int>(digits.size());
    // The point falls before all digits. 0.0015 has digits "15" and decimalExponent -2, giving
    // "0." + "00" + "15".
    if (decimalExponent <= 0) {
      out_ += "0.";
      out_.append(static_cast<std::size_t>(-decimalExponent), '0');
      out_ += digits;
    } else if (decimalExponent < count) {
      // The point falls inside the digits. 12.5 has digits "125" and decimalExponent 2, giving
      // "12" + "." + "5".
      out_.append(digits, 0, static_cast<std::size_t>(decimalExponent));
      out_ += '.';
      out_.append(digits, static_cast<std::size_t>(decimalExponent));
    } else {
      // The number is whole, so zeros fill it up to the units place. 1500 has digits "15" and
      // decimalExponent 4, so two zeros follow.
      out_ += digits;
      out_.append(static_cast<std::size_t>(decimalExponent - count), '0');
    }
  }

  void writeString(std::string_view raw) {
    // Declared outside the if because raw may point into it for the rest of the function.
    std::string repaired;
    if (!text::isValidUTF8(raw)) {
      repaired = text::decodeUTF8Lossy(raw);
      raw = repaired;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    // Bytes that need no escape are copied in runs.
    std::size_t run = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const auto byte = static_cast<unsigned char>(raw[i]);
      // Bytes from 0x80 up pass unescaped, which keeps multi-byte UTF-8 sequences intact. A slash
      // gets to the switch only when escapeSlashes is set.
      if (byte >= 0x20 && byte != '"' && byte != '\\' && (byte != '/' || !options_.escapeSlashes)) continue;
      // Flushes the plain bytes gathered since the last escape, then starts the next run after
      // this byte. For a"b that copies a, writes the escape, and leaves b for the final append.
      out_.append(raw.substr(run, i - run));
      run = i + 1;
      switch (byte) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '/': out_ += "\\/"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          out_ += "\\u00";
          out_ += kHex[byte >> 4];
          out_ += kHex[byte & 0xF];
      }
    }
    // Copies what follows the last escape, or the whole string if nothing needed escaping.
    out_.append(raw.substr(run));
    out_ += '"';
  }

  // Pretty output follows Swift's JSONWriter exactly, empty containers included ("[\n\n]").
  void writeArray(const Json& array) {
    out_ += '[';
    if (options_.pretty) {
      out_ += '\n';
      // Raised before the elements and lowered before the closing bracket, so that bracket lines
      // up with the line that opened the array.
      ++indent_;
    }
    std::size_t index = 0;
    for (const auto& element : array) {
      if (index > 0) out_ += options_.pretty ? ",\n" : ",";
      if (options_.pretty) writeIndent();
      // Pushed before the recursive call so that a failure inside can name this element. A throw
      // skips the pop, which is harmless because writeJson discards the writer.
      stack_.push_back({nullptr, index});
      write(element);
      stack_.pop_back();
      ++index;
    }
    if (options_.pretty) {
      out_ += '\n';
      --indent_;
      writeIndent();
    }
    out_ += ']';
  }

  void writeObject(const Json& object) {
    // Sorts pointers rather than copies of keys and values. They point into the object, which must
    // not change while it is being written.
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(&it.key(), &it.value());
    // std::string compares as unsigned bytes, which is the UTF-8 order Swift sorts by.
    if (options_.sortKeys) {
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    }
    out_ += '{';
    if (options_.pretty) {
      out_ += '\n';
      ++indent_;
    }
    bool first = true;
    for (const auto& [key, value] : members) {
      if (!first) out_ += options_.pretty ? ",\n" : ",";
      first = false;
      if (options_.pretty) writeIndent();
      writeString(*key);
      // Pretty output has a space on both sides of the colon.
      out_ += options_.pretty ? " : " : ":";
      // The index is a placeholder; path() ignores it when a key is set.
      stack_.push_back({key, 0});
      write(*value);
      stack_.pop_back();
    }
    if (options_.pretty) {
      out_ += '\n';
      --indent_;
      writeIndent();
    }
    out_ += '}';
  }

  // Two spaces per open container.
  void writeIndent() { out_.append(static_cast<std::size_t>(indent_) * 2, ' '); }

  /// The coding path of the value being written, built only when a failure needs it.
  std::string path() const {
    // Walks from the root inwards. A NaN as second element under key "a" gives "a", then "a[1]".
    std::string out;
    for (const auto& segment : stack_) out = segment.key ? jsonPathJoin(out, *segment.key) : jsonPathIndex(out, segment.index);
    return out;
  }

  struct Segment {
    const std::string* key;  // nullptr for an array element
    std::size_t index;
  };

  const JsonWriteOptions& options_;
  std::string out_;
  int indent_ = 0;
  std::vector<Segment> stack_;
};

}  // namespace

// The base class is initialised first, so describe() reads path and detail before they are moved
// into the members.
JsonError::JsonError(Kind kind, std::string path, std::string detail)
    : std::runtime_error(describe(kind, path, detail)), kind_(kind), path_(std::move(path)), detail_(std::move(detail)) {}

Json parseJson(std::string_view text) {
  // Holds the repaired copy for as long as text may refer to it. The repair comes first so that
  // the depth check and the parser see the same bytes.
  std::string repaired;
  if (!text::isValidUTF8(text)) {
    repaired = text::decodeUTF8Lossy(text);
    text = repaired;
  }
  if (!nestingWithinLimit(text)) {
    throw JsonError(JsonError::Kind::dataCorrupted, "",
                    "The given data was not valid JSON: too many nested arrays or dictionaries.");
  }
  try {
    // Strict mode: one value, nothing but whitespace after it; no comments.
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    // Library exceptions are turned into JsonError, the one type tryParseJson catches. The path is
    // empty because the text as a whole is at fault.
    throw JsonError(JsonError::Kind::dataCorrupted, "", fmt::format("The given data was not valid JSON: {}", parserMessage(e)));
  }
}

// Gives up the reason for the failure in exchange for a plain nullopt. Exceptions other than
// JsonError, such as running out of memory, still reach the caller.
std::optional<Json> tryParseJson(std::string_view text) {
  try {
    return parseJson(text);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

// Uses a fresh writer per call, so nothing carries over between documents. Throws JsonError if the
// tree holds NaN, infinity or a binary value.
std::string writeJson(const Json& value, const JsonWriteOptions& options) {
  Writer writer(options);
  writer.write(value);
  return writer.take();
}

// At the root the key stands alone, without a leading dot: "" and "user" give "user", then "name"
// gives "user.name".
std::string jsonPathJoin(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  std::string out;
  out.reserve(path.size() + 1 + key.size());
  out.append(path).append(".").append(key);
  return out;
}

// Adds no dot before the bracket: "items" and 2 give "items[2]", and at the root just "[2]".
std::string jsonPathIndex(std::string_view path, std::size_t index) { return fmt::format("{}[{}]", path, index); }

// The three ways a number can be stored share one name. The result is a string literal, so callers
// need not free or copy it.
const char* jsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::binary: return "binary";
    case Json::value_t::discarded: return "discarded";
  }
  return "unknown";
}

namespace detail {

// Never returns. The error kind depends on the value found: null is reported as valueNotFound,
// anything else as typeMismatch with both the expected and the found type in the message.
void throwTypeMismatch(std::string_view path, std::string_view expected, const Json& actual) {
  if (actual.is_null()) {
    // A null where a value must be is Swift's valueNotFound, wherever it is found (arrays too).
    throw JsonError(JsonError::Kind::valueNotFound, std::string(path),
                    fmt::format("Expected {} value but found null instead.", expected));
  }
  throw JsonError(JsonError::Kind::typeMismatch, std::string(path),
                  fmt::format("Expected to decode {} but found {} instead.", expected, foundDescription(actual)));
}

void throwNumberOutOfRange(std::string_view path, std::string_view type) {
  throw JsonError(JsonError::Kind::typeMismatch, std::string(path), fmt::format("Parsed JSON number does not fit in {}.", type));
}

void throwNumberOutOfRange(std::string_view path, std::string_view type, const Json& actual) {
  std::string number;
  try {
    // Shows the number as the writer would print it, such as <1e+300>.
    number = writeJson(actual);
  } catch (const JsonError&) {
    number = actual.dump();  // NaN or infinity, built in code rather than parsed
  }
  throw JsonError(JsonError::Kind::typeMismatch, std::string(path),
                  fmt::format("Parsed JSON number <{}> does not fit in {}.", number, type));
}

void throwUnknownCase(std::string_view path, std::string_view name) {
  std::string quoted;
  try {
    // Writing the name as JSON adds the quotes and escapes control characters, so it stays on one
    // line in the message.
    quoted = writeJson(Json(std::string(name)));
  } catch (const JsonError&) {
    quoted = std::string(name);
  }
  throw JsonError(JsonError::Kind::dataCorrupted, std::string(path),
                  fmt::format("Cannot initialize from invalid String value {}.", quoted));
}

}  // namespace detail

// Reader ------------------------------------------------------------------------------------------

JsonObjectReader::JsonObjectReader(const Json& object, std::string path) : object_(&object), path_(std::move(path)) {
  // The reader keeps only a pointer, so the Json must outlive it. The check uses path_ because the
  // path parameter has already been moved from.
  if (!object.is_object()) detail::throwTypeMismatch(path_, "Dictionary", object);
}

bool JsonObjectReader::contains(std::string_view key) const { return find(key) != nullptr; }

// Stricter than contains(): a key present with an explicit null counts there but not here.
bool JsonObjectReader::hasValue(std::string_view key) const {
  const Json* v = find(key);
  return v != nullptr && !v->is_null();
}

const Json* JsonObjectReader::find(std::string_view key) const {
  // A linear scan that returns the first match, so each lookup costs time in proportion to the
  // number of members. The pointer returned refers into the object being read.
  for (auto it = object_->begin(); it != object_->end(); ++it) {
    if (it.key() == key) return &it.value();
  }
  return nullptr;
}

// Tells three failures apart: a missing key, an explicit null, and a value of another type, which
// the nested reader's constructor rejects. The nested reader points into the same tree and carries
// the extended path.
JsonObjectReader JsonObjectReader::object(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) throwKeyNotFound(key);
  if (v->is_null()) throwValueNotFound(key);
  return JsonObjectReader(*v, jsonPathJoin(path_, key));
}

void JsonObjectReader::throwKeyNotFound(std::string_view key) const {
  // The path includes the absent key itself: a reader at "user" asked for "name" reports
  // "keyNotFound at user.name".
  std::string quoted = writeJson(Json(std::string(key)));
  throw JsonError(JsonError::Kind::keyNotFound, jsonPathJoin(path_, key),
                  fmt::format("No value associated with key {}.", quoted));
}

void JsonObjectReader::throwValueNotFound(std::string_view key) const {
  // Has the same kind as the null case of throwTypeMismatch, but the message names the key instead
  // of an expected type.
  std::string quoted = writeJson(Json(std::string(key)));
  throw JsonError(JsonError::Kind::valueNotFound, jsonPathJoin(path_, key),
                  fmt::format("Expected a value for key {} but found null instead.", quoted));
}

}  // namespace quorvex
