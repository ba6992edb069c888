/*
 * Keeps header fields in a flat list that both add() and value() search from the front, so a name
 * has one entry whatever its case.
 */
#include "PlatformHTTP/HttpMessages.h"

namespace quorvex {

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) {
  for (const auto& [name, value] : fields) add(name, value);
}

namespace {
// Folds A to Z only, whatever the locale; other bytes must match exactly.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

// Adding "Vary" with "a", then "vary" with "b", leaves one field, "Vary" with "a, b".
void HttpHeaders::add(std::string_view name, std::string_view value) {
  for (auto& field : fields_) {
    if (equalIgnoringCase(field.first, name)) {
      field.second += ", ";
      field.second += value;
      return;
    }
  }
  fields_.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
  for (const auto& field : fields_) {
    if (equalIgnoringCase(field.first, name)) return field.second;
  }
  return std::nullopt;
}

}  // namespace quorvex
