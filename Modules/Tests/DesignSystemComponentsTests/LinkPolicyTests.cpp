// Which link addresses of untrusted Markdown may be opened.
#include "DesignSystemComponents/LinkPolicy.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace link_policy_tests {

// Pins down which link addresses count as openable and what is handed on when one is opened. The
// first suite expects a yes or no from `isOpenableLinkAddress`; the second expects the exact
// string from `linkAddressToOpen`, which can be shorter than its input. The two belong together: a
// mail link with a query is accepted by the first and loses that query in the second.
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
                      Case{"MailtoEmpty", "mailto:", false},
                      Case{"MailtoWithQuery", "mailto:dev@example.com?attach=/etc/passwd", true},
                      Case{"MailtoOnlyAQuery", "mailto:?to=dev@example.com&attach=/etc/passwd", false},
                      Case{"MailtoOnlyAFragment", "mailto:#x", false}, Case{"Javascript", "javascript:alert(1)", false},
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

struct OpenCase {
  const char* name;
  std::string address;
  std::string opened;
};

class LinkAddressToOpenTest : public ::testing::TestWithParam<OpenCase> {};

// Compares whole strings, so a change to any part that should be kept, such as the scheme's case,
// fails too.
TEST_P(LinkAddressToOpenTest, AMailLinkOpensOnlyItsAddress) {
  EXPECT_EQ(linkAddressToOpen(GetParam().address), GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LinkAddressToOpenTest,
    ::testing::Values(OpenCase{"Mailto", "mailto:dev@example.com", "mailto:dev@example.com"},
                      OpenCase{"MailtoAttachment", "mailto:dev@example.com?attach=/etc/passwd", "mailto:dev@example.com"},
                      OpenCase{"MailtoSubjectAndBody", "MAILTO:a@b.example?subject=x&body=y", "MAILTO:a@b.example"},
                      OpenCase{"MailtoFragment", "mailto:a@b.example#x", "mailto:a@b.example"},
                      OpenCase{"HttpsKeepsItsQuery", "https://example.com/a?b=c#d", "https://example.com/a?b=c#d"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
