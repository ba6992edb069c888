/*
 * Reads an RSS update feed, orders version strings and picks the newest entry that suits a channel
 * and the running version. parseAppcast turns the feed text into items; newestApplicableItem
 * filters these by the set from allowedChannels and ranks them with compareVersions. Separate
 * checks cover the feed's signature, its URL and a URL override from the settings. parseAppcast
 * calls none of them, so the caller has to run them itself.
 */
#include "PlatformUpdates/UpdateFeed.h"

#include "PlatformFoundation/Hashing.h"
#include "PlatformFoundation/Text.h"
#include "PlatformHTTP/URL.h"

#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <cctype>
#include <memory>

namespace quorvex {

std::string_view rawValue(UpdateChannel channel) { return channel == UpdateChannel::beta ? "beta" : "stable"; }

std::string_view displayName(UpdateChannel channel) { return channel == UpdateChannel::beta ? "Beta" : "Stable"; }

// Accepts just the two spellings rawValue gives, case included; other text yields nullopt, leaving
// the fallback to the caller.
std::optional<UpdateChannel> updateChannelFromRawValue(std::string_view raw) {
  if (raw == "stable") return UpdateChannel::stable;
  if (raw == "beta") return UpdateChannel::beta;
  return std::nullopt;
}

// Names only the extra channels. Items that carry no channel pass newestApplicableItem whatever
// this set holds, so stable needs no entry and beta users still get the ordinary releases.
std::set<std::string> allowedChannels(UpdateChannel channel) {
  if (channel == UpdateChannel::beta) return {"beta"};
  return {};
}

namespace {

constexpr const char* kSparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// Drops the tags and keeps the text between them, so "a <b>new</b> fix" becomes "a new fix".
// Character entities that are still in the text stay as written.
std::string withoutMarkup(const QString& html) {
  std::string out;
  bool inTag = false;
  for (const QChar c : html) {
    if (c == '<') {
      inTag = true;
    } else if (c == '>') {
      inTag = false;
    } else if (!inTag) {
      out += QString(c).toStdString();
    }
  }
  return std::string(text::trim(out, text::TrimSet::whitespacesAndNewlines));
}

// Compares the namespace URI and not the prefix, since a feed may bind any prefix to it.
bool isSparkle(const QXmlStreamReader& xml, const char* name) {
  return xml.namespaceUri() == QLatin1String(kSparkleNamespace) && xml.name() == QLatin1String(name);
}

}  // namespace

// Walks the feed once, with item engaged only between an item's start and end tags. Throws
// UpdateError for broken XML or a feed without an rss element; a valid feed with no usable items
// gives an empty list.
std::vector<AppcastItem> parseAppcast(std::string_view feed) {
  QXmlStreamReader xml(QByteArray(feed.data(), static_cast<qsizetype>(feed.size())));
  std::vector<AppcastItem> items;
  bool sawRSS = false;
  std::optional<AppcastItem> item;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.name() == QLatin1String("rss") && xml.namespaceUri().isEmpty()) sawRSS = true;
      if (!item) {
        if (xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty()) item.emplace();
        // Outside an item nothing else is read, so the title and link of the feed itself never end
        // up in an entry.
        continue;
      }
      if (xml.namespaceUri().isEmpty() && xml.name() == QLatin1String("title")) {
        item->title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toStdString();
      } else if (xml.namespaceUri().isEmpty() && xml.name() == QLatin1String("link")) {
        const std::string link = xml.readElementText().trimmed().toStdString();
        // A link that fails the check is left out, and the item is kept without a release page.
        if (isHttpURL(link)) item->releasePageURL = link;
      } else if (xml.namespaceUri().isEmpty() && xml.name() == QLatin1String("description")) {
        item->releaseNotes = withoutMarkup(xml.readElementText(QXmlStreamReader::IncludeChildElements));
      } else if (isSparkle(xml, "version")) {
        item->version = xml.readElementText().trimmed().toStdString();
      } else if (isSparkle(xml, "shortVersionString")) {
        item->displayVersion = xml.readElementText().trimmed().toStdString();
      } else if (isSparkle(xml, "channel")) {
        item->channel = xml.readElementText().trimmed().toStdString();
      } else if (xml.name() == QLatin1String("enclosure")) {
        // Older feeds carry the versions as attributes of the enclosure.
        const auto attributes = xml.attributes();
        const auto version = attributes.value(QLatin1String(kSparkleNamespace), QLatin1String("version"));
        const auto shortVersion =
            attributes.value(QLatin1String(kSparkleNamespace), QLatin1String("shortVersionString"));
        // Fills the version only while it is empty, and the version element assigns without that
        // test. A filled element therefore wins over the attribute in whichever order the two
        // appear.
        if (item->version.empty() && !version.isEmpty()) item->version = version.toString().trimmed().toStdString();
        if (item->displayVersion.empty() && !shortVersion.isEmpty())
          item->displayVersion = shortVersion.toString().trimmed().toStdString();
      }
    } else if (xml.isEndElement() && item && xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty()) {
      // An item without a version cannot be ranked, so it is dropped without failing the feed.
      if (!item->version.empty()) {
        if (item->displayVersion.empty()) item->displayVersion = item->version;
        items.push_back(std::move(*item));
      }
      // Moving the value out leaves the optional engaged, so it must be cleared for the next item
      // to start afresh.
      item.reset();
    }
  }
  // The reader also reports its end after an error, so this test has to follow the loop. Items
  // gathered before the error are discarded with it.
  if (xml.hasError()) throw UpdateError("The update feed is not valid XML: " + xml.errorString().toStdString());
  if (!sawRSS) throw UpdateError("The update feed is not an RSS feed.");
  return items;
}

