/*
 * Copies domain values into payloads, encodes payloads as JSON values and writes those as text.
 * The make functions do the domain work: they turn ids into texts and enum values into names, and
 * decide which optional members are present. The encoders then place the members and format the
 * dates, and those with lists run the element encoder through array(). The order of the set calls
 * does not show in the text, since writePayloadJSON sorts the keys.
 */
#include "PlatformMCPServer/Read/MCPReadPayloads.h"

#include "PlatformFoundation/Text.h"

#include <utility>

namespace quorvex {

namespace {

Json date(Timestamp t) { return Json(formatISO8601(t)); }

// Starts from an explicit array, so an empty list is written as []. T needs a JsonCoding
// specialisation, DiffSnapshotFile included.
template <typename T>
Json array(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(JsonCoding<T>::encode(item));
  return out;
}

}  // namespace

RepoPayload makeRepoPayload(const Repo& repo) { return {repo.id.description(), repo.name, repo.defaultBranch}; }

// The failure message is copied only for a failed review; one still stored on a review with
// another status stays out of the payload.
ReviewPayload makeReviewPayload(const Review& review) {
  // The values are matched to members by position. Several neighbours are strings, so a swapped
  // pair would compile and end up under the wrong keys.
  return {review.id.description(),
          review.repoId.description(),
          review.branchBase,
          review.branchHead,
          review.prompt,
          std::string(enumName(review.status)),
          review.createdAt,
          review.finishedAt,
          review.status == ReviewStatus::failed ? review.failureMessage : std::nullopt};
}

SummaryPayload makeSummaryPayload(const ReviewSummary& summary) {
  return {summary.body, summary.model, summary.generatedAt};
}

AnnotationPayload makeAnnotationPayload(const ReviewAnnotation& annotation) {
  // Every kind name is ASCII, so upper-casing its first byte upper-cases its first character.
  std::string label(enumName(annotation.kind));
  // The plain range test does not depend on the locale, as std::toupper would. For "tradeoff", 't'
  // - 'a' is 19 and 'A' + 19 is 'T', which gives "Tradeoff".
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
  std::optional<std::string> clientId;
  if (annotation.clientId) clientId = annotation.clientId->description();
  return {annotation.id.description(), std::move(label), annotation.title, annotation.body, std::move(clientId),
          annotation.createdAt};
}

CommentPayload makeCommentPayload(const Comment& comment) {
  // The four empty entries hold the places of clientId, reviewer, parentCommentId and
  // parentAnnotationId, in that order; the lines below fill those that exist.
  CommentPayload payload{comment.id.description(),
                         comment.filePath,
                         comment.line,
                         std::string(enumName(comment.severity)),
                         std::string(enumName(comment.kind)),
                         comment.title,
                         comment.body,
                         comment.agentId,
                         std::nullopt,
                         std::nullopt,
                         std::nullopt,
                         std::nullopt,
                         comment.createdAt};
  if (comment.clientId) payload.clientId = comment.clientId->description();
  if (comment.reviewer) payload.reviewer = comment.reviewer->rawValue;
  if (comment.respondsTo) {
    // Both kinds of parent are asked for. That at most one is set rests on respondsTo answering at
    // most one of the two calls.
    if (auto parent = comment.respondsTo->commentId()) payload.parentCommentId = parent->description();
    if (auto parent = comment.respondsTo->annotationId()) payload.parentAnnotationId = parent->description();
  }
  return payload;
}

Json JsonCoding<RepoPayload>::encode(const RepoPayload& payload) {
  JsonObjectWriter w;
  w.set("id", payload.id).set("name", payload.name).set("defaultBranch", payload.defaultBranch);
  return w.take();
}

Json JsonCoding<RepoListPayload>::encode(const RepoListPayload& payload) {
  return JsonObjectWriter().setJson("repos", array(payload.repos)).take();
}

Json JsonCoding<ReviewPayload>::encode(const ReviewPayload& payload) {
  JsonObjectWriter w;
  w.set("id", payload.id).set("repoId", payload.repoId).set("branchBase", payload.branchBase);
  w.set("branchHead", payload.branchHead).setOptional("prompt", payload.prompt).set("status", payload.status);
  w.setJson("createdAt", date(payload.createdAt));
  // A date has to be formatted before it is set, so its presence is tested here rather than left
  // to setOptional.
  if (payload.finishedAt) w.setJson("finishedAt", date(*payload.finishedAt));
  w.setOptional("failureMessage", payload.failureMessage);
  return w.take();
}

Json JsonCoding<ReviewListPayload>::encode(const ReviewListPayload& payload) {
  return JsonObjectWriter().setJson("reviews", array(payload.reviews)).take();
}

Json JsonCoding<SummaryPayload>::encode(const SummaryPayload& payload) {
  JsonObjectWriter w;
  w.set("body", payload.body).set("model", payload.model).setJson("generatedAt", date(payload.generatedAt));
  return w.take();
}

Json JsonCoding<AnnotationPayload>::encode(const AnnotationPayload& payload) {
  JsonObjectWriter w;
  w.set("id", payload.id).set("label", payload.label).set("title", payload.title).set("body", payload.body);
  w.setOptional("clientId", payload.clientId).setJson("createdAt", date(payload.createdAt));
  return w.take();
}

Json JsonCoding<CommentPayload>::encode(const CommentPayload& payload) {
  JsonObjectWriter w;
  w.set("id", payload.id).set("filePath", payload.filePath).set("line", payload.line);
  w.set("severity", payload.severity).set("kind", payload.kind).setOptional("title", payload.title);
  w.set("body", payload.body).setOptional("agentId", payload.agentId).setOptional("clientId", payload.clientId);
  w.setOptional("reviewer", payload.reviewer).setOptional("parentCommentId", payload.parentCommentId);
  w.setOptional("parentAnnotationId", payload.parentAnnotationId).setJson("createdAt", date(payload.createdAt));
  return w.take();
}

Json JsonCoding<CommentListPayload>::encode(const CommentListPayload& payload) {
  return JsonObjectWriter().setJson("comments", array(payload.comments)).take();
}

Json JsonCoding<AnnotationListPayload>::encode(const AnnotationListPayload& payload) {
  return JsonObjectWriter().setJson("annotations", array(payload.annotations)).take();
}

Json JsonCoding<ReviewOverviewPayload>::encode(const ReviewOverviewPayload& payload) {
  JsonObjectWriter w;
  w.setJson("review", JsonCoding<ReviewPayload>::encode(payload.review));
  // A review without a summary gets no "summary" member, while "annotations" is written even when
  // the list is empty.
  if (payload.summary) w.setJson("summary", JsonCoding<SummaryPayload>::encode(*payload.summary));
  w.setJson("annotations", array(payload.annotations));
  return w.take();
}

Json JsonCoding<DiffPayload>::encode(const DiffPayload& payload) {
  JsonObjectWriter w;
  w.set("truncated", payload.truncated).setOptional("hint", payload.hint).setJson("files", array(payload.files));
  // Set last but written first: in sorted order "fileCount" comes before "files", "hint" and
  // "truncated".
  w.setOptional("fileCount", payload.fileCount);
  return w.take();
}

std::string writePayloadJSON(const Json& value) {
  // Sorted keys give equal payloads equal text. A path such as "src/a.cpp" is written
  // "src\/a.cpp", which a JSON parser reads back as the same string.
  std::string text = writeJson(value, {.sortKeys = true, .escapeSlashes = true});
  // The check runs over the finished text, so a single string with invalid bytes fails the whole
  // payload and the caller gets no partial text.
  if (!text::isValidUTF8(text)) throw MCPReadError::encodingFailed();
  return text;
}

}  // namespace quorvex
