// Which links of untrusted Markdown may be opened, and the contract through which they are opened.
//
// Model output is untrusted, so a link opens only when the user clicks it and only when its address
// is an absolute `http` or `https` URL with a host, or a `mailto` URL. The scheme is read strictly
// (RFC 3986: a letter, then letters, digits, "+", "-" or "."), compared without case, and nothing may
// precede it: " javascript:", "java\tscript:" and scheme-relative "//host" are refused, as are
// relative paths, fragments, `file:`, `data:` and every other scheme. A `mailto` link opens only its
// address: a query (`?subject=…&attach=…`) or fragment is dropped, so a link cannot fill in or attach
// anything in the mail program.
//
// `LinkOpener` hands an allowed URL to the desktop; widgets hold the contract so tests inject a
// recorder. `desktopLinkOpener()` is the shared one over QDesktopServices::openUrl.
#pragma once

#include <string>
#include <string_view>

class QUrl;

namespace quorvex {

/// True when a link to `address` may be opened (see the file comment).
[[nodiscard]] bool isOpenableLinkAddress(std::string_view address) noexcept;

/// The address to open for an openable `address`: the same, except that a `mailto` address loses its
/// query and fragment.
[[nodiscard]] std::string linkAddressToOpen(std::string_view address);

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  /// Opens a URL that passed isOpenableLinkAddress. Main thread; reports nothing.
  virtual void open(const QUrl& url) = 0;
};

/// QDesktopServices::openUrl; lives for the process.
[[nodiscard]] LinkOpener& desktopLinkOpener();

}  // namespace quorvex