namespace {

struct VersionToken {
  enum class Kind { number, letters, separator };
  Kind kind;
  std::string text;
};

// Splits a version into runs of digits, runs of letters and single separators: "1.0b12" becomes
// "1", ".", "0", "b", "12". Two separators in a row stay two tokens.
std::vector<VersionToken> tokenize(std::string_view version) {
  std::vector<VersionToken> tokens;
  auto kindOf = [](char c) {
    // The cast matters because std::isdigit and std::isalpha are undefined for negative char
    // values.
    if (std::isdigit(static_cast<unsigned char>(c))) return VersionToken::Kind::number;
    if (std::isalpha(static_cast<unsigned char>(c))) return VersionToken::Kind::letters;
    return VersionToken::Kind::separator;
  };
  for (char c : version) {
    const auto kind = kindOf(c);
    if (!tokens.empty() && tokens.back().kind == kind && kind != VersionToken::Kind::separator) {
      tokens.back().text += c;
    } else {
      tokens.push_back({kind, std::string(1, c)});
    }
  }
  return tokens;
}

// Compares digit runs as text, so their length cannot overflow an integer. Without leading zeros
// the longer run is the larger number: "010" against "9" becomes "10" against "9" and gives 1.
int compareNumbers(const std::string& a, const std::string& b) {
  const auto strip = [](const std::string& s) {
    const auto first = s.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : s.substr(first);
  };
  const std::string x = strip(a), y = strip(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

}  // namespace

// Returns -1, 0 or 1 as a is older than, equal to or newer than b. The first differing token
// decides, so "1.10" is newer than "1.9".
int compareVersions(std::string_view a, std::string_view b) {
  const auto x = tokenize(a), y = tokenize(b);
  using Kind = VersionToken::Kind;
  const std::size_t common = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto& p = x[i];
    const auto& q = y[i];
    if (p.kind == q.kind) {
      // Stays 0 for two separators, whichever characters they are, so "1-2" equals "1.2".
      int order = 0;
      if (p.kind == Kind::number) order = compareNumbers(p.text, q.text);
      else if (p.kind == Kind::letters) order = p.text.compare(q.text) < 0 ? -1 : (p.text == q.text ? 0 : 1);
      if (order != 0) return order;
      continue;
    }
    // A number is newer than letters or a separator; letters are older than a separator.
    if (p.kind == Kind::number) return 1;
    if (q.kind == Kind::number) return -1;
    return p.kind == Kind::letters ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  // The longer goes on: newer when it goes on with a number, older with letters.
  const bool aLonger = x.size() > y.size();
  const auto& rest = aLonger ? x : y;
  // Separators are skipped to find what the longer version goes on with. "1.0.1" goes on with a
  // number and is newer than "1.0", while "1.0b1" goes on with letters and is older.
  for (std::size_t i = common; i < rest.size(); ++i) {
    if (rest[i].kind == Kind::separator) continue;
    const int sign = rest[i].kind == Kind::number ? 1 : -1;
    // The sign describes the longer version, so it is turned round when that one is b.
    return aLonger ? sign : -sign;
  }
  return 0;
}

std::optional<AppcastItem> newestApplicableItem(const std::vector<AppcastItem>& items, const std::set<std::string>& allowed,
                                                std::string_view currentVersion) {
  std::optional<AppcastItem> best;
  for (const auto& item : items) {
    if (item.channel && allowed.count(*item.channel) == 0) continue;
    // Equal versions are skipped too, so the running version is never offered again.
    if (compareVersions(item.version, currentVersion) <= 0) continue;
    // The strict comparison keeps the earlier item when two versions are equal; otherwise the
    // order of the feed does not matter.
    if (!best || compareVersions(item.version, best->version) > 0) best = item;
  }
  return best;
}

// The signature covers the exact bytes of the feed, so pass them as received, before any
// re-encoding. Bad base64, wrong lengths and OpenSSL failures all return false.
bool verifyFeedSignature(std::string_view feed, std::string_view signature, std::string_view publicKeyBase64) {
  const auto key = base64Decode(text::trim(publicKeyBase64, text::TrimSet::whitespacesAndNewlines));
  const auto sig = base64Decode(text::trim(signature, text::TrimSet::whitespacesAndNewlines));
  // Ed25519 has fixed sizes: 32 bytes for the public key and 64 for the signature.
  if (!key || key->size() != 32 || !sig || sig->size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()),
      &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing, which is also why the whole feed goes
  // to EVP_DigestVerify in one call.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // The result is compared with 1 because OpenSSL may report an error as a negative number, which
  // would count as true.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                          reinterpret_cast<const unsigned char*>(feed.data()), feed.size()) == 1;
}

// Allows https to any host but plain http only to a loopback host. A URL without a scheme or host
// is refused.
bool isAllowedFeedURL(std::string_view url) {
  const auto parsed = URLComponents::parse(url);
  if (!parsed || !parsed->scheme) return false;
  const auto host = parsed->decodedHost();
  if (!host) return false;
  const std::string scheme = text::lowercased(*parsed->scheme);
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  return isLoopbackHost(*host);
}

// Returns the override unchanged only if its host equals that of the default feed. Without a
// default that has a host there is nothing to compare with, so the override is refused.
std::optional<std::string> FeedOverride::validatedOverride(const std::optional<std::string>& override,
                                                           const std::optional<std::string>& defaultFeedURL) {
  if (!override || override->empty()) return std::nullopt;
  const auto parsed = URLComponents::parse(*override);
  if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
  if (!defaultFeedURL) return std::nullopt;
  const auto builtIn = URLComponents::parse(*defaultFeedURL);
  if (!builtIn || !builtIn->host || builtIn->host->empty()) return std::nullopt;
  if (*parsed->host != *builtIn->host) return std::nullopt;
  return *override;
}

// An absent setting and a refused one both give nullopt, so the caller cannot tell them apart.
std::optional<std::string> FeedOverride::resolvedFeedURLString(const SettingsStore& settings,
                                                               const std::optional<std::string>& defaultFeedURL) {
  return validatedOverride(settings.stringValue(key), defaultFeedURL);
}

}  // namespace quorvex
