// Statement texts built from a row type's fixed table name and column list; private to the module.
// Only names and "?" placeholders go into the text: values are always bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex::persistence {

/// "?,?,?" with `count` placeholders.
[[nodiscard]] inline std::string placeholders(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
  return text;
}

/// "INSERT INTO <Row::databaseTableName> (<Row::selection>) VALUES (?,…)", one placeholder per column.
template <typename RowType>
[[nodiscard]] const std::string& insertStatement() {
  static const std::string text = [] {
    std::size_t columns = 1;
    for (char c : RowType::selection) columns += c == ',' ? 1 : 0;
    return "INSERT INTO " + std::string(RowType::databaseTableName) + " (" + std::string(RowType::selection) +
           ") VALUES (" + placeholders(columns) + ")";
  }();
  return text;
}

/// "SELECT <Row::selection> FROM <Row::databaseTableName> " followed by `rest` (WHERE and ORDER BY).
template <typename RowType>
[[nodiscard]] std::string selectStatement(std::string_view rest) {
  return "SELECT " + std::string(RowType::selection) + " FROM " + std::string(RowType::databaseTableName) + " " +
         std::string(rest);
}

}  // namespace quorvex::persistence
