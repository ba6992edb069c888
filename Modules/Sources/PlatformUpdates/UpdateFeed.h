// The pieces of an update check that need no network: update channels, the appcast feed (RSS 2.0 with
// the usual sparkle: elements) as items, version comparison, the channel rule, the detached Ed25519
// signature of the feed and the feed-URL override rule.
//
//   auto items = parseAppcast(feedXML);                                   // throws UpdateError
//   auto newer = newestApplicableItem(items, allowedChannels(UpdateChannel::beta), "1.2.0");
//   bool genuine = verifyFeedSignature(feedXML, signatureText, publicKeyBase64);
//
// Pure functions; any thread.
#pragma once

#include "PlatformFoundation/SettingsStore.h"
#include "PlatformFoundation/Time.h"

#include <array>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class UpdateChannel { stable, beta };
inline constexpr std::array<UpdateChannel, 2> kAllUpdateChannels{UpdateChannel::stable, UpdateChannel::beta};
/// "stable", "beta".
[[nodiscard]] std::string_view rawValue(UpdateChannel channel);
/// "Stable", "Beta".
[[nodiscard]] std::string_view displayName(UpdateChannel channel);
/// Exactly "stable" or "beta"; nothing for any other text.
[[nodiscard]] std::optional<UpdateChannel> updateChannelFromRawValue(std::string_view raw);
/// The channel names whose tagged items are offered besides the untagged ones: {"beta"} for beta.
[[nodiscard]] std::set<std::string> allowedChannels(UpdateChannel channel);

struct AppcastItem {
  std::string title;
  /// The build version compared with the running one (sparkle:version).
  std::string version;
  /// The version shown to people (sparkle:shortVersionString; the version when absent).
  std::string displayVersion;
  /// sparkle:channel; none for an untagged item, which every channel offers.
  std::optional<std::string> channel;
  /// The description's text, markup removed.
  std::string releaseNotes;
  /// The release page (the item's link), when it is an http or https address.
  std::optional<std::string> releasePageURL;
  friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};

/// The items of an RSS appcast, in feed order; items without a version are skipped. Throws UpdateError
/// for text that is not a well-formed RSS document.
[[nodiscard]] std::vector<AppcastItem> parseAppcast(std::string_view xml);

/// Negative, zero or positive as `a` is older than, equal to or newer than `b`: numbers compare as
/// numbers, a number beats letters ("1.0" > "1.0b2"), and of two versions equal up to the shorter one
/// the longer is newer when it goes on with a number and older when it goes on with letters.
[[nodiscard]] int compareVersions(std::string_view a, std::string_view b);

/// The newest item newer than `currentVersion` that the channels offer (untagged items always, tagged
/// ones only when named in `allowed`); none when the running version is current.
[[nodiscard]] std::optional<AppcastItem> newestApplicableItem(const std::vector<AppcastItem>& items,
                                                              const std::set<std::string>& allowed,
                                                              std::string_view currentVersion);

/// Whether `signature` (Base64 of the 64 signature bytes, surrounding white space ignored) is the
/// Ed25519 signature of `feed` by the key `publicKeyBase64` (Base64 of its 32 raw bytes). False for
/// malformed inputs.
[[nodiscard]] bool verifyFeedSignature(std::string_view feed, std::string_view signature,
                                       std::string_view publicKeyBase64);

/// Whether a feed may be fetched from this address: https, or http to this machine only.
[[nodiscard]] bool isAllowedFeedURL(std::string_view url);

struct FeedOverride {
  /// The setting that may point the check at another feed on the built-in feed's host.
  static constexpr std::string_view key = "QuorvexUpdateFeedURL";
  /// The override exactly as stored when it is a non-empty URL whose host equals (exactly) the host of
  /// the default feed URL; none otherwise.
  [[nodiscard]] static std::optional<std::string> validatedOverride(const std::optional<std::string>& override,
                                                                    const std::optional<std::string>& defaultFeedURL);
  /// The override stored in the settings, validated against the built-in feed.
  [[nodiscard]] static std::optional<std::string> resolvedFeedURLString(const SettingsStore& settings,
                                                                        const std::optional<std::string>& defaultFeedURL);
  FeedOverride() = delete;
};

}  // namespace quorvex
