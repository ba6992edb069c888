/*
 * Splits a URI reference into views over the input, checks each part against its character set and
 * copies the accepted parts, still percent-encoded, into a URLComponents. parse() works left to
 * right: scheme, authority (handed to parseAuthority), path, query, fragment, each step leaving
 * the remainder in `rest`. Decoding happens later, on request, so string() can write back the text
 * as it was parsed. Validation and decoding both rest on the small character tests at the top,
 * which compare plain ASCII ranges and so ignore the locale and refuse non-ASCII bytes.
 */
#include "PlatformHTTP/URL.h"

#include <cstddef>

namespace quorvex {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Precondition: isHex(c). Whatever is neither a digit nor a lower-case letter is taken as upper
// case, so 'F' gives 70 - 65 + 10 = 15.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Every character is allowed by `allowed` or starts a well-formed percent escape.
template <typename Allowed>
bool isValidPart(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2, so at i = 0 the test 2 >= 2 rejects
      // it before text[i + 2] is read.
      if (i + 2 >= text.size()) return false;
      if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      // Skips the two digits; the loop's own ++i then steps past the last of them.
      i += 2;
      continue;
    }
    if (!allowed(c)) return false;
  }
  return true;
}

// '/' is included because a whole path is checked in one pass; '?' and '#' are not, since they end
// the path.
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
// Serves fragments as well. '#' is missing, so a second '#' inside a fragment makes the parse
// fail.
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }
bool isUserInfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
// Without ':' here, an IPv6 address written without brackets fails as a host.
bool isRegNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }

bool isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme.front())) return false;
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// An IPv6 address or an IPvFuture literal, without its brackets. Checked loosely for IPv6 (its
// characters only); the platform's own parser is no stricter in what it lets through to the resolver.
bool isValidIPLiteral(std::string_view literal) {
  if (literal.empty()) return false;
  if (literal.front() == 'v' || literal.front() == 'V') {
    const std::size_t dot = literal.find('.');
    // Requires at least one hex digit between the 'v' and the dot and at least one character after
    // it: "v1.a" passes, "v.a" (dot at 1) and "v1." do not.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 >= literal.size()) return false;
    for (std::size_t i = 1; i < dot; ++i) {
      if (!isHex(literal[i])) return false;
    }
    for (std::size_t i = dot + 1; i < literal.size(); ++i) {
      const char c = literal[i];
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    }
    return true;
  }
  bool sawColon = false;
  for (char c : literal) {
    if (c == ':') {
      sawColon = true;
    } else if (!isHex(c) && c != '.') {
      return false;
    }
  }
  // At least one colon is required, so a dotted IPv4 address in brackets is refused.
  return sawColon;
}

