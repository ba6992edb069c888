/*
 * Sorts finding kinds into root and reply kinds, reads them from free text, and compares, hashes
 * and encodes findings and their parent links. Free text passes through one shared clean-up before
 * it is matched to a kind; whether that kind suits a root or a reply is a separate step, done by
 * normalized. Equality and hashing must cover the same fields and treat texts alike, or equal
 * findings would get different hashes. The functions keep no state between calls.
 */
#include "CoreDomain/Findings.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

#include <string>

namespace quorvex {

namespace {

// Free text as the lenient parses compare it: trimmed of white space and line breaks (Z*, U+0009 to
// U+000D, U+0085), then lower-cased without regard to locale.
std::string lenientKey(std::string_view text) {
  // The case names are all lower-case, so after this step an exact name lookup is enough: "
  // Trade-Off\n" becomes "trade-off".
  return text::lowercased(text::trim(text, text::TrimSet::whitespacesAndNewlines));
}

}  // namespace

bool isReplyKind(CommentKind kind) noexcept {
  switch (kind) {
    case CommentKind::bug:
    case CommentKind::nit:
    case CommentKind::question:
    case CommentKind::explanation:
    case CommentKind::proposal:
      return false;
    case CommentKind::counterpoint:
    case CommentKind::refinement:
    case CommentKind::agreement:
      return true;
  }
  // A value outside the named cases counts as a root kind.
  return false;
}

bool isReplyKind(AnnotationKind kind) noexcept {
  switch (kind) {
    case AnnotationKind::note:
    case AnnotationKind::diagnostic:
    case AnnotationKind::tradeoff:
      return false;
    case AnnotationKind::counterpoint:
    case AnnotationKind::refinement:
    case AnnotationKind::agreement:
      return true;
  }
  return false;
}

// A kind is kept when its group matches the request. For example, bug with forReply true becomes
// refinement, agreement with forReply false becomes proposal, and bug with forReply false stays.
// Applying it twice changes nothing more.
CommentKind normalized(CommentKind kind, bool forReply) noexcept {
  if (isReplyKind(kind) == forReply) return kind;
  return forReply ? defaultReplyKind<CommentKind>() : defaultRootKind<CommentKind>();
}

AnnotationKind normalized(AnnotationKind kind, bool forReply) noexcept {
  if (isReplyKind(kind) == forReply) return kind;
  return forReply ? defaultReplyKind<AnnotationKind>() : defaultRootKind<AnnotationKind>();
}

// "explain" is no case name, so it is tested before the lookup, which would find nothing for it.
std::optional<CommentKind> commentKindFromLenient(std::string_view text) {
  const std::string key = lenientKey(text);
  if (key == "explain") return CommentKind::explanation;
  return enumFromName<CommentKind>(key);
}

// Unlike the comment version this always yields a kind, so a caller cannot tell unknown text from
// a literal "note".
AnnotationKind annotationKindFromLenient(std::string_view text) {
  const std::string key = lenientKey(text);
  if (key == "trade-off") return AnnotationKind::tradeoff;
  return enumFromName<AnnotationKind>(key).value_or(AnnotationKind::note);
}

// get_if gives a null pointer for the other case, so asking for the wrong kind of parent yields an
// empty optional instead of throwing.
std::optional<CommentID> FindingParent::commentId() const {
  if (const auto* id = std::get_if<CommentID>(&value)) return *id;
  return std::nullopt;
}

std::optional<ReviewAnnotationID> FindingParent::annotationId() const {
  if (const auto* id = std::get_if<ReviewAnnotationID>(&value)) return *id;
  return std::nullopt;
}

// The variant has two alternatives, so a parent that is not a comment holds an annotation id. The
// reference points into this object and must not outlive it.
const Uuid& FindingParent::uuid() const noexcept {
  if (const auto* id = std::get_if<CommentID>(&value)) return id->value;
  return std::get_if<ReviewAnnotationID>(&value)->value;
}

// Titles, bodies, paths and agent ids go through textEqual; the rest use their own ==. A field
// added to Comment has to be added here and in hashValue by hand.
bool operator==(const Comment& a, const Comment& b) {
  return a.id == b.id && a.reviewId == b.reviewId && textEqual(a.filePath, b.filePath) && a.line == b.line &&
         a.severity == b.severity && a.kind == b.kind && textEqual(a.title, b.title) && textEqual(a.body, b.body) &&
         textEqual(a.agentId, b.agentId) && a.clientId == b.clientId && a.reviewer == b.reviewer &&
         a.respondsTo == b.respondsTo && a.createdAt == b.createdAt;
}

bool operator==(const ReviewAnnotation& a, const ReviewAnnotation& b) {
  return a.id == b.id && a.reviewId == b.reviewId && a.kind == b.kind && textEqual(a.title, b.title) &&
         textEqual(a.body, b.body) && textEqual(a.section, b.section) && a.respondsTo == b.respondsTo &&
         a.reviewer == b.reviewer && a.clientId == b.clientId && a.createdAt == b.createdAt;
}

std::size_t hashValue(const FindingParent& value) {
  // The case number first, so the two cases over one UUID hash apart.
  return Hasher().add(value.value.index()).add(value.uuid()).finish();
}

std::size_t hashValue(const Comment& value) {
  Hasher h;
  h.add(value.id).add(value.reviewId).addText(value.filePath).add(value.line).add(value.severity).add(value.kind);
  h.addText(value.title).addText(value.body).addText(value.agentId).add(value.clientId).add(value.reviewer);
  h.add(value.respondsTo).add(value.createdAt);
  return h.finish();
}

// Fields are added in a different order from Comment's hash, which does no harm: only equal
// annotations have to agree.
std::size_t hashValue(const ReviewAnnotation& value) {
  Hasher h;
  h.add(value.id).add(value.reviewId).add(value.kind).addText(value.title).addText(value.body);
  h.addText(value.section).add(value.respondsTo).add(value.reviewer).add(value.clientId).add(value.createdAt);
  return h.finish();
}

FindingParent JsonCoding<FindingParent>::decode(const Json& value, std::string_view path) {
  JsonObjectReader outer(value, std::string(path));
  const bool hasComment = outer.contains("comment");
  const bool hasAnnotation = outer.contains("annotation");
  // Equal flags mean neither member is there or both are, so one test rejects both. Past it,
  // exactly one is present, and hasComment alone picks the branch.
  if (hasComment == hasAnnotation) {
    throw JsonError(JsonError::Kind::typeMismatch, outer.path(), "Invalid number of keys found, expected one.");
  }
  if (hasComment) return FindingParent(outer.object("comment").required<CommentID>("_0"));
  return FindingParent(outer.object("annotation").required<ReviewAnnotationID>("_0"));
}

// which() has already chosen the case, so the matching optional is filled when it is dereferenced.
// A further case would need its own branch, or key would stay empty.
Json JsonCoding<FindingParent>::encode(const FindingParent& parent) {
  JsonObjectWriter payload;
  std::string_view key;
  switch (parent.which()) {
    case FindingParent::Case::comment:
      key = "comment";
      payload.set("_0", *parent.commentId());
      break;
    case FindingParent::Case::annotation:
      key = "annotation";
      payload.set("_0", *parent.annotationId());
      break;
  }
  JsonObjectWriter outer;
  outer.setJson(key, payload.take());
  return outer.take();
}

}  // namespace quorvex
