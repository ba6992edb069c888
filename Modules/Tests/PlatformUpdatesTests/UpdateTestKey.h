// An Ed25519 key made for one test, and a loopback feed signed with it.
#pragma once

#include "PlatformFoundation/Hashing.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quorvex::testing {

// Makes a fresh Ed25519 key pair in the constructor and hands out the public half and signatures
// as Base64. Both accessors read the same `key_`, so a signature verifies against the public key
// of the same instance and not of another. The owning pointer makes the class movable but not
// copyable.
class UpdateTestKey {
 public:
  UpdateTestKey() : key_(nullptr, &EVP_PKEY_free) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
    // Must start as null: OpenSSL then allocates the key itself and stores the pointer here.
    // Ownership passes to `key_` after the checks succeed.
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
      throw std::runtime_error("Ed25519 key generation failed");
    }
    key_.reset(made);
  }

  /// Base64 of the 32 raw public-key bytes.
  [[nodiscard]] std::string publicKeyBase64() const {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
    return base64Encode(std::string(reinterpret_cast<const char*>(raw), length));
  }

  /// Base64 of the 64-byte signature of `message`.
  [[nodiscard]] std::string sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    // The digest argument is null because Ed25519 does its own hashing. For the same reason the
    // message is signed in one call instead of being fed in pieces.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      throw std::runtime_error("Ed25519 signing failed");
    }
    return base64Encode(std::string(reinterpret_cast<const char*>(signature), length));
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

/// An appcast with one item per (version, channel) pair; an empty channel is untagged.
inline std::string appcast(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><title>Quorvex</title>)";
  for (const auto& [version, channel] : items) {
    // Version and channel go in verbatim, so they must hold no XML markup characters. The pair
    // {"2.0", "beta"} gives an item with a channel element, while {"2.0", ""} gives one without
    // it. Items keep the order of the vector.
    xml += "<item><title>Quorvex " + version + "</title><link>https://quorvex.app/releases/" + version +
           "</link><sparkle:version>" + version + "</sparkle:version><sparkle:shortVersionString>" + version +
           "</sparkle:shortVersionString>" + (channel.empty() ? "" : "<sparkle:channel>" + channel + "</sparkle:channel>") +
           "<description><![CDATA[<ul><li>Faster diffs in " + version + "</li></ul>]]></description></item>";
  }
  return xml + "</channel></rss>";
}

}  // namespace quorvex::testing
