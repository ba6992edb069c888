#include "PersistenceRepositories/UserCommentRow.h"

#include "PersistenceDatabase/RowMapping.h"

namespace quorvex {

UserCommentRow UserCommentRow::fromDomain(const UserComment& comment) {
  return UserCommentRow{comment.id.description(),
                        comment.repoId.description(),
                        comment.baseRef,
                        comment.headRef,
                        comment.filePath,
                        storedText(comment.side),
                        comment.line,
                        comment.lineEnd,
                        storedText(comment.type),
                        comment.body,
                        comment.createdAt,
                        comment.updatedAt};
}

UserComment UserCommentRow::toDomain() const {
  // The fallbacks keep a row with an unexpected side or type readable, but writing the result back
  // would replace the stored text with the fallback's.
  return UserComment(identifierFromStored<UserCommentID>(id), identifierFromStored<RepoID>(repoId), baseRef, headRef,
                     filePath, side == "old" ? DiffSide::old : DiffSide::new_, line, lineEnd,
                     enumFromStored(type, UserCommentType::note), body, createdAt, updatedAt);
}

UserCommentRow UserCommentRow::decode(const Row& row) {
  // line_end, column 7, is the one column that may be NULL here.
  return UserCommentRow{row.get<std::string>(0),
                        row.get<std::string>(1),
                        row.get<std::string>(2),
                        row.get<std::string>(3),
                        row.get<std::string>(4),
                        row.get<std::string>(5),
                        row.get<std::int64_t>(6),
                        row.get<std::optional<std::int64_t>>(7),
                        row.get<std::string>(8),
                        row.get<std::string>(9),
                        row.get<Timestamp>(10),
                        row.get<Timestamp>(11)};
}

StatementArguments UserCommentRow::arguments() const {
  // This order suits the insert only: the update in UserCommentsRepositoryLive binds the id last
  // and so passes the fields one by one.
  return {id, repoId, baseRef, headRef, filePath, side, line, lineEnd, type, body, createdAt, updatedAt};
}

}  // namespace quorvex
