#include "PersistenceRepositories/ReviewRows.h"

#include "PersistenceDatabase/RowMapping.h"

namespace quorvex {

ReviewRow ReviewRow::fromDomain(const Review& review) {
  // Filled by position: branchBase and branchHead have the same type, so swapping them would still
  // compile and store each in the other's column.
  return ReviewRow{review.id.description(),
                   review.repoId.description(),
                   review.branchBase,
                   review.branchHead,
                   review.baseSha,
                   review.headSha,
                   storedText(review.status),
                   review.createdAt,
                   review.finishedAt,
                   review.title,
                   review.prompt,
                   review.failureMessage,
                   storedText(review.mode)};
}

Review ReviewRow::toDomain() const {
  // A random id that replaces an unreadable one matches no stored row, so a later update by that
  // id would change nothing.
  return Review(identifierFromStored<ReviewID>(id), identifierFromStored<RepoID>(repoId), branchBase, branchHead,
                baseSha, headSha, enumFromStored(status, ReviewStatus::draft), createdAt, finishedAt, title, prompt,
                failureMessage, reviewMode == "parallel" ? ReviewMode::parallel : ReviewMode::sequential);
}

ReviewRow ReviewRow::decode(const Row& row) {
  // Columns 4, 5 and 8 to 11 may be NULL and are therefore read as optionals.
  return ReviewRow{row.get<std::string>(0),
                   row.get<std::string>(1),
                   row.get<std::string>(2),
                   row.get<std::string>(3),
                   row.get<std::optional<std::string>>(4),
                   row.get<std::optional<std::string>>(5),
                   row.get<std::string>(6),
                   row.get<Timestamp>(7),
                   row.get<std::optional<Timestamp>>(8),
                   row.get<std::optional<std::string>>(9),
                   row.get<std::optional<std::string>>(10),
                   row.get<std::optional<std::string>>(11),
                   row.get<std::string>(12)};
}

StatementArguments ReviewRow::arguments() const {
  // Thirteen values for the thirteen names in `selection`; insertStatement makes one placeholder
  // per name.
  return {id,        repoId,     branchBase, branchHead, baseSha, headSha,        status,
          createdAt, finishedAt, title,      prompt,     failureMessage, reviewMode};
}

ReviewFileRow ReviewFileRow::fromDomain(const ReviewFile& file) {
  return ReviewFileRow{file.id.description(), file.reviewId.description(), file.path, file.language,
                       storedText(file.changeType)};
}

ReviewFile ReviewFileRow::toDomain() const {
  // Only the three other names map back; anything else, "modified" included, is a modification.
  auto status = DiffFile::Status::modified;
  // The match is exact and case-sensitive: "Added" stays `modified`, and a new status needs its
  // own branch here to survive a round trip.
  if (changeType == "added") status = DiffFile::Status::added;
  else if (changeType == "removed") status = DiffFile::Status::removed;
  else if (changeType == "renamed") status = DiffFile::Status::renamed;
  return ReviewFile(identifierFromStored<ReviewFileID>(id), identifierFromStored<ReviewID>(reviewId), path, language,
                    status);
}

ReviewFileRow ReviewFileRow::decode(const Row& row) {
  return ReviewFileRow{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                       row.get<std::optional<std::string>>(3), row.get<std::string>(4)};
}

StatementArguments ReviewFileRow::arguments() const { return {id, reviewId, path, language, changeType}; }

}  // namespace quorvex
