// URL references (RFC 3986) split into their components, as the platform's URL type reads them: a
// strict parse (text with a character a URL may not hold, or with a malformed part, is no URL), the
// parts kept exactly as written, and the few operations the providers need (percent-decoded host and
// path, appending path components, reassembly).
//
//   auto url = URLComponents::parse("https://openrouter.ai/api/v1?x=1");
//   url->decodedHost() == "openrouter.ai";  url->pathSegments() == {"api", "v1"};
//   url->appendPathComponent("chat");        url->string() == "https://openrouter.ai/api/v1/chat?x=1"
//
// Pure values; every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct URLComponents {
  /// As written ("https"); absent for a relative reference.
  std::optional<std::string> scheme;
  /// The parts of the authority, percent-encoded as written. `host` is present exactly when the
  /// reference has an authority ("//…"), possibly empty; an IPv6 literal keeps its brackets.
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;
  /// Digits only (may be empty, as in "http://h:/").
  std::optional<std::string> port;
  /// Percent-encoded as written; empty for "https://host".
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  /// The components of a URI reference; nullopt for the empty text, a character outside the ASCII
  /// set RFC 3986 allows (spaces, quotes, braces, non-ASCII…), a "%" not followed by two hex digits,
  /// an invalid scheme, port or IPv6 literal.
  [[nodiscard]] static std::optional<URLComponents> parse(std::string_view text);

  /// The reference reassembled from its parts.
  [[nodiscard]] std::string string() const;

  /// The host percent-decoded, IPv6 brackets removed; nullopt without an authority or with an empty host.
  [[nodiscard]] std::optional<std::string> decodedHost() const;
  /// The path percent-decoded.
  [[nodiscard]] std::string decodedPath() const;
  /// The decoded path split at "/", empty segments dropped.
  [[nodiscard]] std::vector<std::string> pathSegments() const;

  /// Appends one path component as URL.appendingPathComponent does: joined with a "/" unless the path
  /// already ends with one ("https://h" + "v1" is "https://h/v1"); characters a path segment may not
  /// hold are percent-encoded. Query and fragment stay.
  void appendPathComponent(std::string_view component);

  friend bool operator==(const URLComponents&, const URLComponents&) = default;
};

/// "%2F" and the like decoded to bytes; a "%" without two hex digits after it stays as it is.
[[nodiscard]] std::string percentDecoded(std::string_view text);

/// Whether the text is an http or https URL with a non-empty host (the scheme compared ignoring case).
[[nodiscard]] bool isHttpURL(std::string_view text);

/// Whether a decoded host names this machine: "localhost" (and its subdomains), 127.x.x.x or ::1,
/// letter case ignored.
[[nodiscard]] bool isLoopbackHost(std::string_view host);

}  // namespace quorvex
