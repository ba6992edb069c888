// The row form of a repository of the library (table `repos`).
#pragma once

#include "CoreDomain/Repo.h"
#include "PersistenceDatabase/DatabaseAccess.h"
#include "PlatformFoundation/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct RepoRow {
  static constexpr std::string_view databaseTableName = "repos";
  /// Every column, in field order: the SELECT list that decode() reads and the INSERT column list.
  static constexpr std::string_view selection = "id, name, bookmark, default_branch, added_at, tile_tint, tile_glyph";

  std::string id;
  std::string name;
  Blob bookmark;
  std::string defaultBranch;
  Timestamp addedAt;
  std::optional<std::string> tileTint;
  std::optional<std::string> tileGlyph;

  [[nodiscard]] static RepoRow fromDomain(const Repo& repo);
  /// An id that does not parse reads as a new random id.
  [[nodiscard]] Repo toDomain() const;
  /// Reads a result row whose columns are `selection`, in order. Throws DatabaseError(decoding).
  [[nodiscard]] static RepoRow decode(const Row& row);
  /// Every column in `selection` order.
  [[nodiscard]] StatementArguments arguments() const;
};

}  // namespace quorvex
