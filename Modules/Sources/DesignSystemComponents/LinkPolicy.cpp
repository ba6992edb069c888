/*
 * Judges link addresses as plain text and hands allowed ones to the desktop. isOpenableLinkAddress
 * splits at the first colon, checks the scheme, then applies that scheme's own rule to the rest.
 * linkAddressToOpen checks nothing itself, so it is meant for addresses that have already passed.
 */
#include "DesignSystemComponents/LinkPolicy.h"

#include <QDesktopServices>
#include <QUrl>

#include <cctype>
#include <string>

namespace quorvex {
namespace {

// Explicit ranges keep the answer independent of the locale, unlike std::isalpha.
bool isAsciiAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

class DesktopLinkOpener final : public LinkOpener {
 public:
  void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

bool isMailtoScheme(std::string_view address) noexcept {
  constexpr std::string_view mailto = "mailto:";
  if (address.size() < mailto.size()) return false;
  for (std::size_t i = 0; i < mailto.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(address[i])) != mailto[i]) return false;
  }
  return true;
}

}  // namespace

std::string linkAddressToOpen(std::string_view address) {
  // "MAILTO:ann?subject=hi" becomes "MAILTO:ann"; with no "?" or "#" the search yields npos and
  // substr keeps everything.
  if (isMailtoScheme(address)) return std::string(address.substr(0, address.find_first_of("?#")));
  return std::string(address);
}

bool isOpenableLinkAddress(std::string_view address) noexcept {
  const auto colon = address.find(':');
  // Ruling out a missing or leading colon first also guarantees that address[0] exists.
  if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(address[0])) {
    return false;
  }
  std::string scheme;
  for (char c : address.substr(0, colon)) {
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  const std::string_view rest = address.substr(colon + 1);
  if (scheme == "mailto") {
    // Only the address is ever opened, so there must be one before any query.
    return !rest.empty() && rest.find_first_of("?#") != 0;
  }
  if (scheme != "http" && scheme != "https") {
    return false;
  }
  // An authority with a host: "//" then at least one character before any path, query or fragment.
  if (rest.substr(0, 2) != "//") {
    return false;
  }
  // The search starts after the slashes: for "//host/path" it finds 6, so the length is 4 and the
  // authority "host". Without a delimiter, npos - 2 still reaches the end.
  const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  const auto at = authority.rfind('@');
  const std::string_view hostAndPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  // Refuses a port without a host: "user@:80" leaves ":80".
  return !hostAndPort.empty() && hostAndPort[0] != ':';
}

LinkOpener& desktopLinkOpener() {
  static DesktopLinkOpener opener;
  return opener;
}

}  // namespace quorvex
