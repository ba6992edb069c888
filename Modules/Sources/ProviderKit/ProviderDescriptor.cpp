/*
 * Gives the provider values their equality, stream output, hashing and JSON form. Equality and
 * hashing walk the same fields, and the descriptor's versions build on those of its id and models.
 * A field that enters a hash must also be compared, or equal values could land in different hash
 * buckets.
 */
#include "ProviderKit/ProviderDescriptor.h"

#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

bool operator==(const ProviderID& a, const ProviderID& b) { return textEqual(a.rawValue, b.rawValue); }

bool operator==(const ModelInfo& a, const ModelInfo& b) {
  return textEqual(a.id, b.id) && textEqual(a.displayName, b.displayName) && a.contextWindow == b.contextWindow &&
         a.supportsTools == b.supportsTools;
}

bool operator==(const ProviderDescriptor& a, const ProviderDescriptor& b) {
  // Vector equality also compares order, so the same models listed in another order make a
  // different descriptor.
  return a.id == b.id && textEqual(a.displayName, b.displayName) && textEqual(a.keychainAccount, b.keychainAccount) &&
         a.models == b.models && textEqual(a.baseURL, b.baseURL);
}

std::ostream& operator<<(std::ostream& out, const ModelInfo& model) {
  out << "ModelInfo(id: " << model.id << ", displayName: " << model.displayName << ", contextWindow: ";
  // Tests presence, not value: a window of 0 prints as 0, and only an absent one as nil.
  if (model.contextWindow) {
    out << *model.contextWindow;
  } else {
    out << "nil";
  }
  return out << ", supportsTools: " << (model.supportsTools ? "true" : "false") << ')';
}

std::size_t hashValue(const ProviderID& v) { return Hasher().addText(v.rawValue).finish(); }

std::size_t hashValue(const ModelInfo& v) {
  return Hasher().addText(v.id).addText(v.displayName).add(v.contextWindow).add(v.supportsTools).finish();
}

std::size_t hashValue(const ProviderDescriptor& v) {
  return Hasher()
      .add(v.id)
      .addText(v.displayName)
      .addText(v.keychainAccount)
      .add(v.models)
      .addText(v.baseURL)
      .finish();
}

ProviderID JsonCoding<ProviderID>::decode(const Json& value, std::string_view path) {
  return ProviderID(decodeJson<std::string>(value, path));
}

Json JsonCoding<ProviderID>::encode(const ProviderID& id) { return Json(id.rawValue); }

}  // namespace quorvex
