/*
 * Turns resource address text into a typed value and prints that value back as text. Parsing cuts
 * the text into whole characters, finds "://", takes the host up to the next "/", splits the rest
 * on "/" and only then decodes each segment, so an escaped slash never creates a segment. Host and
 * segment count then choose the kind, and factories fill in just the fields that kind uses.
 * Printing escapes the file path but inserts ids as they stand, so the output need not repeat the
 * text that was parsed.
 */
#include "PlatformMCPServer/Read/MCPReadResourceURI.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

#include <cstring>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

// Parsing compares against this constant, while string() spells the scheme out in its literals;
// the two must change together.
constexpr std::string_view scheme = "quorvex";

// Returns -1 for a character that is no hex digit, which the decoder takes as a malformed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The segment with its escapes decoded, or the segment as written when an escape is malformed or
/// the bytes are not UTF-8.
std::string percentDecodedSegment(std::string_view segment) {
  std::string decoded;
  decoded.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      decoded += segment[i];
      continue;
    }
    // An escape needs two more characters: "%41" passes with i = 0 and size 3, "%4" does not. One
    // bad escape discards the decoding done so far, so a segment is never half decoded.
    if (i + 2 >= segment.size()) return std::string(segment);
    const int high = hexValue(segment[i + 1]);
    const int low = hexValue(segment[i + 2]);
    if (high < 0 || low < 0) return std::string(segment);
    // "%20" gives 2 * 16 + 0 = 32, a space. The index then skips both digits, and the loop steps
    // to the next character.
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Checked on the whole segment because one character may span several escapes; "%C3%A9" is valid
  // only once both bytes are joined.
  if (!text::isValidUTF8(decoded)) return std::string(segment);
  return decoded;
}

bool isPathByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The null test is needed because strchr also matches the string's terminator. "%" is not in the
  // set, so a literal one is written as "%25" and decodes back to itself.
  return c != '\0' && std::strchr("-._~!$&'()*+,=:@", c) != nullptr;
}

std::string percentEncodedSegment(std::string_view segment) {
  if (!text::isValidUTF8(segment)) return std::string(segment);
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(segment.size());
  for (char c : segment) {
    if (isPathByte(c)) {
      encoded += c;
      continue;
    }
    // A plain char may be negative for bytes above 0x7F, and shifting it would then index outside
    // the digits; 0xC3 must give "C3".
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    encoded += digits[byte >> 4];
    encoded += digits[byte & 0x0F];
  }
  return encoded;
}

/// The text cut into whole characters; a "/" that carries a combining mark is no separator.
class Characters {
 public:
  explicit Characters(std::string_view text) : text_(text), ranges_(text::graphemes(text)) {}
  [[nodiscard]] std::size_t size() const { return ranges_.size(); }
  // False past the end, which lets parse look two characters ahead without a bounds check.
  [[nodiscard]] bool is(std::size_t index, std::string_view character) const {
    return index < ranges_.size() && text_.substr(ranges_[index].offset, ranges_[index].length) == character;
  }
  // One past the last character gives the text's size, so a final segment or a host without a path
  // ends there.
  [[nodiscard]] std::size_t start(std::size_t index) const {
    return index < ranges_.size() ? ranges_[index].offset : text_.size();
  }
  // Unlike start(), this needs an index below size().
  [[nodiscard]] std::size_t end(std::size_t index) const { return ranges_[index].offset + ranges_[index].length; }

 private:
  std::string_view text_;
  std::vector<text::GraphemeRange> ranges_;
};

}  // namespace

// The factories pass the three strings by position, and all have the same type, so a swapped pair
// would still compile.
MCPReadResourceURI::MCPReadResourceURI(Kind kind, std::string repoId, std::string reviewId, std::string filePath)
    : kind_(kind), repoId_(std::move(repoId)), reviewId_(std::move(reviewId)), filePath_(std::move(filePath)) {}

MCPReadResourceURI MCPReadResourceURI::repos() { return {Kind::repos, {}, {}, {}}; }
MCPReadResourceURI MCPReadResourceURI::repoReviews(std::string repoId) {
  return {Kind::repoReviews, std::move(repoId), {}, {}};
}
MCPReadResourceURI MCPReadResourceURI::review(std::string reviewId) { return {Kind::review, {}, std::move(reviewId), {}}; }
MCPReadResourceURI MCPReadResourceURI::reviewDiff(std::string reviewId) {
  return {Kind::reviewDiff, {}, std::move(reviewId), {}};
}
MCPReadResourceURI MCPReadResourceURI::reviewFileDiff(std::string reviewId, std::string filePath) {
  return {Kind::reviewFileDiff, {}, std::move(reviewId), std::move(filePath)};
}
MCPReadResourceURI MCPReadResourceURI::reviewComments(std::string reviewId) {
  return {Kind::reviewComments, {}, std::move(reviewId), {}};
}
MCPReadResourceURI MCPReadResourceURI::reviewAnnotations(std::string reviewId) {
  return {Kind::reviewAnnotations, {}, std::move(reviewId), {}};
}

