/*
 * Carries a repository between its domain object and one table row, copying each field unchanged
 * except the id, which is written as text and parsed again on reading.
 */
#include "PersistenceRepositories/RepoRow.h"

#include "PersistenceDatabase/RowMapping.h"

namespace quorvex {

RepoRow RepoRow::fromDomain(const Repo& repo) {
  return RepoRow{repo.id.description(), repo.name,    repo.bookmark, repo.defaultBranch,
                 repo.addedAt,          repo.tileTint, repo.tileGlyph};
}

Repo RepoRow::toDomain() const {
  return Repo(identifierFromStored<RepoID>(id), name, bookmark, defaultBranch, addedAt, tileTint, tileGlyph);
}

RepoRow RepoRow::decode(const Row& row) {
  // Columns 5 and 6 are read as optionals, so a NULL tint or glyph stays absent.
  return RepoRow{row.get<std::string>(0),
                 row.get<std::string>(1),
                 row.get<Blob>(2),
                 row.get<std::string>(3),
                 row.get<Timestamp>(4),
                 row.get<std::optional<std::string>>(5),
                 row.get<std::optional<std::string>>(6)};
}

StatementArguments RepoRow::arguments() const {
  return {id, name, bookmark, defaultBranch, addedAt, tileTint, tileGlyph};
}

}  // namespace quorvex
