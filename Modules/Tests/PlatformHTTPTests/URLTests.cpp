/*
 * Checks URL handling in three parts: splitting text into components and putting it back together,
 * editing and listing the path, and the two predicates that say whether a URL is HTTP and whether
 * a host is this machine. Components keep their text as written, and decoding happens only when a
 * decoded part is asked for. That is why the parse cases compare decoded values and the original
 * text side by side.
 */
#include "PlatformHTTP/URL.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace url_tests {

struct ParseCase {
  std::string name;
  std::string text;
  bool valid;
  std::string host;  // decoded host, "-" for none
  std::string path;  // decoded path

  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class URLParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(URLParseTest, ParsesOrRefuses) {
  const auto& c = GetParam();
  auto url = URLComponents::parse(c.text);
  ASSERT_EQ(url.has_value(), c.valid);
  // Refused texts end here, so the empty host and path in their cases are never compared.
  if (!url) return;
  // The "-" keeps a missing host apart from one that is present but empty.
  EXPECT_EQ(url->decodedHost().value_or("-"), c.host);
  EXPECT_EQ(url->decodedPath(), c.path);
  // Parts are kept as written, so reassembly gives the text back.
  EXPECT_EQ(url->string(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, URLParseTest,
    ::testing::Values(
        ParseCase{"Https", "https://api.openai.com/v1", true, "api.openai.com", "/v1"},
        ParseCase{"PortQueryFragment", "http://127.0.0.1:11434/v1/?a=b#frag", true, "127.0.0.1", "/v1/"},
        ParseCase{"UserInfo", "https://user:pw@openrouter.ai", true, "openrouter.ai", ""},
        ParseCase{"IPv6", "http://[::1]:8080/x", true, "::1", "/x"},
        ParseCase{"PercentEncodedPath", "https://h/a%2Fb", true, "h", "/a/b"},
        ParseCase{"RelativeReference", "api.example.com/v1", true, "-", "api.example.com/v1"},
        ParseCase{"FileScheme", "file:///etc/passwd", true, "-", "/etc/passwd"},
        ParseCase{"Space", "https://exa mple.com", false, "", ""},
        ParseCase{"NonASCII", "https://h/\xC3\xA9", false, "", ""},
        ParseCase{"BadEscape", "https://h/%zz", false, "", ""},
        ParseCase{"TruncatedEscape", "https://h/%2", false, "", ""},
        ParseCase{"BadPort", "https://h:80a/", false, "", ""},
        ParseCase{"UnclosedIPv6", "http://[::1/x", false, "", ""},
        ParseCase{"SchemeStartsWithDigit", "1http://h", false, "", ""},
        ParseCase{"Braces", "https://h/{x}", false, "", ""},
        ParseCase{"Empty", "", false, "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(URLComponentsTest, AppendPathComponentJoinsWithOneSlashAndKeepsTheQuery) {
  // With no path to begin with, the first append has to supply the leading slash, and the new part
  // goes in before the query.
  auto url = *URLComponents::parse("https://h?x=1");
  url.appendPathComponent("v1");
  url.appendPathComponent("models");
  EXPECT_EQ(url.string(), "https://h/v1/models?x=1");

  auto trailing = *URLComponents::parse("https://h/v1/");
  trailing.appendPathComponent("chat");
  EXPECT_EQ(trailing.string(), "https://h/v1/chat");

  auto encoded = *URLComponents::parse("https://h/");
  encoded.appendPathComponent("a b");
  // The component is taken as plain text and escaped on the way in.
  EXPECT_EQ(encoded.string(), "https://h/a%20b");
}

TEST(URLComponentsTest, PathSegmentsDropEmptyOnes) {
  EXPECT_EQ(URLComponents::parse("https://h//a///b/")->pathSegments(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(URLComponents::parse("https://h/")->pathSegments().empty());
}

TEST(URLComponentsTest, IsHttpURLNeedsHttpSchemeAndHost) {
  EXPECT_TRUE(isHttpURL("HTTPS://h/x"));
  EXPECT_TRUE(isHttpURL("http://127.0.0.1:1"));
  EXPECT_FALSE(isHttpURL("file:///etc/passwd"));
  EXPECT_FALSE(isHttpURL("ftp://h/"));
  // The scheme is right but the host between the slashes is empty.
  EXPECT_FALSE(isHttpURL("http:///x"));
  EXPECT_FALSE(isHttpURL("h/x"));
}

TEST(URLComponentsTest, LoopbackHostsNameThisMachineOnly) {
  for (const char* host : {"localhost", "LOCALHOST", "api.localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"}) {
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  }
  // Names that merely begin with a loopback name or address belong to other machines, so matching
  // by prefix would be wrong.
  for (const char* host : {"localhost.example.com", "128.0.0.1", "127.0.0.1.example", "example.com", "", "::2"}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace quorvex
