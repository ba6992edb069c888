// Which link addresses of untrusted Markdown may be opened.
#include "DesignSystemComponents/LinkPolicy.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace {

struct Case {
  const char* name;
  std::string address;
  bool openable;
};

class LinkPolicyTest : public ::testing::TestWithParam<Case> {};

TEST_P(LinkPolicyTest, OpensOnlyWebAndMailLinks) {
  EXPECT_EQ(isOpenableLinkAddress(GetParam().address), GetParam().openable) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LinkPolicyTest,
    ::testing::Values(Case{"Https", "https://example.com/a?b=c#d", true}, Case{"Http", "http://example.com", true},
                      Case{"UpperCaseScheme", "HTTPS://example.com", true},
                      Case{"HostWithPortAndUser", "https://user@example.com:8443/x", true},
                      Case{"Mailto", "mailto:dev@example.com", true},
                      Case{"MailtoMixedCase", "MailTo:dev@example.com", true},
                      Case{"MailtoEmpty", "mailto:", false}, Case{"Javascript", "javascript:alert(1)", false},
                      Case{"JavascriptMixedCase", "JaVaScRiPt:alert(1)", false},
                      Case{"JavascriptWithLeadingSpace", " javascript:alert(1)", false},
                      Case{"JavascriptWithTabInScheme", "java\tscript:alert(1)", false},
                      Case{"HttpsWithLeadingSpace", " https://example.com", false},
                      Case{"File", "file:///etc/passwd", false}, Case{"Data", "data:text/html,<b>x</b>", false},
                      Case{"Vbscript", "vbscript:msgbox", false}, Case{"Ftp", "ftp://example.com", false},
                      Case{"CustomScheme", "quorvex://open", false}, Case{"Relative", "docs/readme.md", false},
                      Case{"Fragment", "#section", false}, Case{"SchemeRelative", "//example.com", false},
                      Case{"HttpWithoutHost", "http:///path", false}, Case{"HttpWithoutSlashes", "http:example.com", false},
                      Case{"HttpOnlyPort", "https://:80/", false}, Case{"Empty", "", false},
                      Case{"ColonFirst", ":http://example.com", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
