/*
 * Converts the result values of the review tools to and from JSON, one JsonCoding specialization
 * per type. Encoding sets each field under its member name and takes the finished object. Decoding
 * opens a reader at the given path and pulls the same names back, so the two halves of a pair must
 * change together. The list results lean on the specializations of their element and nested types.
 * The functions share no state and can be called in any order.
 */
#include "PlatformMCPServer/Write/MCPWriteResults.h"

namespace quorvex {

Json JsonCoding<ReviewStartResult>::encode(const ReviewStartResult& value) {
  JsonObjectWriter w;
  w.set("reviewId", value.reviewId);
  // setOptional is used so that a missing prompt leaves the member out, in step with the optional
  // read in decode.
  w.setOptional("prompt", value.prompt);
  return w.take();
}

ReviewStartResult JsonCoding<ReviewStartResult>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  // The values fill the struct by position, so they must stand in the order in which its fields
  // are declared. Here and in the decoders below, the braces also fix the order of the reads from
  // left to right, so with several bad members the first one listed is reported.
  return {r.required<std::string>("reviewId"), r.optional<std::string>("prompt")};
}

Json JsonCoding<ReviewCancelResult>::encode(const ReviewCancelResult& value) {
  JsonObjectWriter w;
  w.set("cancelled", value.cancelled);
  return w.take();
}

ReviewCancelResult JsonCoding<ReviewCancelResult>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  return {r.required<bool>("cancelled")};
}

Json JsonCoding<CommentAppendResult>::encode(const CommentAppendResult& value) {
  JsonObjectWriter w;
  w.set("commentId", value.commentId);
  return w.take();
}

CommentAppendResult JsonCoding<CommentAppendResult>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  return {r.required<std::string>("commentId")};
}

Json JsonCoding<AnnotationAppendResult>::encode(const AnnotationAppendResult& value) {
  JsonObjectWriter w;
  w.set("annotationId", value.annotationId);
  return w.take();
}

AnnotationAppendResult JsonCoding<AnnotationAppendResult>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  return {r.required<std::string>("annotationId")};
}

Json JsonCoding<ReviewFinalizeResult>::encode(const ReviewFinalizeResult& value) {
  JsonObjectWriter w;
  w.set("reviewId", value.reviewId);
  w.set("finalized", value.finalized);
  return w.take();
}

ReviewFinalizeResult JsonCoding<ReviewFinalizeResult>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  // "finalized" is required on reading although the struct defaults it to false: a document
  // without it fails instead of passing as not finalized.
  return {r.required<std::string>("reviewId"), r.required<bool>("finalized")};
}

Json JsonCoding<ReviewerListResult::Sampling>::encode(const ReviewerListResult::Sampling& value) {
  JsonObjectWriter w;
  w.set("reviewerMode", value.reviewerMode);
  w.set("available", value.available);
  w.set("model", value.model);
  return w.take();
}

ReviewerListResult::Sampling JsonCoding<ReviewerListResult::Sampling>::decode(const Json& json,
                                                                              std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  // reviewerMode and model are both strings on either side of the flag, so swapping them would
  // still compile and quietly exchange their values.
  return {r.required<std::string>("reviewerMode"), r.required<bool>("available"), r.required<std::string>("model")};
}

Json JsonCoding<ReviewerListResult>::encode(const ReviewerListResult& value) {
  JsonObjectWriter w;
  // Both lists are set without a condition, so an empty one is written as an empty array and
  // satisfies the required reads in decode.
  w.set("apiProviders", value.apiProviders);
  w.set("agents", value.agents);
  w.set("sampling", value.sampling);
  return w.take();
}

ReviewerListResult JsonCoding<ReviewerListResult>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  return {r.required<std::vector<MCPAPIProviderReviewOption>>("apiProviders"),
          r.required<std::vector<MCPAgentReviewOption>>("agents"),
          r.required<ReviewerListResult::Sampling>("sampling")};
}

Json JsonCoding<RepoListResult::Entry>::encode(const RepoListResult::Entry& value) {
  JsonObjectWriter w;
  w.set("id", value.id);
  w.set("name", value.name);
  w.set("defaultBranch", value.defaultBranch);
  return w.take();
}

RepoListResult::Entry JsonCoding<RepoListResult::Entry>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  // Three strings in a row: the compiler cannot notice a wrong order, so keep id, name,
  // defaultBranch as Entry declares them.
  return {r.required<std::string>("id"), r.required<std::string>("name"), r.required<std::string>("defaultBranch")};
}

Json JsonCoding<RepoListResult>::encode(const RepoListResult& value) {
  JsonObjectWriter w;
  w.set("repos", value.repos);
  return w.take();
}

RepoListResult JsonCoding<RepoListResult>::decode(const Json& json, std::string_view path) {
  JsonObjectReader r(json, std::string(path));
  // The member must be present even when there are no repositories; an empty array gives an empty
  // list, a missing one fails.
  return {r.required<std::vector<RepoListResult::Entry>>("repos")};
}

}  // namespace quorvex
