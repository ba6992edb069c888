/*
 * Splits reviewer ids at their first separate slash, and compares, hashes and converts reviewer
 * values to and from JSON. The provider part, the model part and the external-agent test share one
 * slash search, so they agree on where an id divides. Equality goes through canonical text
 * comparison, and the hashes cover the same fields, since equal values must land in the same
 * bucket of a hashed container.
 */
#include "CoreDomain/Reviewer.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

#include <optional>

namespace quorvex {

namespace {

// Byte offset of the first "/" that is a character of its own. A "/" followed by a combining mark is
// part of a larger character and does not split the id.
std::optional<std::size_t> firstSlash(std::string_view text) {
  // A byte search suffices to rule a slash out, because in UTF-8 the byte of "/" never occurs
  // inside a multi-byte character.
  const auto byte = text.find('/');
  if (byte == std::string_view::npos) return std::nullopt;
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Pure ASCII holds no combining marks, so the byte offset is final and the costlier grapheme
  // walk is skipped.
  if (ascii) return byte;
  // For "a/", U+0301, "b/c" the slash at byte 1 belongs to a larger grapheme, so the result is 5.
  for (const auto& g : text::graphemes(text)) {
    if (text.substr(g.offset, g.length) == "/") return g.offset;
  }
  return std::nullopt;
}

}  // namespace

// The parts come back unchanged only if the provider has no slash: "a/b" with "c" reads back as
// "a" and "b/c".
ReviewerID::ReviewerID(std::string_view providerId, std::string_view model) {
  rawValue.reserve(providerId.size() + 1 + model.size());
  rawValue.append(providerId).append("/").append(model);
}

std::string ReviewerID::providerId() const {
  const auto slash = firstSlash(rawValue);
  return slash ? rawValue.substr(0, *slash) : std::string();
}

std::string ReviewerID::model() const {
  const auto slash = firstSlash(rawValue);
  // Skipping one byte is enough, because the matched grapheme is exactly "/".
  return slash ? rawValue.substr(*slash + 1) : rawValue;
}

bool ReviewerID::isACP() const {
  const auto slash = firstSlash(rawValue);
  // The slash is required: plain "acp" gives false, "acp/x" true.
  return slash && textEqual(std::string_view(rawValue).substr(0, *slash), acpProviderId);
}

bool operator==(const ReviewerID& a, const ReviewerID& b) { return textEqual(a.rawValue, b.rawValue); }
bool operator==(const VendorID& a, const VendorID& b) { return textEqual(a.rawValue, b.rawValue); }

// Compares the parts rather than the joined id, so "a/b" with "c" differs from "a" with "b/c"
// although both ids are "a/b/c".
bool operator==(const Reviewer& a, const Reviewer& b) {
  return textEqual(a.providerId, b.providerId) && textEqual(a.model, b.model) && a.vendor == b.vendor;
}

std::size_t hashValue(const ReviewerID& value) { return Hasher().addText(value.rawValue).finish(); }
std::size_t hashValue(const VendorID& value) { return Hasher().addText(value.rawValue).finish(); }

std::size_t hashValue(const Reviewer& value) {
  return Hasher().addText(value.providerId).addText(value.model).addText(value.vendor.rawValue).finish();
}

ReviewerID JsonCoding<ReviewerID>::decode(const Json& value, std::string_view path) {
  return ReviewerID(decodeJson<std::string>(value, path));
}

Json JsonCoding<ReviewerID>::encode(const ReviewerID& id) { return Json(id.rawValue); }

VendorID JsonCoding<VendorID>::decode(const Json& value, std::string_view path) {
  return VendorID(decodeJson<std::string>(value, path));
}

Json JsonCoding<VendorID>::encode(const VendorID& id) { return Json(id.rawValue); }

Reviewer JsonCoding<Reviewer>::decode(const Json& value, std::string_view path) {
  JsonObjectReader reader(value, std::string(path));
  auto providerId = reader.required<std::string>("providerId");
  auto model = reader.required<std::string>("model");
  auto vendor = reader.required<VendorID>("vendor");
  return Reviewer(std::move(providerId), std::move(model), std::move(vendor));
}

// The keys must stay those that decode requires, or stored reviewers can no longer be read.
Json JsonCoding<Reviewer>::encode(const Reviewer& reviewer) {
  JsonObjectWriter writer;
  writer.set("providerId", reviewer.providerId).set("model", reviewer.model).set("vendor", reviewer.vendor);
  return writer.take();
}

}  // namespace quorvex