// True for empty text, which is what lets "h:" through with a present but empty port.
bool isAllDigits(std::string_view text) {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Fills `out` as it goes, so after a false return it may hold some parts already; parse() then
// discards it.
bool parseAuthority(std::string_view authority, URLComponents& out) {
  std::string_view hostPort = authority;
  // The last '@' ends the user info. An earlier one lands inside the user info, where '@' is not
  // allowed, so "a@b@h" is rejected.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    if (!isValidPart(userInfo, isUserInfoChar)) return false;
    // The first colon splits, so later ones belong to the password: "u:p:q@h" gives user "u" and
    // password "p:q".
    const std::size_t colon = userInfo.find(':');
    if (colon == std::string_view::npos) {
      out.user = std::string(userInfo);
    } else {
      out.user = std::string(userInfo.substr(0, colon));
      out.password = std::string(userInfo.substr(colon + 1));
    }
    hostPort = authority.substr(at + 1);
  }
  std::string_view host = hostPort;
  std::optional<std::string_view> port;
  // Brackets are handled first because the colons inside them are no port separator. For
  // "[::1]:80", `close` is 4, the host is "[::1]" and `after` is ":80".
  if (!hostPort.empty() && hostPort.front() == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    if (!isValidIPLiteral(hostPort.substr(1, close - 1))) return false;
    host = hostPort.substr(0, close + 1);
    const std::string_view after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = hostPort.rfind(':');
    if (colon != std::string_view::npos) {
      host = hostPort.substr(0, colon);
      port = hostPort.substr(colon + 1);
    }
    if (!isValidPart(host, isRegNameChar)) return false;
  }
  if (port && !isAllDigits(*port)) return false;
  out.host = std::string(host);
  if (port) out.port = std::string(*port);
  return true;
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  URLComponents out;
  std::string_view rest = text;

  const std::size_t delimiter = rest.find_first_of(":/?#");
  // Only the first delimiter counts: in "a/b:c" it is the '/', so the colon stays in the path.
  if (delimiter != std::string_view::npos && rest[delimiter] == ':') {
    // A colon before any "/", "?" or "#" ends a scheme; a relative reference may not have one there.
    const std::string_view scheme = rest.substr(0, delimiter);
    if (!isValidScheme(scheme)) return std::nullopt;
    out.scheme = std::string(scheme);
    rest.remove_prefix(delimiter + 1);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    if (!parseAuthority(authority, out)) return std::nullopt;
    // Keeps the delimiter at the front of `rest`, because the later steps recognise the query and
    // fragment by it.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }

  const std::size_t pathEnd = rest.find_first_of("?#");
  const std::string_view path = rest.substr(0, pathEnd);
  if (!isValidPart(path, isPathChar)) return std::nullopt;
  out.path = std::string(path);
  rest = pathEnd == std::string_view::npos ? std::string_view() : rest.substr(pathEnd);

  if (!rest.empty() && rest.front() == '?') {
    const std::size_t queryEnd = rest.find('#');
    // The view starts after the '?', so its length is queryEnd - 1: in "?x=1#f" the '#' is at 4
    // and three characters, "x=1", are taken.
    const std::string_view query = rest.substr(1, queryEnd == std::string_view::npos ? std::string_view::npos : queryEnd - 1);
    if (!isValidPart(query, isQueryChar)) return std::nullopt;
    out.query = std::string(query);
    rest = queryEnd == std::string_view::npos ? std::string_view() : rest.substr(queryEnd);
  }
  if (!rest.empty() && rest.front() == '#') {
    const std::string_view fragment = rest.substr(1);
    if (!isValidPart(fragment, isQueryChar)) return std::nullopt;
    out.fragment = std::string(fragment);
  }
  return out;
}

std::string URLComponents::string() const {
  std::string out;
  if (scheme) {
    out += *scheme;
    out += ':';
  }
  // User, password and port are written only along with a host, and the password only along with a
  // user.
  if (host) {
    out += "//";
    if (user) {
      out += *user;
      if (password) {
        out += ':';
        out += *password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += *port;
    }
    // A parsed path after an authority is empty or starts with '/'; this covers a path assigned
    // directly, which would otherwise run into the host or port.
    if (!path.empty() && path.front() != '/') out += '/';
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::optional<std::string> URLComponents::decodedHost() const {
  if (!host || host->empty()) return std::nullopt;
  std::string_view h = *host;
  // An IP literal is returned as written between its brackets, with no percent-decoding.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return std::string(h.substr(1, h.size() - 2));
  return percentDecoded(h);
}

std::string URLComponents::decodedPath() const { return percentDecoded(path); }

std::vector<std::string> URLComponents::pathSegments() const {
  std::vector<std::string> segments;
  // Decoding comes before splitting, so an encoded slash separates too: "a%2Fb" yields "a" and
  // "b".
  const std::string decoded = decodedPath();
  std::size_t start = 0;
  while (start <= decoded.size()) {
    const std::size_t slash = decoded.find('/', start);
    const std::size_t end = slash == std::string::npos ? decoded.size() : slash;
    // Equal positions mean an empty segment, from a leading, doubled or trailing slash:
    // "/api//v1/" yields only "api" and "v1".
    if (end > start) segments.push_back(decoded.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

void URLComponents::appendPathComponent(std::string_view component) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : component) {
    // '/' passes unchanged, so a component may carry several segments; '%' does not, so "a%20" is
    // taken literally and becomes "a%2520".
    if (isPathChar(c)) {
      encoded += c;
    } else {
      // Where char is signed, bytes from 0x80 up are negative and would give a bad index into
      // `digits`; the cast keeps both halves in 0 to 15.
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 0x0F];
    }
  }
  if (path.empty()) {
    // With a host the path must start with '/'; without one, the reference stays relative.
    path = host ? "/" + encoded : encoded;
  } else if (path.back() == '/') {
    path += encoded;
  } else {
    path += '/';
    path += encoded;
  }
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bounds match isValidPart, but a malformed escape is copied through here instead of
    // failing.
    if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool isHttpURL(std::string_view text) {
  auto url = URLComponents::parse(text);
  if (!url || !url->scheme || !url->decodedHost()) return false;
  std::string scheme = *url->scheme;
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "http" || scheme == "https";
}

bool isLoopbackHost(std::string_view host) {
  std::string lower(host);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The dot in ".localhost" keeps names such as "notlocalhost" out. The bracketed form lets a host
  // be passed as URLComponents stores it.
  if (lower == "localhost" || lower.ends_with(".localhost") || lower == "::1" || lower == "[::1]") return true;
  // The digits-and-dots test stops a name that merely begins like an address, such as
  // "127.0.0.1.example.com".
  return lower.starts_with("127.") && lower.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace quorvex
