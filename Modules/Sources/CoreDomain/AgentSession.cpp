/*
 * Translates transcript kinds to and from their raw text, compares and hashes the session records,
 * and converts tool locations to and from JSON. Both translations scan one table, which keeps them
 * inverse to each other. Equality and hashing cover the same fields and must change together.
 */
#include "CoreDomain/AgentSession.h"

#include "PlatformFoundation/ValueHashing.h"

#include <array>
#include <utility>

namespace quorvex {

namespace {

// Kinds are paired with texts explicitly, so the order of rows is free. A new kind needs a row
// here and a larger array size, besides its entry in JsonEnumNames.
constexpr std::array<std::pair<AgentTranscriptKind, std::string_view>, 4> transcriptKindRawValues{{
    {AgentTranscriptKind::message, "message"},
    {AgentTranscriptKind::thought, "thought"},
    {AgentTranscriptKind::plan, "plan"},
    {AgentTranscriptKind::toolCall, "tool_call"},
}};

}  // namespace

std::string_view rawValue(AgentTranscriptKind kind) noexcept {
  for (const auto& [k, text] : transcriptKindRawValues) {
    if (k == kind) return text;
  }
  // Reached only for a kind without a row; its text would then read back as `message`.
  return "message";
}

std::optional<AgentTranscriptKind> agentTranscriptKindFromRawValue(std::string_view text) noexcept {
  for (const auto& [k, raw] : transcriptKindRawValues) {
    if (raw == text) return k;
  }
  return std::nullopt;
}

// Finishing a session changes its equality and hash, so don't modify one in place while it is a
// key in a hashed container.
bool operator==(const AgentReviewSession& a, const AgentReviewSession& b) {
  return a.id == b.id && a.reviewId == b.reviewId && a.reviewer == b.reviewer && a.createdAt == b.createdAt &&
         a.finishedAt == b.finishedAt && a.stopReason == b.stopReason;
}

bool operator==(const AgentToolLocation& a, const AgentToolLocation& b) {
  return textEqual(a.path, b.path) && a.line == b.line;
}

// Locations compare as a vector: the same places in another order make the entries unequal.
bool operator==(const AgentTranscriptEntry& a, const AgentTranscriptEntry& b) {
  return a.id == b.id && a.sessionId == b.sessionId && a.kind == b.kind && textEqual(a.title, b.title) &&
         textEqual(a.body, b.body) && textEqual(a.status, b.status) && a.locations == b.locations &&
         textEqual(a.toolId, b.toolId) && a.createdAt == b.createdAt;
}

std::size_t hashValue(const AgentReviewSession& value) {
  Hasher h;
  h.add(value.id).add(value.reviewId).add(value.reviewer).add(value.createdAt).add(value.finishedAt);
  h.add(value.stopReason);
  return h.finish();
}

std::size_t hashValue(const AgentToolLocation& value) {
  return Hasher().addText(value.path).add(value.line).finish();
}

std::size_t hashValue(const AgentTranscriptEntry& value) {
  Hasher h;
  h.add(value.id).add(value.sessionId).addText(rawValue(value.kind)).addText(value.title).addText(value.body);
  h.addText(value.status).addAll(value.locations).addText(value.toolId).add(value.createdAt);
  return h.finish();
}

// The `path` parameter goes to the reader; the file path comes from the object's "path" key, hence
// the separate name `filePath`.
AgentToolLocation JsonCoding<AgentToolLocation>::decode(const Json& value, std::string_view path) {
  JsonObjectReader reader(value, std::string(path));
  auto filePath = reader.required<std::string>("path");
  auto line = reader.optional<std::int64_t>("line");
  return AgentToolLocation(std::move(filePath), line);
}

// The keys must match those decode reads. An absent line writes no "line" key, which decode turns
// back into an absent line.
Json JsonCoding<AgentToolLocation>::encode(const AgentToolLocation& location) {
  JsonObjectWriter writer;
  writer.set("path", location.path).setOptional("line", location.line);
  return writer.take();
}

}  // namespace quorvex
