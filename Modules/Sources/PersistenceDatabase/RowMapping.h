// How rows become domain values and back: the stored forms shared by every repository, read leniently
// so that a stored row never fails to read because of its content.
//
//  - identifiers: the canonical upper-case UUID text (`id.description()`); a text that does not parse
//    reads as a new random identifier (identifierFromStored), or as absent for an optional one;
//  - enumerations: one text per case, as a rule the case name (JsonEnumNames); an unknown text reads as
//    the field's fallback case, or as absent for an optional one;
//  - points in time: bound as Timestamp and read with Row::get<Timestamp>, stored as the text
//    "yyyy-MM-dd HH:mm:ss.SSS" in UTC (formatDatabaseDate, truncated to the millisecond);
//  - booleans: INTEGER 0/1 (bound as bool, read with Row::get<bool>);
//  - JSON columns holding lists: NULL for an empty list; NULL or text that does not decode reads as an
//    empty list.
// A NULL in a non-optional column and a date column without a date text are not content fallbacks:
// Row::get throws DatabaseError(decoding), and the fetch fails.
#pragma once

#include "PlatformFoundation/Json.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

/// An identifier type: `static std::optional<Id> parse(std::string_view)` and `static Id random()`.
template <typename Id>
concept StoredIdentifier = requires(std::string_view text) {
  { Id::parse(text) } -> std::same_as<std::optional<Id>>;
  { Id::random() } -> std::same_as<Id>;
};

/// The identifier of a stored text; a new random identifier when the text does not parse.
template <StoredIdentifier Id>
[[nodiscard]] Id identifierFromStored(std::string_view text) {
  if (auto id = Id::parse(text)) return *id;
  return Id::random();
}

/// The identifier of an optional stored text; absent for NULL and for text that does not parse.
template <StoredIdentifier Id>
[[nodiscard]] std::optional<Id> optionalIdentifierFromStored(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Id::parse(*text);
}

/// The stored text of an enumeration case: its case name.
template <JsonNamedEnum E>
[[nodiscard]] std::string storedText(E value) {
  return std::string(enumName(value));
}

/// The case whose name equals the text exactly; `fallback` for any other text.
template <JsonNamedEnum E>
[[nodiscard]] E enumFromStored(std::string_view text, E fallback) {
  return enumFromName<E>(text).value_or(fallback);
}

/// The case whose name equals the text exactly; absent for NULL and any other text.
template <JsonNamedEnum E>
[[nodiscard]] std::optional<E> optionalEnumFromStored(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return enumFromName<E>(*text);
}

/// For enumerations whose stored texts are not all case names: a table of (case, text) pairs.
template <typename E, std::size_t N>
using StoredEnumTexts = std::array<std::pair<E, std::string_view>, N>;

template <typename E, std::size_t N>
[[nodiscard]] std::string storedText(E value, const StoredEnumTexts<E, N>& texts) {
  for (const auto& [candidate, text] : texts) {
    if (candidate == value) return std::string(text);
  }
  return {};
}

template <typename E, std::size_t N>
[[nodiscard]] E enumFromStored(std::string_view text, E fallback, const StoredEnumTexts<E, N>& texts) {
  for (const auto& [candidate, stored] : texts) {
    if (stored == text) return candidate;
  }
  return fallback;
}

/// A list as JSON text for its column: NULL (nullopt) for an empty list and when encoding fails.
template <typename T>
[[nodiscard]] std::optional<std::string> storedJsonList(const std::vector<T>& list,
                                                        const JsonWriteOptions& options = {}) {
  if (list.empty()) return std::nullopt;
  try {
    return writeJson(encodeJson(list), options);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// The list held by a JSON column; empty for NULL and for text that does not decode as such a list.
template <typename T>
[[nodiscard]] std::vector<T> jsonListFromStored(const std::optional<std::string>& text) {
  if (!text) return {};
  try {
    return decodeJsonText<std::vector<T>>(*text);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quorvex