std::optional<MCPReadResourceURI> MCPReadResourceURI::parse(std::string_view text) {
  const Characters characters(text);
  std::size_t separator = 0;
  while (separator < characters.size() &&
         !(characters.is(separator, ":") && characters.is(separator + 1, "/") && characters.is(separator + 2, "/")))
    ++separator;
  if (separator >= characters.size()) return std::nullopt;
  const std::string_view schemeText = text.substr(0, characters.start(separator));
  if (schemeText.empty()) return std::nullopt;

  // The host runs to the first "/" after "://"; the path is everything after that "/".
  const std::size_t restStart = separator + 3;
  std::size_t slash = restStart;
  while (slash < characters.size() && !characters.is(slash, "/")) ++slash;
  const std::string_view host =
      text.substr(characters.start(restStart), characters.start(slash) - characters.start(restStart));
  if (host.empty()) return std::nullopt;

  std::vector<std::string> segments;
  if (slash < characters.size() && characters.end(slash) < text.size()) {
    std::size_t segmentStart = characters.end(slash);
    // Runs one step past the last character so that the final segment, which has no slash after
    // it, is stored too.
    for (std::size_t index = slash + 1; index <= characters.size(); ++index) {
      if (index < characters.size() && !characters.is(index, "/")) continue;
      const std::size_t segmentEnd = characters.start(index);
      segments.push_back(percentDecodedSegment(text.substr(segmentStart, segmentEnd - segmentStart)));
      if (index < characters.size()) segmentStart = characters.end(index);
    }
  }

  if (schemeText != scheme) return std::nullopt;
  const std::size_t n = segments.size();
  if (host == "repos") {
    if (n == 0) return repos();
    return std::nullopt;
  }
  if (host == "repo") {
    if (n == 2 && segments[1] == "reviews") return repoReviews(std::move(segments[0]));
    return std::nullopt;
  }
  if (host != "review" || n == 0) return std::nullopt;
  if (n == 1) return review(std::move(segments[0]));
  if (n == 2) {
    if (segments[1] == "diff") return reviewDiff(std::move(segments[0]));
    if (segments[1] == "comments") return reviewComments(std::move(segments[0]));
    if (segments[1] == "annotations") return reviewAnnotations(std::move(segments[0]));
    return std::nullopt;
  }
  if (segments[1] != "diff") return std::nullopt;
  std::string path = std::move(segments[2]);
  for (std::size_t i = 3; i < n; ++i) {
    path += '/';
    path += segments[i];
  }
  return reviewFileDiff(std::move(segments[0]), std::move(path));
}

std::string MCPReadResourceURI::string() const {
  switch (kind_) {
    case Kind::repos:
      return "quorvex://repos";
    case Kind::repoReviews:
      return "quorvex://repo/" + repoId_ + "/reviews";
    case Kind::review:
      return "quorvex://review/" + reviewId_;
    case Kind::reviewDiff:
      return "quorvex://review/" + reviewId_ + "/diff";
    case Kind::reviewFileDiff:
      return "quorvex://review/" + reviewId_ + "/diff/" + encodeMCPReadAddressPath(filePath_);
    case Kind::reviewComments:
      return "quorvex://review/" + reviewId_ + "/comments";
    case Kind::reviewAnnotations:
      return "quorvex://review/" + reviewId_ + "/annotations";
  }
  // Reached only if kind_ holds a value outside the enumerators.
  return {};
}

std::string encodeMCPReadAddressPath(std::string_view path) {
  std::string encoded;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // Without a further slash the count is npos, which takes the rest. Empty segments survive:
    // "a//b" keeps both slashes, and "a/" ends with an empty piece.
    encoded += percentEncodedSegment(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    encoded += '/';
    start = slash + 1;
  }
  return encoded;
}

}  // namespace quorvex

// Mixes the same four fields that equality compares, so equal addresses hash alike; a field added
// to the class belongs here too.
std::size_t std::hash<quorvex::MCPReadResourceURI>::operator()(const quorvex::MCPReadResourceURI& uri) const noexcept {
  std::size_t seed = static_cast<std::size_t>(uri.kind());
  quorvex::hashCombine(seed, std::hash<std::string>{}(uri.repoId()));
  quorvex::hashCombine(seed, std::hash<std::string>{}(uri.reviewId()));
  quorvex::hashCombine(seed, std::hash<std::string>{}(uri.filePath()));
  return seed;
}
